#pragma once
// The recipe object's message box: built at run time from a text, the
// offered buttons, the font and the rectangle to centre on. A release on the
// pressed button hands its value to the opener; any other close gives -1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/draw/Rect.h"
#include "runtime/popups/Popup.h"
#include "runtime/popups/Popups.h"

namespace kv {
class TPFRT_Graphic;
}

namespace kv::popups {

namespace msgbox {
constexpr int kFrame = 9;                       // frame width f
constexpr int kMinButtonWidth = 42, kButtonPadX = 8, kMinButtonHeight = 18, kButtonPadY = 6;
constexpr uint16_t kFace = 0xC618, kTextColour = 0x0000;
constexpr uint16_t kTextLayout = 0x201;    // several lines, centred horizontally
constexpr uint16_t kButtonLayout = 0x11;   // centred both ways
constexpr size_t kMaxText = 100;           // characters of the message and of each button
constexpr size_t kMaxButtons = 8;          // a button's value is one bit of the 8-bit mask
}  // namespace msgbox

// Where the box and its parts go.
struct MessageBoxGeometry {
  Rect box;
  Rect text;           // the message text, inside the frame at the top left
  int buttonWidth = 0, buttonHeight = 0;
  size_t buttons = 0;
  Rect Button(size_t i) const;
};
// The geometry for the message and the button texts in `font` on a screen
// of `screenW` x `screenH`, centred in `centreOn` on each axis where it fits.
MessageBoxGeometry MeasureMessageBox(const TPFRT_Graphic& graphic, int16_t font, std::u16string_view text,
                                     std::span<const std::u16string_view> buttons, const Rect& centreOn, int screenW,
                                     int screenH);

class MessageBox final : public Popup {
 public:
  bool Open(RuntimeContext& ctx, const MessageBoxRequest& request, Continuation then);
  const MessageBoxGeometry& geometry() const { return geometry_; }

 protected:
  void Draw(RuntimeContext& ctx) override;
  void Input(RuntimeContext& ctx, const InputEvent& e) override;

 private:
  void DrawButton(RuntimeContext& ctx, size_t i, bool pressed);

  struct Button {
    uint16_t value = 0;
    std::array<char16_t, msgbox::kMaxText> text{};
    size_t length = 0;
    std::u16string_view Text() const { return {text.data(), length}; }
  };
  std::array<char16_t, msgbox::kMaxText> text_{};
  size_t textLength_ = 0;
  std::array<Button, msgbox::kMaxButtons> buttons_{};
  size_t buttonCount_ = 0;
  int16_t font_ = 16;
  MessageBoxGeometry geometry_;
  std::optional<size_t> pressed_;
};

}  // namespace kv::popups
