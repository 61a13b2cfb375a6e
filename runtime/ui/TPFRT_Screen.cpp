#include "runtime/ui/TPFRT_Screen.h"

#include <QAudioDevice>
#include <QFile>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSoundEffect>
#include <QUrl>
#include <cmath>

namespace kv {

namespace {

// Where a mouse event lies in the client area. The client size is taken
// fresh: a hidden widget gets its resize events only when shown.
QPoint ClientPoint(const QMouseEvent* e) {
  const QPointF p = e->position();
  return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

}  // namespace

const char* BuzzerResource(BuzzerSound sound) {
  switch (sound) {
    case kSoundClick: return ":/kv/sounds/buzzer_click.wav";
    case kSoundAlarm: return ":/kv/sounds/buzzer_alarm.wav";
    case kSoundSiren: return ":/kv/sounds/buzzer_alarm_siren.wav";
    default: return "";
  }
}

uint16_t KeyCodeOf(int qtKey) {
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint16_t>('0' + (qtKey - Qt::Key_0));
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return static_cast<uint16_t>(keys::kF1 + (qtKey - Qt::Key_F1));
  switch (qtKey) {
    case Qt::Key_Backspace: return keys::kBackspace;
    case Qt::Key_Tab: return keys::kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return keys::kEnter;
    case Qt::Key_Escape: return keys::kEscape;
    case Qt::Key_Space: return keys::kSpace;
    case Qt::Key_PageUp: return keys::kPageUp;
    case Qt::Key_PageDown: return keys::kPageDown;
    case Qt::Key_End: return keys::kEnd;
    case Qt::Key_Home: return keys::kHome;
    case Qt::Key_Left: return keys::kLeft;
    case Qt::Key_Up: return keys::kUp;
    case Qt::Key_Right: return keys::kRight;
    case Qt::Key_Down: return keys::kDown;
    case Qt::Key_Insert: return keys::kInsert;
    case Qt::Key_Delete: return keys::kDelete;
    default: return 0;
  }
}

char16_t KeyCharOf(const QKeyEvent& e) {
  const int key = e.key();
  // Ctrl with a letter types the control character (Ctrl+C is 3), whatever
  // text the platform attached.
  if ((e.modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
    return static_cast<char16_t>(1 + (key - Qt::Key_A));
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    default: break;
  }
  const QString text = e.text();
  if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() != 127) return text[0].unicode();
  return 0;
}

TPFRT_Screen::TPFRT_Screen(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted from the frame buffer: no background erase.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::ClickFocus);
  screen_.SetBitmapDecoder(&decoder_);
  mouse_.SetScreenSize(screen_.Width(), screen_.Height());
  mouse_.SetClientSize(width(), height());
}

TPFRT_Screen::~TPFRT_Screen() = default;

void TPFRT_Screen::SetScreenSize(int width, int height) {
  screen_.SetScreenSize(width, height);
  mouse_.SetScreenSize(screen_.Width(), screen_.Height());
  updateGeometry();
  update();
}

void TPFRT_Screen::Clear() {
  screen_.Clear();
  screen_.frame().Invalidate(screen_.frame().bounds());
  RepaintChanged();
}

QRect TPFRT_Screen::ClientRectOf(const Rect& screenRect) const {
  const int sw = screen_.Width(), sh = screen_.Height();
  if (sw <= 0 || sh <= 0 || screenRect.Empty()) return {};
  const int64_t cw = width(), ch = height();
  // Outward to whole client pixels, and one more on each side for the
  // rounding of the stretch.
  const auto down = [](int64_t v, int64_t client, int64_t screen) { return int(v * client / screen); };
  const auto up = [](int64_t v, int64_t client, int64_t screen) { return int((v * client + screen - 1) / screen); };
  const int x1 = down(screenRect.left, cw, sw) - 1, y1 = down(screenRect.top, ch, sh) - 1;
  const int x2 = up(screenRect.right, cw, sw) + 1, y2 = up(screenRect.bottom, ch, sh) + 1;
  return QRect(x1, y1, x2 - x1, y2 - y1).intersected(rect());
}

void TPFRT_Screen::RepaintChanged() {
  // Each changed piece on its own: Qt gathers them into one paint event
  // that covers them and nothing between them.
  FrameBuffer& fb = screen_.frame();
  for (const Rect& r : fb.changedRects()) update(ClientRectOf(r));
  (void)fb.TakeInvalid();
}

void TPFRT_Screen::RepaintAll() {
  (void)screen_.frame().TakeInvalid();
  update();
}

Rect TPFRT_Screen::ScreenRectOf(const QRect& area) const {
  const int64_t sw = screen_.Width(), sh = screen_.Height(), cw = width(), ch = height();
  if (sw <= 0 || sh <= 0 || cw <= 0 || ch <= 0 || area.isEmpty()) return {};
  // Outward, with a pixel more on each side for the rounding of the stretch.
  const Rect r{int(area.left() * sw / cw) - 1, int(area.top() * sh / ch) - 1,
               int(((area.right() + 1) * sw + cw - 1) / cw) + 1, int(((area.bottom() + 1) * sh + ch - 1) / ch) + 1};
  return r.Intersect(screen_.frame().bounds());
}

void TPFRT_Screen::PaintScreen(QPainter& painter, const QRect& area) const {
  const FrameBuffer& fb = screen_.frame();
  if (fb.width() <= 0 || fb.height() <= 0 || width() <= 0 || height() <= 0) return;
  const Rect part = ScreenRectOf(area);
  if (part.Empty()) return;
  // The frame buffer's rows wrapped as they are, no copy.
  const QImage frame(reinterpret_cast<const uchar*>(fb.pixels().data()), fb.width(), fb.height(),
                     fb.width() * 2, QImage::Format_RGB16);
  // Stretching 32-bit pixels is several times faster than stretching 16-bit
  // ones, so the part to show is converted first (a few hundred thousand
  // pixels at most, against millions drawn at high zoom).
  if (shadow_.width() != fb.width() || shadow_.height() != fb.height())
    shadow_ = QImage(fb.width(), fb.height(), QImage::Format_RGB32);
  {
    QPainter convert(&shadow_);
    convert.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect r(part.left, part.top, part.Width(), part.Height());
    convert.drawImage(r.topLeft(), frame, r);
  }
  painter.save();
  // A clip slows the stretch down; only a part of the widget needs one.
  if (!area.contains(rect())) painter.setClipRect(area, Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(0, 0, width(), height()), shadow_);
  painter.restore();
}

void TPFRT_Screen::SetStale(bool on) {
  if (on == stale()) return;
  if (!on) {
    staleImage_ = QImage();
    update();
    return;
  }
  const FrameBuffer& fb = screen_.frame();
  if (fb.width() <= 0 || fb.height() <= 0) return;
  const QImage frame(reinterpret_cast<const uchar*>(fb.pixels().data()), fb.width(), fb.height(), fb.width() * 2,
                     QImage::Format_RGB16);
  // Grey, then lifted halfway to white: readable, and plainly not live.
  QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
  for (int y = 0; y < grey.height(); ++y) {
    uchar* row = grey.scanLine(y);
    for (int x = 0; x < grey.width(); ++x) row[x] = static_cast<uchar>(128 + row[x] / 2);
  }
  staleImage_ = grey.convertToFormat(QImage::Format_RGB32);
  update();
}

bool TPFRT_Screen::event(QEvent* e) {
  // While a popup has the keyboard, its keys are not application shortcuts
  // (Ctrl+C closes a keypad here instead of copying).
  if (e->type() == QEvent::ShortcutOverride && keyHandler_) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

void TPFRT_Screen::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  if (stale()) {
    if (!e->rect().contains(rect())) painter.setClipRect(e->rect());
    painter.drawImage(QRect(0, 0, width(), height()), staleImage_);
    return;
  }
  for (const QRect& area : e->region()) PaintScreen(painter, area);
}

void TPFRT_Screen::resizeEvent(QResizeEvent* e) {
  mouse_.SetClientSize(width(), height());
  QWidget::resizeEvent(e);
}

void TPFRT_Screen::mousePressEvent(QMouseEvent* e) {
  if (parentWidget()) parentWidget()->raise();
  if (e->button() != Qt::LeftButton) return;
  mouse_.SetClientSize(width(), height());
  const QPoint p = ClientPoint(e);
  mouse_.Press(p.x(), p.y());
}

void TPFRT_Screen::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  mouse_.SetClientSize(width(), height());
  const QPoint p = ClientPoint(e);
  mouse_.Move(p.x(), p.y());
}

void TPFRT_Screen::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  mouse_.SetClientSize(width(), height());
  const QPoint p = ClientPoint(e);
  mouse_.Release(p.x(), p.y());
}

void TPFRT_Screen::SetPopupKeyHandler(PopupKeyHandler* handler) {
  keyHandler_ = handler;
  if (handler) setFocus(Qt::OtherFocusReason);
}

void TPFRT_Screen::keyPressEvent(QKeyEvent* e) {
  if (!keyHandler_) {
    QWidget::keyPressEvent(e);
    return;
  }
  uint8_t shift = 0;
  if (e->modifiers() & Qt::ShiftModifier) shift |= kShiftKey;
  if (e->modifiers() & Qt::ControlModifier) shift |= kCtrlKey;
  if (e->modifiers() & Qt::AltModifier) shift |= kAltKey;
  e->accept();
  const uint16_t code = KeyCodeOf(e->key());
  if (code && keyHandler_->KeyDown(code, shift)) return;
  // The handler may have closed the popup and removed itself.
  if (!keyHandler_) return;
  if (const char16_t ch = KeyCharOf(*e)) keyHandler_->KeyPress(ch);
}

bool TPFRT_Screen::focusNextPrevChild(bool next) {
  // Tab belongs to the open popup, not to focus navigation.
  if (keyHandler_) return false;
  return QWidget::focusNextPrevChild(next);
}

void TPFRT_Screen::PlaySound(int kind) {
  const BuzzerSound sound = BuzzerSoundOfKind(kind);
  if (sound == kSoundNone) return;
  const QString path = QString::fromLatin1(BuzzerResource(sound));
  if (!QFile::exists(path)) return;  // a missing sound plays nothing
  // Without an audio output there is nothing to play on.
  if (QMediaDevices::defaultAudioOutput().isNull()) return;
  std::unique_ptr<QSoundEffect>& effect = sounds_[static_cast<size_t>(sound)];
  if (!effect) {
    effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl(QStringLiteral("qrc") + path));
  }
  effect->play();
}

}  // namespace kv
