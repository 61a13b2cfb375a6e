/*
 * Turns archive and record bytes read from the device into export text for the batch operations.
 * Each function first checks the bytes against the project's definitions held by the runtime. It
 * then fills an export source whose lambdas fetch names and texts from the runtime, and hands it
 * with the fixed options to the shared text builder before encoding the result. A failed check
 * returns kBatchInvalidData before *out is assigned.
 */
#include "archives/BatchText.h"

#include "archives/BatchOperations.h"
#include "archives/TextExport.h"
#include "platform/Text.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/MessageArchive.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/trends/TrendArchive.h"

namespace kv::batch {
namespace {

// The command line's fixed choices: double quote, ";", and for messages and
// records every language of the project.
archives::ExportOptions Options(const TKVPictoformRT& rt, bool allLanguages) {
  archives::ExportOptions o;
  o.delimiter = archives::Delimiter::kSemicolon;
  o.separator = archives::Separator::kDoubleQuote;
  // Trends pass false, so their options carry no language list.
  if (allLanguages)
    for (const auto& l : rt.GetLanguages()) o.languages.push_back({l.lcid, Utf8ToUtf16(l.name)});
  return o;
}

}  // namespace

int MessageArchiveText(TKVPictoformRT& rt, MessageArchiveKind kind, const std::vector<uint8_t>& bytes,
                       std::string* out) {
  const bool alarm = kind == MessageArchiveKind::kAlarm;
  const auto k = alarm ? alarms::MessageKind::kAlarm : alarms::MessageKind::kEvent;
  const int format = alarm ? rt.GetAlarmFormat() : rt.GetEventFormat();
  // The archive item's own check: a ring of the project's kind, format and capacity.
  alarms::ArchiveContents contents;
  if (!alarms::ReadArchive(bytes, format, &contents)) return kBatchInvalidData;
  if (contents.signature != alarms::ArchiveSignature(k, format)) return kBatchInvalidData;
  // Index 0 asks for the alarm archive's capacity and 1 for the event archive's; a ring of any
  // other size is rejected.
  if (contents.capacity != rt.GetArchiveCapacity(alarm ? 0 : 1)) return kBatchInvalidData;
  archives::MessageExport source;
  source.kind = k;
  source.records = contents.records;
  for (int i = 0; i < 3; ++i) {
    // Alarms fill three status characters, events only two, so an event source keeps its third
    // slot as constructed.
    if (!alarm && i == 2) break;
    source.statusChars[size_t(i)] = alarm ? rt.GetAlarmStatusChar(i) : rt.GetEventStatusChar(i);
  }
  // The lambda holds rt by reference and is only called inside the builder call below, while rt is
  // still alive.
  source.text = [&rt, alarm](int number, uint16_t lcid) {
    return alarm ? rt.GetAlarmText(number, lcid) : rt.GetEventText(number, lcid);
  };
  *out = archives::EncodeExportText(archives::MessageArchiveText(source, Options(rt, true)));
  return kBatchOk;
}

int TrendArchiveText(TKVPictoformRT& rt, int trendId, const std::vector<uint8_t>& bytes, std::string* out) {
  const auto def = rt.FindTrendDefinition(trendId);
  // A file no longer than the header holds no samples and is refused before parsing.
  if (!def || bytes.size() <= trends::kArchiveHeaderBytes) return kBatchInvalidData;
  // The trend item accepts a file of its trend and channel count with a capacity and samples.
  trends::ArchiveContents contents;
  if (!trends::ReadArchive(bytes, &contents)) return kBatchInvalidData;
  const trends::ArchiveHeader& h = contents.header;
  // An archive with zero capacity or zero stored samples counts as invalid, not as an empty
  // export.
  if (h.trendId != def->id || h.channels != def->channels.size() || h.capacity == 0 || h.count == 0)
    return kBatchInvalidData;
  archives::TrendExport source;
  source.trendId = trendId;
  // Points at the local contents, so the source is valid only within this call.
  source.archive = &contents;
  source.dataType = def->dataType;
  const uint16_t lcid = rt.GetLanguage();
  for (const auto& channel : def->channels) {
    source.decimals.push_back(channel.decimals);
    source.channelTexts.push_back(rt.GetTrendChannelText(channel, lcid));
  }
  *out = archives::EncodeExportText(archives::TrendText(source, Options(rt, false)));
  return kBatchOk;
}

int RecordText(TKVPictoformRT& rt, int recipeId, const std::vector<uint8_t>& bytes, std::string* out) {
  // A negative id skips the lookup and so ends as kBatchInvalidData.
  const auto recipe = recipeId >= 0 ? rt.GetRecipe(recipeId) : std::nullopt;
  if (!recipe || bytes.size() < recipes::kRecordHeaderSize + 1) return kBatchInvalidData;
  recipes::RecordFile file;
  if (recipes::ParseRecordFile(bytes, recipeId, &file) != recipes::RecordCheck::kOk) return kBatchInvalidData;
  archives::RecordExport source;
  source.recipe = &*recipe;
  source.file = &file;
  source.name = [&rt, recipeId](int element) { return rt.GetRecipeElementName(recipeId, element); };
  // Asking for an element text makes its language current; the run keeps its own.
  const uint16_t current = rt.GetLanguage();
  source.text = [&rt, recipeId](int element, uint16_t lcid) { return rt.GetRecipeElementText(recipeId, element, lcid); };
  const archives::ExportOptions options = Options(rt, true);
  const std::u16string text = archives::RecordText(source, options);
  // Restored after the builder, whose text lookups may have switched the current language for each
  // language of the export.
  rt.SetLanguage(current);
  *out = archives::EncodeExportText(text);
  return kBatchOk;
}

}  // namespace kv::batch
