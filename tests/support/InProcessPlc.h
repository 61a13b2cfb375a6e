#pragma once
// The soft PLC running in the test's own process on a free loopback port,
// with the request log it writes kept for counting.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcServer.h"

namespace kv::test {

class InProcessPlc {
 public:
  // `port` 0 picks a free one.
  explicit InProcessPlc(const nlohmann::json& config, uint16_t port = 0) {
    plcsim::PlcConfig parsed;
    std::string error;
    if (!plcsim::ParsePlcConfig(config.dump(), parsed, error)) {
      ADD_FAILURE() << "config: " << error;
      return;
    }
    server_ = std::make_unique<plcsim::PlcServer>(parsed, [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(guard_);
      lines_.push_back(line);
    });
    if (!server_->Start("127.0.0.1", port, error)) ADD_FAILURE() << "start: " << error;
  }
  ~InProcessPlc() {
    if (server_) server_->Stop();
  }
  InProcessPlc(const InProcessPlc&) = delete;
  InProcessPlc& operator=(const InProcessPlc&) = delete;

  plcsim::PlcServer& server() { return *server_; }
  uint16_t port() const { return server_->Port(); }

  int CountLines(const std::string& needle) {
    std::lock_guard<std::mutex> lock(guard_);
    int n = 0;
    for (const auto& l : lines_)
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }
  // The soft PLC logs a request after answering it, so a count taken at the
  // end of a job may still miss the last line: wait for `atLeast` first.
  int CountLinesWhenAtLeast(const std::string& needle, int atLeast) {
    for (int i = 0; i < 1000 && CountLines(needle) < atLeast; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return CountLines(needle);
  }

 private:
  std::unique_ptr<plcsim::PlcServer> server_;
  std::mutex guard_;
  std::vector<std::string> lines_;
};

}  // namespace kv::test
