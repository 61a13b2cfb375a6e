/*
 * Tests the command-line parsing and the batch mode registry. Table-driven cases cover the /mode
 * switch, the frame switches (project, address, port, start, full) and /reconnect, and each
 * failure names its case. Further tests check the batch mode codes and names, what RunBatchMode
 * does with and without a registered operation, and how DisplayAvailable reads the environment.
 * Each test that registers operations removes them again with nullptr before it ends.
 * UnregisteredModeFailsWithAMessage expects MODE_TREND_ARCHIVE to have no operation.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include "app/ArchiveBatchModes.h"
#include "app/BatchModes.h"
#include "app/CommandLine.h"

using namespace kv;

// Only an exact "/mode=" followed by a known lowercase value counts. Unknown values leave the
// earlier mode in place, and MODE_VISU is the result when nothing matches. "Visu" therefore gives
// MODE_VISU only through that default.
TEST(ParseModeSwitch, Cases) {
  struct Case {
    const char* name;
    Arguments args;
    int mode;
  } cases[] = {
      {"no arguments: visualization", {}, MODE_VISU},
      {"main", {"/mode=main"}, MODE_MAIN},
      {"visu", {"/mode=visu"}, MODE_VISU},
      {"archive", {"/mode=archive"}, MODE_ARCHIVE},
      {"alarm_archive", {"/mode=alarm_archive"}, MODE_ALARM_ARCHIVE},
      {"event_archive", {"/mode=event_archive"}, MODE_EVENT_ARCHIVE},
      {"trend_archive", {"/mode=trend_archive"}, MODE_TREND_ARCHIVE},
      {"recipe", {"/mode=recipe"}, MODE_RECIPE},
      {"data_archive", {"/mode=data_archive"}, MODE_DATA_ARCHIVE},
      {"recipe_download", {"/mode=recipe_download"}, MODE_RECIPE_DOWNLOAD},
      {"data_download", {"/mode=data_download"}, MODE_DATA_DOWNLOAD},
      {"value compared case-sensitively", {"/mode=Visu"}, MODE_VISU},
      {"capital value with archive before", {"/mode=archive", "/mode=Main"}, MODE_ARCHIVE},
      {"unknown value ignored", {"/mode=archive", "/mode=bogus"}, MODE_ARCHIVE},
      {"last recognised wins", {"/mode=archive", "/mode=main"}, MODE_MAIN},
      {"name compared case-sensitively", {"/MODE=main"}, MODE_VISU},
      {"no value", {"/mode"}, MODE_VISU},
      {"empty value", {"/mode="}, MODE_VISU},
      {"split at the first =", {"/mode=main=1"}, MODE_VISU},
      {"blank is part of the value", {"/mode= main"}, MODE_VISU},
      {"without slash", {"mode=main"}, MODE_VISU},
      {"other switches ignored", {"/v=plant.pfbin", "/start", "/mode=archive", "/p=abc"}, MODE_ARCHIVE},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseModeSwitch(c.args), c.mode) << c.name;
}

// A value of {} stands for the defaults, port 102 included. hasPort becomes true as soon as "/p="
// is present, even when the port is rejected and stays 102, as in "/p=abc". A single argument that
// is no known switch is taken as the project path; beside any switch it is ignored.
TEST(ParseFrameSwitches, Cases) {
  struct Case {
    const char* name;
    Arguments args;
    TFrameSwitches expected;
  } cases[] = {
      {"nothing", {}, {}},
      {"all switches", {"/v=/data/plant.pfbin", "/r=192.168.0.5", "/p=4000", "/start", "/full"},
       {"/data/plant.pfbin", "192.168.0.5", 4000, true, true, true}},
      {"port not a number", {"/p=abc"}, {"", "", 102, true, false, false}},
      {"port empty", {"/p="}, {"", "", 102, true, false, false}},
      {"port with trailing text", {"/p=12x"}, {"", "", 102, true, false, false}},
      {"port negative", {"/p=-1"}, {"", "", 102, true, false, false}},
      {"port too large", {"/p=65536"}, {"", "", 102, true, false, false}},
      {"port zero", {"/p=0"}, {"", "", 0, true, false, false}},
      {"last port wins", {"/p=1", "/p=2"}, {"", "", 2, true, false, false}},
      {"value keeps further =", {"/v=a=b.pfbin"}, {"a=b.pfbin", "", 102, false, false, false}},
      {"lone project path", {"/home/op/plant.pfbin"}, {"/home/op/plant.pfbin", "", 102, false, false, false}},
      {"lone path with blanks", {"my plant.pfbin"}, {"my plant.pfbin", "", 102, false, false, false}},
      {"lone unknown switch is a name", {"/verbose"}, {"/verbose", "", 102, false, false, false}},
      {"lone /start is no name", {"/start"}, {"", "", 102, false, true, false}},
      {"lone /full is no name", {"/full"}, {"", "", 102, false, false, true}},
      {"lone /mode is no name", {"/mode=visu"}, {"", "", 102, false, false, false}},
      {"lone /r is no name", {"/r=10.0.0.1"}, {"", "10.0.0.1", 102, false, false, false}},
      {"path beside a switch is ignored", {"plant.pfbin", "/start"}, {"", "", 102, false, true, false}},
      {"switch names are case-sensitive", {"/START", "/V=x.pfbin"}, {}},
      {"whole-argument switches only", {"/start=1", "/fullscreen"}, {}},
  };
  // Compares the six fields one by one, so a failure names the field that differs.
  for (const Case& c : cases) {
    TFrameSwitches s = ParseFrameSwitches(c.args);
    EXPECT_EQ(s.project, c.expected.project) << c.name;
    EXPECT_EQ(s.address, c.expected.address) << c.name;
    EXPECT_EQ(s.port, c.expected.port) << c.name;
    EXPECT_EQ(s.hasPort, c.expected.hasPort) << c.name;
    EXPECT_EQ(s.start, c.expected.start) << c.name;
    EXPECT_EQ(s.full, c.expected.full) << c.name;
  }
}

// /reconnect counts only as the whole argument, in lowercase.
TEST(ParseReconnectSwitch, Cases) {
  struct Case {
    const char* name;
    Arguments args;
    bool reconnect;
  } cases[] = {
      {"nothing", {}, false},
      {"alone", {"/reconnect"}, true},
      {"among others", {"/v=plant.pfbin", "/reconnect", "/start"}, true},
      {"case-sensitive", {"/Reconnect"}, false},
      {"whole argument only", {"/reconnect=1", "/reconnects"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseReconnectSwitch(c.args), c.reconnect) << c.name;
  // A lone /reconnect is a switch, not the name of a project.
  EXPECT_EQ(ParseFrameSwitches({"/reconnect"}).project, "");
}

// These codes are batch modes, and each name from ModeName parses back to its code. Code 4711 has
// no name and gives "".
TEST(Modes, BatchCodesAndNames) {
  for (int code : {6015, 6016, 6017, 6022, 6024, 6026, 6027}) {
    EXPECT_TRUE(IsBatchMode(code)) << code;
    EXPECT_EQ(ParseModeSwitch({"/mode=" + ModeName(code)}), code);
  }
  for (int code : {-1, 0, 6006, 6007, 6018, 6025}) EXPECT_FALSE(IsBatchMode(code)) << code;
  EXPECT_EQ(ModeName(MODE_MAIN), "main");
  EXPECT_EQ(ModeName(4711), "");
}

TEST(BatchModes, UnregisteredModeFailsWithAMessage) {
  std::string message;
  // The failure message is also written to stderr; capturing it checks that it is there and keeps
  // it out of the test output.
  testing::internal::CaptureStderr();
  int rc = RunBatchMode(MODE_TREND_ARCHIVE, {"/mode=trend_archive"}, &message);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, kBatchNotAvailable);
  EXPECT_NE(rc, 0);
  EXPECT_NE(message.find("\"trend_archive\""), std::string::npos) << message;
  EXPECT_NE(err.find(message), std::string::npos) << err;
}

// The operation gets the full argument list, /mode included, and its return value of 6 becomes
// RunBatchMode's result.
TEST(BatchModes, RegisteredOperationGetsTheArgumentsAndGivesTheExitCode) {
  Arguments seen;
  RegisterBatchOperation(MODE_RECIPE, [&](const Arguments& args) {
    seen = args;
    return 6;
  });
  EXPECT_TRUE(HasBatchOperation(MODE_RECIPE));
  EXPECT_FALSE(HasBatchOperation(MODE_DATA_ARCHIVE));
  EXPECT_EQ(RunBatchMode(MODE_RECIPE, {"/mode=recipe", "/recipe=Mix"}), 6);
  EXPECT_EQ(seen, (Arguments{"/mode=recipe", "/recipe=Mix"}));
  // Registering nullptr removes the operation, after which RunBatchMode reports
  // kBatchNotAvailable.
  RegisterBatchOperation(MODE_RECIPE, nullptr);
  EXPECT_FALSE(HasBatchOperation(MODE_RECIPE));
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunBatchMode(MODE_RECIPE, {}), kBatchNotAvailable);
  testing::internal::GetCapturedStderr();
}

// The result message box of /verbose needs a display and a Qt platform that
// shows windows on it; anything else would hang a job with nobody to click.
TEST(BatchModes, MessageBoxOnlyWithADisplay) {
  // A display is available only when DISPLAY or WAYLAND_DISPLAY is set and not empty, and
  // QT_QPA_PLATFORM is unset or names a platform other than offscreen or minimal. For example, xcb
  // without any display gives false.
  struct Case {
    const char *display, *wayland, *platform;
    bool available;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},   {":0", nullptr, nullptr, true},
      {nullptr, "wayland-0", nullptr, true}, {"", "", nullptr, false},
      {":0", nullptr, "offscreen", false},  {":0", nullptr, "minimal", false},
      {":0", nullptr, "xcb", true},         {nullptr, nullptr, "xcb", false},
  };
  // A null value unsets the variable, so the cases can also test an absent variable.
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  // The three variables are saved first and restored at the end, so later tests see the
  // environment as it was.
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (had[i]) saved[i] = v;
  }
  for (const auto& c : cases) {
    set("DISPLAY", c.display);
    set("WAYLAND_DISPLAY", c.wayland);
    set("QT_QPA_PLATFORM", c.platform);
    EXPECT_EQ(DisplayAvailable(), c.available)
        << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " " << (c.platform ? c.platform : "-");
  }
  for (int i = 0; i < 3; ++i) set(names[i], had[i] ? saved[i].c_str() : nullptr);
}

// Registers all seven archive modes and removes them again at the end.
TEST(BatchModes, EveryArchiveModeIsRegistered) {
  RegisterArchiveBatchModes();
  for (int mode : {MODE_ALARM_ARCHIVE, MODE_EVENT_ARCHIVE, MODE_TREND_ARCHIVE, MODE_RECIPE, MODE_DATA_ARCHIVE,
                   MODE_RECIPE_DOWNLOAD, MODE_DATA_DOWNLOAD})
    EXPECT_TRUE(HasBatchOperation(mode)) << mode;
  // Without an address every operation ends with 1 before any connection.
  EXPECT_EQ(RunBatchMode(MODE_DATA_ARCHIVE, {"/mode=data_archive"}), 1);
  for (int mode : {MODE_ALARM_ARCHIVE, MODE_EVENT_ARCHIVE, MODE_TREND_ARCHIVE, MODE_RECIPE, MODE_DATA_ARCHIVE,
                   MODE_RECIPE_DOWNLOAD, MODE_DATA_DOWNLOAD})
    RegisterBatchOperation(mode, nullptr);
}
