// Staying connected in the real visualization frame, offscreen, against the
// soft PLC in this process: a dropped link, a restarted PLC, a silent PLC,
// Disconnect during the countdown, and the setting off. Backoff and response
// timeout are scaled down through the frame's timing hook.
#include <QElapsedTimer>

#include "VisuPlcFixture.h"
#include "app/dialogs/FormSettings.h"
#include "app/Singletons.h"
#include "datamgr/Datamgr.h"
#include "runtime/TKVPictoformRT.h"
#include "tests/support/InputPlantProject.h"

using namespace kv;

namespace {

using kvtest::WaitFor;
namespace plant = test::input_plant;

constexpr char kNoResponse[] = "No response from the device.\r\nConnection is closed.";
// The slider's variable on the plant screen, DB1.DBW80.
const TDMGR_VarRef kSlider{kDmgrAreaDataBlock, kDmgrInt, 1, 80, 2, 0, 0};

nlohmann::json PlcConfig() {
  return {{"cpu", {{"mode", "RUN"}, {"startup_ms", 50}}},
          {"areas", {{"data_blocks", nlohmann::json::array({{{"number", 1}, {"size", 100}}})}}}};
}

class VisuReconnect : public kvtest::VisuPlcFixture {
 protected:
  // Opens the plant project connected to a fresh soft PLC, with reconnection
  // on or off and a first backoff step of `firstDelayMs`.
  void Open(bool reconnect, uint32_t firstDelayMs = 300) {
    TFrameVisu::ConnectionTiming timing;
    timing.backoff.firstDelayMs = firstDelayMs;
    timing.backoff.maxDelayMs = 4 * firstDelayMs;
    timing.responseSecondMs = 100;  // the setting's seconds in tenths
    TFrameVisu::SetConnectionTiming(timing);
    FormSettings()->Reconnect = reconnect;
    FormSettings()->ResponseTimeout = 5;  // 500 ms here
    ASSERT_NO_FATAL_FAILURE(Start(plant::Project(), "reconnect", PlcConfig()));
  }
  void TearDown() override {
    TFrameVisu::SetConnectionTiming(TFrameVisu::DefaultConnectionTiming());
    VisuPlcFixture::TearDown();
  }
  TKVDataManager* Manager() { return frame_->Runtime()->PanelRuntime()->dataManager(); }
  // The PLC's value of the slider variable has reached the frame's runtime.
  bool ShowsSlider(int16_t value) {
    int32_t v = 0;
    return Manager() && Manager()->GetValue(kSlider, &v) == 0 && v == value;
  }
  void SetSlider(int16_t value) { plant::SetDbInt(plc_->server().Memory(), 80, value); }
  bool Running() const { return frame_->StatusText() == QLatin1String("Remote PLC is RUN"); }
  int Connects() { return plc_->CountLines(") connected"); }
};

TEST_F(VisuReconnect, DroppedLinkComesBackAfterTheFirstBackoffStep) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  if (IsSkipped()) return;
  SetSlider(111);
  ASSERT_TRUE(WaitFor([&] { return ShowsSlider(111); }));

  QElapsedTimer lost;
  lost.start();
  plc_->server().DropLinks();
  ASSERT_TRUE(WaitFor([&] { return frame_->Reconnecting(); }));
  EXPECT_EQ(frame_->StatusText(), "Connection lost - reconnecting in 1 s (attempt 1)");
  EXPECT_EQ(frame_->StatusImage(), 2);
  EXPECT_EQ(frame_->ReconnectAttempt(), 1);
  // The screen stays, greyed; Disconnect is there to end the attempts.
  EXPECT_TRUE(frame_->ScreenStale());
  EXPECT_TRUE(screen_->stale());
  EXPECT_TRUE(frame_->acPlcDisconnect->isEnabled());
  EXPECT_FALSE(frame_->acPlcConnect->isEnabled());

  ASSERT_TRUE(WaitFor([&] { return !frame_->Reconnecting(); }));
  // Jitter shortens the first step by at most a fifth.
  EXPECT_GE(lost.elapsed(), 240);
  ASSERT_TRUE(WaitFor([&] { return Running(); })) << frame_->StatusText().toStdString();
  EXPECT_EQ(frame_->ReconnectAttempt(), 0) << "a connection resets the backoff";
  SetSlider(222);
  ASSERT_TRUE(WaitFor([&] { return ShowsSlider(222); })) << "values flow again";
  ASSERT_TRUE(WaitFor([&] { return !frame_->ScreenStale(); })) << "the grey goes with the first values";
  EXPECT_FALSE(screen_->stale());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
  EXPECT_EQ(Connects(), 2);
}

// Stopped, the PLC refuses the attempts, which back off further; started
// again on the same port, it is found by the next attempt.
TEST_F(VisuReconnect, RestartedPlcOnTheSamePortIsFoundAgain) {
  ASSERT_NO_FATAL_FAILURE(Open(true, 200));
  if (IsSkipped()) return;
  const uint16_t port = plc_->port();
  plc_->server().Stop();
  ASSERT_TRUE(WaitFor([&] { return frame_->ReconnectAttempt() >= 3; })) << frame_->StatusText().toStdString();
  EXPECT_TRUE(frame_->ScreenStale());
  EXPECT_TRUE(frame_->StatusText().startsWith("Connection lost - reconnecting in ") ||
              frame_->StatusText().startsWith("Connecting to remote PLC") ||
              frame_->StatusText() == "Could not connect to remote PLC.")
      << frame_->StatusText().toStdString();

  std::string error;
  ASSERT_TRUE(plc_->server().Start("127.0.0.1", port, error)) << error;
  SetSlider(333);
  ASSERT_TRUE(WaitFor([&] { return Running(); })) << frame_->StatusText().toStdString();
  ASSERT_TRUE(WaitFor([&] { return ShowsSlider(333); }));
  ASSERT_TRUE(WaitFor([&] { return !frame_->ScreenStale(); }));
  EXPECT_EQ(frame_->ReconnectAttempt(), 0);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
}

// A PLC that keeps the link but answers nothing is caught by the response
// watchdog (0.5 s here): without reconnection it ends in the message, with
// it in a reconnect once the PLC answers again.
class VisuSilentPlc : public VisuReconnect, public ::testing::WithParamInterface<bool> {};

TEST_P(VisuSilentPlc, LeavesRunWithinTheResponseTimeout) {
  const bool reconnect = GetParam();
  acceptMessages_ = !reconnect;
  ASSERT_NO_FATAL_FAILURE(Open(reconnect));
  if (IsSkipped()) return;
  QElapsedTimer silent;
  silent.start();
  plc_->server().SetSilent(true);
  ASSERT_TRUE(WaitFor([&] { return !Running(); }, 5000));
  // 0.5 s of silence, a poll interval and the cycle's slack.
  EXPECT_LT(silent.elapsed(), 2500);
  if (!reconnect) {
    ASSERT_TRUE(WaitFor([&] { return messages_.contains(QString::fromLatin1(kNoResponse)); }));
    EXPECT_FALSE(frame_->Reconnecting());
    EXPECT_FALSE(frame_->ScreenStale());
    EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
    return;
  }
  EXPECT_TRUE(frame_->Reconnecting() || frame_->ReconnectAttempt() > 0);
  EXPECT_TRUE(frame_->ScreenStale());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
  plc_->server().SetSilent(false);
  ASSERT_TRUE(WaitFor([&] { return Running(); })) << frame_->StatusText().toStdString();
  ASSERT_TRUE(WaitFor([&] { return !frame_->ScreenStale(); }));
}

INSTANTIATE_TEST_SUITE_P(Reconnect, VisuSilentPlc, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? std::string("On") : std::string("Off"); });

TEST_F(VisuReconnect, DisconnectDuringTheCountdownStopsTheAttempts) {
  ASSERT_NO_FATAL_FAILURE(Open(true, 1500));
  if (IsSkipped()) return;
  plc_->server().DropLinks();
  ASSERT_TRUE(WaitFor([&] { return frame_->Reconnecting(); }));
  EXPECT_EQ(frame_->StatusText(), "Connection lost - reconnecting in 2 s (attempt 1)");
  const int connects = Connects();
  frame_->acPlcDisconnect->trigger();
  EXPECT_FALSE(frame_->Reconnecting());
  EXPECT_FALSE(frame_->ScreenStale());
  EXPECT_EQ(frame_->ReconnectAttempt(), 0);
  EXPECT_EQ(frame_->StatusImage(), 0);
  EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
  EXPECT_FALSE(frame_->acPlcDisconnect->isEnabled());
  QTest::qWait(2500);  // past the attempt that was due
  EXPECT_EQ(Connects(), connects);
  EXPECT_TRUE(messages_.isEmpty());
}

// With the setting off nothing changes: the message, no attempt, no grey.
TEST_F(VisuReconnect, WithoutTheSettingALostLinkShowsTheMessageAndStaysDown) {
  acceptMessages_ = true;
  ASSERT_NO_FATAL_FAILURE(Open(false));
  if (IsSkipped()) return;
  plc_->server().DropLinks();
  ASSERT_TRUE(WaitFor([&] { return messages_.contains(QString::fromLatin1(kNoResponse)); }));
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_FALSE(frame_->Reconnecting());
  EXPECT_FALSE(frame_->ScreenStale());
  EXPECT_EQ(frame_->StatusImage(), 0);
  EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
  const int connects = Connects();
  QTest::qWait(1000);  // three times the first backoff step
  EXPECT_EQ(Connects(), connects);
  EXPECT_EQ(frame_->ReconnectAttempt(), 0);
}

}  // namespace
