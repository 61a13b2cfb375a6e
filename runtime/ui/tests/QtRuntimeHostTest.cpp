// The Qt host of the runtime wrapper: work handed over from another thread
// runs on the GUI thread between timer ticks, and the wrapper in a widget
// follows the soft PLC's RUN and STOP with its cycle on the QTimer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/TKVPictoformRT.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/ui/QtRuntimeHost.h"
#include "runtime/ui/TPFRT_Screen.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 30000;  // generous: the machine may be loaded

// Ticks come every 1 ms while another thread posts 40 items; each item must run on this test's
// thread and never inside a tick's callback, which is also why the plain `inTick`, `ticks` and
// `seen` need no lock.
TEST(QtRuntimeHost, PostedWorkRunsOnTheGuiThreadBetweenTicks) {
  QtRuntimeHost host(nullptr);
  bool inTick = false;
  int ticks = 0;
  host.CreateTimer(
      [&] {
        inTick = true;
        ++ticks;
        // Long enough for the other thread to post while a tick runs.
        std::this_thread::sleep_for(2ms);
        inTick = false;
      },
      1);
  // Creating the timer does not start it; only EnableTimer(true) does.
  EXPECT_FALSE(host.TimerEnabled());
  host.EnableTimer(true);
  EXPECT_TRUE(host.TimerEnabled());

  constexpr int kPosts = 40;
  struct Seen {
    std::thread::id thread;
    bool duringTick;
  };
  std::vector<Seen> seen;
  // Posts come 1 ms apart while each tick sleeps 2 ms, so some posts arrive while a tick runs.
  std::thread other([&] {
    for (int i = 0; i < kPosts; ++i) {
      host.PostToGui([&] { seen.push_back({std::this_thread::get_id(), inTick}); });
      std::this_thread::sleep_for(1ms);
    }
  });
  // qWaitFor runs the event loop, which drives both the timer and the posted work; the thread is
  // joined only once all 40 posts have run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<int>(seen.size()) == kPosts; }, kWaitMs));
  other.join();
  EXPECT_GT(ticks, 0);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.thread, std::this_thread::get_id());
    EXPECT_FALSE(s.duringTick);
  }
  host.EnableTimer(false);
  EXPECT_FALSE(host.TimerEnabled());
  // Destroying the timer leaves it reported as disabled.
  host.DestroyTimer();
  EXPECT_FALSE(host.TimerEnabled());
}

// The screen widget is parented to the 640 x 480 owner and, once shown, covers the owner's whole
// rectangle; destroying it leaves no TPFRT_Screen child behind.
TEST(QtRuntimeHost, HostWindowIsAScreenWidgetFillingTheOwner) {
  QWidget owner;
  owner.resize(640, 480);
  QtRuntimeHost host(&owner);
  HostWindow* w = host.CreateHostWindow();
  ASSERT_NE(host.screen(), nullptr);
  EXPECT_EQ(static_cast<HostWindow*>(host.screen()), w);
  EXPECT_EQ(host.screen()->parentWidget(), &owner);
  host.ShowHostWindow(w);
  EXPECT_EQ(host.screen()->geometry(), owner.rect());
  EXPECT_EQ(host.LanguageName(1031), "Deutsch");
  host.DestroyHostWindow(w);
  EXPECT_EQ(host.screen(), nullptr);
  EXPECT_TRUE(owner.findChildren<TPFRT_Screen*>().isEmpty());
}

TEST(QtRuntimeHost, WrapperFollowsRunAndStopOnTheGuiThread) {
  KV_REQUIRE_PFBUILD();
  test::Json d = test::MinimalProject();
  d["project"]["width"] = 160;
  d["project"]["height"] = 96;
  d["screens"] = test::Json::array({test::Json{{"number", 2}, {"background", "#0000ff"}}});
  const auto built = test::RunPfBuild(d, "qt-wrapper");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  test::InProcessPlc plc(plcsim::test::BaseConfig());

  QWidget frame;
  // 160 x 96 screen pixels in a 320 x 192 frame.
  frame.resize(320, 192);  // 200 %
  QtRuntimeHost host(&frame);
  TKVPictoformRT rt(host);
  ASSERT_TRUE(rt.LoadProject(built.path));
  ASSERT_NE(host.screen(), nullptr);
  EXPECT_EQ(host.screen()->ScreenWidth(), 160);
  EXPECT_EQ(host.screen()->ScreenHeight(), 96);
  EXPECT_EQ(host.timer()->interval(), 10);

  std::atomic<int> changes{0};
  bool wrongThread = false, insideCycle = false;
  // The flags are ORed, so a single call off the GUI thread or inside a cycle fails the test.
  rt.onStateChange = [&] {
    ++changes;
    wrongThread = wrongThread || QThread::currentThread() != QApplication::instance()->thread();
    insideCycle = insideCycle || rt.inCycle();
  };
  rt.SetPlcAddress("127.0.0.1");
  rt.SetPlcPort(plc.port());
  ASSERT_TRUE(rt.Connect());
  EXPECT_TRUE(host.TimerEnabled());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return rt.runState() == kRunRunning && host.screen()->Screen().Pixel(0, 0) == 0x001F; }, kWaitMs));
  // Reaching RUN reported exactly one state change.
  EXPECT_EQ(changes.load(), 1);

  ASSERT_TRUE(plc.server().RequestMode(plcsim::CpuMode::Stop));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rt.runState() == kRunStopped; }, kWaitMs));
  // In STOP the screen is cleared to zero.
  EXPECT_EQ(host.screen()->Screen().Pixel(0, 0), 0);
  EXPECT_EQ(changes.load(), 2);
  EXPECT_FALSE(wrongThread);
  EXPECT_FALSE(insideCycle);
  // The cycle goes on in STOP for the data manager.
  EXPECT_TRUE(host.TimerEnabled());

  // Disconnecting stops the cycle timer.
  rt.Disconnect();
  EXPECT_FALSE(host.TimerEnabled());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
