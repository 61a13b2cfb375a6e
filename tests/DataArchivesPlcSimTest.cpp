// The data archive items against the soft PLC: the device side of the list
// and its files runs through our client's file services on a loopback link,
// the data medium being a host folder the test looks into.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "archives/DataArchives.h"
#include "platform/ByteOrder.h"
#include "s7/S7Connection.h"
#include "s7/S7Protocol.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
using namespace kv::s7proto;
namespace fs = std::filesystem;

namespace {

// The transfer dialogs' device side, over one connection per operation.
class S7FileDevice final : public TKVArchDevice {
 public:
  // Message archives are not used here: reading them returns -1, and deleting them returns false.
  TKVDeviceRead ReadInMessages(bool, const std::string&, int, bool) override { return {-1, false, {}}; }
  bool DeleteMessageArchive(const std::string&, int, bool) override { return false; }

  // The data archive list is the listing of the medium's UserData folder, written with a backslash
  // separator.
  TKVDeviceRead ReadInDataList(const std::string& address, int port) override {
    return Exchange(address, port, kSubFileList, "UserData\\");
  }
  TKVDeviceRead ReadInFileInfo(const std::string& address, int port, const std::string& path) override {
    return Exchange(address, port, kSubFileInfo, path);
  }
  TKVDeviceRead ReadInDataFile(const std::string& address, int port, const std::string& path) override {
    return Exchange(address, port, kSubFileRead, path);
  }
  // Rename and copy send the old path and the new path in one file operation request.
  int RenameArchive(const std::string& address, int port, const std::string& path, const std::string& newPath,
                    bool) override {
    return Op(address, port, kFileOpRename, path, newPath);
  }
  int CopyArchive(const std::string& address, int port, const std::string& path, const std::string& newPath,
                  bool) override {
    return Op(address, port, kFileOpCopy, path, newPath);
  }
  // Stops at the first failed delete and returns its code. `done` is called only after each
  // success, with the index just deleted.
  int DeleteArchives(const std::string& address, int port, const std::vector<std::string>& paths, bool,
                     const std::function<void(size_t)>& done) override {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (const int r = Op(address, port, kFileOpDeleteFile, paths[i], {}); r != 0) return r;
      done(i);
    }
    return 0;
  }

 private:
  // Opens a fresh connection for each operation. Every data piece reported during the synchronous
  // request is appended to one buffer, which becomes the result's content.
  TKVDeviceRead Exchange(const std::string& address, int port, uint8_t sub, const std::string& data) {
    std::mutex m;
    std::vector<uint8_t> pieces;
    TS7Connection c;
    // Only data-progress records with a record pointer are collected. The mutex guards the buffer
    // in case the callback runs on another thread.
    c.OnWorkProgress = [&](TS7Connection*, int id, const void* rec) {
      if (id != kJobSynchData || rec == nullptr) return;
      const auto* r = static_cast<const TS7DataRecord*>(rec);
      const auto* p = static_cast<const uint8_t*>(r->data);
      std::lock_guard<std::mutex> g(m);
      pieces.insert(pieces.end(), p, p + r->count);
    };
    c.SetHost(address.c_str());
    c.SetRemoteTcpPort(static_cast<uint16_t>(port));
    c.SetLocalTsap("0100");
    c.SetRemoteTsap("0202");
    // Returns -3 when the connection cannot be made, and -11 when the request fails after
    // connecting.
    if (c.ConnectAndWait() != 0) return {-3, false, {}};
    const int r = c.PLC_SynchData(kFileGroupRequest, sub, data.data(), static_cast<int>(data.size()), true, true);
    c.Disconnect();
    // The lock is taken before the buffer is read, so no late callback can write while it is
    // copied.
    std::lock_guard<std::mutex> g(m);
    if (r != 0) return {-11, false, {}};
    return {0, true, pieces};
  }
  // The header stores the operation and both name lengths as little-endian 16-bit values at
  // offsets 0, 2 and 4, with the names appended after it. Renaming "log.csv" to "log2.csv" sends
  // the lengths 7 and 8.
  int Op(const std::string& address, int port, uint16_t op, const std::string& a, const std::string& b) {
    std::string req(kFileOpHeaderSize, '\0');
    PutLE16(reinterpret_cast<uint8_t*>(req.data()), op);
    PutLE16(reinterpret_cast<uint8_t*>(req.data()) + 2, static_cast<uint16_t>(a.size()));
    PutLE16(reinterpret_cast<uint8_t*>(req.data()) + 4, static_cast<uint16_t>(b.size()));
    return Exchange(address, port, kSubFileOperation, req + a + b).errorState;
  }
};

// Answers every question with yes and every name input with the next name.
struct YesUi final : TKVArchUi {
  std::vector<std::string> names;
  std::string Text(int) override { return {}; }
  int MessageBox(const std::string&, int) override { return kArchAnswerYes; }
  // Hands out the queued names one per call. With none left it returns false, which counts as a
  // cancelled input.
  bool InputQuery(int, int, std::string& text) override {
    if (names.empty()) return false;
    text = names.front();
    names.erase(names.begin());
    return true;
  }
};

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteHost(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}
// Lists only the top level of `dir`, as a set, so order does not matter.
std::set<std::string> HostNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class DataArchivesPlc : public ::testing::Test {
 protected:
  // Each test gets its own temporary medium with an empty UserData folder.
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "kv-userdata-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    medium = t;
    data = medium / "UserData";
    fs::create_directories(data);
    // The device and UI are installed globally, so TearDown must clear them before these members
    // are destroyed.
    SetArchDevice(&device);
    SetArchUi(&ui);
  }
  void TearDown() override {
    SetArchDevice(nullptr);
    SetArchUi(nullptr);
    fs::remove_all(medium);
  }
  // The base soft-PLC configuration pointed at this test's medium folder.
  nlohmann::json Config() const {
    auto j = plcsim::test::BaseConfig();
    j["medium"] = {{"folder", medium.string()}};
    return j;
  }

  fs::path medium, data;
  S7FileDevice device;
  YesUi ui;
};

TEST_F(DataArchivesPlc, ReadInViewRenameCopyAndDelete) {
  std::string big(200000, '\0');
  // The i*7 pattern makes a misplaced or repeated piece show up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteHost(data / "log.csv", "t;v\r\n1;2\r\n");
  WriteHost(data / "big.bin", big);
  // The name is stored as UTF-8 on the host and must still be found by the same name after the
  // round trip.
  WriteHost(data / "M\xC3\xA4rz.txt", "x");  // 8-bit on the wire
  // Lies beside UserData rather than in it, so it must not appear in the list and must survive the
  // deletes.
  WriteHost(medium / "outside.txt", "not a data archive");
  test::InProcessPlc plc(Config());

  TKVArchDataList list;
  ASSERT_EQ(list.ReadIn("127.0.0.1", plc.port(), true), kArchOk);
  // Three entries: log.csv, big.bin and the umlaut file, but not outside.txt.
  ASSERT_EQ(list.Count, 3);
  ASSERT_GE(list.IndexOfName("M\xC3\xA4rz.txt"), 0);
  TKVArchData& log = *list.Data(list.IndexOfName("log.csv"));
  // "t;v\r\n1;2\r\n" is 3+2+3+2 = 10 bytes. Listing gives sizes without fetching content.
  EXPECT_EQ(log.FileSize, 10u);
  EXPECT_FALSE(log.HasContent());

  // Content on demand, text and binary, the large file in pieces.
  ASSERT_TRUE(log.FetchContent());
  EXPECT_TRUE(log.IsText);
  TKVArchData& bin = *list.Data(list.IndexOfName("big.bin"));
  ASSERT_TRUE(bin.FetchContent());
  EXPECT_FALSE(bin.IsText);
  std::string got;
  ASSERT_TRUE(bin.ReadAll(got));
  EXPECT_EQ(got, big);

  // The information record of one file.
  TKVArchData single("log.csv");
  // Reads one file's information record on its own. Its time must match the one the list reported.
  ASSERT_EQ(single.ReadIn("127.0.0.1", plc.port(), false), kArchOk);
  EXPECT_EQ(single.FileSize, 10u);
  EXPECT_EQ(single.ModifiedAt, log.ModifiedAt);

  // Rename and copy from the tree, delete from the list viewer.
  ui.names = {"log2.csv"};
  // Rename takes its new name from the UI queue and must leave the old bytes under the new name.
  ASSERT_EQ(log.DoAction(kArchActionRename), kArchOk);
  EXPECT_EQ(ReadHost(data / "log2.csv"), "t;v\r\n1;2\r\n");
  ui.names = {"copy.bin"};
  ASSERT_EQ(bin.DoAction(kArchActionCopy), kArchOk);
  EXPECT_EQ(ReadHost(data / "copy.bin"), big);
  // A copy also adds the new entry to the list, with the copied size.
  ASSERT_GE(list.IndexOfName("copy.bin"), 0);
  EXPECT_EQ(list.Data(list.IndexOfName("copy.bin"))->FileSize, big.size());
  EXPECT_EQ(HostNames(data), (std::set<std::string>{"log2.csv", "big.bin", "copy.bin", "M\xC3\xA4rz.txt"}));

  // Deletes two entries at once; both must leave the host folder and the list.
  ASSERT_EQ(list.DeleteItems({list.IndexOfName("big.bin"), list.IndexOfName("copy.bin")}), kArchOk);
  EXPECT_EQ(HostNames(data), (std::set<std::string>{"log2.csv", "M\xC3\xA4rz.txt"}));
  EXPECT_EQ(list.Count, 2);
  EXPECT_EQ(ReadHost(medium / "outside.txt"), "not a data archive");

  // Saved to the PC from the device's bytes.
  const fs::path out = medium / "saved";
  fs::create_directories(out);
  // Indexes 0 and 1 are the two entries left after the delete. Their bytes are written from the
  // device into the host folder.
  ASSERT_EQ(list.ExportItems({0, 1}, out.string()), kArchOk);
  EXPECT_EQ(ReadHost(out / "log2.csv"), "t;v\r\n1;2\r\n");
}

TEST_F(DataArchivesPlc, AnEmptyUserDataFolder) {
  test::InProcessPlc plc(Config());
  TKVArchDataList list;
  ASSERT_EQ(list.ReadIn("127.0.0.1", plc.port(), true), kArchOk);
  EXPECT_EQ(list.Count, 0);
}

TEST_F(DataArchivesPlc, NoDeviceAtTheAddress) {
  TKVArchDataList list;
  // Nothing listens on port 1, so the list read fails as not found and the list stays empty.
  EXPECT_EQ(list.ReadIn("127.0.0.1", 1, true), kArchNotFound);
  EXPECT_EQ(list.Count, 0);
}

}  // namespace
