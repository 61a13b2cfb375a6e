// The runtime wrapper: project load and save, the look-ups, and a connection
// to the soft PLC on loopback that follows its RUN and STOP. The host is the
// manual one: the test fires the timer and runs the work that the
// connection's thread handed over, as the GUI thread would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "datamgr/Datamgr.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/tests/PfBuild.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

namespace kv {
namespace {

using test::Json;
using namespace std::chrono_literals;

// Keeps every text passed to ShowProjectError in order, so tests can count messages and compare
// their exact wording.
class RecordingSink final : public ProjectMessageSink {
 public:
  void ShowProjectError(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// Start screen 5 in red, screen 6 in green; German texts.
Json Project(uint32_t deviceType = 0x07000000, const char* byteOrder = "FP") {
  // The defaults build the standard plant in SetUp; the device test passes other device types and
  // byte orders.
  Json d = test::MinimalProject(deviceType, byteOrder);
  // 1031 is the language the tests expect back from GetLanguage and see named "German".
  d["language"] = 1031;
  // 240x128 differs from the wrapper's 320x240 defaults, so a loaded project can be told from none
  // by its size.
  d["project"]["width"] = 240;
  d["project"]["height"] = 128;
  // Screen 6 gives the RUN test another screen to request, so a restart drawing red shows the
  // request was ignored.
  d["screens"] = Json::array({Json{{"number", 5}, {"background", "#ff0000"}},
                              Json{{"number", 6}, {"background", "#00ff00"}}});
  return d;
}

// Each test gets a freshly built project file with its path and bytes, a system clock and a manual
// host that the test drives itself.
class Wrapper : public testing::Test {
 protected:
  void SetUp() override {
    KV_REQUIRE_PFBUILD();
    const auto built = test::RunPfBuild(Project(), "wrapper-plant");
    // A failed ASSERT in SetUp ends it, and gtest then skips the test body, showing the build
    // tool's stderr.
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    path_ = built.path;
    // The built file's bytes are kept for the save test's byte-for-byte comparison.
    bytes_ = built.bytes;
  }

  // Timer ticks and handed-over work until `done` holds (generous limit: the
  // machine may be loaded).
  bool Pump(const std::function<bool()>& done) {
    // The deadline uses the steady clock, so changes to the wall clock cannot stretch or cut the
    // 30 s.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      // Each round fires the timer, then runs posted work, then tests `done`, so a condition
      // reached by either step ends the loop in that round; the sleep gives the connection's
      // thread time to post more.
      host_.Tick();
      host_.RunPosted();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    // Returning false lets the caller ASSERT and print the status text instead of waiting forever.
    return false;
  }

  SystemClock clock_;
  // Members are built in declaration order, so clock_ exists before host_ is built with it.
  ManualRuntimeHost host_{clock_};
  std::string path_;
  std::vector<uint8_t> bytes_;
};

// A wrapper that never loaded a project reports a 320x240 rect at the origin, an empty caption,
// TSAPs "0202" and "0100", port 102 and idle states.
TEST_F(Wrapper, WithoutProjectItHasTheDefaults) {
  TKVPictoformRT rt(host_);
  EXPECT_EQ(rt.GetScreenWidth(), 320);
  EXPECT_EQ(rt.GetScreenHeight(), 240);
  const Rect r = rt.GetScreenRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 240);
  EXPECT_EQ(rt.GetCaption(), "");
  EXPECT_EQ(rt.remoteTsap(), "0202");
  EXPECT_EQ(rt.localTsap(), "0100");
  EXPECT_EQ(rt.plcPort(), 102);
  EXPECT_EQ(rt.statusCode(), kStatusIdle);
  EXPECT_EQ(rt.runState(), kRunIdle);
  // Without a project Connect fails and, unlike the no-address case, leaves the status text empty.
  EXPECT_FALSE(rt.Connect());
  EXPECT_EQ(rt.statusText(), "");
  EXPECT_EQ(rt.hostWindow(), nullptr);
}

TEST_F(Wrapper, LoadProjectSetsUpWindowTimerAndStatus) {
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  EXPECT_EQ(rt.projectFileName(), path_);
  EXPECT_EQ(rt.GetCaption(), "wrapper-plant");
  EXPECT_EQ(rt.statusText(), "Visualization data initialized.");
  EXPECT_EQ(rt.statusCode(), kStatusIdle);
  EXPECT_EQ(rt.GetScreenWidth(), 240);
  EXPECT_EQ(rt.GetScreenHeight(), 128);
  ASSERT_NE(host_.window(), nullptr);
  EXPECT_TRUE(host_.window()->shown());
  EXPECT_EQ(host_.window()->Screen().Width(), 240);
  // Loading creates the timer with an interval of 10 but leaves it disabled; Connect enables it.
  EXPECT_TRUE(host_.hasTimer());
  EXPECT_EQ(host_.timerInterval(), 10);
  EXPECT_FALSE(host_.TimerEnabled());
  // With no archive path set, the archive folder is the project file's folder plus a slash.
  EXPECT_EQ(rt.archiveFolder(), std::filesystem::path(path_).parent_path().string() + "/");
  EXPECT_NE(rt.retainStore(), nullptr);

  // An empty path unloads.
  EXPECT_TRUE(rt.LoadProject(""));
  // After the unload the caption, status and size return to the defaults, and the window, timer
  // and retain store are gone.
  EXPECT_EQ(rt.GetCaption(), "");
  EXPECT_EQ(rt.statusText(), "");
  EXPECT_EQ(rt.GetScreenWidth(), 320);
  EXPECT_EQ(host_.window(), nullptr);
  EXPECT_FALSE(host_.hasTimer());
  EXPECT_EQ(rt.retainStore(), nullptr);
}

TEST_F(Wrapper, DeviceTypeAndByteOrderReachTheHostWindow) {
  const struct {
    uint32_t device;
    const char* order;
    bool compressed;
    bool swap;
  } cases[] = {{0x07000000, "FP", false, false}, {0x07000000, "PF", false, true}, {0x07100002, "FP", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    const auto built = test::RunPfBuild(Project(c.device, c.order), "wrapper-device");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    // A new wrapper per case on the shared host; each load gives the host a new window, so the
    // check reads this case's window.
    TKVPictoformRT rt(host_);
    ASSERT_TRUE(rt.LoadProject(built.path));
    EXPECT_EQ(rt.compressedBitmaps(), c.compressed);
    EXPECT_EQ(host_.window()->Screen().swapPixelBytes(), c.swap);
  }
}

TEST_F(Wrapper, BadFilesLeaveTheWrapperWithoutProject) {
  const std::string dir = test::ScratchFolder("wrapper-bad");
  const std::string shortFile = dir + "/short.pfbin";
  // Three bytes give a file that exists but is too short to be a project.
  ASSERT_TRUE(test::WriteBytes(shortFile, {0x70, 0x70, 0x00}));
  // The bad paths are a missing file, the three-byte file and a folder.
  for (const std::string& bad : {dir + "/missing.pfbin", shortFile, dir}) {
    SCOPED_TRACE(bad);
    TKVPictoformRT rt(host_);
    // Loading a good project first shows that a failed load also drops the project already held.
    ASSERT_TRUE(rt.LoadProject(path_));
    EXPECT_FALSE(rt.LoadProject(bad));
    EXPECT_EQ(rt.GetCaption(), "");
    EXPECT_EQ(rt.project(), nullptr);
    EXPECT_EQ(host_.window(), nullptr);
    EXPECT_FALSE(rt.Connect());
  }
  // The validation the application runs first names the problem.
  RecordingSink sink;
  EXPECT_FALSE(TKVPictoformRT::CheckProjectFile(shortFile, true, nullptr, &sink));
  ASSERT_EQ(sink.messages.size(), 1u);
  // Exactly one message, with the file path after a blank line.
  EXPECT_EQ(sink.messages[0], "Invalid binary file\r\n\r\n" + shortFile);
  EXPECT_TRUE(TKVPictoformRT::CheckProjectFile(path_, true, nullptr, &sink));
}

TEST_F(Wrapper, SaveProjectWritesTheFileUnchanged) {
  const std::string dir = test::ScratchFolder("wrapper-save");
  RecordingSink sink;
  {
    TKVPictoformRT rt(host_);
    // Without a project SaveProject fails, reports once and creates no file.
    EXPECT_FALSE(rt.SaveProject(dir + "/none.pfbin", true, &sink));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "Visualization binary is not found.");
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.pfbin"));
  }
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  rt.SetLanguage(1036);  // the file is saved as held in memory, with its current language
  ASSERT_TRUE(rt.SaveProject(dir + "/copy.pfbin", true, &sink));
  std::ifstream in(dir + "/copy.pfbin", std::ios::binary);
  const std::vector<uint8_t> copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 1036 is 0x040C, stored low byte first, so bytes 36 and 37 become 0x0C and 0x04; every other
  // byte must match the built file.
  std::vector<uint8_t> expected = bytes_;
  expected[36] = 0x0C;  // the directory's language field as now held in memory
  expected[37] = 0x04;
  EXPECT_EQ(copy, expected);

  sink.messages.clear();
  // With false as the second argument a failed save stays silent; with true the same failure gives
  // one message.
  EXPECT_FALSE(rt.SaveProject(dir + "/no-such-folder/copy.pfbin", false, &sink));
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_FALSE(rt.SaveProject(dir + "/no-such-folder/copy.pfbin", true, &sink));
  EXPECT_EQ(sink.messages.size(), 1u);
}

// SetArchivePath adds a slash only when one is missing; an empty path returns to the project's
// folder.
TEST_F(Wrapper, ArchivePathHasATrailingDelimiter) {
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  rt.SetArchivePath("/var/archives");
  EXPECT_EQ(rt.archiveFolder(), "/var/archives/");
  rt.SetArchivePath("/var/archives/");
  EXPECT_EQ(rt.archiveFolder(), "/var/archives/");
  rt.SetArchivePath("");
  EXPECT_EQ(rt.archiveFolder(), std::filesystem::path(path_).parent_path().string() + "/");
}

// The runtime's archive actions delete files in the folder the wrapper was given,
// also across the context reset of a connect.
TEST_F(Wrapper, TheRuntimeWorksInTheArchiveFolder) {
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  rt.SetArchivePath("/var/archives");
  // The runtime context takes the folder at once.
  EXPECT_EQ(rt.context().archiveFolder, "/var/archives/");
  // Without an address this Connect fails, yet the context it resets keeps the folder.
  rt.Connect();
  EXPECT_EQ(rt.context().archiveFolder, "/var/archives/");
}

TEST_F(Wrapper, LanguagesStartWithTheCurrentOne) {
  TKVPictoformRT rt(host_);
  std::vector<uint16_t> seen;
  // Before a project is loaded the callback still runs once, with language 0.
  rt.EnumTextLanguages([](uint16_t lcid, void* d) { static_cast<std::vector<uint16_t>*>(d)->push_back(lcid); },
                       &seen);
  EXPECT_EQ(seen, std::vector<uint16_t>{0});

  ASSERT_TRUE(rt.LoadProject(path_));
  EXPECT_EQ(rt.GetLanguage(), 1031);
  auto langs = rt.GetLanguages();
  ASSERT_EQ(langs.size(), 1u);
  EXPECT_EQ(langs[0].lcid, 1031);
  EXPECT_EQ(langs[0].name, "German");
  rt.EnumTextLanguages(nullptr, nullptr);  // nothing happens

  // Setting a language changes the single entry, now named "English".
  rt.SetLanguage(0x0409);
  EXPECT_EQ(rt.GetLanguage(), 0x0409);
  langs = rt.GetLanguages();
  ASSERT_EQ(langs.size(), 1u);
  EXPECT_EQ(langs[0].name, "English");
  // An id with no known name is shown as its hex value.
  rt.SetLanguage(0x7777);
  EXPECT_EQ(rt.GetLanguages()[0].name, "0x7777");
}

// The minimal project has no alarm, event, trend or recipe tables, so each query gives its empty
// answer: 0, a space, false, empty text, no value or -1.
TEST_F(Wrapper, TablesTheProjectLacksGiveTheirEmptyAnswers) {
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(rt.GetArchiveCapacity(kind), 0);
  EXPECT_EQ(rt.GetAlarmStatusChar(0), u' ');
  EXPECT_EQ(rt.GetEventStatusChar(1), u' ');
  EXPECT_FALSE(rt.IsAlarmArchiveSignature(0x4C41));
  EXPECT_FALSE(rt.IsEventArchiveSignature(0x5645));
  EXPECT_EQ(rt.GetAlarmFormat(), 0);
  EXPECT_EQ(rt.GetEventFormat(), 0);
  EXPECT_EQ(rt.GetAlarmText(1, 1031), u"");
  EXPECT_FALSE(rt.GetTrendDefinition(0).has_value());
  EXPECT_FALSE(rt.FindTrendDefinition(1).has_value());
  EXPECT_EQ(rt.GetRecipeName(0), u"");
  EXPECT_EQ(rt.FindRecipeIndex(u"Bread"), -1);
  EXPECT_EQ(rt.FindRecipeId(u"Bread"), -1);
  EXPECT_TRUE(rt.GetRecipeElements(1).empty());
  EXPECT_EQ(rt.GetRecipeElementCount(1), 0);
  std::vector<uint8_t> record;
  // An unknown recipe gives -1 and leaves the output buffer untouched.
  EXPECT_EQ(rt.WriteRecordHeader(u"Bread", &record), -1);
  EXPECT_TRUE(record.empty());
}

// Connect with no address set fails at once, sets the stopped status and leaves the timer
// disabled.
TEST_F(Wrapper, ConnectWithoutAddressSaysSo) {
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  EXPECT_FALSE(rt.Connect());
  EXPECT_EQ(rt.statusText(), "Remote PLC address is not assigned.");
  EXPECT_EQ(rt.statusCode(), kStatusStopped);
  EXPECT_FALSE(host_.TimerEnabled());
}

// Adds an in-process soft PLC listening on loopback for the connection tests.
class WrapperPlc : public Wrapper {
 protected:
  void SetUp() override {
    Wrapper::SetUp();
    // The base SetUp may skip or fail; starting a PLC for a test that will not run is pointless.
    if (IsSkipped() || HasFatalFailure()) return;
    plc_ = std::make_unique<test::InProcessPlc>(plcsim::test::BaseConfig());
  }
  void ConnectTo(TKVPictoformRT& rt, uint16_t port) {
    rt.SetPlcAddress("127.0.0.1");
    rt.SetPlcPort(port);
    // The callback checks that each state change runs on the GUI thread and outside a cycle.
    rt.onStateChange = [this, &rt] {
      ++stateChanges_;
      EXPECT_EQ(std::this_thread::get_id(), host_.guiThread());
      EXPECT_FALSE(rt.inCycle());
    };
    // Counts connection-lost reports, so a test can tell a report already run from one still
    // waiting.
    rt.onConnectionLost = [this] { ++lost_; };
    ASSERT_TRUE(rt.Connect());
  }
  // Reads one pixel of the host window's screen; 0 is the blanked screen.
  uint16_t Pixel(TKVPictoformRT& rt, int x, int y) { return rt.hostWindow()->Screen().Pixel(x, y); }

  std::unique_ptr<test::InProcessPlc> plc_;
  int stateChanges_ = 0;
  int lost_ = 0;
};

TEST_F(WrapperPlc, RunStartsAtTheStartScreenAndStopBlanksIt) {
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  ConnectTo(rt, plc_->port());
  EXPECT_EQ(rt.statusText(), "Connecting to remote PLC (127.0.0.1).");
  EXPECT_EQ(rt.statusCode(), kStatusConnecting);
  EXPECT_EQ(rt.runState(), kRunConnecting);
  EXPECT_TRUE(host_.TimerEnabled());

  // Waiting for a painted pixel as well as RUN makes sure the start screen is drawn before its
  // colours are checked.
  ASSERT_TRUE(Pump([&] { return rt.runState() == kRunRunning && Pixel(rt, 0, 0) != 0; })) << rt.statusText();
  EXPECT_EQ(rt.statusText(), "Remote PLC is RUN");
  EXPECT_EQ(rt.statusCode(), kStatusRunning);
  EXPECT_EQ(stateChanges_, 1);
  EXPECT_EQ(Pixel(rt, 0, 0), 0xF800);  // the start screen's red
  EXPECT_EQ(Pixel(rt, 239, 127), 0xF800);
  EXPECT_EQ(rt.GetCaption(), "wrapper-plant [127.0.0.1]");
  EXPECT_GT(host_.window()->repaints(), 0);
  // tickTime is the context clock cut to 16 bits.
  EXPECT_EQ(rt.tickTime(), static_cast<uint16_t>(rt.context().now));

  // A second RUN while running changes nothing.
  rt.OnPlcMode(1);
  // Whatever the call posted is run here; the count staying at 1 shows the repeated RUN raised no
  // state change.
  host_.RunPosted();
  EXPECT_EQ(stateChanges_, 1);

  // The mode changes on the simulator's side, so the wrapper must learn it over the connection.
  ASSERT_TRUE(plc_->server().RequestMode(plcsim::CpuMode::Stop));
  ASSERT_TRUE(Pump([&] { return rt.runState() == kRunStopped; }));
  EXPECT_EQ(rt.statusText(), "Remote PLC is STOP");
  EXPECT_EQ(rt.statusCode(), kStatusStopped);
  EXPECT_EQ(stateChanges_, 2);
  EXPECT_EQ(Pixel(rt, 0, 0), 0);

  // RUN again starts at the start screen again.
  rt.context().requestedScreen = 6;
  ASSERT_TRUE(plc_->server().RequestMode(plcsim::CpuMode::Run));
  ASSERT_TRUE(Pump([&] { return rt.runState() == kRunRunning && Pixel(rt, 0, 0) != 0; }));
  EXPECT_EQ(Pixel(rt, 0, 0), 0xF800);
  EXPECT_EQ(stateChanges_, 3);

  rt.Disconnect();
  EXPECT_EQ(rt.runState(), kRunIdle);
  EXPECT_EQ(rt.statusText(), "");
  EXPECT_EQ(rt.statusCode(), kStatusIdle);
  EXPECT_FALSE(host_.TimerEnabled());
  EXPECT_EQ(Pixel(rt, 0, 0), 0);
  // Disconnect also drops the address from the caption.
  EXPECT_EQ(rt.GetCaption(), "wrapper-plant");
  // The link's own end report belongs to the connection just closed: ignored.
  std::this_thread::sleep_for(50ms);
  host_.RunPosted();
  // The stale report ran without calling onConnectionLost or setting a status.
  EXPECT_EQ(lost_, 0);
  EXPECT_EQ(rt.statusText(), "");
}

TEST_F(WrapperPlc, NotificationsFromAnotherThreadWaitForTheGuiThread) {
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  ConnectTo(rt, plc_->port());
  ASSERT_TRUE(Pump([&] { return rt.runState() == kRunRunning; }));

  // From another thread OnPlcMode only posts its work; join makes sure the post happened before
  // the checks.
  std::thread other([&rt] { rt.OnPlcMode(0); });
  other.join();
  // Nothing happened yet: the work waits for the GUI thread, and a timer tick
  // before it still runs the cycle of a running PLC.
  EXPECT_EQ(rt.runState(), kRunRunning);
  host_.Tick();
  EXPECT_EQ(rt.runState(), kRunRunning);
  // RunPosted returns how many items it ran: exactly the one mode change.
  EXPECT_EQ(host_.RunPosted(), 1);
  EXPECT_EQ(rt.runState(), kRunStopped);
  EXPECT_EQ(rt.statusText(), "Remote PLC is STOP");
  EXPECT_EQ(stateChanges_, 2);

  // A disconnect report from another thread also waits for RunPosted before onConnectionLost runs
  // and the state drops to idle.
  std::thread lost([&rt] { rt.OnDisconnected(false); });
  lost.join();
  EXPECT_EQ(lost_, 0);
  host_.RunPosted();
  EXPECT_EQ(lost_, 1);
  EXPECT_EQ(rt.runState(), kRunIdle);
  EXPECT_EQ(rt.statusText(), "Disconnected the remote PLC");
  EXPECT_EQ(rt.statusCode(), kStatusIdle);
}

TEST_F(WrapperPlc, AFailedAttemptIsReported) {
  const uint16_t port = plc_->port();
  // Destroying the PLC frees the port, so the attempt on it fails.
  plc_.reset();  // nobody listens there now
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  ConnectTo(rt, port);
  // The failure arrives through onConnectionLost, which the pump waits for.
  ASSERT_TRUE(Pump([&] { return lost_ > 0; }));
  EXPECT_EQ(rt.statusText(), "Could not connect to remote PLC.");
  EXPECT_EQ(rt.statusCode(), kStatusIdle);
  EXPECT_EQ(rt.runState(), kRunIdle);
  // The next tick stops the timer of an idle wrapper.
  host_.Tick();
  EXPECT_FALSE(host_.TimerEnabled());
}

TEST_F(WrapperPlc, ResetConnectionDropsTheRunningState) {
  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(path_));
  ConnectTo(rt, plc_->port());
  ASSERT_TRUE(Pump([&] { return rt.runState() == kRunRunning && Pixel(rt, 0, 0) != 0; }));
  // Mouse input is on while running; ResetConnection turns it off and blanks the screen.
  EXPECT_TRUE(host_.window()->mouse().enabled());
  rt.ResetConnection();
  EXPECT_EQ(rt.runState(), kRunIdle);
  EXPECT_EQ(Pixel(rt, 0, 0), 0);
  EXPECT_FALSE(host_.window()->mouse().enabled());
  // Loading another project while connected ends the connection first.
  ASSERT_TRUE(rt.LoadProject(path_));
  EXPECT_EQ(rt.runState(), kRunIdle);
  EXPECT_EQ(rt.statusText(), "Visualization data initialized.");
}

}  // namespace
}  // namespace kv
