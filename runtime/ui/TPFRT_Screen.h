#pragma once
// TPFRT_Screen: the host window of the panel runtime. Shows the runtime's
// RGB565 frame buffer stretched to the widget, turns the left mouse button
// into screen-coordinate input events, plays the buzzer and hands key presses
// to an open popup.
#include <QImage>
#include <QRect>
#include <QWidget>
#include <array>
#include <memory>

#include "runtime/Decompress_bmp.h"
#include "runtime/HostWindow.h"

class QPainter;
class QSoundEffect;

namespace kv {

class TPFRT_Screen final : public QWidget, public HostWindow {
  Q_OBJECT

 public:
  explicit TPFRT_Screen(QWidget* parent = nullptr);
  ~TPFRT_Screen() override;

  // HostWindow.
  HostScreen& Screen() override { return screen_; }
  void SetScreenSize(int width, int height) override;
  void EnableInput(bool on) override { mouse_.Enable(on); }
  void FlushInput() override { mouse_.queue().Flush(); }
  int NextInputEvent(InputEvent* e) override { return mouse_.queue().Next(e); }
  void RepaintChanged() override;
  void RepaintAll() override;
  void PlaySound(int kind) override;
  void SetPopupKeyHandler(PopupKeyHandler* handler) override;

  // (0, 0, width, height) of the runtime's screen.
  QRect ScreenRect() const { return {0, 0, screen_.Width(), screen_.Height()}; }
  int ScreenWidth() const { return screen_.Width(); }
  int ScreenHeight() const { return screen_.Height(); }
  // Zeroes every pixel and repaints.
  void Clear();
  // From the project header's byte-order mark and its device type.
  void SetSwapPixelBytes(bool swap) { screen_.SetSwapPixelBytes(swap); }
  void SetCompressedBitmaps(bool on) { compressedBitmaps_ = on; }
  bool compressedBitmaps() const { return compressedBitmaps_; }
  bool inputEnabled() const { return mouse_.enabled(); }
  PopupKeyHandler* popupKeyHandler() const { return keyHandler_; }

  // The widget area that shows a screen rectangle, rounded outward.
  QRect ClientRectOf(const Rect& screenRect) const;
  // The screen rectangle shown in a widget area, rounded outward.
  Rect ScreenRectOf(const QRect& area) const;
  // Draws the part `area` (widget coordinates) of the screen stretched to
  // the widget's size. Used by the paint event.
  void PaintScreen(QPainter& painter, const QRect& area) const;

  // While the link to the PLC is down the last picture stays, washed out to
  // grey, so nobody takes it for live values; the frame buffer is not shown
  // until SetStale(false). Painting works part by part, like the live view.
  void SetStale(bool on);
  bool stale() const { return !staleImage_.isNull(); }

  QSize sizeHint() const override { return {screen_.Width(), screen_.Height()}; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  HostScreen screen_;
  ProjectBitmapDecoder decoder_;
  bool compressedBitmaps_ = false;
  MouseInput mouse_;
  PopupKeyHandler* keyHandler_ = nullptr;
  // 32-bit copy of the pixels being shown, refreshed for each painted part.
  mutable QImage shadow_;
  // The greyed copy of the picture when the link went down; null while live.
  QImage staleImage_;
  // Loaded on first use and kept; index by BuzzerSound.
  std::array<std::unique_ptr<QSoundEffect>, 4> sounds_;
};

// The resource file of a buzzer sound, empty for silent kinds.
const char* BuzzerResource(BuzzerSound sound);
// The PC key code of a Qt key (0 when it has none) and the character the key
// types for a popup (0 when none).
uint16_t KeyCodeOf(int qtKey);
char16_t KeyCharOf(const QKeyEvent& e);

}  // namespace kv
