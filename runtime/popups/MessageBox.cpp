/*
 * Measures, places, draws and runs the recipe object's message box. Open copies the message and
 * each button whose value shares a bit with the mask into fixed buffers, measures them with
 * MeasureMessageBox and opens the popup without taking the PC keyboard. Draw paints the frame, the
 * text and the buttons from the stored geometry. Input tracks one pressed button: a press draws it
 * down, a release inside it finishes with its value, and a release elsewhere only draws it up
 * again. OpenMessageBox finds the installed box in the popup table and forwards to Open.
 */
#include "runtime/popups/MessageBox.h"

#include <algorithm>

#include "platform/Trace.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectDrawing.h"

namespace kv::popups {

using namespace msgbox;

namespace {

// Centred in `inner` (start and length on one axis) when it fits, else on the screen.
int Place(int innerStart, int innerLength, int length, int screenLength) {
  // Example: inner start 100 and length 400 with a box 300 long gives 100 + 50 = 150. A box longer
  // than the inner span ignores it and centres on the whole screen.
  if (length <= innerLength) return innerStart + (innerLength - length) / 2;
  return (screenLength - length) / 2;
}

}  // namespace

Rect MessageBoxGeometry::Button(size_t i) const {
  // One row along the inner bottom edge, buttons bw / 2 apart, centred.
  const int n = int(buttons);
  const int gap = buttonWidth / 2;
  const int row = n * buttonWidth + (n - 1) * gap;
  const int innerLeft = box.left + kFrame, innerWidth = box.Width() - 2 * kFrame;
  // Button i sits i steps of width plus gap from the row's start. For example, n = 3 and
  // buttonWidth 50 give gap 25 and row 200, so in an inner width of 300 the buttons start at
  // innerLeft + 50, + 125 and + 200.
  const int left = innerLeft + (innerWidth - row) / 2 + int(i) * (buttonWidth + gap);
  const int bottom = box.bottom - kFrame;
  return {left, bottom - buttonHeight, left + buttonWidth, bottom};
}

MessageBoxGeometry MeasureMessageBox(const TPFRT_Graphic& graphic, int16_t font, std::u16string_view text,
                                     std::span<const std::u16string_view> buttons, const Rect& centreOn, int screenW,
                                     int screenH) {
  MessageBoxGeometry g;
  int widest = 0, tallest = 0;
  for (std::u16string_view b : buttons) {
    const TextSize s = graphic.MeasureText(font, b, 0);
    widest = std::max(widest, s.width);
    tallest = std::max(tallest, s.height);
  }
  g.buttons = buttons.size();
  // Every button gets one shared size: the widest and tallest caption, at least the minimum, plus
  // padding.
  g.buttonWidth = std::max(kMinButtonWidth, widest) + kButtonPadX;
  g.buttonHeight = std::max(kMinButtonHeight, tallest) + kButtonPadY;
  // The message is measured with the screen width less both frames as its limit.
  const TextSize t = graphic.MeasureText(font, text, screenW - 2 * kFrame);
  const int n = int(buttons.size());
  // (3n - 1) * bw / 2 is the row from Button, n * bw + (n - 1) * bw / 2. For example, 2 buttons of
  // 50 give 125, so the box is at least that plus both frames.
  const int w = std::max((3 * n - 1) * g.buttonWidth / 2, t.width) + 2 * kFrame;
  // The button height plus half of it again leaves room for the row below the text.
  const int h = t.height + 3 * g.buttonHeight / 2 + 2 * kFrame;
  const Rect c = centreOn.Ordered();
  const int left = Place(c.left, c.Width(), w, screenW);
  const int top = Place(c.top, c.Height(), h, screenH);
  g.box = {left, top, left + w, top + h};
  g.text = {left + kFrame, top + kFrame, left + kFrame + t.width + 2, top + kFrame + t.height};
  return g;
}

bool MessageBox::Open(RuntimeContext& ctx, const MessageBoxRequest& request, Continuation then) {
  // Opening is refused while this box or any other popup is open, or when there is no graphic to
  // measure with. The caller then gets false and no continuation runs.
  if (open_ || AnyPopupOpen(ctx) || ctx.graphic == nullptr) return false;
  // Texts longer than kMaxText are cut to it. The box keeps its own copies, so the request's views
  // are not used after Open returns.
  textLength_ = std::min(request.text.size(), kMaxText);
  std::copy_n(request.text.begin(), textLength_, text_.begin());
  buttonCount_ = 0;
  std::array<std::u16string_view, kMaxButtons> texts;
  for (const MessageButton& b : request.buttons) {
    // Only buttons whose value shares a bit with the mask are offered, in request order; any
    // beyond kMaxButtons are dropped.
    if ((b.value & request.mask) == 0) continue;
    if (buttonCount_ == kMaxButtons) break;
    Button& own = buttons_[buttonCount_];
    own.value = b.value;
    own.length = std::min(b.text.size(), kMaxText);
    std::copy_n(b.text.begin(), own.length, own.text.begin());
    // The views handed to measuring point into the box's own copies, not into the request.
    texts[buttonCount_] = own.Text();
    ++buttonCount_;
  }
  font_ = request.font;
  ctx.popupFont = uint8_t(request.font);
  const HostPrimitives& host = ctx.graphic->host();
  geometry_ = MeasureMessageBox(*ctx.graphic, font_, std::u16string_view(text_.data(), textLength_),
                                std::span<const std::u16string_view>(texts.data(), buttonCount_), request.centreOn,
                                host.Width(), host.Height());
  pressed_.reset();
  // false: the box takes no PC keyboard, only touches through Input.
  Begin(ctx, then, false);
  return true;
}

void MessageBox::Draw(RuntimeContext& ctx) {
  ctx.graphic->DrawFrame(geometry_.box, 2, kFace, true, kFace);
  ctx.graphic->DrawText(geometry_.text, font_, kTextLayout, kTextColour, kFace,
                        std::u16string_view(text_.data(), textLength_));
  // pressed_ == i is false for every i while no button is pressed.
  for (size_t i = 0; i < buttonCount_; ++i) DrawButton(ctx, i, pressed_ == i);
}

void MessageBox::DrawButton(RuntimeContext& ctx, size_t i, bool pressed) {
  const Rect r = geometry_.Button(i);
  ctx.graphic->DrawFrame(r, pressed ? 1 : 2, kFace, true, kFace);
  ctx.graphic->DrawText(r, font_, kButtonLayout, kTextColour, kFace, buttons_[i].Text());
}

void MessageBox::Input(RuntimeContext& ctx, const InputEvent& e) {
  if (e.kind == kInputPress) {
    // A new press first draws any earlier pressed button released.
    if (pressed_) DrawButton(ctx, *pressed_, false);
    pressed_.reset();
    for (size_t i = 0; i < buttonCount_; ++i)
      if (StrictlyInside(geometry_.Button(i), e.x, e.y)) {
        pressed_ = i;
        DrawButton(ctx, i, true);
        Buzz(ctx, 1);
        break;
      }
    return;
  }
  // Moves and other kinds are ignored, and so is a release with nothing pressed.
  if (e.kind != kInputRelease || !pressed_) return;
  const size_t i = *pressed_;
  pressed_.reset();
  // Releasing off the pressed button cancels it: the button is drawn up and the box stays open.
  if (!StrictlyInside(geometry_.Button(i), e.x, e.y)) {
    DrawButton(ctx, i, false);
    return;
  }
  PopupResult answer;
  answer.confirmed = true;
  answer.value = buttons_[i].value;
  Finish(ctx, answer);
}

bool OpenMessageBox(RuntimeContext& ctx, const MessageBoxRequest& request, Continuation then) {
  // dynamic_cast also yields null for a slot holding another popup type, which is refused the same
  // way.
  auto* box = dynamic_cast<MessageBox*>(ctx.popups[kPopupRecipeMessage]);
  if (box == nullptr) {
    TraceLine("VISU: no message box installed");
    return false;
  }
  return box->Open(ctx, request, then);
}

}  // namespace kv::popups
