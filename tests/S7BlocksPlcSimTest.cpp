// Our client's block services against the soft PLC's block store: uploads
// with and without a PIN, directory, list, information, delete and the PI
// services.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "s7/S7Connection.h"
#include "s7/S7Results.h"
#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"
#include "tests/support/InProcessPlc.h"

using namespace kv;
using kv::plcsim::PlcConfig;
using kv::plcsim::PlcServer;
namespace cfg = kv::plcsim::test;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kTypeSfb = 0x3046;  // "0F"
constexpr uint16_t kTypeDb = 0x3041;   // "0A"

// The same seed always gives the same bytes, so a block written from these bytes can be compared
// with what is uploaded. Only the low byte of each 32-bit draw is kept.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Only the PDU size and the block list differ from the shared base configuration.
nlohmann::json BlockConfig(const nlohmann::json& blocks, int pdu) {
  auto j = cfg::BaseConfig();
  j["cpu"]["pdu_size"] = pdu;
  j["blocks"] = blocks;
  return j;
}

class BlockPlc : public test::InProcessPlc {
 public:
  explicit BlockPlc(const nlohmann::json& blocks, int pdu = 960) : InProcessPlc(BlockConfig(blocks, pdu)) {}
};

// The progress handler keeps the pieces that upload jobs deliver, so a PIN upload, which gets no
// output buffer, can still be checked byte for byte.
class Client {
 public:
  explicit Client(uint16_t port) {
    c.OnWorkProgress = [this](TS7Connection*, int id, const void* data) {
      // Only upload and PIN upload jobs carry a block record; other progress reports and reports
      // without data are ignored.
      if ((id != kJobUploadPin && id != kJobUpload) || data == nullptr) return;
      const auto* r = static_cast<const TS7BlockRecord*>(data);
      std::lock_guard<std::mutex> g(m);
      const auto* p = static_cast<const uint8_t*>(r->piece);
      if (p != nullptr) pieces.insert(pieces.end(), p, p + r->pieceLen);
    };
    c.SetHost("127.0.0.1");
    c.SetRemoteTcpPort(port);
    c.SetLocalTsap("0100");
    c.SetRemoteTsap("0202");
    // EXPECT rather than ASSERT, because a constructor cannot return early on failure.
    EXPECT_EQ(c.ConnectAndWait(), 0);
  }
  ~Client() { c.Disconnect(); }
  // Offers a 1 MiB buffer and passes its size in; size comes back as the byte count. On failure
  // the vector is emptied, so the tests can check that it is empty.
  int Upload(uint16_t type, uint16_t number, std::vector<uint8_t>* out) {
    out->assign(1 << 20, 0);
    int size = static_cast<int>(out->size());
    int r = c.PLC_BlockUpload(type, number, out->data(), &size, true, true);
    out->resize(r == 0 ? static_cast<size_t>(size) : 0);
    return r;
  }
  // Pieces left by an earlier upload are cleared first, so pieced holds only this upload's bytes.
  int UploadPin(uint16_t type, uint16_t number, const std::string& pin, std::vector<uint8_t>* pieced) {
    {
      std::lock_guard<std::mutex> g(m);
      pieces.clear();
    }
    int r = c.PLC_BlockUploadPin(type, number, reinterpret_cast<const uint8_t*>(pin.data()),
                                 static_cast<int>(pin.size()), true, true);
    std::lock_guard<std::mutex> g(m);
    *pieced = pieces;
    return r;
  }
  // Declared last, so the connection and its event thread end before the
  // members its handlers write.
  std::mutex m;
  std::vector<uint8_t> pieces;
  TS7Connection c;
};

nlohmann::json Bytes(const std::vector<uint8_t>& v) {
  nlohmann::json a = nlohmann::json::array();
  for (uint8_t b : v) a.push_back(b);
  return a;
}

}  // namespace

TEST(S7BlocksWithSoftPlc, UploadsTheVisualizationBinaryFromItsFile) {
  const auto vis = RandomBytes(300000, 5);
  // The process id in the name keeps test runs that share the temp directory apart.
  const fs::path file = fs::temp_directory_path() / ("kv-vis-" + std::to_string(::getpid()) + ".pfbin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(vis.data()), static_cast<std::streamsize>(vis.size()));
  }
  // At PDU 240 the 300000 bytes take many more answers than at 960; both sizes must give back the
  // same bytes.
  for (int pdu : {960, 240}) {
    BlockPlc plc(nlohmann::json::array({{{"type", "0F"}, {"number", 20550}, {"file", file.string()}}}), pdu);
    Client cl(plc.port());
    std::vector<uint8_t> got;
    ASSERT_EQ(cl.Upload(kTypeSfb, 20550, &got), 0) << pdu;
    EXPECT_EQ(got, vis) << pdu;
    // The other candidate is missing: the program then gives up.
    EXPECT_EQ(cl.Upload(kTypeSfb, 18000, &got), kErrBlockMissing);
    // A buffer smaller than the block is refused before any data.
    std::vector<uint8_t> small(100);
    int size = 100;
    // 100 bytes is far below the 300000-byte block, so the call fails with kS7TooSmall.
    EXPECT_EQ(cl.c.PLC_BlockUpload(kTypeSfb, 20550, small.data(), &size, true, true), kS7TooSmall);
  }
  fs::remove(file);
}

TEST(S7BlocksWithSoftPlc, PinProtectedUploadChecksThePin) {
  const auto vis = RandomBytes(5000, 6);
  BlockPlc plc(nlohmann::json::array({{{"type", "0F"}, {"number", 18000}, {"bytes", Bytes(vis)}, {"pin", "12345"}},
                                      {{"type", "0F"}, {"number", 20550}, {"bytes", Bytes(vis)},
                                       {"pin", "0123456789ABCDEF"}},
                                      {{"type", "0A"}, {"number", 7}, {"bytes", Bytes({1, 2})},
                                       {"upload_enabled", false}}}));
  Client cl(plc.port());
  std::vector<uint8_t> got;
  struct Case {
    const char* what;
    uint16_t number;
    std::string pin;
    int want;
  } cases[] = {
      {"right 5-character PIN", 18000, "12345", 0},
      {"wrong PIN", 18000, "12346", kErrPinInvalid},
      {"PIN with a tail", 18000, "123456", kErrPinInvalid},
      {"full 16-byte PIN", 20550, "0123456789ABCDEF", 0},
      {"a longer PIN counts its first 16 bytes", 20550, "0123456789ABCDEFXYZ", 0},
      {"missing block", 1, "12345", kErrBlockMissing},
  };
  // The same connection carries every case, so a refused PIN must not spoil the next upload.
  for (const auto& cs : cases) {
    EXPECT_EQ(cl.UploadPin(kTypeSfb, cs.number, cs.pin, &got), cs.want) << cs.what;
    if (cs.want == 0) {
      EXPECT_EQ(got, vis) << cs.what;
    }
  }
  // Without a PIN the protected block says a PIN is needed; a disabled block refuses both ways.
  EXPECT_EQ(cl.Upload(kTypeSfb, 18000, &got), kErrPinRequired);
  EXPECT_EQ(cl.Upload(kTypeDb, 7, &got), kErrUploadDisabled);
  // A block with uploads disabled refuses with kErrUploadDisabled even when a PIN is given.
  EXPECT_EQ(cl.UploadPin(kTypeDb, 7, "1", &got), kErrUploadDisabled);
}

TEST(S7BlocksWithSoftPlc, DirectoryListInformationDeleteAndPiServices) {
  nlohmann::json blocks = nlohmann::json::array();
  blocks.push_back({{"type", "0F"}, {"number", 20550}, {"bytes", Bytes(RandomBytes(777, 1))}});
  for (int n = 1; n <= 130; ++n) blocks.push_back({{"type", "0A"}, {"number", n}, {"bytes", "00 01"}});
  BlockPlc plc(blocks, 240);
  Client cl(plc.port());

  uint8_t dir[64];
  int size = sizeof dir;
  ASSERT_EQ(cl.c.PLC_BlockDirGet(dir, &size, true, true), 0);
  // The 28 bytes hold the DB count at offset 6 and the 0F count at offset 26, each right after its
  // type word.
  ASSERT_EQ(size, 28);
  EXPECT_EQ(GetBE16(dir + 4), 0x3041);
  EXPECT_EQ(GetBE16(dir + 6), 130);
  EXPECT_EQ(GetBE16(dir + 24), 0x3046);
  EXPECT_EQ(GetBE16(dir + 26), 1);

  // 130 entries take several answers at PDU 240.
  std::vector<uint8_t> list(4 * 200);
  size = static_cast<int>(list.size());
  ASSERT_EQ(cl.c.PLC_BlockListGet(kTypeDb, list.data(), &size, true, true), 0);
  ASSERT_EQ(size, 4 * 130);
  for (int n = 0; n < 130; ++n) EXPECT_EQ(GetBE16(list.data() + 4 * n), n + 1);

  std::vector<uint8_t> info(100);
  size = static_cast<int>(info.size());
  ASSERT_EQ(cl.c.PLC_BlockInfoGet(kTypeSfb, 20550, info.data(), &size, true), 0);
  EXPECT_GE(size, 36);
  // The length at offset 8 and the number at offset 6 sit where MakeBlock puts them in a block
  // header.
  EXPECT_EQ(GetBE32(info.data() + 8), 777u);
  EXPECT_EQ(GetBE16(info.data() + 6), 20550);
  size = static_cast<int>(info.size());
  EXPECT_EQ(cl.c.PLC_BlockInfoGet(kTypeSfb, 18000, info.data(), &size, true), kErrBlockMissing);

  EXPECT_EQ(cl.c.PLC_BlockDelete(kTypeDb, 5, true), 0);
  // A second delete of the same block finds nothing and fails.
  EXPECT_EQ(cl.c.PLC_BlockDelete(kTypeDb, 5, true), kErrBlockMissing);
  size = static_cast<int>(list.size());
  ASSERT_EQ(cl.c.PLC_BlockListGet(kTypeDb, list.data(), &size, true, true), 0);
  EXPECT_EQ(size, 4 * 129);

  // After compress and copy to ROM, ClearAll empties the store: the DB count drops to 0 and even
  // the SFB cannot be uploaded.
  EXPECT_EQ(cl.c.PLC_Compress(true, true), 0);
  EXPECT_EQ(cl.c.PLC_CopyToRom(true), 0);
  EXPECT_EQ(cl.c.PLC_ClearAll(true), 0);
  size = sizeof dir;
  ASSERT_EQ(cl.c.PLC_BlockDirGet(dir, &size, true, true), 0);
  EXPECT_EQ(GetBE16(dir + 6), 0);
  std::vector<uint8_t> got;
  EXPECT_EQ(cl.Upload(kTypeSfb, 20550, &got), kErrBlockMissing);
}

namespace {
// A block with the standard header: flags (bit 0: activate), type, number, total and code length.
std::vector<uint8_t> MakeBlock(uint8_t type, uint16_t number, size_t total, bool activate, uint32_t seed) {
  // The first 36 bytes are zeroed to form the header, and the rest stays random. The code length
  // is the total less the header, so 3000 gives 2964.
  auto b = RandomBytes(total, seed);
  std::fill(b.begin(), b.begin() + 36, 0);
  b[0] = 0x70;
  b[1] = 0x70;
  b[3] = activate ? 0x01 : 0x00;
  b[5] = type;
  PutBE16(b.data() + 6, number);
  PutBE32(b.data() + 8, static_cast<uint32_t>(total));
  PutBE16(b.data() + 34, static_cast<uint16_t>(total - 36));
  return b;
}
}  // namespace

TEST(S7BlocksWithSoftPlc, DownloadedBlocksAreActivatedAndUploadedAgain) {
  for (int pdu : {960, 240}) {
    BlockPlc plc(nlohmann::json::array(), pdu);
    Client cl(plc.port());
    const auto db42 = MakeBlock(0x0A, 42, 3000, true, 11);
    const auto db43 = MakeBlock(0x0A, 43, 500, false, 12);
    const auto db44 = MakeBlock(0x0A, 44, 100, true, 13);
    std::vector<uint8_t> all = db42;
    all.insert(all.end(), db43.begin(), db43.end());
    all.insert(all.end(), db44.begin(), db44.end());
    // Three blocks in one buffer; DB43's header has the activate bit clear, so only DB42 and DB44
    // are expected in the store afterwards.
    ASSERT_EQ(cl.c.PLC_DownloadBlocks(all.data(), static_cast<int>(all.size()), true, true), 0) << pdu;
    std::vector<uint8_t> got;
    ASSERT_EQ(cl.Upload(kTypeDb, 42, &got), 0) << pdu;
    EXPECT_EQ(got, db42) << pdu;
    ASSERT_EQ(cl.Upload(kTypeDb, 44, &got), 0) << pdu;
    EXPECT_EQ(got, db44) << pdu;
    // Loaded without activation: passive, not in the store.
    EXPECT_EQ(cl.Upload(kTypeDb, 43, &got), kErrBlockMissing) << pdu;

    // The raw-length variant replaces an active block.
    const auto db42b = MakeBlock(0x0A, 42, 1234, true, 14);
    // The new DB42 has 1234 bytes against the old 3000, so the upload that follows shows the whole
    // block was replaced.
    ASSERT_EQ(cl.c.PLC_Download(db42b.data(), static_cast<int>(db42b.size()), true, true), 0) << pdu;
    ASSERT_EQ(cl.Upload(kTypeDb, 42, &got), 0) << pdu;
    EXPECT_EQ(got, db42b) << pdu;
  }
}

TEST(S7BlocksWithSoftPlc, LinkDroppedMidUploadEndsTheJob) {
  auto j = cfg::BaseConfig();
  j["cpu"]["pdu_size"] = 240;
  j["blocks"] = nlohmann::json::array({{{"type", "0F"}, {"number", 20550}, {"bytes", Bytes(RandomBytes(20000, 9))}}});
  // 20000 bytes need at least 84 PDUs of 240 bytes, so closing after 10 cuts the upload off
  // partway.
  j["faults"] = {{"close_after_pdus", 10}};
  PlcConfig parsed;
  std::string error;
  ASSERT_TRUE(plcsim::ParsePlcConfig(j.dump(), parsed, error)) << error;
  PlcServer plc(parsed);
  // Port 0 lets the server take a free port, which Port() then reports.
  ASSERT_TRUE(plc.Start("127.0.0.1", 0, error)) << error;
  Client cl(plc.Port());
  std::vector<uint8_t> got;
  const int r = cl.Upload(kTypeSfb, 20550, &got);
  EXPECT_EQ(r, kS7LinkEnded);
  EXPECT_TRUE(got.empty());
  plc.Stop();
}

TEST(S7BlocksWithSoftPlc, AnnouncedLengthDifferentFromTheInformationEndsTheUpload) {
  auto j = cfg::BaseConfig();
  j["blocks"] = nlohmann::json::array({{{"type", "0F"}, {"number", 20550}, {"bytes", Bytes(RandomBytes(2000, 8))}}});
  j["faults"] = {{"upload_length_mismatch", true}};
  PlcConfig parsed;
  std::string error;
  ASSERT_TRUE(plcsim::ParsePlcConfig(j.dump(), parsed, error)) << error;
  std::vector<std::string> lines;
  std::mutex m;
  // The log callback can run off the test thread, so the mutex guards lines against the count made
  // by pieces.
  PlcServer plc(parsed, [&](const std::string& l) {
    std::lock_guard<std::mutex> g(m);
    lines.push_back(l);
  });
  ASSERT_TRUE(plc.Start("127.0.0.1", 0, error)) << error;
  auto pieces = [&] {
    std::lock_guard<std::mutex> g(m);
    int n = 0;
    // Each "upload piece" log line is one data answer the server sent.
    for (const auto& l : lines) n += l.find("upload piece") != std::string::npos;
    return n;
  };
  Client cl(plc.Port());
  std::vector<uint8_t> got;
  EXPECT_EQ(cl.Upload(kTypeSfb, 20550, &got), kS7BlockSizeMismatch);
  // Ended before any data request.
  EXPECT_EQ(pieces(), 0);
  // The PIN upload takes the announced length as it comes, and ends the same
  // way when the last byte never arrives.
  EXPECT_EQ(cl.UploadPin(kTypeSfb, 20550, "", &got), kS7BlockSizeMismatch);
  // The PIN upload kept the 2000 bytes it received before it ended with the error.
  EXPECT_EQ(got.size(), 2000u);
  EXPECT_GT(pieces(), 0);
  // Disconnect before Stop so the client does not outlive the server it talks to. The Client
  // destructor's later disconnect then does no more.
  cl.c.Disconnect();
  plc.Stop();
}
