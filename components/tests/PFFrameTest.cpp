/*
 * Checks three things. Posted messages reach the MessageReceived signal only once posted events
 * are processed, while sent ones arrive at once, each with its code and two parameters. A
 * language-reload message calls LoadTexts with parameter 1 but not with 0. A TPFMessage's event
 * type is its code.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "TestApp.h"
#include "components/PFFrame.h"
#include "components/PFMessages.h"

using namespace kv;

namespace {
class CountingFrame : public TPFFrame {
 public:
  // Counts reloads instead of loading anything, so the test sees each LoadTexts call.
  void LoadTexts() override { ++reloads; }
  int reloads = 0;
};
}  // namespace

TEST(PFFrame, ReceivesPostedAndSentMessages) {
  TestApp();
  CountingFrame frame;
  QSignalSpy spy(&frame, &TPFFrame::MessageReceived);

  PostPFMessage(&frame, MSG_STARTUP, 5, 7);
  EXPECT_EQ(spy.count(), 0) << "posting is queued";
  // Dispatches the queued event now; until this call the signal count stays 0.
  QCoreApplication::sendPostedEvents(&frame);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), MSG_STARTUP);
  EXPECT_EQ(spy[0][1].value<qintptr>(), 5);
  EXPECT_EQ(spy[0][2].value<qintptr>(), 7);

  EXPECT_TRUE(SendPFMessage(&frame, MSG_SETTINGS_CHANGED));
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy[1][0].toInt(), MSG_SETTINGS_CHANGED);
}

TEST(PFFrame, LanguageReloadReloadsTextsAfterTheSwitch) {
  TestApp();
  CountingFrame frame;
  SendPFMessage(&frame, MSG_LANGUAGE_RELOAD, 0);
  EXPECT_EQ(frame.reloads, 0);
  SendPFMessage(&frame, MSG_LANGUAGE_RELOAD, 1);
  EXPECT_EQ(frame.reloads, 1);
}

TEST(PFMessages, EventTypeIsTheMessageCode) {
  TPFMessage m(MSG_LANGUAGE_RELOAD, 1, 2);
  EXPECT_EQ(static_cast<int>(m.type()), 0x9388);
  EXPECT_EQ(m.Code(), 0x9388);
  QEvent other(QEvent::User);
  EXPECT_EQ(AsPFMessage(&other), nullptr);
  EXPECT_EQ(AsPFMessage(&m), &m);
}
