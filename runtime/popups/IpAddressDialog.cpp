// The IP address dialog of section 94: the DWORD of an IP address field as
// four dotted numbers (the highest byte first), edited at a cursor that moves
// through the digits of one number and on to the next.
#include <array>
#include <cstdio>
#include <string>

#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/popups/PopupParts.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

namespace {

// Section 94 (offsets from its start).
namespace def {
constexpr size_t kPopup = 6, kDisplay = 14, kText = 22, kKeys = 30, kKeyCount = 15, kFont = 344, kColour = 345,
                 kNeed = 347;
}  // namespace def

// Codes of the PC keyboard beyond the screen keys: "." goes on to the next number.
constexpr int kNextNumber = 46;

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

class IpAddressDialog final : public KeyedPopup {
 public:
  bool Open(RuntimeContext& ctx, const TDMGR_VarRef& var, uint32_t value, Continuation then) {
    static constexpr size_t kRects[] = {def::kPopup, def::kDisplay, def::kText};
    const KeyArea keys{def::kKeys, def::kKeyCount, 0, KeyLook::kImages};
    if (!Load(ctx, kSectionIpAddress, "IP address dialog", def::kNeed, kRects, keys)) return false;
    const RecordReader r(def_);
    text_ = r.RectAt(def::kText).Ordered();
    colour_ = r.U16(def::kColour);
    font_ = PopupFontId(r.U8(def::kFont));
    ctx.popupFont = uint8_t(font_);
    var_ = var;
    for (int i = 0; i < 4; ++i) n_[size_t(i)] = int(value >> (24 - 8 * i) & 0xFF);
    number_ = 0;
    pos_ = 0;
    Begin(ctx, then);
    return true;
  }

 protected:
  void DrawBackground(RuntimeContext& ctx) override { DrawRaisedBackground(ctx, colour_); }

  int MapKeyDown(uint16_t key, uint8_t shift) override {
    switch (key) {
      case keys::kLeft: return 16;
      case keys::kRight: return 17;
      case keys::kDelete: return 15;
      default: return CommonKeyDown(key, shift);
    }
  }

  int MapChar(char16_t ch) override {
    if (ch >= u'0' && ch <= u'9') return int(ch);
    if (ch == u'.') return kNextNumber;
    if (ch == u' ') return 15;
    return CommonChar(ch);
  }

  void HandleCode(RuntimeContext& ctx, int code) override {
    if (code == 27) {
      Finish(ctx, PopupResult{});
      return;
    }
    if (code == 13) {
      Confirm(ctx, int32_t(Packed()));
      return;
    }
    if (code >= '0' && code <= '9') {
      Digit(code - '0');
    } else if (code == 15) {
      Delete();
    } else if (code == 14) {
      // Backspace: the digit before the cursor.
      if (pos_ > 0) {
        --pos_;
        Delete();
      }
    } else if (code == 16) {
      Left();
    } else if (code == 17) {
      Right();
    } else if (code == kNextNumber) {
      if (number_ < 3) {
        ++number_;
        pos_ = 0;
      }
    } else {
      return;
    }
    DrawDisplay(ctx);
  }

 private:
  uint32_t Packed() const {
    return uint32_t(n_[0]) << 24 | uint32_t(n_[1]) << 16 | uint32_t(n_[2]) << 8 | uint32_t(n_[3]);
  }

  std::string NumberText() const { return std::to_string(n_[size_t(number_)]); }

  // Inserts below three digits, overwrites at three; a number above 255 is
  // not taken. A lone 0 is replaced by the digit.
  void Digit(int d) {
    std::string s = NumberText();
    if (s == "0") {
      s = std::string(1, char('0' + d));
      pos_ = 0;
    } else if (s.size() < 3) {
      s.insert(size_t(pos_), 1, char('0' + d));
    } else if (pos_ < 3) {
      s[size_t(pos_)] = char('0' + d);
    } else {
      return;
    }
    const int n = std::stoi(s);
    if (n > 255) return;
    n_[size_t(number_)] = n;
    pos_ = std::min(pos_ + 1, Digits(n));
    // A full number goes on to the next one.
    if (pos_ == 3 && number_ < 3) {
      ++number_;
      pos_ = 0;
    }
  }

  // The digit under the cursor goes; a number's last digit becomes 0, and a
  // 0 there moves the cursor to the next number.
  void Delete() {
    std::string s = NumberText();
    const int at = std::min(pos_, int(s.size()) - 1);
    if (s.size() == 1) {
      if (s == "0") {
        if (number_ < 3) {
          ++number_;
          pos_ = 0;
        }
        return;
      }
      n_[size_t(number_)] = 0;
      pos_ = 0;
      return;
    }
    s.erase(size_t(at), 1);
    n_[size_t(number_)] = std::stoi(s);
    pos_ = std::min(at, Digits(n_[size_t(number_)]));
  }

  void Left() {
    if (pos_ > 0) {
      --pos_;
    } else if (number_ > 0) {
      --number_;
      pos_ = Digits(n_[size_t(number_)]);
    }
  }

  void Right() {
    if (pos_ < Digits(n_[size_t(number_)])) {
      ++pos_;
    } else if (number_ < 3) {
      ++number_;
      pos_ = 0;
    }
  }

  void DrawDisplay(RuntimeContext& ctx) override {
    if (ctx.graphic == nullptr) return;
    ctx.graphic->DrawFrame(display_, 1, 0x8410, true, 0xFFFF);
    char text[24];
    std::snprintf(text, sizeof text, "%hd.%hd.%hd.%hd", short(n_[0]), short(n_[1]), short(n_[2]), short(n_[3]));
    size_t at = 0;
    for (int i = 0; i < number_; ++i) at += size_t(Digits(n_[size_t(i)])) + 1;
    DrawCursorText(ctx, text_, font_, 0x11, text, at + size_t(pos_), true);
  }

  Rect text_;
  uint16_t colour_ = 0;
  int16_t font_ = 16;
  std::array<int, 4> n_{};
  int number_ = 0;  // the number the cursor is in
  int pos_ = 0;     // the cursor before digit pos_ of it (at its end: after the last)
};

}  // namespace

std::unique_ptr<PopupWindow> MakeIpAddressDialog() { return std::make_unique<IpAddressDialog>(); }

bool OpenIpAddressDialog(RuntimeContext& ctx, const TDMGR_VarRef& var, uint32_t value, Continuation then) {
  if (!SlotFree(ctx, kPopupIpAddress, "IP address dialog")) return false;
  auto* dialog = dynamic_cast<IpAddressDialog*>(ctx.popups[kPopupIpAddress]);
  return dialog != nullptr && dialog->Open(ctx, var, value, then);
}

}  // namespace kv::popups
