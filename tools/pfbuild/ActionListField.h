#pragma once
// The "actions" field: an action list as the press (150) and release (151)
// attribute records of buttons and touch areas hold it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::pfbuild {

// The builder's own readers, so numbers, variables and errors behave as in
// every other field. `fail` throws.
struct ActionFieldReaders {
  std::function<int64_t(const nlohmann::ordered_json&, const std::string& path, int64_t lo, int64_t hi)> integer;
  std::function<std::vector<uint8_t>(const nlohmann::ordered_json&, const std::string& path)> variable;
  std::function<std::vector<uint8_t>(const std::string& hex, const std::string& path)> hex;
  std::function<void(const std::string& path, const std::string& message)> fail;
};

// u8 count, then each action as u8 size (head included), u8 code, data.
std::vector<uint8_t> EncodeActionList(const nlohmann::ordered_json& actions, const std::string& path,
                                      const ActionFieldReaders& readers);

}  // namespace kv::pfbuild
