/*
 * Builds the system status list answers from the configured identity and protection and from the
 * CPU mode held in SzlContext. SzlWriter writes the 8-byte header once and then appends
 * zero-filled records of one fixed size, rewriting the count word with each record. Take hands out
 * the finished buffer. BuildSzl picks a builder by list id and index and gives nullopt for every
 * combination it does not serve, including a single-record request whose index matches no entry.
 */
#include "tools/plcsim/PlcSzl.h"

#include <algorithm>
#include <string>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

namespace {

constexpr size_t kIdentRecordSize = 34;    // index + 32-byte text field
constexpr size_t kModeRecordSize = 20;
constexpr size_t kProtectionRecordSize = 40;
constexpr size_t kModuleRecordSize = 28;   // index + 20-byte order code + 3 words

class SzlWriter {
 public:
  SzlWriter(uint16_t id, uint16_t index, size_t recordSize) : recordSize_(recordSize) {
    out_.resize(8);
    PutBE16(out_.data(), id);
    PutBE16(out_.data() + 2, index);
    PutBE16(out_.data() + 4, static_cast<uint16_t>(recordSize));
  }
  // The count word at offset 6 is rewritten with each record, so the header is right at any
  // moment. The returned pointer is valid only until the next AddRecord, because resize may move
  // the buffer.
  uint8_t* AddRecord() {
    out_.resize(out_.size() + recordSize_, 0);
    ++count_;
    PutBE16(out_.data() + 6, count_);
    return out_.data() + out_.size() - recordSize_;
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  size_t recordSize_;
  uint16_t count_ = 0;
  std::vector<uint8_t> out_;
};

// The whole width is filled first and at most width bytes of text are copied. A longer text is cut
// with no terminator, and a shorter one is padded with `fill`.
void PutText(uint8_t* dst, size_t width, const std::string& text, uint8_t fill) {
  std::fill_n(dst, width, fill);
  std::copy_n(text.begin(), std::min(width, text.size()), dst);
}

uint16_t ModeEventId(CpuMode mode) {
  // Event ids of the mode transition diagnostic entries: 0x4302 STOP -> STARTUP,
  // 0x4304 STARTUP -> RUN, 0x4305 RUN -> STOP.
  switch (mode) {
    case CpuMode::Startup: return 0x4302;
    case CpuMode::Run: return 0x4304;
    case CpuMode::Stop: return 0x4305;
  }
  // Only reached for a mode value outside the three listed.
  return 0;
}

std::vector<uint8_t> ModeList(const SzlContext& ctx) {
  SzlWriter w(kSzlCpuMode, 0, kModeRecordSize);
  uint8_t* r = w.AddRecord();
  PutBE16(r, ModeEventId(ctx.mode));
  // The record holds the event id at offset 0, 0xFF at byte 2, the current and previous mode at
  // bytes 3 and 4, and the last change time from offset 12. The bytes in between stay zero.
  r[2] = 0xFF;
  r[3] = static_cast<uint8_t>(ctx.mode);
  r[4] = static_cast<uint8_t>(ctx.previousMode);
  DateTimeToS7DateTime(ctx.lastModeChange, r + 12);
  return w.Take();
}

// Identification record indices in the order a CPU lists them.
struct IdentEntry {
  uint16_t index;
  std::string Identity::*text;
};

// Writes all ten entries for the full list. For kSzlComponentRecord it writes only the entry whose
// index equals `index`, which gives one record or none. Entries without a text member carry no
// text: index 9 gets two words and index 10 stays all zero.
std::vector<uint8_t> IdentList(uint16_t id, uint16_t index, const Identity& ident) {
  static const IdentEntry kEntries[] = {
      {1, &Identity::asName},   {2, &Identity::moduleName},      {3, &Identity::plantId},
      {4, &Identity::copyright}, {5, &Identity::serialNumber},   {7, &Identity::moduleTypeName},
      {8, &Identity::memoryCardSerial}, {9, nullptr},           {10, nullptr},
      {11, &Identity::location},
  };
  SzlWriter w(id, index, kIdentRecordSize);
  for (const auto& e : kEntries) {
    if (id == kSzlComponentRecord && e.index != index) continue;
    uint8_t* r = w.AddRecord();
    PutBE16(r, e.index);
    if (e.text) {
      PutText(r + 2, 32, ident.*(e.text), 0);
    } else if (e.index == 9) {
      PutBE16(r + 2, 0x002A);  // manufacturer id
      PutBE16(r + 4, 0xF600);  // profile id
    }
  }
  return w.Take();
}

std::vector<uint8_t> ModuleList(const Identity& ident) {
  SzlWriter w(kSzlModuleId, 0, kModuleRecordSize);
  uint8_t* r = w.AddRecord();
  PutBE16(r, 0x0001);
  PutText(r + 2, 20, ident.orderCode, ' ');
  PutBE16(r + 24, 0x0001);
  r = w.AddRecord();
  PutBE16(r, 0x0007);
  PutText(r + 2, 20, "", ' ');
  // Firmware version: 'V' and the three numbers in the record's last bytes.
  r[24] = 'V';
  r[25] = ident.versionMajor;
  r[26] = ident.versionMinor;
  r[27] = ident.versionPatch;
  return w.Take();
}

std::vector<uint8_t> ProtectionList(uint16_t id, const SzlContext& ctx) {
  const Protection& p = *ctx.protection;
  // The header index is always 4, whichever of the two list ids is asked for.
  SzlWriter w(id, 4, kProtectionRecordSize);
  uint8_t* r = w.AddRecord();
  const uint16_t passwordLevel = p.password.empty() ? 0 : 3;
  // A configured password counts as level 3. A connection that has entered the password sees 1.
  // Otherwise it sees the higher of the configured level and the password level, so level 1 with
  // password "pw" gives 3.
  const uint16_t valid = ctx.passwordAccepted ? 1 : std::max(p.level, passwordLevel);
  PutBE16(r, 0x0004);
  PutBE16(r + 2, p.level);
  PutBE16(r + 4, passwordLevel);
  PutBE16(r + 6, valid);
  PutBE16(r + 8, p.switchPosition);
  PutBE16(r + 10, 0);  // start-up switch: none
  return w.Take();
}

}  // namespace

std::optional<std::vector<uint8_t>> BuildSzl(uint16_t id, uint16_t index, const SzlContext& ctx) {
  switch (id) {
    case kSzlCpuMode:
      if (index == 0) return ModeList(ctx);
      break;
    case kSzlComponentId:
      if (index == 0) return IdentList(id, index, *ctx.identity);
      break;
    case kSzlComponentRecord: {
      auto list = IdentList(id, index, *ctx.identity);
      // Record count at offset 6: an index with no entry gives an empty list, which is answered as
      // not served (for example, index 6).
      if (GetBE16(list.data() + 6) == 1) return list;
      break;
    }
    case kSzlModuleId:
      if (index == 0) return ModuleList(*ctx.identity);
      break;
    case kSzlProtection:
    case kSzlCommStatus:
      if (index == 4) return ProtectionList(id, ctx);
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace kv::plcsim
