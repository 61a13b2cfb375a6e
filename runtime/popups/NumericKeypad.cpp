// The numeric keypad: an integer with implied decimal places (signed or
// unsigned) or a REAL, typed digit by digit on the keys of section 70.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Trace.h"
#include "runtime/draw/Graphic.h"
#include "runtime/format/ValueFormat.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/popups/PopupParts.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

namespace {

// Section 70 (offsets from its start).
namespace def {
constexpr size_t kPopup = 6, kDisplay = 14, kPictureSize = 22, kPicture = 24, kKeys = 28, kKeyCount = 16,
                 kFont = 398, kNeed = 400;
}  // namespace def

constexpr uint64_t kSignedMax = 2147483647u, kUnsignedMax = 4294967295u;
constexpr int kMaxRealFraction = 9;  // fraction digits a u32 holds

uint64_t Pow10(int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

bool IsSignedType(uint8_t type) {
  return type == s7type::kChar || type == s7type::kInt || type == s7type::kDInt || type == s7type::kTime;
}

class NumericKeypad final : public KeyedPopup {
 public:
  bool Open(RuntimeContext& ctx, const NumericEntry& entry, Continuation then) {
    static constexpr size_t kRects[] = {def::kPopup, def::kDisplay};
    const KeyArea keys{def::kKeys, def::kKeyCount, 0, KeyLook::kPictures};
    if (!Load(ctx, kSectionNumericKeypad, "numeric keypad", def::kNeed, kRects, keys)) return false;
    const RecordReader r(def_);
    font_ = PopupFontId(r.U16(def::kFont));
    ctx.popupFont = uint8_t(font_ > 255 ? 16 : font_);

    var_ = entry.var;
    type_ = entry.type;
    real_ = entry.type == s7type::kReal;
    signed_ = IsSignedType(entry.type);
    decimals_ = real_ ? std::min<int>(entry.decimals, kMaxRealFraction) : std::min<int>(entry.decimals, 9);
    firstKey_ = entry.firstKeyReplaces;
    if (real_)
      StartReal(entry.value);
    else
      StartInteger(entry.value);
    Begin(ctx, then);
    return true;
  }

 protected:
  // Every change of the value draws the picture again, then the value.
  void DrawBackground(RuntimeContext& ctx) override {
    const RecordReader r(def_);
    DrawPopupPicture(ctx, r.U32(def::kPicture), r.U16(def::kPictureSize), popup_);
  }

  void DrawDisplay(RuntimeContext& ctx) override {
    char text[48];
    DisplayText(text, sizeof text);
    if (ctx.graphic) ctx.graphic->DrawTextAnsi(display_, font_, 0x12, 0x0000, 0xFFFF, text);
  }

  // Only the key area below the display counts.
  Rect TouchArea() const override {
    return Rect{popup_.left, std::max(popup_.top, display_.bottom), popup_.right, popup_.bottom};
  }

  int MapKeyDown(uint16_t key, uint8_t shift) override { return CommonKeyDown(key, shift); }

  int MapChar(char16_t ch) override {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    switch (ch) {
      case u'.': return 46;
      case u',': return 44;
      case u'-': return 45;
      case u' ': return 15;
      default: return CommonChar(ch);
    }
  }

  void HandleCode(RuntimeContext& ctx, int code) override {
    if (code == 27) {
      PopupResult none;
      Finish(ctx, none);
      return;
    }
    if (code == 13) {
      Confirm(ctx, Value());
      return;
    }
    // The first key that types (a digit, the sign, the point) starts a new
    // number instead of changing the one shown.
    if (firstKey_ && (code <= 9 || code == 44 || code == 45 || code == 46)) Clear();
    firstKey_ = false;
    if (code <= 9) {
      Digit(code);
    } else if (code == 46 || code == 44) {
      if (decimals_ > 0 && !point_) point_ = true;
    } else if (code == 45) {
      Negate();
    } else if (code == 14) {
      DeleteLast();
    } else if (code == 15) {
      Clear();
    } else {
      return;
    }
    Draw(ctx);
  }

 private:
  // Integers keep their magnitude and sign; `typed` counts the decimals typed.
  void StartInteger(int32_t v) {
    negative_ = signed_ && v < 0;
    magnitude_ = signed_ ? (v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v)) : uint64_t(uint32_t(v));
    point_ = decimals_ > 0;
    typed_ = decimals_;
  }

  // REALs keep an integer part, a fraction of `typed` digits and a sign.
  void StartReal(int32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    Clear();
    double a = std::fabs(double(f));
    if (!std::isfinite(a) || a > double(kSignedMax)) return;
    negative_ = f < 0;
    uint64_t whole = uint64_t(a);
    uint64_t frac = uint64_t(std::llround((a - double(whole)) * double(Pow10(decimals_))));
    if (frac >= Pow10(decimals_)) {
      ++whole;
      frac = 0;
    }
    if (whole > kSignedMax) whole = kSignedMax;
    magnitude_ = whole;
    fraction_ = frac;
    point_ = decimals_ > 0;
    typed_ = decimals_;
  }

  void Clear() {
    magnitude_ = 0;
    fraction_ = 0;
    negative_ = false;
    point_ = false;
    typed_ = 0;
  }

  // The largest magnitude the typed number may reach once scaled to all its
  // decimals: what the variable holds, so a number the PLC would cut off
  // (70000 for an INT) cannot be typed.
  uint64_t Limit(bool negative) const {
    if (real_) return kSignedMax;
    switch (type_) {
      case s7type::kByte: return 0xFF;
      case s7type::kWord: return 0xFFFF;
      case s7type::kChar: return negative ? 128 : 127;
      case s7type::kInt: return negative ? 32768 : 32767;
      default: break;
    }
    if (!signed_) return kUnsignedMax;
    return negative ? kSignedMax + 1 : kSignedMax;
  }
  uint64_t Limit() const { return Limit(negative_); }

  void Digit(int d) {
    if (point_ && typed_ >= decimals_) return;
    if (real_) {
      if (point_) {
        fraction_ = fraction_ * 10 + uint64_t(d);
        ++typed_;
      } else if (magnitude_ * 10 + uint64_t(d) <= Limit()) {
        magnitude_ = magnitude_ * 10 + uint64_t(d);
      }
      return;
    }
    const uint64_t next = magnitude_ * 10 + uint64_t(d);
    const int typedAfter = point_ ? typed_ + 1 : 0;
    // Enter scales by the decimals still missing: the scaled number must fit.
    if (next > Limit() / Pow10(decimals_ - typedAfter)) return;
    magnitude_ = next;
    typed_ = typedAfter;
  }

  void Negate() {
    if (!signed_ && !real_) return;
    // The lowest value of a signed type has no positive counterpart.
    if (!real_ && magnitude_ * Pow10(decimals_ - (point_ ? typed_ : 0)) > Limit(!negative_)) return;
    negative_ = !negative_;
  }

  void DeleteLast() {
    if (point_ && typed_ > 0) {
      if (real_)
        fraction_ /= 10;
      else
        magnitude_ /= 10;
      --typed_;
    } else if (point_) {
      point_ = false;
    } else {
      magnitude_ /= 10;
    }
  }

  void DisplayText(char* out, size_t size) const {
    const char* sign = negative_ ? "-" : "";
    if (real_) {
      if (!point_)
        std::snprintf(out, size, "%s%d", sign, int(magnitude_));
      else if (typed_ == 0)
        std::snprintf(out, size, "%s%d.", sign, int(magnitude_));
      else
        std::snprintf(out, size, "%s%d.%0*u", sign, int(magnitude_), typed_, unsigned(fraction_));
      return;
    }
    if (!point_) {
      std::snprintf(out, size, "%s%u", sign, unsigned(magnitude_));
    } else if (typed_ == 0) {
      std::snprintf(out, size, "%s%u.", sign, unsigned(magnitude_));
    } else {
      const uint64_t p = Pow10(typed_);
      std::snprintf(out, size, "%s%u.%0*u", sign, unsigned(magnitude_ / p), typed_, unsigned(magnitude_ % p));
    }
  }

  int32_t Value() const {
    if (real_) {
      double v = double(magnitude_) + double(fraction_) / double(Pow10(typed_));
      const float f = float(negative_ ? -v : v);
      int32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return bits;
    }
    const uint64_t scaled = magnitude_ * Pow10(decimals_ - (point_ ? typed_ : 0));
    return negative_ ? int32_t(-int64_t(scaled)) : int32_t(uint32_t(scaled));
  }

  int16_t font_ = 16;
  uint8_t type_ = 0;
  bool real_ = false, signed_ = false, firstKey_ = true;
  int decimals_ = 0;
  uint64_t magnitude_ = 0, fraction_ = 0;
  bool negative_ = false, point_ = false;
  int typed_ = 0;
};

}  // namespace

std::unique_ptr<PopupWindow> MakeNumericKeypad() { return std::make_unique<NumericKeypad>(); }

bool OpenNumericKeypad(RuntimeContext& ctx, const NumericEntry& entry, Continuation then) {
  if (!SlotFree(ctx, kPopupNumericKeypad, "numeric keypad")) return false;
  auto* keypad = dynamic_cast<NumericKeypad*>(ctx.popups[kPopupNumericKeypad]);
  return keypad != nullptr && keypad->Open(ctx, entry, then);
}

}  // namespace kv::popups
