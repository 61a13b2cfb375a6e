// Fuzzes the pure readers of the transfer answers: the device file list, the
// file information record, the block information copy and the announced
// length of an upload. Byte 0 picks the reader, the rest is its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "s7/S7FileList.h"
#include "s7/S7Pdu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  switch (data[0] % 4) {
    case 0: {
      std::vector<kv::S7FileEntry> out;
      std::string error;
      bool ok = kv::DecodeDeviceFileList(p, n, &out, &error);
      for (const auto& e : out)
        if (e.name.empty() || e.name.size() > kv::kFileEntryMaxName) __builtin_trap();
      // What decodes cleanly encodes back to the same entries.
      if (ok && !out.empty()) {
        std::vector<uint8_t> enc;
        kv::EncodeDeviceFileListBlock(out, &enc);
        std::vector<kv::S7FileEntry> again;
        if (!kv::DecodeDeviceFileList(enc.data(), enc.size(), &again) || again.size() != out.size()) __builtin_trap();
      }
      break;
    }
    case 1: {
      kv::S7FileInfo info;
      kv::DecodeFileInfo(p, n, &info);
      break;
    }
    case 2: {
      uint8_t out[80];
      size_t room = n > 0 ? p[0] % (sizeof out + 1) : sizeof out;
      size_t got = kv::s7pdu::CopyBlockInfo(n > 0 ? p + 1 : p, n > 0 ? n - 1 : 0, out, room);
      if (got > room || got > 72) __builtin_trap();
      break;
    }
    case 3: {
      uint32_t v;
      kv::s7pdu::ReadAnnouncedLength(p, n, &v);
      break;
    }
  }
  return 0;
}
