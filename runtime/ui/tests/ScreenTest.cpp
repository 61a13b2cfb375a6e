// The host window offscreen: mouse mapping at several zooms, the input
// queue, painting of the frame buffer, keys for popups and the buzzer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QtTest/QTest>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/ui/TPFRT_Screen.h"

using namespace kv;

namespace {

void SendMouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(p), QPointF(w.mapToGlobal(p)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}
void Press(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  SendMouse(w, QEvent::MouseButtonPress, p, b, b);
}
void Move(QWidget& w, QPoint p) { SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
void Release(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  SendMouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

std::vector<InputEvent> Drain(TPFRT_Screen& s) {
  std::vector<InputEvent> out;
  InputEvent e;
  while (s.NextInputEvent(&e)) out.push_back(e);
  return out;
}

struct Zoom {
  const char* name;
  int screenW, screenH;
  int clientW, clientH;
};
const Zoom kZooms[] = {
    {"20%", 800, 480, 160, 96},       {"100%", 320, 240, 320, 240}, {"500%", 320, 240, 1600, 1200},
    {"250% x 50%", 320, 240, 800, 120}, {"odd", 800, 480, 1013, 377},  {"500% wide", 800, 480, 4000, 2400},
};

// The colour the widget shows for an RGB565 pixel, as Qt converts it.
QRgb Shown(uint16_t pixel) {
  QImage one(1, 1, QImage::Format_RGB16);
  *reinterpret_cast<uint16_t*>(one.bits()) = pixel;
  return one.convertToFormat(QImage::Format_RGB32).pixel(0, 0);
}

}  // namespace

TEST(ScreenMouse, ClickArrivesAtTheScreenPointOfEveryZoom) {
  for (const Zoom& z : kZooms) {
    TPFRT_Screen s;
    s.SetScreenSize(z.screenW, z.screenH);
    s.resize(z.clientW, z.clientH);
    s.EnableInput(true);
    // Corners, the middle and a few odd points of the client area.
    const QPoint points[] = {{0, 0},
                             {z.clientW - 1, z.clientH - 1},
                             {z.clientW / 2, z.clientH / 3},
                             {z.clientW - 1, 0},
                             {7 % z.clientW, (z.clientH * 5) / 7}};
    for (const QPoint p : points) {
      Press(s, p);
      Release(s, p);
      const int x = int(int64_t(p.x()) * z.screenW / z.clientW), y = int(int64_t(p.y()) * z.screenH / z.clientH);
      const std::vector<InputEvent> got = Drain(s);
      ASSERT_EQ(got.size(), 2u) << z.name;
      EXPECT_EQ(got[0], (InputEvent{x, y, kInputPress})) << z.name << " at " << p.x() << "," << p.y();
      EXPECT_EQ(got[1], (InputEvent{x, y, kInputRelease})) << z.name;
      EXPECT_LT(x, z.screenW);
      EXPECT_LT(y, z.screenH);
    }
    // Where the window is at least as large as the screen, a click in the
    // middle of a screen pixel's area arrives as that pixel.
    if (z.clientW >= z.screenW && z.clientH >= z.screenH) {
      for (const auto& [sx, sy] : {std::pair{0, 0}, std::pair{z.screenW - 1, z.screenH - 1}, std::pair{101, 77}}) {
        const QPoint c(int((2 * int64_t(sx) + 1) * z.clientW / (2 * z.screenW)),
                       int((2 * int64_t(sy) + 1) * z.clientH / (2 * z.screenH)));
        Press(s, c);
        const std::vector<InputEvent> got = Drain(s);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], (InputEvent{sx, sy, kInputPress})) << z.name;
        Release(s, c);
        Drain(s);
      }
    }
  }
}

// The same through the window system, on a shown window.
TEST(ScreenMouse, RealClickOnAShownWindow) {
  TPFRT_Screen s;
  s.SetScreenSize(320, 240);
  s.resize(960, 480);  // 300 % by 200 %
  s.EnableInput(true);
  s.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
  QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, QPoint(301, 95));
  const std::vector<InputEvent> got = Drain(s);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (InputEvent{100, 47, kInputPress}));
  EXPECT_EQ(got[1], (InputEvent{100, 47, kInputRelease}));
}

TEST(ScreenMouse, ThreeKindsAndTheirRules) {
  TPFRT_Screen s;
  s.SetScreenSize(320, 240);
  s.resize(640, 480);
  s.EnableInput(true);

  // Other buttons and moves without a press queue nothing.
  Press(s, {10, 10}, Qt::RightButton);
  Release(s, {10, 10}, Qt::RightButton);
  Move(s, {20, 20});
  // A press outside the client area queues nothing; its release neither.
  Press(s, {-1, 5});
  Press(s, {640, 5});
  Release(s, {640, 5});
  EXPECT_EQ(s.NextInputEvent(nullptr), 0);

  // Press, move, drag out: one release at the mapped outside point, then no
  // more moves.
  Press(s, {100, 50});
  Move(s, {120, 60});
  Move(s, {700, 60});
  Move(s, {200, 60});
  Release(s, {200, 60});
  EXPECT_EQ(Drain(s), (std::vector<InputEvent>{{50, 25, kInputPress}, {60, 30, kInputMove}, {350, 30, kInputRelease}}));

  // A release outside without a move first still ends the press.
  Press(s, {2, 2});
  Release(s, {-40, 600});
  Move(s, {4, 4});
  EXPECT_EQ(Drain(s), (std::vector<InputEvent>{{1, 1, kInputPress}, {-20, 300, kInputRelease}}));

  // Disabled input queues nothing; switching flushes what waits.
  Press(s, {4, 4});
  s.EnableInput(false);
  EXPECT_EQ(s.NextInputEvent(nullptr), 0);
  Release(s, {4, 4});
  Press(s, {6, 6});
  EXPECT_EQ(s.NextInputEvent(nullptr), 0);
  s.EnableInput(true);
  EXPECT_EQ(s.NextInputEvent(nullptr), 0);
}

TEST(ScreenMouse, QueueKeepsTheNewestFifteen) {
  TPFRT_Screen s;
  s.SetScreenSize(320, 240);
  s.resize(320, 240);
  s.EnableInput(true);
  Press(s, {0, 0});
  for (int i = 1; i <= 15; ++i) Move(s, {i, 0});
  // 16 events written: the ring never fills, the press is gone.
  InputEvent e;
  EXPECT_EQ(s.NextInputEvent(nullptr), 1);
  EXPECT_EQ(s.NextInputEvent(nullptr), 1) << "asking without a destination takes nothing";
  std::vector<InputEvent> got = Drain(s);
  ASSERT_EQ(got.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(got[size_t(i)], (InputEvent{i + 1, 0, kInputMove}));
  EXPECT_EQ(s.NextInputEvent(&e), 0);

  // Fewer than 16 are all kept, oldest first, also across the ring's wrap.
  for (int i = 0; i < 14; ++i) Move(s, {i, 1});
  got = Drain(s);
  ASSERT_EQ(got.size(), 14u);
  EXPECT_EQ(got.front(), (InputEvent{0, 1, kInputMove}));
  EXPECT_EQ(got.back(), (InputEvent{13, 1, kInputMove}));

  // Exactly 15 are kept whole; a 16th drops the oldest.
  for (int i = 0; i < 15; ++i) Move(s, {i, 2});
  got = Drain(s);
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.front().x, 0);
  for (int i = 0; i < 40; ++i) Move(s, {i, 3});
  got = Drain(s);
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.front().x, 25);
  EXPECT_EQ(got.back().x, 39);

  // Flush empties the queue.
  Move(s, {5, 5});
  s.FlushInput();
  EXPECT_EQ(s.NextInputEvent(nullptr), 0);
}

TEST(ScreenPaint, ShowsTheFrameBufferStretched) {
  for (const Zoom& z : kZooms) {
    TPFRT_Screen s;
    s.SetScreenSize(z.screenW, z.screenH);
    s.resize(z.clientW, z.clientH);
    EXPECT_TRUE(s.testAttribute(Qt::WA_OpaquePaintEvent)) << "no background erase";
    // A pattern where neighbours differ: every pixel its own colour.
    HostScreen& hs = s.Screen();
    hs.SetPixelWindow(hs.frame().bounds());
    for (int y = 0; y < z.screenH; ++y)
      for (int x = 0; x < z.screenW; ++x) hs.WritePixel(uint16_t(x * 0x0841 + y * 0x1F3D));
    const QImage shown = s.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(z.clientW, z.clientH)) << z.name;
    // The middle of each screen pixel's area shows that pixel.
    int checked = 0;
    const bool magnified = z.clientW >= z.screenW && z.clientH >= z.screenH;
    for (int sy = 0; sy < z.screenH; sy += 7)
      for (int sx = 0; sx < z.screenW; sx += 5) {
        const int cx = int((2 * int64_t(sx) + 1) * z.clientW / (2 * z.screenW));
        const int cy = int((2 * int64_t(sy) + 1) * z.clientH / (2 * z.screenH));
        if (!magnified) {
          // Shrunk: some screen pixel near the mapped one is shown.
          bool near = false;
          const int mx = int(int64_t(cx) * z.screenW / z.clientW), my = int(int64_t(cy) * z.screenH / z.clientH);
          for (int dy = -6; dy <= 6 && !near; ++dy)
            for (int dx = -6; dx <= 6 && !near; ++dx) {
              const int px = mx + dx, py = my + dy;
              if (px >= 0 && py >= 0 && px < z.screenW && py < z.screenH)
                near = shown.pixel(cx, cy) == Shown(hs.Pixel(px, py));
            }
          EXPECT_TRUE(near) << z.name << " " << cx << "," << cy;
        } else {
          ASSERT_EQ(shown.pixel(cx, cy), Shown(hs.Pixel(sx, sy))) << z.name << " screen " << sx << "," << sy;
        }
        ++checked;
      }
    EXPECT_GT(checked, 100);
  }
}

TEST(ScreenPaint, ChangedRectangleCoversItsPixels) {
  for (const Zoom& z : kZooms) {
    TPFRT_Screen s;
    s.SetScreenSize(z.screenW, z.screenH);
    s.resize(z.clientW, z.clientH);
    for (const Rect r : {Rect{0, 0, 1, 1}, Rect{10, 20, 11, 60}, Rect{z.screenW - 3, z.screenH - 2, z.screenW, z.screenH}}) {
      const QRect c = s.ClientRectOf(r);
      ASSERT_FALSE(c.isEmpty()) << z.name;
      EXPECT_TRUE(s.rect().contains(c));
      // Every client pixel whose centre samples inside r is repainted.
      for (int cy = 0; cy < z.clientH; ++cy) {
        const int sy = int((2 * int64_t(cy) + 1) * z.screenH / (2 * z.clientH));
        if (sy < r.top || sy >= r.bottom) continue;
        for (int cx = 0; cx < z.clientW; ++cx) {
          const int sx = int((2 * int64_t(cx) + 1) * z.screenW / (2 * z.clientW));
          if (sx >= r.left && sx < r.right) {
            ASSERT_TRUE(c.contains(cx, cy)) << z.name << " " << cx << "," << cy;
          }
        }
      }
      // And not much more than that.
      EXPECT_LE(c.width(), (r.right - r.left) * z.clientW / z.screenW + 4) << z.name;
    }
    // Drawing marks the rectangle; showing it takes the mark.
    s.Screen().FillRect(5, 5, 9, 9, 0xFFFF);
    EXPECT_FALSE(s.Screen().frame().invalid().Empty());
    s.RepaintChanged();
    EXPECT_TRUE(s.Screen().frame().invalid().Empty());
    s.Screen().FillRect(1, 1, 2, 2, 0xFFFF);
    s.RepaintAll();
    EXPECT_TRUE(s.Screen().frame().invalid().Empty());
  }
}

// Painting the changed part only: pixels there are new, the rest untouched.
TEST(ScreenPaint, PartialPaintTouchesOnlyItsArea) {
  TPFRT_Screen s;
  s.SetScreenSize(320, 240);
  s.resize(1600, 1200);
  s.Screen().FillRect(0, 0, 320, 240, 0x001F);
  QImage target(1600, 1200, QImage::Format_RGB32);
  {
    QPainter p(&target);
    s.PaintScreen(p, target.rect());
  }
  (void)s.Screen().frame().TakeInvalid();  // shown
  s.Screen().FillRect(100, 50, 110, 60, 0xF800);
  const QRect area = s.ClientRectOf(s.Screen().frame().TakeInvalid());
  EXPECT_TRUE(area.contains(QRect(500, 250, 50, 50)));
  // Something else changed in the frame buffer but not asked for.
  s.Screen().FillRect(0, 0, 10, 10, 0x07E0);
  {
    QPainter p(&target);
    s.PaintScreen(p, area);
  }
  EXPECT_EQ(target.pixel(520, 270), Shown(0xF800));
  EXPECT_EQ(target.pixel(549, 299), Shown(0xF800));
  EXPECT_EQ(target.pixel(10, 10), Shown(0x001F)) << "outside the area";
  EXPECT_EQ(target.pixel(560, 310), Shown(0x001F)) << "inside the area, outside the change";
}

TEST(ScreenPaint, SizeAndClear) {
  TPFRT_Screen s;
  EXPECT_EQ(s.ScreenRect(), QRect(0, 0, 320, 240)) << "before a project sets one";
  s.Screen().FillRect(0, 0, 320, 240, 0x1234);
  s.SetScreenSize(800, 480);
  EXPECT_EQ(s.ScreenWidth(), 800);
  EXPECT_EQ(s.ScreenHeight(), 480);
  EXPECT_EQ(s.Screen().Pixel(799, 479), 0) << "rebuilt zeroed";
  s.Screen().FillRect(0, 0, 800, 480, 0xF800);
  s.resize(400, 240);
  s.Clear();
  EXPECT_EQ(s.Screen().Pixel(400, 200), 0);
  const QImage shown = s.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown.pixel(200, 120), qRgb(0, 0, 0));
}

namespace {

struct RecordingKeys : PopupKeyHandler {
  std::vector<std::pair<uint16_t, uint8_t>> downs;
  std::u16string typed;
  bool takeDown = false;
  TPFRT_Screen* closeOn27 = nullptr;
  bool KeyDown(uint16_t key, uint8_t shift) override {
    downs.push_back({key, shift});
    return takeDown;
  }
  void KeyPress(char16_t ch) override {
    typed.push_back(ch);
    if (ch == 27 && closeOn27) closeOn27->SetPopupKeyHandler(nullptr);
  }
};

void Key(QWidget& w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent e(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(&w, &e);
}

}  // namespace

TEST(ScreenKeys, PopupReceivesCodesAndCharacters) {
  TPFRT_Screen s;
  RecordingKeys keys;
  Key(s, Qt::Key_Escape);
  EXPECT_TRUE(keys.downs.empty()) << "no popup, no handler";

  s.SetPopupKeyHandler(&keys);
  EXPECT_EQ(s.popupKeyHandler(), &keys);
  Key(s, Qt::Key_7, Qt::NoModifier, "7");
  Key(s, Qt::Key_A, Qt::ShiftModifier, "A");
  Key(s, Qt::Key_F, Qt::NoModifier, "f");
  Key(s, Qt::Key_Return);
  Key(s, Qt::Key_Backspace);
  Key(s, Qt::Key_Space, Qt::NoModifier, " ");
  Key(s, Qt::Key_C, Qt::ControlModifier);
  Key(s, Qt::Key_Left);
  Key(s, Qt::Key_End);
  Key(s, Qt::Key_Home);
  const std::vector<std::pair<uint16_t, uint8_t>> downs = {
      {'7', 0}, {'A', kShiftKey}, {'F', 0}, {13, 0}, {8, 0}, {32, 0}, {'C', kCtrlKey}, {37, 0}, {35, 0}, {36, 0}};
  EXPECT_EQ(keys.downs, downs);
  EXPECT_EQ(keys.typed, std::u16string(u"7Af\r\b \x03")) << "navigation keys type nothing";

  // A key the popup takes on key-down types nothing.
  keys.takeDown = true;
  keys.typed.clear();
  Key(s, Qt::Key_5, Qt::NoModifier, "5");
  EXPECT_TRUE(keys.typed.empty());
  keys.takeDown = false;

  // While a popup has the keyboard, shortcuts do not take its keys.
  QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
  shortcut.ignore();
  QApplication::sendEvent(&s, &shortcut);
  EXPECT_TRUE(shortcut.isAccepted());

  // The popup closes itself on Escape: the handler is gone at once.
  keys.closeOn27 = &s;
  Key(s, Qt::Key_Escape);
  EXPECT_EQ(keys.typed.back(), u'\x1b');
  EXPECT_EQ(s.popupKeyHandler(), nullptr);
  const size_t before = keys.downs.size();
  Key(s, Qt::Key_1, Qt::NoModifier, "1");
  EXPECT_EQ(keys.downs.size(), before);
  QKeyEvent later(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
  later.ignore();
  QApplication::sendEvent(&s, &later);
  EXPECT_FALSE(later.isAccepted()) << "shortcuts work again";
}

TEST(ScreenSound, KindsAndResources) {
  EXPECT_EQ(BuzzerSoundOfKind(1), kSoundClick);
  EXPECT_EQ(BuzzerSoundOfKind(2), kSoundAlarm);
  EXPECT_EQ(BuzzerSoundOfKind(4), kSoundAlarm);
  EXPECT_EQ(BuzzerSoundOfKind(3), kSoundSiren);
  for (int silent : {0, 5, -1, 255}) EXPECT_EQ(BuzzerSoundOfKind(silent), kSoundNone);
  // Each sound is a PCM WAV file of some length in the resources.
  for (BuzzerSound b : {kSoundClick, kSoundAlarm, kSoundSiren}) {
    QFile f(QString::fromLatin1(BuzzerResource(b)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << BuzzerResource(b);
    const QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 44 + 100);
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(bytes.constData()) + 20), 1) << "PCM";
  }
  EXPECT_STREQ(BuzzerResource(kSoundNone), "");
}

TEST(ScreenSound, PlayingWithoutAudioIsSilentAndSafe) {
  TPFRT_Screen s;
  for (int round = 0; round < 3; ++round)
    for (int kind = -1; kind <= 6; ++kind) s.PlaySound(kind);
  QTest::qWait(50);
  SUCCEED();
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
