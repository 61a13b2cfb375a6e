/*
 * Converts the device's folder listing and its file information record between raw bytes and
 * structs. DecodeDeviceFileList walks blocks of count-prefixed entries and appends each entry to
 * the caller's vector. It checks every length against the bytes that remain before it reads any
 * field. EncodeDeviceFileListBlock writes one block in the same layout, so its output decodes back
 * to the same entries, with names cut to kFileEntryMaxName. The file information pair reads and
 * writes fixed offsets of a 16-byte record.
 */
#include "s7/S7FileList.h"

#include <cstring>

#include "platform/ByteOrder.h"
#include "s7/S7Protocol.h"

namespace kv {

namespace {
// Fills error, when one is given, with the reason and the byte offset, then returns false so each
// check can return its result directly.
bool Damaged(std::string* error, const std::string& what, size_t at) {
  if (error != nullptr) *error = what + " at byte " + std::to_string(at);
  return false;
}
}  // namespace

bool DecodeDeviceFileList(const uint8_t* data, size_t len, std::vector<S7FileEntry>* out, std::string* error) {
  if (error != nullptr) error->clear();
  if (len > 0 && data == nullptr) return Damaged(error, "no data", 0);
  size_t pos = 0;
  while (pos < len) {
    if (len - pos < 2) return Damaged(error, "entry count cut off", pos);
    size_t count = GetLE16(data + pos);
    pos += 2;
    for (size_t i = 0; i < count; ++i) {
      // Every entry needs its 14 fixed bytes before its length field can be trusted. Entries that
      // a count announced but the data do not contain end up here.
      if (pos >= len || len - pos < kFileEntryFixedSize) return Damaged(error, "entry cut off", pos);
      size_t entryLen = GetLE16(data + pos);
      // A length of exactly 14 would mean an empty name, so it is refused along with shorter
      // lengths.
      if (entryLen <= kFileEntryFixedSize) return Damaged(error, "entry without a name", pos);
      if (entryLen - kFileEntryFixedSize > kFileEntryMaxName) return Damaged(error, "name longer than 255 bytes", pos);
      if (entryLen > len - pos) return Damaged(error, "entry running past the data", pos);
      S7FileEntry e;
      e.created = GetLE32(data + pos + 2);
      e.modified = GetLE32(data + pos + 6);
      e.size = GetLE32(data + pos + 10);
      e.name.assign(reinterpret_cast<const char*>(data + pos + kFileEntryFixedSize), entryLen - kFileEntryFixedSize);
      out->push_back(std::move(e));
      // Entries start on even offsets; a missing fill byte after the last
      // entry is harmless.
      size_t step = (entryLen + 1) & ~static_cast<size_t>(1);
      // For example, an entryLen of 19 gives a step of 20. If only 19 bytes remain, pos is clamped
      // to len instead of moving past it, and the outer loop ends cleanly.
      pos = step > len - pos ? len : pos + step;
    }
  }
  return true;
}

void EncodeDeviceFileListBlock(const std::vector<S7FileEntry>& entries, std::vector<uint8_t>* out) {
  uint8_t head[2];
  PutLE16(head, static_cast<uint16_t>(entries.size()));
  out->insert(out->end(), head, head + 2);
  for (const auto& e : entries) {
    size_t n = e.name.size() < kFileEntryMaxName ? e.name.size() : kFileEntryMaxName;
    uint8_t fixed[kFileEntryFixedSize];
    PutLE16(fixed, static_cast<uint16_t>(kFileEntryFixedSize + n));
    PutLE32(fixed + 2, e.created);
    PutLE32(fixed + 6, e.modified);
    PutLE32(fixed + 10, e.size);
    out->insert(out->end(), fixed, fixed + kFileEntryFixedSize);
    out->insert(out->end(), e.name.begin(), e.name.begin() + static_cast<long>(n));
    if (n & 1) out->push_back(0);
  }
}

bool DecodeFileInfo(const uint8_t* data, size_t len, S7FileInfo* info) {
  if (data == nullptr || len < s7proto::kFileInfoRecordSize) return false;
  info->created = GetLE32(data + s7proto::kFileInfoCreated);
  info->modified = GetLE32(data + s7proto::kFileInfoModified);
  info->size = GetLE32(data + s7proto::kFileInfoSize);
  return true;
}

void EncodeFileInfo(const S7FileInfo& info, uint8_t out[16]) {
  std::memset(out, 0, s7proto::kFileInfoRecordSize);
  PutLE32(out + s7proto::kFileInfoCreated, info.created);
  PutLE32(out + s7proto::kFileInfoModified, info.modified);
  PutLE32(out + s7proto::kFileInfoSize, info.size);
}

}  // namespace kv
