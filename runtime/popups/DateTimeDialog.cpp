// The date and time dialog of section 92: a time stamp shown with the
// opener's date and time format codes, edited digit by digit under a cursor
// that only ever stands on digits. It edits the PLC clock's stamp, or the
// DATE or TOD value of a numeric field.
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/S7DateTime.h"
#include "platform/Trace.h"
#include "runtime/PlcData.h"
#include "runtime/draw/Graphic.h"
#include "runtime/format/DateTimeFormat.h"
#include "runtime/format/ValueFormat.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/popups/PopupParts.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

namespace {

// Section 92 (offsets from its start).
namespace def {
constexpr size_t kPopup = 6, kDisplay = 14, kPictureSize = 22, kPicture = 24, kKeys = 28, kKeyCount = 14,
                 kFont = 317, kNeed = 318;
}  // namespace def

// The two-digit fields of a time stamp, in the order of its BCD bytes.
enum Field : int8_t { kCentury, kYear, kMonth, kDay, kHour, kMinute, kSecond, kFields };

// The order of the fields for each units digit of a date code ('/' stands
// for the separator its tens digit picks), as the clock objects print them.
constexpr std::string_view kDateOrder[10] = {"CY/M/D", "D/M/CY", "M/D/CY", "Y/M/D", "D/M/Y",
                                             "M/D/Y",  "CY/M",   "Y/M",    "D/M",   "M/D"};
constexpr char kSeparators[3] = {'/', '-', '.'};

Field FieldOf(char c) {
  switch (c) {
    case 'C': return kCentury;
    case 'Y': return kYear;
    case 'M': return kMonth;
    case 'D': return kDay;
    case 'h': return kHour;
    case 'm': return kMinute;
    case 's': return kSecond;
    default: return kFields;
  }
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a Gregorian date (the usual era arithmetic).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}
constexpr int64_t k1990 = 7305;  // 1990-01-01, the day 0 of DATE values

enum class Mode { kClock, kDate, kTod };

constexpr uint8_t kNoCode = 255;  // a format code that prints nothing

class DateTimeDialog final : public KeyedPopup {
 public:
  // `dt` is what the fields show first (a DATE keeps its own century).
  bool Open(RuntimeContext& ctx, Mode mode, const DateTimeEntry& entry, const DateTime& dt, const TDMGR_VarRef& var,
            int32_t value, Continuation then) {
    static constexpr size_t kRects[] = {def::kPopup, def::kDisplay};
    const KeyArea keys{def::kKeys, def::kKeyCount, 0, KeyLook::kImages};
    if (!Load(ctx, kSectionDateTime, "date and time dialog", def::kNeed, kRects, keys)) return false;
    const RecordReader r(def_);
    font_ = PopupFontId(r.U8(def::kFont));
    ctx.popupFont = uint8_t(font_);
    mode_ = mode;
    var_ = var;
    std::memcpy(stamp_, entry.stamp, sizeof stamp_);
    f_ = {dt.year / 100, dt.year % 100, dt.month, dt.day, dt.hour, dt.minute, dt.second};
    todMillis_ = mode == Mode::kTod ? int(uint32_t(value) % 1000) : 0;
    BuildText(entry.dateCode, entry.timeCode);
    if (text_.empty()) {
      TraceFmt("VISU: date and time dialog refused: format codes %u and %u show no digits", unsigned(entry.dateCode),
               unsigned(entry.timeCode));
      return false;
    }
    cursor_ = First();
    Begin(ctx, then);
    return true;
  }

 protected:
  void DrawBackground(RuntimeContext& ctx) override {
    const RecordReader r(def_);
    DrawPopupPicture(ctx, r.U32(def::kPicture), r.U16(def::kPictureSize), popup_);
  }

  int MapKeyDown(uint16_t key, uint8_t shift) override {
    switch (key) {
      case keys::kLeft: return 16;
      case keys::kRight: return 17;
      case keys::kHome: return keys::kHome;
      case keys::kEnd: return keys::kEnd;
      default: return CommonKeyDown(key, shift);
    }
  }

  int MapChar(char16_t ch) override {
    if (ch >= u'0' && ch <= u'9') return int(ch);
    return CommonChar(ch);
  }

  void HandleCode(RuntimeContext& ctx, int code) override {
    if (code == 27) {
      Finish(ctx, PopupResult{});
      return;
    }
    if (code == 13) {
      ConfirmEntry(ctx);
      return;
    }
    if (code >= '0' && code <= '9') {
      SetDigit(code - '0');
      cursor_ = Next(cursor_);
    } else if (code == 16 || code == keys::kLeft) {
      cursor_ = Previous(cursor_);
    } else if (code == 17 || code == keys::kRight) {
      cursor_ = Next(cursor_);
    } else if (code == keys::kHome) {
      cursor_ = First();
    } else if (code == keys::kEnd) {
      cursor_ = Previous(First());
    } else {
      return;
    }
    DrawDisplay(ctx);
  }

 private:
  // The text of the fields by the format codes, and for each character the
  // field and digit it shows (kFields for separators).
  void BuildText(uint8_t dateCode, uint8_t timeCode) {
    std::string pattern;
    if (dateCode < kDateFormatCount) {
      for (char c : kDateOrder[dateCode % 10]) pattern += c == '/' ? kSeparators[dateCode / 10] : c;
    }
    if (timeCode == 0 || timeCode == 1) {
      if (!pattern.empty()) pattern += ' ';
      pattern += timeCode == 0 ? "h:m:s" : "h:m";
    }
    text_.clear();
    fieldAt_.clear();
    for (char c : pattern) {
      const Field f = FieldOf(c);
      if (f == kFields) {
        text_ += c;
        fieldAt_.push_back(kFields);
        continue;
      }
      text_.push_back(char('0' + f_[f] / 10 % 10));
      text_.push_back(char('0' + f_[f] % 10));
      fieldAt_.push_back(f);
      fieldAt_.push_back(f);
    }
  }

  bool IsDigit(size_t i) const { return i < fieldAt_.size() && fieldAt_[i] != kFields; }
  size_t First() const { return Next(text_.size() - 1); }
  // The next digit to the right (left), wrapping at the ends.
  size_t Next(size_t from) const {
    for (size_t step = 1; step <= text_.size(); ++step)
      if (const size_t i = (from + step) % text_.size(); IsDigit(i)) return i;
    return from;
  }
  size_t Previous(size_t from) const {
    for (size_t step = 1; step <= text_.size(); ++step)
      if (const size_t i = (from + text_.size() - step % text_.size()) % text_.size(); IsDigit(i)) return i;
    return from;
  }

  void SetDigit(int d) {
    if (!IsDigit(cursor_)) return;
    text_[cursor_] = char('0' + d);
    const Field f = fieldAt_[cursor_];
    // A field's two characters stand together, the tens digit first.
    const bool tens = cursor_ == 0 || fieldAt_[cursor_ - 1] != f;
    f_[f] = tens ? d * 10 + f_[f] % 10 : f_[f] / 10 * 10 + d;
  }

  void DrawDisplay(RuntimeContext& ctx) override {
    FillRect(ctx, display_, 0xFFFF);
    DrawCursorText(ctx, display_, font_, 0x11, text_, cursor_);
  }

  // The fields read back; false for a date or time that does not exist.
  bool ReadBack(DateTime* dt) const {
    dt->year = mode_ == Mode::kDate ? f_[kCentury] * 100 + f_[kYear] : (f_[kYear] < 94 ? 2000 : 1900) + f_[kYear];
    dt->month = f_[kMonth];
    dt->day = f_[kDay];
    dt->hour = f_[kHour];
    dt->minute = f_[kMinute];
    dt->second = f_[kSecond];
    dt->msec = 0;
    if (dt->month < 1 || dt->month > 12 || dt->day < 1 || dt->day > DaysInMonth(dt->year, dt->month)) return false;
    return dt->hour < 24 && dt->minute < 60 && dt->second < 60;
  }

  void ConfirmEntry(RuntimeContext& ctx) {
    DateTime dt;
    // A date that does not exist is not taken; the operator corrects it.
    if (!ReadBack(&dt)) return;
    if (mode_ == Mode::kDate) {
      const int64_t days = DaysFromCivil(dt.year, unsigned(dt.month), unsigned(dt.day)) - k1990;
      if (days >= 0 && days <= 0xFFFF) Confirm(ctx, int32_t(days));
      return;
    }
    if (mode_ == Mode::kTod) {
      Confirm(ctx, ((dt.hour * 60 + dt.minute) * 60 + dt.second) * 1000 + todMillis_);
      return;
    }
    PopupResult result;
    result.confirmed = true;
    DateTimeToS7DateTime(dt, stamp_);
    result.stamp = stamp_;
    // The data manager sets the clock only when its setting allows it.
    if (!then_ && ctx.plc) ctx.plc->SetPlcClock(stamp_);
    Finish(ctx, result);
  }

  int16_t font_ = 16;
  Mode mode_ = Mode::kClock;
  uint8_t stamp_[8] = {};
  std::array<int, kFields> f_{};
  int todMillis_ = 0;
  std::string text_;
  std::vector<Field> fieldAt_;
  size_t cursor_ = 0;
};

bool OpenDialog(RuntimeContext& ctx, Mode mode, const DateTimeEntry& entry, const DateTime& dt,
                const TDMGR_VarRef& var, int32_t value, Continuation then) {
  if (!SlotFree(ctx, kPopupDateTime, "date and time dialog")) return false;
  auto* dialog = dynamic_cast<DateTimeDialog*>(ctx.popups[kPopupDateTime]);
  return dialog != nullptr && dialog->Open(ctx, mode, entry, dt, var, value, then);
}

}  // namespace

std::unique_ptr<PopupWindow> MakeDateTimeDialog() { return std::make_unique<DateTimeDialog>(); }

bool OpenDateTimeDialog(RuntimeContext& ctx, const DateTimeEntry& entry, Continuation then) {
  return OpenDialog(ctx, Mode::kClock, entry, S7DateTimeToDateTime(entry.stamp), TDMGR_VarRef{}, 0, then);
}

bool OpenDateTimeForVariable(RuntimeContext& ctx, const TDMGR_VarRef& var, int32_t value) {
  DateTimeEntry entry;
  DateTime dt;
  if (var.type == s7type::kDate) {
    const int64_t days = DaysFromCivil(1990, 1, 1) + int64_t(uint32_t(value) & 0xFFFF);
    // Back from days to a civil date (the inverse era arithmetic).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    dt.day = int(doy - (153 * mp + 2) / 5 + 1);
    dt.month = int(mp < 10 ? mp + 3 : mp - 9);
    dt.year = int(int64_t(yoe) + era * 400 + (dt.month <= 2));
    entry.dateCode = 10;  // as the field shows a DATE: yyyy-mm-dd
    entry.timeCode = kNoCode;
  } else if (var.type == s7type::kTod) {
    const uint32_t ms = uint32_t(value) % (24u * 3600u * 1000u);
    dt.year = 2000;
    dt.month = dt.day = 1;
    dt.hour = int(ms / 3600000u);
    dt.minute = int(ms / 60000u % 60u);
    dt.second = int(ms / 1000u % 60u);
    entry.dateCode = kNoCode;
    entry.timeCode = 0;
  } else {
    return false;
  }
  const Mode mode = var.type == s7type::kDate ? Mode::kDate : Mode::kTod;
  return OpenDialog(ctx, mode, entry, dt, var, value, {});
}

}  // namespace kv::popups
