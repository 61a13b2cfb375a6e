// Requests of the block and file services byte for byte, the PIN block and
// its cipher, and the device's folder listing and file information record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/ByteOrder.h"
#include "s7/S7Aes.h"
#include "s7/S7FileList.h"
#include "s7/S7Pdu.h"
#include "s7/S7Protocol.h"
#include "s7/tests/TestHex.h"

using namespace kv;
using namespace kv::s7proto;
using kv::test::Concat;
using kv::test::Build;
using kv::test::Hex;
using kv::test::ToHex;

namespace {
// Reference 0x0302 goes out in host order: 02 03.
constexpr uint16_t kRef = 0x0302;

// Copies the text without a terminating zero, so the sizes equal the character counts (14 and 15
// below).
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
}  // namespace

// Every builder writes into a zeroed kMaxPduSize buffer through Build and must produce exactly the
// listed bytes; kRef appears as 02 03 at bytes 4 and 5. Block numbers go out as five ASCII digits:
// 20550 as 32 30 35 35 30, and 18000 as 31 38 30 30 30.
TEST(TransferPdu, RequestsByteForByte) {
  uint8_t enc1[16], enc2[16];
  // The two cipher blocks are filled with 0x11 and 0x22 so each one's place in the PIN upload
  // request shows in the hex.
  std::memset(enc1, 0x11, 16);
  std::memset(enc2, 0x22, 16);
  // Block type passed as two raw characters. With number 5 and lengths 120 and 40, the digit form
  // writes a 13-byte field (length 0D) holding 000120 and 000040. The raw form writes a 7-byte
  // field (length 07) holding 0x78 and 0x28 in binary.
  const char t0A[2] = {'0', 'A'};
  struct Case {
    const char* name;
    std::function<size_t(uint8_t*)> build;
    const char* hex;
  } cases[] = {
      {"block information", [](uint8_t* b) { return s7pdu::BuildBlockInfoRequest(b, kRef, 0x3046, 20550); },
       "32 07 00 00 02 03 00 08 00 0C 00 01 12 04 11 43 03 00 FF 09 00 08 30 46 32 30 35 35 30 41"},
      {"start upload", [](uint8_t* b) { return s7pdu::BuildStartUpload(b, kRef, 0x3046, 18000); },
       "32 01 00 00 02 03 00 12 00 00 1D 00 00 00 00 00 00 00 09 5F 30 46 31 38 30 30 30 41"},
      {"upload", [](uint8_t* b) { return s7pdu::BuildUploadStep(b, kRef, kFuncUpload, 7); },
       "32 01 00 00 02 03 00 08 00 00 1E 00 00 00 00 00 00 07"},
      {"end upload", [](uint8_t* b) { return s7pdu::BuildUploadStep(b, kRef, kFuncEndUpload, 7); },
       "32 01 00 00 02 03 00 08 00 00 1F 00 00 00 00 00 00 07"},
      {"start upload with PIN", [&](uint8_t* b) { return s7pdu::BuildStartUploadPin(b, kRef, 0x3046, 3, enc1, enc2); },
       "32 01 00 00 02 03 00 12 00 24 1D 00 00 00 00 00 00 00 09 5F 30 46 30 30 30 30 33 41 FF 09 00 20 "
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 22 22 22 22 22 22 22 22 22 22 22 22 22 22 22 22"},
      {"request download, digits",
       [&](uint8_t* b) { return s7pdu::BuildRequestDownload(b, kRef, false, t0A, 5, 120, 40); },
       "32 01 00 00 02 03 00 20 00 00 1A 00 01 00 00 00 00 00 09 5F 30 41 30 30 30 30 35 50 0D 31 "
       "30 30 30 31 32 30 30 30 30 30 34 30"},
      {"request download, raw lengths",
       [&](uint8_t* b) { return s7pdu::BuildRequestDownload(b, kRef, true, t0A, 5, 120, 40); },
       "32 01 00 00 02 03 00 1A 00 00 FA 00 01 00 00 00 00 00 09 5F 30 41 30 30 30 30 35 50 07 31 "
       "00 00 00 78 00 28"},
      {"download data answer", [](uint8_t* b) {
         const uint8_t piece[2] = {0xAA, 0xBB};
         return s7pdu::BuildDownloadDataAnswer(b, kRef, kFuncDownloadBlock, true, piece, 2);
       },
       "32 03 00 00 02 03 00 02 00 06 00 00 1B 01 00 02 00 FB AA BB"},
      {"download ended answer", [](uint8_t* b) { return s7pdu::BuildDownloadEndedAnswer(b, kRef, kFuncDownloadEndedRaw); },
       "32 03 00 00 02 03 00 01 00 00 00 00 FC"},
      {"insert", [&](uint8_t* b) { return s7pdu::BuildInsertBlock(b, kRef, t0A, 5); },
       "32 01 00 00 02 03 00 1A 00 00 28 00 00 00 00 00 00 FD 00 0A 01 00 30 41 30 30 30 30 35 50 05 "
       "5F 49 4E 53 45"},
      {"delete", [](uint8_t* b) { return s7pdu::BuildDeleteBlock(b, kRef, 0x3041, 12); },
       "32 01 00 00 02 03 00 1A 00 00 28 00 00 00 00 00 00 FD 00 0A 01 00 30 41 30 30 30 31 32 42 05 "
       "5F 44 45 4C 45"},
      {"copy RAM to ROM", [](uint8_t* b) { return s7pdu::BuildCopyRamToRom(b, kRef); },
       "32 01 00 00 02 03 00 12 00 00 28 00 00 00 00 00 00 FD 00 02 45 50 05 5F 4D 4F 44 55"},
      {"compress", [](uint8_t* b) { return s7pdu::BuildCompress(b, kRef); },
       "32 01 00 00 02 03 00 10 00 00 28 00 00 00 00 00 00 FD 00 00 05 5F 47 41 52 42"},
      {"memory reset", [](uint8_t* b) { return s7pdu::BuildClearAll(b, kRef); },
       "32 07 00 00 02 03 00 0C 00 1C 00 01 12 08 12 41 0C 00 00 00 00 00 FF 09 00 18 "
       "00 14 00 00 00 00 00 00 00 01 00 00 00 00 00 01 00 01 00 01 00 01 00 00"},
      {"block directory", [](uint8_t* b) { return s7pdu::BuildBlockDirRequest(b, kRef); },
       "32 07 00 00 02 03 00 08 00 04 00 01 12 04 11 43 01 00 0A 00 00 00"},
      {"block list", [](uint8_t* b) { return s7pdu::BuildBlockListRequest(b, kRef, 0x3041); },
       "32 07 00 00 02 03 00 08 00 06 00 01 12 04 11 43 02 00 FF 09 00 02 30 41"},
      {"block list follow-up", [](uint8_t* b) { return s7pdu::BuildBlockListFollowUp(b, kRef, 5); },
       "32 07 00 00 02 03 00 0C 00 04 00 01 12 08 12 43 02 05 00 00 00 00 0A 00 00 00"},
      {"file write, odd name gets a fill byte",
       [](uint8_t* b) { return s7pdu::BuildFileWriteStart(b, kRef, 3, 1, reinterpret_cast<const uint8_t*>("a.bin"), 5); },
       "32 07 00 00 02 03 00 08 00 12 00 01 12 04 11 4F 04 00 FF 09 00 0E "
       "03 00 00 00 01 00 05 00 61 2E 62 69 6E 00"},
      {"file write, even name",
       [](uint8_t* b) { return s7pdu::BuildFileWriteStart(b, kRef, 0x01020304, 1, reinterpret_cast<const uint8_t*>("ab"), 2); },
       "32 07 00 00 02 03 00 08 00 0E 00 01 12 04 11 4F 04 00 FF 09 00 0A 04 03 02 01 01 00 02 00 61 62"},
  };
  // Each case prints its name on a mismatch. In the file-write cases, the odd name a.bin gets one
  // 00 fill byte and ab gets none. The 32-bit value 0x01020304 goes out little-endian as 04 03 02
  // 01.
  for (const auto& c : cases) EXPECT_EQ(Build(c.build), ToHex(Hex(c.hex))) << c.name;
}

TEST(TransferPdu, FileOperationRequest) {
  auto a = Bytes("Recipes\\Mix\\r1"), b = Bytes("Recipes\\Mix\\r2");
  ASSERT_EQ(a.size(), 14u);
  auto a15 = Bytes("UserData\\x.csv1"), b15 = Bytes("UserData\\y.csv2");
  ASSERT_EQ(a15.size(), 15u);
  // The area starts with a 6-byte header: operation, 00, first path length, 00, second path
  // length, 00. Both paths follow back to back, so creating a folder with a 14-byte path takes 6 +
  // 14 = 20 bytes.
  uint8_t area[kFileOpAreaSize];
  // A rename of two 15-character paths is 6 + 15 + 15 bytes.
  EXPECT_EQ(s7pdu::BuildFileOperation(area, kFileOpRename, a15.data(), 15, b15.data(), 15), 36u);
  EXPECT_EQ(ToHex(area, 36), ToHex(Concat(Concat(Hex("03 00 0F 00 0F 00"), a15), b15)));
  EXPECT_EQ(s7pdu::BuildFileOperation(area, kFileOpCreateFolder, a.data(), 14, nullptr, 0), 20u);
  EXPECT_EQ(ToHex(area, 6), "01 00 0E 00 00 00");
  // Paths that do not fit the 512-byte area are refused, never cut.
  std::vector<uint8_t> big(300, 'x');
  // 6 + 300 + 207 = 513 exceeds the 512-byte area, so nothing is built and 0 is returned. With 206
  // the total is exactly 512 and accepted.
  EXPECT_EQ(s7pdu::BuildFileOperation(area, kFileOpCopy, big.data(), 300, big.data(), 207), 0u);
  EXPECT_EQ(s7pdu::BuildFileOperation(area, kFileOpCopy, big.data(), 300, big.data(), 206), 512u);
  // A null path with a nonzero length also gives 0.
  EXPECT_EQ(s7pdu::BuildFileOperation(area, kFileOpDeleteFile, nullptr, 3, nullptr, 0), 0u);
}

// The header is 8 bytes plus the name rounded up to an even length: 1 gives 10, 5 gives 14, 15
// gives 24, and an empty name gives 8. These match the 0E and 0A parameter lengths of the
// file-write requests above.
TEST(TransferPdu, FileWriteHeaderLength) {
  struct Case {
    size_t name, header;
  } cases[] = {{1, 10}, {2, 10}, {5, 14}, {6, 14}, {15, 24}, {0, 8}};
  for (const auto& c : cases) EXPECT_EQ(s7pdu::FileWriteHeaderLength(c.name), c.header) << c.name;
}

// A PIN block is always 16 bytes: the PIN bytes, then 0xA5 fill. Longer PINs are cut to 16 bytes,
// so the 19- and 16-character PINs give the same block, and an empty PIN is all fill.
TEST(TransferPdu, PinBlock) {
  struct Case {
    const char* pin;
    int len;
    std::string hex;
  } cases[] = {
      {"12345", 5, "31 32 33 34 35 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5"},
      {"", 0, "A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5"},
      {"0123456789abcdefXYZ", 19, "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"},
      {"0123456789abcdef", 16, "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"},
  };
  ASSERT_EQ(kPinFillByte, 0xA5);
  for (const auto& c : cases) {
    uint8_t block[16];
    s7pdu::MakePinBlock(reinterpret_cast<const uint8_t*>(c.pin), static_cast<size_t>(c.len), block);
    EXPECT_EQ(ToHex(block, 16), c.hex) << c.pin;
  }
}

// The length is ASCII text after a count byte at offset 20. Digits with leading zeros and an
// optional plus are accepted, and a minus only with value 0. Empty text, a lone sign, non-digits
// and any value above 2147483647 are rejected.
TEST(TransferPdu, AnnouncedLength) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"000010", true, 10}, {"+42", true, 42}, {"7", true, 7},          {"-0", true, 0},
      {"-5", false, 0},     {"", false, 0},    {"12a", false, 0},       {"+", false, 0},
      {"2147483647", true, 2147483647u},       {"2147483648", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // Twenty zero bytes put the count byte at offset 20.
    std::vector<uint8_t> pdu(20, 0);
    pdu.push_back(static_cast<uint8_t>(std::strlen(c.text)));
    for (const char* p = c.text; *p; ++p) pdu.push_back(static_cast<uint8_t>(*p));
    uint32_t v = 0;
    EXPECT_EQ(s7pdu::ReadAnnouncedLength(pdu.data(), pdu.size(), &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // A count running past the PDU.
  std::vector<uint8_t> pdu(20, 0);
  pdu.push_back(6);
  pdu.push_back('1');
  uint32_t v;
  EXPECT_FALSE(s7pdu::ReadAnnouncedLength(pdu.data(), pdu.size(), &v));
  EXPECT_FALSE(s7pdu::ReadAnnouncedLength(pdu.data(), 20, &v));
}

// The expected values fit reading both bytes as ASCII hex digits: 0x30 0x46 gives 0x0F, 0x42 0x46
// gives 0xBF, and 0x5A, which is no hex digit, gives 0.
TEST(TransferPdu, BlockTypeLetter) {
  EXPECT_EQ(s7pdu::BlockTypeLetter(0x3046), 0x0F);
  EXPECT_EQ(s7pdu::BlockTypeLetter(0x3041), 0x0A);
  EXPECT_EQ(s7pdu::BlockTypeLetter(0x4246), 0xBF);
  EXPECT_EQ(s7pdu::BlockTypeLetter(0x305A), 0x00);
}

// Known-answer single-block AES-128 encryptions: each 16-byte key and plaintext must produce the
// listed ciphertext.
TEST(Aes, Fips197Vectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      // Appendix B.
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      // Appendix C.1.
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const auto& c : cases) {
    auto key = Hex(c.key), plain = Hex(c.plain);
    uint8_t out[16] = {};
    ASSERT_TRUE(Aes128EncryptBlock(key.data(), plain.data(), out));
    EXPECT_EQ(ToHex(out, 16), ToHex(Hex(c.cipher))) << c.key;
  }
}

// The same PIN block is encrypted twice. The first key is the 16 connection-reference bytes; the
// second is a copy with bytes 0-3 and 8-11 zeroed. The reference bytes 0x10..0x1F make the two
// keys different, so the results must differ.
TEST(Aes, PinBlocksUseTheAddressFreeKeyForTheSecond) {
  TISOTCP_ConnRef ref;
  for (int i = 0; i < 16; ++i) ref.bytes[i] = static_cast<uint8_t>(0x10 + i);
  uint8_t pin[16];
  s7pdu::MakePinBlock(reinterpret_cast<const uint8_t*>("4711"), 4, pin);
  uint8_t enc1[16], enc2[16], want1[16], want2[16];
  ASSERT_TRUE(EncryptPinBlocks(ref, pin, enc1, enc2));
  ASSERT_TRUE(Aes128EncryptBlock(ref.bytes, pin, want1));
  uint8_t k2[16];
  std::memcpy(k2, ref.bytes, 16);
  std::memset(k2, 0, 4);
  std::memset(k2 + 8, 0, 4);
  ASSERT_TRUE(Aes128EncryptBlock(k2, pin, want2));
  EXPECT_EQ(ToHex(enc1, 16), ToHex(want1, 16));
  EXPECT_EQ(ToHex(enc2, 16), ToHex(want2, 16));
  EXPECT_NE(ToHex(enc1, 16), ToHex(enc2, 16));
}

namespace {
// Builds one listing entry: a little-endian 16-bit entry length, then created, modified and size
// as 32-bit values (14 bytes in all), then the name. The length is taken as given, so damaged
// cases can announce more or less than follows.
std::vector<uint8_t> Entry(uint16_t len, uint32_t created, uint32_t modified, uint32_t size, const std::string& name) {
  std::vector<uint8_t> e(14);
  PutLE16(e.data(), len);
  PutLE32(e.data() + 2, created);
  PutLE32(e.data() + 6, modified);
  PutLE32(e.data() + 10, size);
  for (char ch : name) e.push_back(static_cast<uint8_t>(ch));
  return e;
}
// The little-endian 16-bit entry count that starts each block.
std::vector<uint8_t> Count(uint16_t n) { return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}; }
}  // namespace

TEST(DeviceFileList, GoodListings) {
  // Two blocks; an odd name is followed by a fill byte, the last one without.
  auto data = Concat(Concat(Concat(Count(2), Entry(17, 1700000000, 1700000100, 42, "r1\xE4")), {0x00}),
                     Entry(16, 1, 2, 3, "ab"));
  // A second block follows directly after the first block's last entry, with its own count, and
  // all entries go to one list. The first entry is 14 + 3 = 17 bytes with an odd name, so a 00
  // fill byte precedes the next entry.
  data = Concat(Concat(data, Count(1)), Entry(15, 9, 8, 7, "z"));
  std::vector<S7FileEntry> out;
  std::string error;
  ASSERT_TRUE(DecodeDeviceFileList(data.data(), data.size(), &out, &error)) << error;
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "r1\xE4");
  EXPECT_EQ(out[0].created, 1700000000u);
  EXPECT_EQ(out[0].modified, 1700000100u);
  EXPECT_EQ(out[0].size, 42u);
  EXPECT_EQ(out[1].name, "ab");
  EXPECT_EQ(out[2].name, "z");
  EXPECT_EQ(out[2].size, 7u);

  // Empty data and an empty block are empty listings.
  out.clear();
  // Null data with length 0 is an empty listing, not an error.
  EXPECT_TRUE(DecodeDeviceFileList(nullptr, 0, &out));
  auto empty = Count(0);
  EXPECT_TRUE(DecodeDeviceFileList(empty.data(), empty.size(), &out));
  EXPECT_TRUE(out.empty());

  // The encoder writes what the decoder reads, with a 255-byte name.
  std::vector<S7FileEntry> entries = {{1, 2, 3, std::string(255, 'n')}, {4, 5, 6, "odd"}, {7, 8, 9, "even"}};
  std::vector<uint8_t> enc;
  EncodeDeviceFileListBlock(entries, &enc);
  out.clear();
  ASSERT_TRUE(DecodeDeviceFileList(enc.data(), enc.size(), &out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name.size(), 255u);
  EXPECT_EQ(out[1].name, "odd");
  EXPECT_EQ(out[2].modified, 8u);
}

// Each damaged listing must fail with an error text while keeping the entries decoded before the
// fault. A count of 0xFFFF followed by one valid entry keeps that entry. Length 3 is below the 14
// field bytes, 270 means a 256-byte name, and 30 runs past the data.
TEST(DeviceFileList, DamagedListings) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    size_t goodEntries;
  } cases[] = {
      {"count cut off", {0x01}, 0},
      {"count without entries", Count(1), 0},
      {"entry shorter than its fields", Concat(Count(1), std::vector<uint8_t>(10, 0)), 0},
      {"name of 0 bytes", Concat(Count(1), Entry(14, 1, 2, 3, "")), 0},
      {"entry length below the fields", Concat(Count(1), Entry(3, 1, 2, 3, "abc")), 0},
      {"name over 255 bytes", Concat(Count(1), Entry(14 + 256, 1, 2, 3, std::string(256, 'x'))), 0},
      {"entry running past the data", Concat(Count(1), Entry(30, 1, 2, 3, "abc")), 0},
      {"second entry missing",
       Concat(Concat(Count(2), Entry(16, 1, 2, 3, "ab")), std::vector<uint8_t>{0x20, 0x00}), 1},
      {"huge count", Concat(Count(0xFFFF), Entry(16, 1, 2, 3, "ab")), 1},
  };
  for (const auto& c : cases) {
    std::vector<S7FileEntry> out;
    std::string error;
    EXPECT_FALSE(DecodeDeviceFileList(c.data.data(), c.data.size(), &out, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(out.size(), c.goodEntries) << c.name;
  }
}

// A 16-byte record: 4 zero bytes, then created, modified and size as little-endian 32-bit values.
// 1700000000 is 0x6553F100, written as 00 F1 53 65, and 4096 is written as 00 10 00 00.
TEST(DeviceFileList, FileInformationRecord) {
  uint8_t rec[16];
  EncodeFileInfo({1700000000u, 1700000500u, 4096u}, rec);
  EXPECT_EQ(ToHex(rec, 16), "00 00 00 00 00 F1 53 65 F4 F2 53 65 00 10 00 00");
  S7FileInfo info;
  ASSERT_TRUE(DecodeFileInfo(rec, 16, &info));
  EXPECT_EQ(info.created, 1700000000u);
  EXPECT_EQ(info.modified, 1700000500u);
  EXPECT_EQ(info.size, 4096u);
  // Fewer than 16 bytes, or null data, is refused.
  EXPECT_FALSE(DecodeFileInfo(rec, 15, &info));
  EXPECT_FALSE(DecodeFileInfo(nullptr, 16, &info));
}
