// The input queue and the mouse rules of the host window, without a window.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/HostWindow.h"

using namespace kv;

namespace {

// Calls Next until it returns zero and collects the events in the order they came out, leaving the
// queue empty.
std::vector<InputEvent> Drain(InputQueue& q) {
  std::vector<InputEvent> out;
  InputEvent e;
  while (q.Next(&e)) out.push_back(e);
  return out;
}

}  // namespace

// The ring keeps only the newest fifteen events: 17 pushes drop x = 0 and 1, so the first kept is
// 2, and 100 pushes keep 85 to 99.
TEST(InputQueue, RingOfSixteenKeepsFifteen) {
  struct Case {
    int pushed;
    int kept;
    int firstX;
  } cases[] = {{0, 0, -1}, {1, 1, 0}, {15, 15, 0}, {16, 15, 1}, {17, 15, 2}, {100, 15, 85}};
  for (const Case& c : cases) {
    InputQueue q;
    for (int i = 0; i < c.pushed; ++i) q.Push({i, 0, kInputMove});
    EXPECT_EQ(q.Waiting(), c.kept) << c.pushed;
    // Next with a null pointer only reports whether an event waits, because the drain that follows
    // still finds all kept events.
    EXPECT_EQ(q.Next(nullptr), c.kept ? 1 : 0);
    const std::vector<InputEvent> got = Drain(q);
    ASSERT_EQ(int(got.size()), c.kept) << c.pushed;
    if (c.kept) {
      EXPECT_EQ(got.front().x, c.firstX);
      EXPECT_EQ(got.back().x, c.pushed - 1);
    }
  }
}

// The client point is scaled by screen over client size and truncated: at 640 wide, x 1 gives
// 1*320/640 = 0, and 801 at 1600 gives 160. Negative and outside points are scaled too, so -40
// gives -20. The 2000000 case has a product near 4e12, which does not fit 32 bits.
TEST(MouseInput, MappingUsesIntegerDivision) {
  struct Case {
    int sw, sh, cw, ch, cx, cy, x, y;
  } cases[] = {
      {320, 240, 320, 240, 319, 239, 319, 239}, {320, 240, 640, 480, 1, 1, 0, 0},
      {320, 240, 640, 480, 639, 479, 319, 239}, {800, 480, 160, 96, 159, 95, 795, 475},
      {320, 240, 1600, 120, 801, 119, 160, 238}, {320, 240, 640, 480, -40, 600, -20, 300},
      {2000000, 10, 2000000, 10, 1999999, 9, 1999999, 9},
  };
  for (const Case& c : cases) {
    MouseInput m;
    m.SetScreenSize(c.sw, c.sh);
    m.SetClientSize(c.cw, c.ch);
    int x = 0, y = 0;
    m.Map(c.cx, c.cy, &x, &y);
    EXPECT_EQ(x, c.x) << c.cw << "x" << c.ch << " at " << c.cx;
    EXPECT_EQ(y, c.y) << c.cw << "x" << c.ch << " at " << c.cy;
  }
  // A window of no size maps everything to 0 instead of dividing by zero.
  MouseInput m;
  m.SetClientSize(0, 0);
  int x = 5, y = 5;
  m.Map(10, 10, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // A client of zero size contains no point at all.
  EXPECT_FALSE(m.InsideClient(0, 0));
}

TEST(MouseInput, PressMoveReleaseRules) {
  MouseInput m;
  m.SetScreenSize(320, 240);
  m.SetClientSize(320, 240);
  // Press is ignored while input is disabled.
  m.Press(1, 1);
  EXPECT_EQ(m.queue().Waiting(), 0) << "disabled";
  EXPECT_FALSE(m.buttonDown());
  m.Enable(true);
  // x 320 lies outside a client 320 wide, so the right edge is exclusive.
  m.Press(320, 0);
  EXPECT_FALSE(m.buttonDown()) << "outside";
  m.Press(5, 6);
  EXPECT_TRUE(m.buttonDown());
  m.Move(7, 8);
  // Moving outside the client while the button is down releases it at that point, so the later
  // move and release add nothing.
  m.Move(-1, 8);
  EXPECT_FALSE(m.buttonDown());
  m.Move(9, 9);
  m.Release(9, 9);
  EXPECT_EQ(Drain(m.queue()), (std::vector<InputEvent>{{5, 6, kInputPress}, {7, 8, kInputMove}, {-1, 8, kInputRelease}}));
  // Enabling again flushes; enabling twice does not.
  m.Press(3, 3);
  // The input is already on, so the queued press stays; switching it off flushes the queue.
  m.Enable(true);
  EXPECT_EQ(m.queue().Waiting(), 1);
  m.Enable(false);
  EXPECT_EQ(m.queue().Waiting(), 0);
}
