#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/Language.h"
#include "app/Singletons.h"
#include "app/Utils.h"

namespace kvtest {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
inline fs::path FreshFolder(const std::string& name) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path p = fs::temp_directory_path() / ("kv-gui-" + std::to_string(::getpid())) /
               (std::string(info->test_suite_name()) + "." + info->name()) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

inline fs::path BuiltModule(const char* abbrev) {
  // ctest names the build folder; a test binary started by hand looks in the current one.
  const char* dir = std::getenv("KV_BINARY_DIR");
  return fs::path(dir != nullptr ? dir : ".") / "app" / (std::string("kestralview.") + abbrev);
}

// Runs the event loop until `done` holds or `ms` pass; the last answer of `done`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

// The program's long-lived objects on a clean machine (own configuration
// folder, language modules looked up in an empty folder unless a test adds some).
class AppFixture : public testing::Test {
 protected:
  void SetUp() override {
    config_ = FreshFolder("config");
    ::setenv("KESTRALVIEW_CONFIG_DIR", config_.c_str(), 1);
    exeDir_ = FreshFolder("bin");
    kv::SetLanguageExecutable(QString::fromStdString((exeDir_ / "kestralview").string()));
    kv::ActivateLanguage("ENU");
    kv::CreateSingletons();
  }
  void TearDown() override {
    kv::SetModalDialogHook(nullptr);
    kv::DestroySingletons();
    kv::ActivateLanguage("ENU");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  fs::path config_;
  fs::path exeDir_;
};

}  // namespace kvtest
