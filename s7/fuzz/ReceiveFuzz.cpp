// Fuzzes the receive path: the TPKT/COTP frame walk of the transport feeding
// PDU reassembly and dispatch of the connection, with a job of each kind
// waiting for its answer.
//
// Input: byte 0 picks the job, byte 1 the PDU size; then chunks of
// [length byte][bytes] as they would come from successive socket reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "s7/ISOTcp.h"
#include "s7/S7Connection.h"
#include "s7/S7Protocol.h"

namespace {
using namespace kv;

// Fetch and Write jobs keep pointers to items and values, so these live here for the whole run.
// Start can then be called again after each chunk.
struct Scenario {
  TS7Connection& c;
  int kind;
  std::vector<s7_any> items;
  uint8_t values[512] = {};
  uint8_t out[512] = {};
  int outSize = sizeof out;
  DateTime dt;
  std::vector<uint8_t> blocks;

  void Start() {
    // Return values are ignored: a refused start just leaves the running job in place.
    switch (kind % 22) {
      // Fetch uses values as its output, and Write uses the same bytes as its input.
      case 0: c.PLC_Fetch(items.data(), static_cast<int>(items.size()), values, sizeof values); break;
      case 1: c.PLC_Write(items.data(), static_cast<int>(items.size()), values, sizeof values); break;
      case 2: outSize = sizeof out; c.PLC_SSLGet(0x0011, 0, out, &outSize, true, false); break;
      case 3: c.PLC_Identify(true, true, false); break;
      case 4: c.PLC_TimeGet(&dt, true, false); break;
      case 5: c.PLC_TimeSet(nullptr, true, false); break;
      case 6: c.PLC_LedFlash(true, false); break;
      // ProtectGet is given only 4 bytes of room.
      case 7: outSize = 4; c.PLC_ProtectGet(out, &outSize, true, false); break;
      case 8: c.PLC_SynchData(0x4F, 0x03, values, 300, true, false); break;
      case 9: outSize = sizeof out; c.PLC_ASynchData(0x4F, 0x01, values, 8, out, &outSize, true, false); break;
      case 10:
        c.PLC_Notity([](TS7Connection*, TS7_STATE) {}, [](TS7Connection*, int, const uint8_t* p) {
          // Reading p[19] makes the sanitizer fault unless at least 20 bytes are behind the
          // pointer the callback gets.
          volatile uint8_t sink = p[19];
          (void)sink;
        });
        break;
      case 11:
        c.PLC_ModeNotify([](TS7Connection*, TS7_STATE) {});
        c.PLC_ModeRefresh();
        break;
      // Block and file transfers (the synchronous-only services share their
      // answer handling with these, or are covered by the transfer target).
      case 12: outSize = sizeof out; c.PLC_BlockUpload(0x3046, 20550, out, &outSize, true, false); break;
      // The upload runs with no output buffer and no size pointer.
      case 13: c.PLC_BlockUpload(0x3041, 1, nullptr, nullptr, true, false); break;
      case 14: c.PLC_BlockUploadPin(0x3046, 20550, values, 5, true, false); break;
      case 15: c.PLC_DownloadBlocks(blocks.data(), static_cast<int>(blocks.size()), true, false); break;
      case 16: c.PLC_Download(blocks.data(), static_cast<int>(blocks.size()), true, false); break;
      case 17: c.PLC_DownloadFW(blocks.data(), 300, true, false); break;
      case 18: outSize = sizeof out; c.PLC_BlockDirGet(out, &outSize, true, false); break;
      case 19: outSize = 10; c.PLC_BlockListGet(0x3041, out, &outSize, true, false); break;
      case 20: c.PLC_DownloadFile("UserData\\fuzz.bin", values, 400, 1, true, false); break;
      case 21: c.PLC_CreateFolder("Recipes", 0, true, false); break;
    }
  }
};

// Takes frames from TIsoReceiver. A connection confirm is parsed and discarded, data payloads are
// injected into the connection as received PDUs, and the walk never stops.
struct Walker : TIsoReceiver::Sink {
  TS7Connection* c = nullptr;
  void OnConfirm(const uint8_t* f, size_t n) override {
    int tpdu = 1024;
    uint16_t ref;
    ParseConnectionConfirm(f, n, &tpdu, &ref);
  }
  void OnData(const uint8_t* p, size_t n) override { c->InjectPacketForTesting(p, n); }
  void OnDisconnectRequest() override {}
  bool Stopped() const override { return false; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The low 2 bits of byte 1 pick an entry; 960 appears twice so all four values map.
  static const int kPdu[4] = {240, 480, 960, 960};
  TS7Connection c;
  // Each callback reads one byte of its record, so a null or dangling record pointer faults.
  c.OnWorkEnd = [](TS7Connection*, int, const void* rec) {
    volatile uint8_t b = *static_cast<const uint8_t*>(rec);
    (void)b;
  };
  c.OnWorkBegin = [](TS7Connection*, int, const void* rec) {
    volatile uint8_t b = *static_cast<const uint8_t*>(rec);
    (void)b;
  };
  c.OnWorkProgress = [](TS7Connection*, int id, const void* rec) {
    // Progress also reads the last byte of the piece or data, which checks that pieceLen or count
    // stays inside the real buffer.
    if (id == kJobUpload || id == kJobUploadPin || id == kJobDownloadBlocks || id == kJobDownload ||
        id == kJobDownloadFW || id == kJobDownloadFile) {
      auto* b = static_cast<const TS7BlockRecord*>(rec);
      if (b->pieceLen) {
        volatile uint8_t x = static_cast<const uint8_t*>(b->piece)[b->pieceLen - 1];
        (void)x;
      }
      return;
    }
    auto* r = static_cast<const TS7DataRecord*>(rec);
    if (r->count) {
      volatile uint8_t b = static_cast<const uint8_t*>(r->data)[r->count - 1];
      (void)b;
    }
  };
  // Every request the connection sends must fit kMaxPduSize and start with byte 0x32, or the run
  // traps.
  c.AttachTestSink(kPdu[data[1] & 3], [](const uint8_t* p, size_t n) {
    if (n > static_cast<size_t>(kv::s7proto::kMaxPduSize) || p[0] != 0x32) __builtin_trap();
  });
  Scenario s{c, data[0], {}};
  s.items = {s7_any::Make(0x84, 1, 1, 12, 0), s7_any::Make(0x84, 1, 2, 3, 2), s7_any::Make(0x83, 0, 4, 2, 0),
             s7_any::Make(0x84, 2, 19, 1, 10), s7_any::Make(0x81, 0, 1, 1, 0, 3)};
  s.values[5 + 4] = 10;  // the STRING item's maximum length
  // Two blocks with standard headers, the first to be activated.
  s.blocks.assign(400, 0x5A);
  for (size_t off : {size_t(0), size_t(250)}) {
    size_t len = off == 0 ? 250 : 150;
    s.blocks[off + 3] = off == 0 ? 1 : 0;
    s.blocks[off + 5] = 0x0A;
    s.blocks[off + 6] = 0;
    s.blocks[off + 7] = 3;
    s.blocks[off + 8] = 0;
    s.blocks[off + 9] = 0;
    s.blocks[off + 10] = static_cast<uint8_t>(len >> 8);
    s.blocks[off + 11] = static_cast<uint8_t>(len);
  }
  // The first job starts before any input arrives, so the first answer already has a job waiting.
  s.Start();

  TIsoReceiver rx;
  Walker w;
  w.c = &c;
  size_t pos = 2;
  // Each chunk is a length byte and then that many bytes, trimmed to what is left. A length of 200
  // with 50 bytes remaining feeds 50.
  while (pos < size) {
    size_t n = data[pos++];
    if (n > size - pos) n = size - pos;
    // The receiver's free space can be smaller than the chunk, so it is filled and committed piece
    // by piece.
    while (n > 0) {
      size_t space = 0;
      uint8_t* dst = rx.FreeSpace(&space);
      size_t take = n < space ? n : space;
      std::memcpy(dst, data + pos, take);
      pos += take;
      n -= take;
      // Any Commit error resets the receiver, so the rest of the input is still walked.
      if (rx.Commit(take, w) != TIsoReceiver::kOk) rx.Reset();
    }
    s.Start();  // refused while a job runs; starts the next one otherwise
  }
  return 0;
}
