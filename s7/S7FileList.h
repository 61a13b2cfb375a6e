#pragma once
// The device's folder listing and file information record, as the file
// services deliver them. Pure functions over untrusted bytes.
//
// Listing: blocks until the end of the data, each a 16-bit entry count N and
// N entries; an entry is its 16-bit length L (field included), creation time,
// last write time (seconds since 1970, no time-zone shift), file size and
// L - 14 bytes of 8-bit name; the next entry starts L rounded up to even
// later. All numbers little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct S7FileEntry {
  uint32_t created = 0;
  uint32_t modified = 0;
  uint32_t size = 0;
  std::string name;  // 8-bit text (Windows-1252), as the device sent it
};

constexpr size_t kFileEntryFixedSize = 14;
constexpr size_t kFileEntryMaxName = 255;

// Decodes a whole listing into `out` (appended). False when the data are
// damaged (an entry running past the end, an entry length too small for its
// fields, a name of 0 or more than 255 bytes, a count without its entries);
// `out` then holds the entries before the damage and `error` says what was
// wrong.
bool DecodeDeviceFileList(const uint8_t* data, size_t len, std::vector<S7FileEntry>* out,
                          std::string* error = nullptr);

// Appends one block with `entries` in the listing layout (names longer than
// 255 bytes are cut). Used by the soft PLC and by tests.
void EncodeDeviceFileListBlock(const std::vector<S7FileEntry>& entries, std::vector<uint8_t>* out);

// File information record: creation time, modification time and size at
// offsets 4, 8 and 12. False when fewer than 16 bytes came.
struct S7FileInfo {
  uint32_t created = 0;
  uint32_t modified = 0;
  uint32_t size = 0;
};
bool DecodeFileInfo(const uint8_t* data, size_t len, S7FileInfo* info);
void EncodeFileInfo(const S7FileInfo& info, uint8_t out[16]);

}  // namespace kv
