#pragma once
// Delimited text ("CSV") exports of message archives, recipe records and
// trend archives. The export dialogs and the batch modes share these
// builders, so a file written by either has the same bytes.
//
// Each builder returns the whole text: one line per row, every line (the
// last one too) ending in CR LF. WriteExportFile stores such a text as
// UTF-16LE after the byte-order mark FF FE, whole or not at all.
//
// Quoting: a quoted field is the separator, the text with every separator
// inside it doubled, and the separator again ("" for an empty text).
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/S7DateTime.h"
#include "runtime/alarms/MessageArchive.h"
#include "runtime/recipes/RecipeTable.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/trends/TrendArchive.h"

namespace kv::archives {

// Field delimiters in the order the dialogs list them.
enum class Delimiter : uint8_t { kSemicolon, kComma, kTab, kSpace };
// Text separators in the order the dialogs list them.
enum class Separator : uint8_t { kDoubleQuote, kSingleQuote };
char16_t DelimiterChar(Delimiter d);
char16_t SeparatorChar(Separator s);

// A language column: its header is the locale id in decimal, a space and
// `name` (the display name the language list shows).
struct ExportLanguage {
  uint16_t lcid = 0;
  std::u16string name;
};

// Date and time texts of the user's locale. The user interface hands in its
// locale's short date and long time; without them the texts are
// "yyyy-mm-dd" and "hh:mm:ss".
struct DateTimeTexts {
  std::function<std::u16string(const DateTime&)> date;
  std::function<std::u16string(const DateTime&)> time;
};

struct ExportOptions {
  Delimiter delimiter = Delimiter::kSemicolon;
  Separator separator = Separator::kDoubleQuote;
  std::vector<ExportLanguage> languages;  // message and record exports only
  DateTimeTexts dates;
};

// `text` quoted with `separator` (inner separators doubled).
std::u16string QuoteField(std::u16string_view text, char16_t separator);

// The general date-time text of a time stamp: date, a blank and the time;
// the time is left out when it is exactly midnight.
std::u16string GeneralDateTimeText(const DateTime& dt, const DateTimeTexts& texts);

// --- message archives (alarm.bin, event.bin) ----------------------------------------
struct MessageExport {
  alarms::MessageKind kind = alarms::MessageKind::kAlarm;
  // Decoded records, oldest first (alarms::ReadArchive).
  std::span<const alarms::MessageRecord> records;
  // The project's status letters for state bits 0, 1, 2 (0 = none).
  std::array<char16_t, 3> statusChars{};
  // The message text of a number in a language (empty when there is none).
  std::function<std::u16string(int number, uint16_t lcid)> text;
};
// Header "Id", "Status", "Time stamp", "Value" and one column per language,
// then one line per record. Event values are always 0. Empty text for no records.
std::u16string MessageArchiveText(const MessageExport& source, const ExportOptions& options);
// The status letters of a state code: bit 0, 1, 2 in this order.
std::u16string StatusText(uint8_t state, const std::array<char16_t, 3>& statusChars);

// --- recipe records (.rec) ---------------------------------------------------------
struct RecordExport {
  const recipes::Recipe* recipe = nullptr;    // the project's recipe
  const recipes::RecordFile* file = nullptr;  // the record as loaded or saved
  std::function<std::u16string(int element)> name;
  std::function<std::u16string(int element, uint16_t lcid)> text;
};
// Header "No", "Name", "Type", "Value" and one column per language, then one
// line per element the file and the recipe share with the same data type
// (others are skipped; the numbering keeps their place). Empty text when
// recipe or file is missing.
std::u16string RecordText(const RecordExport& source, const ExportOptions& options);

// --- trend archives (trend_<id>.bin) -------------------------------------------------
struct TrendExport {
  int trendId = 0;
  const trends::ArchiveContents* archive = nullptr;  // read with trends::ReadArchive
  uint8_t dataType = 0;                              // the definition's data type code
  std::vector<uint8_t> decimals;                     // per channel
  std::vector<std::u16string> channelTexts;          // per channel, current language
};
// Four comment lines (id, channels, interval, samples), the header "No",
// "Date", "Time" and the channel texts, then one line per sample oldest
// first. Values are the stored integer / 10^decimals printed exactly; a
// data type without values (codes other than 2-7) leaves the field empty.
// Empty text when the archive is missing or failed its check.
std::u16string TrendText(const TrendExport& source, const ExportOptions& options);

// `value` / 10^decimals with exactly `decimals` digits after the point,
// computed in integers ("-1.05" for -105 with 2, "123456789" for 123456789 with 0).
std::u16string FixedPointText(int64_t value, int decimals);

// --- files ----------------------------------------------------------------------
// FF FE and the text as UTF-16LE.
std::string EncodeExportText(std::u16string_view text);
// Writes EncodeExportText(text) to `path` through a temporary file; false with
// `error` (when given) and the target unchanged when that fails.
bool WriteExportFile(const std::string& path, std::u16string_view text, std::string* error = nullptr);

// The save dialog's extension rule: filter 1 forces ".csv", filter 2 ".txt"
// (replacing an extension the name has, adding one otherwise).
std::string ForceExportExtension(const std::string& path, int filterIndex);
// The file name for an item exported into a folder: `name` with ".csv".
// A record's name is a file name, so its extension is replaced; other names
// (a trend's, from the project) keep every character, dots included, and get
// ".csv" appended. Characters that would leave the folder or are not allowed
// in a name (/ \ : * ? " < > | and control characters) become '_', and a
// name of only dots gets a leading '_'.
enum class NameExtension : uint8_t { kReplace, kAppend };
std::string ExportFileName(std::u16string_view name, NameExtension extension = NameExtension::kReplace);

}  // namespace kv::archives
