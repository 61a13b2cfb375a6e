// The hexadecimal keypad of section 114: a 32-bit value typed as hex digits.
// Projects without the section edit such fields on the numeric keypad.
#include <cstdio>

#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/popups/PopupParts.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

namespace {

// Section 114 (offsets from its start).
namespace def {
constexpr size_t kPopup = 6, kDisplay = 14, kText = 22, kColour = 30, kFont = 34, kKeys = 36, kKeyCount = 20,
                 kNeed = 490;
}  // namespace def

class HexKeypad final : public KeyedPopup {
 public:
  bool Open(RuntimeContext& ctx, const NumericEntry& entry, Continuation then) {
    static constexpr size_t kRects[] = {def::kPopup, def::kDisplay, def::kText};
    const KeyArea keys{def::kKeys, def::kKeyCount, 0, KeyLook::kPictures};
    if (!Load(ctx, kSectionHexKeypad, "hexadecimal keypad", def::kNeed, kRects, keys)) return false;
    // Moving off a key keeps it pressed, unlike the numeric keypad.
    movesRelease_ = false;
    const RecordReader r(def_);
    text_ = r.RectAt(def::kText).Ordered();
    colour_ = r.U16(def::kColour);
    font_ = PopupFontId(r.U8(def::kFont));
    ctx.popupFont = uint8_t(font_ > 255 ? 16 : font_);
    var_ = entry.var;
    value_ = uint32_t(entry.value);
    firstKey_ = entry.firstKeyReplaces;
    Begin(ctx, then);
    return true;
  }

 protected:
  void DrawBackground(RuntimeContext& ctx) override { DrawRaisedBackground(ctx, colour_); }

  // Only the key area below the display counts, as on the numeric keypad.
  Rect TouchArea() const override {
    return Rect{popup_.left, std::max(popup_.top, display_.bottom), popup_.right, popup_.bottom};
  }

  int MapKeyDown(uint16_t key, uint8_t shift) override { return CommonKeyDown(key, shift); }

  int MapChar(char16_t ch) override {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'A' && ch <= u'F') return 65 + (ch - u'A');
    if (ch >= u'a' && ch <= u'f') return 65 + (ch - u'a');
    if (ch == u' ') return 15;
    return CommonChar(ch);
  }

  void HandleCode(RuntimeContext& ctx, int code) override {
    if (code == 27) {
      Finish(ctx, PopupResult{});
      return;
    }
    if (code == 13) {
      Confirm(ctx, int32_t(value_));
      return;
    }
    const bool first = firstKey_;
    firstKey_ = false;
    int digit = -1;
    if (code >= 0 && code <= 9) digit = code;
    if (code >= 65 && code <= 70) digit = 10 + (code - 65);
    if (digit >= 0) {
      if (first) value_ = 0;
      // A fifth nibble beyond 32 bits is ignored.
      if (value_ <= 0x0FFFFFFFu) value_ = value_ * 16 + uint32_t(digit);
    } else if (code == 14) {
      value_ /= 16;
    } else if (code == 15) {
      value_ = 0;
    } else {
      return;
    }
    DrawDisplay(ctx);
  }

  void DrawDisplay(RuntimeContext& ctx) override {
    if (ctx.graphic == nullptr) return;
    ctx.graphic->DrawFrame(display_, 1, 0x8410, true, 0xFFFF);
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(value_));
    ctx.graphic->DrawTextAnsi(text_, font_, 0x12, 0x0000, 0xFFFF, text);
  }

 private:
  Rect text_;
  uint16_t colour_ = 0;
  int16_t font_ = 16;
  uint32_t value_ = 0;
  bool firstKey_ = true;
};

}  // namespace

std::unique_ptr<PopupWindow> MakeHexKeypad() { return std::make_unique<HexKeypad>(); }

bool OpenHexKeypad(RuntimeContext& ctx, const NumericEntry& entry, Continuation then) {
  // Without a hexadecimal keypad in the project the numeric one edits the value.
  if (PopupSection(ctx, kSectionHexKeypad).empty()) return OpenNumericKeypad(ctx, entry, then);
  if (!SlotFree(ctx, kPopupHexKeypad, "hexadecimal keypad")) return false;
  auto* keypad = dynamic_cast<HexKeypad*>(ctx.popups[kPopupHexKeypad]);
  return keypad != nullptr && keypad->Open(ctx, entry, then);
}

}  // namespace kv::popups
