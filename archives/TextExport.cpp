/*
 * Builds the delimited UTF-16 export texts and stores them as files. The Line helper appends
 * fields straight into one shared output string: each field adds the delimiter first unless it is
 * the first on its line, and End adds CR LF. Each builder writes a header row, then makes a fresh
 * Line per row, which resets that first-field flag. Dates and times come from the options'
 * callbacks or the fixed defaults. EncodeExportText turns a finished text into bytes,
 * WriteExportFile hands them to an atomic write, and the name helpers choose the target file name
 * and extension.
 */
#include "archives/TextExport.h"

#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "runtime/trends/TrendTable.h"

namespace kv::archives {
namespace {

constexpr std::u16string_view kLineEnd = u"\r\n";

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::u16string Decimal(int64_t v) { return Ascii(std::to_string(v)); }

// Zero-padded to at least two digits: 7 gives "07", while 123 keeps all three digits.
std::u16string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return Ascii(buf);
}

std::u16string DefaultDate(const DateTime& dt) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", dt.year, dt.month, dt.day);
  return Ascii(buf);
}

std::u16string DefaultTime(const DateTime& dt) {
  return TwoDigits(dt.hour) + u":" + TwoDigits(dt.minute) + u":" + TwoDigits(dt.second);
}

// The caller's locale callbacks win when set; otherwise the fixed "yyyy-mm-dd" and "hh:mm:ss"
// forms are used.
std::u16string DateText(const DateTime& dt, const DateTimeTexts& t) { return t.date ? t.date(dt) : DefaultDate(dt); }
std::u16string TimeText(const DateTime& dt, const DateTimeTexts& t) { return t.time ? t.time(dt) : DefaultTime(dt); }

// Builds one line field by field; the delimiter goes between fields only.
class Line {
 public:
  // Holds a reference to `out`, so a Line must not outlive the string it writes into.
  Line(std::u16string& out, char16_t delimiter, char16_t separator)
      : out_(out), delimiter_(delimiter), separator_(separator) {}
  void Quoted(std::u16string_view text) {
    Next();
    out_ += separator_;
    // Copy the runs between separators whole; each separator goes in twice.
    for (size_t at = text.find(separator_); at != std::u16string_view::npos; at = text.find(separator_)) {
      out_.append(text.substr(0, at + 1));
      out_ += separator_;
      text.remove_prefix(at + 1);
    }
    out_.append(text);
    out_ += separator_;
  }
  void QuotedNumber(int64_t v) {
    // 24 chars cover any int64 (at most 20 with the sign), so to_chars cannot fail here; the ASCII
    // digits widen to char16_t on append.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    Next();
    out_ += separator_;
    out_.append(buf, r.ptr);
    out_ += separator_;
  }
  // Not quoted and nothing doubled, so it suits only texts that cannot hold the delimiter, such as
  // the decimal numbers of the record rows.
  void Plain(std::u16string_view text) {
    Next();
    out_ += text;
  }
  void End() { out_ += kLineEnd; }

 private:
  void Next() {
    if (!first_) out_ += delimiter_;
    first_ = false;
  }
  std::u16string& out_;
  char16_t delimiter_, separator_;
  bool first_ = true;
};

void LanguageHeaders(Line& line, const std::vector<ExportLanguage>& languages) {
  for (const auto& l : languages) line.Quoted(Decimal(l.lcid) + u" " + l.name);
}

}  // namespace

char16_t DelimiterChar(Delimiter d) {
  switch (d) {
    case Delimiter::kSemicolon: return u';';
    case Delimiter::kComma: return u',';
    case Delimiter::kTab: return u'\t';
    case Delimiter::kSpace: return u' ';
  }
  // Reached only for a value outside the four enumerators, which falls back to the default
  // semicolon.
  return u';';
}

char16_t SeparatorChar(Separator s) { return s == Separator::kSingleQuote ? u'\'' : u'"'; }

std::u16string QuoteField(std::u16string_view text, char16_t separator) {
  std::u16string out;
  // The delimiter passed here is never written, because the line holds a single field.
  Line line(out, u';', separator);
  line.Quoted(text);
  return out;
}

std::u16string GeneralDateTimeText(const DateTime& dt, const DateTimeTexts& texts) {
  std::u16string s = DateText(dt, texts);
  // Milliseconds count too, so a stamp at 00:00:00.500 still shows its time.
  if (dt.hour != 0 || dt.minute != 0 || dt.second != 0 || dt.msec != 0) s += u" " + TimeText(dt, texts);
  return s;
}

// Example: state 5 with letters {'A', 0, 'C'} sets bits 0 and 2 and gives "AC". A zero letter adds
// nothing, and bits above 2 are ignored.
std::u16string StatusText(uint8_t state, const std::array<char16_t, 3>& statusChars) {
  std::u16string s;
  for (int bit = 0; bit < 3; ++bit)
    if ((state & (1u << bit)) && statusChars[size_t(bit)] != 0) s += statusChars[size_t(bit)];
  return s;
}

std::u16string MessageArchiveText(const MessageExport& source, const ExportOptions& options) {
  std::u16string out;
  // Unlike the record and trend texts, no records means no header line either.
  if (source.records.empty()) return out;
  const char16_t delim = DelimiterChar(options.delimiter), sep = SeparatorChar(options.separator);
  // Roughly a hundred characters per line keeps the big archives to a few reallocations.
  out.reserve((source.records.size() + 1) * (48 + 40 * options.languages.size()));
  {
    Line head(out, delim, sep);
    for (const char16_t* h : {u"Id", u"Status", u"Time stamp", u"Value"}) head.Quoted(h);
    LanguageHeaders(head, options.languages);
    head.End();
  }
  const bool isEvent = source.kind == alarms::MessageKind::kEvent;
  // An archive repeats its messages many times; look each text up once.
  std::unordered_map<uint32_t, std::u16string> texts;
  auto textOf = [&](uint16_t number, uint16_t lcid) -> const std::u16string& {
    // The key packs the number into the high 16 bits and the lcid into the low ones, so each pair
    // calls `source.text` at most once. Without a callback the entry stays an empty text.
    // References into the map stay valid across rehashing, so returning one is sound.
    auto [it, added] = texts.try_emplace(uint32_t(number) << 16 | lcid);
    if (added && source.text) it->second = source.text(number, lcid);
    return it->second;
  };
  for (const auto& r : source.records) {
    Line line(out, delim, sep);
    line.QuotedNumber(r.number);
    line.Quoted(StatusText(r.state, source.statusChars));
    line.Quoted(GeneralDateTimeText(S7DateTimeToDateTime(r.stamp.data()), options.dates));
    line.QuotedNumber(isEvent ? 0 : int32_t(r.value));
    for (const auto& l : options.languages) line.Quoted(textOf(r.number, l.lcid));
    line.End();
  }
  return out;
}

std::u16string RecordText(const RecordExport& source, const ExportOptions& options) {
  std::u16string out;
  // The header is still written when both are present but no element matches.
  if (!source.recipe || !source.file) return out;
  const char16_t delim = DelimiterChar(options.delimiter), sep = SeparatorChar(options.separator);
  {
    Line head(out, delim, sep);
    for (const char16_t* h : {u"No", u"Name", u"Type", u"Value"}) head.Quoted(h);
    LanguageHeaders(head, options.languages);
    head.End();
  }
  const auto& elements = source.recipe->elements;
  const auto& types = source.file->types;
  const auto values = source.file->values;
  // Elements past the shorter of the two tables are dropped.
  const size_t n = std::min(types.size(), elements.size());
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t size = types[i].size;
    // The type table promises these bytes; a file that lies is cut short here.
    if (pos > values.size() || size > values.size() - pos) break;
    const auto raw = values.subspan(pos, size);
    // The offset moves past every element, including a skipped one, so later values stay aligned
    // with their types.
    pos += size;
    if (types[i].type != elements[i].type()) continue;
    Line line(out, delim, sep);
    // Numbered from i + 1, so a skipped element leaves a gap in the numbering.
    line.Plain(Decimal(int64_t(i) + 1));
    line.Quoted(source.name ? source.name(int(i)) : u"");
    line.Plain(Decimal(types[i].type));
    line.Quoted(Cp1252ToUtf16(recipes::FormatRecipeValue(types[i].type, size, elements[i].decimals, raw)));
    for (const auto& l : options.languages) line.Quoted(source.text ? source.text(int(i), l.lcid) : u"");
    line.End();
  }
  return out;
}

std::u16string FixedPointText(int64_t value, int decimals) {
  if (decimals < 0) decimals = 0;
  const bool negative = value < 0;
  // Magnitude as unsigned so INT64_MIN has one too.
  const uint64_t mag = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  std::string digits = std::to_string(mag);
  // Pads so at least one digit stays before the point. For 5 with 2 decimals, "5" becomes "005"
  // and then "0.05"; for -105 with 2 it gives "1.05" and then "-1.05".
  if (digits.size() <= size_t(decimals)) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
  if (decimals > 0) digits.insert(digits.size() - size_t(decimals), 1, '.');
  if (negative) digits.insert(0, 1, '-');
  return Ascii(digits);
}

std::u16string TrendText(const TrendExport& source, const ExportOptions& options) {
  std::u16string out;
  const trends::ArchiveContents* a = source.archive;
  // Without an archive, or when its header check failed, not even the comment lines are written.
  if (!a || a->check != trends::HeaderCheck::kOk) return out;
  const char16_t delim = DelimiterChar(options.delimiter), sep = SeparatorChar(options.separator);
  const auto& h = a->header;
  out += u"//Trend ID number: " + Decimal(source.trendId) + std::u16string(kLineEnd);
  out += u"//Channels: " + Decimal(h.channels) + std::u16string(kLineEnd);
  out += u"//Interval: " + Decimal(int32_t(h.intervalSeconds)) + std::u16string(kLineEnd);
  out += u"//Samples: " + Decimal(h.count) + std::u16string(kLineEnd);
  const size_t channels = h.channels;
  {
    Line head(out, delim, sep);
    for (const char16_t* t : {u"No", u"Date", u"Time"}) head.Quoted(t);
    // Channels beyond the supplied texts get an empty header field.
    for (size_t c = 0; c < channels; ++c) head.Quoted(c < source.channelTexts.size() ? source.channelTexts[c] : u"");
    head.End();
  }
  const bool hasValues = trends::ValueWidth(source.dataType) != 0;
  trends::Sample sample;
  size_t no = 0;
  for (const auto& record : a->records) {
    // A record that fails to decode still gets its own row, number and empty fields, so the row
    // count equals the record count.
    const bool decoded = trends::DecodeSample(record, source.dataType, channels, &sample);
    Line line(out, delim, sep);
    line.QuotedNumber(int64_t(++no));
    if (decoded) {
      const DateTime dt = S7DateTimeToDateTime(sample.stamp.data());
      line.Quoted(DateText(dt, options.dates));
      line.Quoted(TimeText(dt, options.dates));
    } else {
      line.Quoted(u"");
      line.Quoted(u"");
    }
    for (size_t c = 0; c < channels; ++c) {
      // Channels without a decimals entry print as whole numbers.
      const int d = c < source.decimals.size() ? source.decimals[c] : 0;
      line.Quoted(decoded && hasValues ? FixedPointText(sample.values[c], d) : u"");
    }
    line.End();
  }
  return out;
}

std::string EncodeExportText(std::u16string_view text) {
  std::string bytes;
  // Two bytes per code unit after the mark; surrogate pairs pass through unchanged as two units.
  bytes.resize(2 + 2 * text.size());
  bytes[0] = char(0xFF);
  bytes[1] = char(0xFE);
  char* p = bytes.data() + 2;
  for (char16_t c : text) {
    *p++ = char(c & 0xFF);
    *p++ = char(c >> 8);
  }
  return bytes;
}

bool WriteExportFile(const std::string& path, std::u16string_view text, std::string* error) {
  // The result and `error` are whatever WriteFileAtomic reports.
  return WriteFileAtomic(path, EncodeExportText(text), error);
}

namespace {
// Position of the extension's dot in the last path component, or npos.
size_t ExtensionDot(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  // A dot at the start of the last component (".csv") or only in a folder name does not count as
  // an extension.
  if (dot == std::string::npos || dot <= start) return std::string::npos;
  return dot;
}
}  // namespace

std::string ForceExportExtension(const std::string& path, int filterIndex) {
  // Any filter other than 2 gives ".csv": "out.dat" with 2 becomes "out.txt", and "out" with 1
  // becomes "out.csv".
  const char* ext = filterIndex == 2 ? ".txt" : ".csv";
  const size_t dot = ExtensionDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

std::string ExportFileName(std::u16string_view name, NameExtension extension) {
  // The extension goes first, judged on the name as given, so a dot before a
  // separator is never taken for one.
  const size_t dot = name.find_last_of(u'.');
  const size_t sep = name.find_last_of(u"/\\");
  // dot > 0 keeps a leading dot, so ".rec" is not cut down to an empty name. Example: "R1.rec"
  // gives "R1.csv", and with kAppend "a.b" gives "a.b.csv".
  if (extension == NameExtension::kReplace && dot != std::u16string_view::npos && dot > 0 &&
      (sep == std::u16string_view::npos || dot > sep))
    name = name.substr(0, dot);
  std::u16string safe;
  for (char16_t c : name) {
    const bool bad = c < 0x20 || c == 0x7F || std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos;
    safe += bad ? u'_' : c;
  }
  // Catches names made only of dots and the empty name: ".." becomes "_..", and "" becomes "_", so
  // the result is never "..csv" or ".csv" alone.
  if (safe.find_first_not_of(u'.') == std::u16string::npos) safe.insert(0, 1, u'_');
  return Utf16ToUtf8(safe) + ".csv";
}

}  // namespace kv::archives
