// The trend archive file: header checks against lying headers, record order,
// and the writer's rules for an existing file, checked against bytes a small
// writer here computes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/trends/TrendArchive.h"

using namespace kv::trends;

namespace {

constexpr uint8_t kRs = 14;  // time stamp, interval, two 2-byte values

// Record i of a test ring: its bytes all say which record it is.
std::vector<uint8_t> Record(int i) { return std::vector<uint8_t>(kRs, uint8_t(i + 1)); }

std::vector<uint8_t> Ring(int n) {
  std::vector<uint8_t> r;
  for (int i = 0; i < n; ++i) {
    const auto rec = Record(i);
    r.insert(r.end(), rec.begin(), rec.end());
  }
  return r;
}

// The file as the format describes it after `written` records were appended
// to a fresh file of `capacity` records (record i of the ring into slot i % capacity).
std::vector<uint8_t> Expected(uint16_t id, uint16_t capacity, const std::vector<int>& written, uint32_t interval = 2) {
  std::vector<uint8_t> f(128 + size_t(capacity) * kRs, 0);
  for (size_t k = 0; k < written.size(); ++k) {
    const auto rec = Record(written[k]);
    std::copy(rec.begin(), rec.end(), f.begin() + 128 + (k % capacity) * kRs);
  }
  const uint16_t count = uint16_t(std::min<size_t>(written.size(), capacity));
  const uint32_t next = uint32_t(128 + (written.size() % capacity) * kRs);
  const uint8_t head[20] = {0x54, 0x52, uint8_t(id), uint8_t(id >> 8), 2, kRs, 0, 0,
                            uint8_t(interval), 0, 0, 0, uint8_t(capacity), uint8_t(capacity >> 8),
                            uint8_t(count), uint8_t(count >> 8), uint8_t(next), uint8_t(next >> 8), 0, 0};
  std::copy(std::begin(head), std::end(head), f.begin());
  return f;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class TrendArchiveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv-trend-archive-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "trend_7.bin").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ArchiveTarget Target(uint16_t capacity) const {
    ArchiveTarget t;
    t.trendId = 7;
    t.channels = 2;
    t.recordSize = kRs;
    t.intervalSeconds = 2;
    t.capacity = capacity;
    return t;
  }

  std::filesystem::path dir_;
  std::string path_;
};

TEST(TrendArchiveFormat, HeaderRoundTripAndName) {
  ArchiveHeader h{0x5254, 9, 3, 22, 60, 500, 17, 128 + 22 * 17};
  std::array<uint8_t, 20> b{};
  EncodeArchiveHeader(h, b);
  EXPECT_EQ(b[0], 'T');
  EXPECT_EQ(b[1], 'R');
  EXPECT_EQ(DecodeArchiveHeader(b), h);
  EXPECT_EQ(ArchiveFileSize(h), 128u + 500u * 22u);
  EXPECT_EQ(ArchiveFileName(12), "trend_12.bin");
  std::array<char, 8> small;
  EXPECT_FALSE(ArchiveFileName(12, small));
  EXPECT_EQ(small[0], '\0');
}

TEST(TrendArchiveFormat, LyingHeadersAreRefused) {
  const std::vector<uint8_t> good = Expected(7, 4, {0, 1, 2});
  struct Case {
    const char* name;
    size_t at;               // header byte to change
    std::vector<uint8_t> v;  // its new bytes
    size_t cut;              // bytes dropped from the end
    HeaderCheck want;
  };
  const Case cases[] = {
      {"signature", 0, {'T', 'X'}, 0, HeaderCheck::kBadSignature},
      {"count above capacity", 14, {5, 0}, 0, HeaderCheck::kCountAboveCapacity},
      {"offset below 128", 16, {127, 0, 0, 0}, 0, HeaderCheck::kBadOffset},
      {"offset at the end", 16, {uint8_t((128 + 4 * kRs) & 0xFF), uint8_t((128 + 4 * kRs) >> 8), 0, 0}, 0,
       HeaderCheck::kBadOffset},
      {"offset far out", 16, {0xFF, 0xFF, 0xFF, 0x7F}, 0, HeaderCheck::kBadOffset},
      {"record size below 10", 5, {9}, 0, HeaderCheck::kBadRecordSize},
      {"record size larger than the file", 5, {200}, 0, HeaderCheck::kFileTooShort},
      {"capacity larger than the file", 12, {0xFF, 0xFF}, 0, HeaderCheck::kFileTooShort},
      {"file cut", 0, {}, 1, HeaderCheck::kFileTooShort},
      {"only part of the header", 0, {}, good.size() - 19, HeaderCheck::kTooShort},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    std::copy(c.v.begin(), c.v.end(), f.begin() + ptrdiff_t(c.at));
    f.resize(f.size() - c.cut);
    ArchiveContents contents;
    EXPECT_FALSE(ReadArchive(f, &contents)) << c.name;
    EXPECT_EQ(contents.check, c.want) << c.name;
    EXPECT_TRUE(contents.records.empty()) << c.name;
  }
}

TEST(TrendArchiveFormat, RecordsOldestFirst) {
  struct Case {
    const char* name;
    uint16_t capacity;
    int written;
    std::vector<int> want;  // ring records, oldest first
  };
  const Case cases[] = {
      {"partly filled", 5, 3, {0, 1, 2}},
      {"exactly full", 4, 4, {0, 1, 2, 3}},
      {"wrapped", 4, 6, {2, 3, 4, 5}},
      {"wrapped twice", 3, 8, {5, 6, 7}},
  };
  for (const Case& c : cases) {
    std::vector<int> written;
    for (int i = 0; i < c.written; ++i) written.push_back(i);
    const std::vector<uint8_t> f = Expected(7, c.capacity, written);
    ArchiveContents contents;
    ASSERT_TRUE(ReadArchive(f, &contents)) << c.name;
    ASSERT_EQ(contents.records.size(), c.want.size()) << c.name;
    for (size_t k = 0; k < c.want.size(); ++k)
      EXPECT_EQ(std::vector<uint8_t>(contents.records[k].begin(), contents.records[k].end()), Record(c.want[k]))
          << c.name << " record " << k;
  }
  // Bytes after the ring are ignored.
  std::vector<uint8_t> longer = Expected(7, 4, {0, 1});
  longer.resize(longer.size() + 5, 0xEE);
  ArchiveContents contents;
  EXPECT_TRUE(ReadArchive(longer, &contents));
  EXPECT_EQ(contents.records.size(), 2u);
}

TEST(TrendArchiveFormat, OffsetOffTheGridStaysInsideTheRing) {
  // A full ring whose next-write offset lies between two slots: the reader
  // follows the writer and never reads past the ring's end.
  std::vector<uint8_t> f = Expected(7, 4, {0, 1, 2, 3});
  const uint32_t next = 128 + 2 * kRs + 5;
  f[16] = uint8_t(next);
  f[17] = uint8_t(next >> 8);
  ArchiveContents contents;
  ASSERT_TRUE(ReadArchive(f, &contents));
  ASSERT_EQ(contents.records.size(), 4u);
  for (const auto& r : contents.records) {
    EXPECT_GE(r.data(), f.data() + 128);
    EXPECT_LE(r.data() + r.size(), f.data() + f.size());
  }
  EXPECT_EQ(contents.records[0].data(), f.data() + next);
  EXPECT_EQ(contents.records[1].data(), f.data() + 128);
}

TEST(TrendArchiveFormat, SamplesDecodeByDataType) {
  struct Case {
    uint8_t type;
    std::vector<uint8_t> values;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {2, {0xFF, 0x01}, {255, 1}},
      {3, {0xFF, 0x01}, {-1, 1}},
      {4, {0xFE, 0xFF, 0x02, 0x00}, {65534, 2}},
      {5, {0xFE, 0xFF, 0x02, 0x00}, {-2, 2}},
      {6, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, {4294967295, 3}},
      {7, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, {-1, 3}},
      {9, {}, {0, 0}},  // other codes store no values
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rec = {0x24, 0x05, 0x06, 0x07, 0x08, 0x09, 0, 1, 30, 0};
    rec.insert(rec.end(), c.values.begin(), c.values.end());
    Sample s;
    ASSERT_TRUE(DecodeSample(rec, c.type, 2, &s)) << int(c.type);
    EXPECT_EQ(s.values, c.want) << int(c.type);
    EXPECT_EQ(s.intervalSeconds, 30);
    EXPECT_EQ(s.stamp[0], 0x24);
    rec.pop_back();
    if (!c.values.empty()) {
      EXPECT_FALSE(DecodeSample(rec, c.type, 2, &s)) << int(c.type);
    }
  }
}

TEST_F(TrendArchiveFile, NewFileThenContinued) {
  const std::vector<uint8_t> ring = Ring(10);
  ASSERT_EQ(AppendToArchive(path_.c_str(), Target(4), ring, 10, 0, 3), WriteResult::kOk);
  EXPECT_EQ(ReadFile(path_), Expected(7, 4, {0, 1, 2}));
  // Continued at its offset; the ring's wrap (9 -> 0 -> 1) and the file's wrap together.
  ASSERT_EQ(AppendToArchive(path_.c_str(), Target(4), ring, 10, 8, 2), WriteResult::kOk);
  EXPECT_EQ(ReadFile(path_), Expected(7, 4, {0, 1, 2, 8, 9, 0, 1}));
  // More samples than the file holds at once: the newest stay.
  ASSERT_EQ(AppendToArchive(path_.c_str(), Target(4), ring, 10, 2, 9), WriteResult::kOk);
  EXPECT_EQ(ReadFile(path_), Expected(7, 4, {0, 1, 2, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(TrendArchiveFile, AHeaderThatDoesNotFitRestartsAt128) {
  const std::vector<uint8_t> ring = Ring(5);
  struct Case {
    const char* name;
    size_t at;
    std::vector<uint8_t> v;
  };
  const Case cases[] = {
      {"signature", 0, {'X', 'X'}},     {"trend id", 2, {8}},
      {"channels", 4, {3}},             {"record size", 5, {kRs + 1}},
      {"capacity", 12, {5}},            {"count above capacity", 14, {9}},
      {"offset below 128", 16, {100}},  {"offset past the ring", 16, {0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> old = Expected(7, 4, {0, 1, 2});
    std::copy(c.v.begin(), c.v.end(), old.begin() + ptrdiff_t(c.at));
    WriteFile(path_, old);
    ASSERT_EQ(AppendToArchive(path_.c_str(), Target(4), ring, 5, 3, 4), WriteResult::kOk) << c.name;
    // The old records stay in the file, but the header counts only the new one from 128.
    std::vector<uint8_t> want = old;
    const std::vector<uint8_t> fresh = Expected(7, 4, {3});
    std::copy(fresh.begin(), fresh.begin() + 20, want.begin());
    std::copy(fresh.begin() + 128, fresh.begin() + 128 + kRs, want.begin() + 128);
    EXPECT_EQ(ReadFile(path_), want) << c.name;
  }
}

TEST_F(TrendArchiveFile, AnotherSizeIsResizedAndStartedAfresh) {
  // A file of another record size (and far larger): set to the expected size, records from 128.
  std::vector<uint8_t> old(128 + 20 * 50, 0xAB);
  old[0] = 'T';
  old[1] = 'R';
  WriteFile(path_, old);
  const std::vector<uint8_t> ring = Ring(5);
  ASSERT_EQ(AppendToArchive(path_.c_str(), Target(4), ring, 5, 0, 2), WriteResult::kOk);
  EXPECT_EQ(ReadFile(path_), Expected(7, 4, {0, 1}));
  // A shorter file the same way.
  WriteFile(path_, std::vector<uint8_t>(30, 0x11));
  ASSERT_EQ(AppendToArchive(path_.c_str(), Target(4), ring, 5, 0, 1), WriteResult::kOk);
  EXPECT_EQ(ReadFile(path_), Expected(7, 4, {0}));
}

TEST_F(TrendArchiveFile, FailuresAreReported) {
  const std::vector<uint8_t> ring = Ring(5);
  const std::string missing = (dir_ / "no-such-folder" / "trend_7.bin").string();
  EXPECT_EQ(AppendToArchive(missing.c_str(), Target(4), ring, 5, 0, 1), WriteResult::kOpenFailed);
  // Arguments that do not fit the ring never touch memory outside it.
  EXPECT_EQ(AppendToArchive(path_.c_str(), Target(4), ring, 6, 0, 1), WriteResult::kWriteFailed);
  EXPECT_EQ(AppendToArchive(path_.c_str(), Target(4), ring, 5, 5, 1), WriteResult::kWriteFailed);
  EXPECT_EQ(AppendToArchive(path_.c_str(), Target(0), ring, 5, 0, 1), WriteResult::kWriteFailed);
}

}  // namespace
