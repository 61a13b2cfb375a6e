// Fuzzes the message archive reader with the input as a whole alarm.bin or
// event.bin, read as both table formats, and the record decoder on every
// 16-byte slice. Decoding and encoding again must give back the record bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "runtime/alarms/MessageArchive.h"

using namespace kv::alarms;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  for (int format : {1, 2}) {
    ArchiveContents contents;
    if (ReadArchive(file, format, &contents)) {
      if (contents.count > contents.capacity || contents.records.size() != contents.count) std::abort();
      // An accepted header never points outside the file: the whole ring is
      // there and the next-write offset lies inside it.
      const size_t ring = kFileHeaderSize + kRecordSize * size_t(contents.capacity);
      if (size < ring || contents.next < kFileHeaderSize || contents.next >= ring) std::abort();
      // The oldest record: slot 0 before the ring is full, else the one at an
      // on-grid next-write offset.
      const bool full = contents.count == contents.capacity;
      const size_t oldest = full ? contents.next : kFileHeaderSize;
      if (!contents.records.empty() && (oldest - kFileHeaderSize) % kRecordSize == 0 &&
          !(contents.records.front() == DecodeRecord(file.subspan(oldest).first<kRecordSize>(), format)))
        std::abort();
    } else if (!contents.records.empty()) {
      std::abort();
    }
  }

  for (size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
    const std::span<const uint8_t, kRecordSize> in = file.subspan(at).first<kRecordSize>();
    for (int format : {1, 2}) {
      std::array<uint8_t, kRecordSize> out;
      EncodeRecord(DecodeRecord(in, format), format, out);
      std::array<uint8_t, kRecordSize> want;
      std::copy(in.begin(), in.end(), want.begin());
      // Only the number field of the format survives; the other one is written as 0.
      if (format == 1) {
        want[10] = want[11] = 0;
      } else {
        want[9] = 0;
      }
      if (out != want) std::abort();
    }
  }

  // The write buffer as a damaged retain block: appending must stay inside it.
  std::vector<uint8_t> buffer(kWriteBufferSize, 0);
  std::copy_n(data, std::min(size, buffer.size()), buffer.begin());
  const size_t waiting = WaitingRecords(buffer);
  if (waiting >= kWriteBufferRecords) std::abort();
  AppendToWriteBuffer(buffer, MessageRecord{}, 1);
  if (WaitingRecords(buffer) != std::min<size_t>(waiting + 1, kWriteBufferRecords - 1)) std::abort();
  return 0;
}
