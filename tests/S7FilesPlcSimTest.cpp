// Our client's file services against the soft PLC with a folder as its data
// medium: every service, large transfers both ways, the device's errors, paths
// that try to leave the medium, and links dropped in the middle of a transfer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ByteOrder.h"
#include "s7/S7Connection.h"
#include "s7/S7FileList.h"
#include "s7/S7Protocol.h"
#include "s7/S7Results.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"
#include "tests/support/InProcessPlc.h"

using namespace kv;
using namespace kv::s7proto;
namespace cfg = kv::plcsim::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The user-data function group used by every file exchange in this file.
constexpr uint8_t kFile = kFileGroupRequest;

// A fresh folder for one test, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the XXXXXX in place in the string's own buffer, which becomes the folder's
    // name.
    std::string t = (fs::temp_directory_path() / "kv-medium-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    path_ = t;
  }
  ~TempDir() {
    // The error_code overload is used, so a failed removal never throws from the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The same seed always gives the same bytes, and different seeds give different contents, so a
// replaced file can be told from the old one.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

void WriteHostFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  // Truncates any existing file; an empty vector writes an empty file.
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadHostFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Files other than ours in a folder (left-overs of a broken write would show here).
std::vector<std::string> HostNames(const fs::path& dir) {
  std::vector<std::string> names;
  // Names are relative to the folder, include folders as well as files, and use '/' separators, as
  // in "Arch/a.csv".
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().lexically_relative(dir).string());
  // Sorted so comparisons do not depend on the directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

// Every extra key goes under "medium" except "faults", which replaces the top-level faults; for
// example {"present": false} becomes medium.present.
nlohmann::json MediumConfig(const fs::path& medium, const nlohmann::json& extra, int pdu) {
  auto j = cfg::BaseConfig();
  j["cpu"]["pdu_size"] = pdu;
  j["medium"] = {{"folder", medium.string()}};
  for (auto& [k, v] : extra.items()) {
    if (k == "faults") j["faults"] = v;
    else j["medium"][k] = v;
  }
  return j;
}

class SoftPlc : public test::InProcessPlc {
 public:
  // PDU 960 unless a test asks for another size.
  SoftPlc(const fs::path& medium, const nlohmann::json& extra = nlohmann::json::object(), int pdu = 960)
      : InProcessPlc(MediumConfig(medium, extra, pdu)) {}
};

// A connected client that gathers the data pieces of the file services.
class Client {
 public:
  explicit Client(uint16_t port) {
    // Collects only data pieces of synch-data jobs, appended in arrival order, so a segmented
    // answer becomes one byte stream.
    c.OnWorkProgress = [this](TS7Connection*, int id, const void* data) {
      if (id != kJobSynchData || data == nullptr) return;
      const auto* r = static_cast<const TS7DataRecord*>(data);
      std::lock_guard<std::mutex> g(m);
      const auto* p = static_cast<const uint8_t*>(r->data);
      pieces.insert(pieces.end(), p, p + r->count);
    };
    c.OnDisconnected = [this](TS7Connection*, TS7ConnEvent) {
      std::lock_guard<std::mutex> g(m);
      ++disconnects;
    };
    c.SetHost("127.0.0.1");
    c.SetRemoteTcpPort(port);
    c.SetLocalTsap("0100");
    c.SetRemoteTsap("0202");
    EXPECT_EQ(c.ConnectAndWait(), 0);
  }
  // Disconnects before the members are destroyed.
  ~Client() { c.Disconnect(); }

  // Runs one user-data exchange of the file group and returns its result.
  int Exchange(uint8_t sub, const std::string& data, std::vector<uint8_t>* out = nullptr) {
    {
      std::lock_guard<std::mutex> g(m);
      // Cleared first, so pieces left over from an earlier exchange never reach this one's output.
      pieces.clear();
    }
    // Both flags are true; the result comes back from the call itself, after the progress handler
    // has received the pieces.
    int r = c.PLC_SynchData(kFile, sub, data.data(), static_cast<int>(data.size()), true, true);
    std::lock_guard<std::mutex> g(m);
    if (out != nullptr) *out = pieces;
    return r;
  }
  int Read(const std::string& path, std::vector<uint8_t>* out) { return Exchange(kSubFileRead, path, out); }
  int Op(uint16_t op, const std::string& a, const std::string& b = {}) {
    // Six-byte header: operation, then the lengths of both names, each little-endian, followed by
    // the two names joined; "Arch" to "Arch2" sends 4 and 5, then "ArchArch2".
    std::string req(6, '\0');
    PutLE16(reinterpret_cast<uint8_t*>(req.data()), op);
    PutLE16(reinterpret_cast<uint8_t*>(req.data()) + 2, static_cast<uint16_t>(a.size()));
    PutLE16(reinterpret_cast<uint8_t*>(req.data()) + 4, static_cast<uint16_t>(b.size()));
    return Exchange(kSubFileOperation, req + a + b);
  }
  int Write(const std::string& path, const std::vector<uint8_t>& data) {
    // Goes through the client's own download service rather than a raw exchange.
    return c.PLC_DownloadFile(path.c_str(), data.data(), static_cast<int>(data.size()), 1, true, true);
  }
  std::vector<S7FileEntry> List(const std::string& path, int* result) {
    std::vector<uint8_t> raw;
    *result = Exchange(kSubFileList, path, &raw);
    std::vector<S7FileEntry> entries;
    std::string error;
    // An undecodable listing fails the test with the decoder's message and returns no entries.
    EXPECT_TRUE(DecodeDeviceFileList(raw.data(), raw.size(), &entries, &error)) << error;
    return entries;
  }

  // Declared last, so the connection and its event thread end before the
  // members its handlers write.
  std::mutex m;
  // Bytes gathered by the progress handler for the current exchange.
  std::vector<uint8_t> pieces;
  // Counted by the disconnect handler; no test reads it.
  int disconnects = 0;
  TS7Connection c;
};

}  // namespace

TEST(S7FilesWithSoftPlc, ReadsFilesListingsAndInformation) {
  TempDir dir;
  fs::create_directories(dir.path() / "Recipes");
  const auto content = RandomBytes(5000, 1);
  WriteHostFile(dir.path() / "Recipes" / "Mix01.rcp", content);
  WriteHostFile(dir.path() / "Recipes" / "B.rcp", {1, 2, 3});
  // A Windows-1252 name on the wire is UTF-8 on the host.
  WriteHostFile(dir.path() / "Recipes" / "Gr\xC3\xBC\xC3\x9F" "e.rcp", {});
  fs::create_directories(dir.path() / "Recipes" / "Old");
  SoftPlc plc(dir.path());
  Client cl(plc.port());

  std::vector<uint8_t> got;
  ASSERT_EQ(cl.Read("Recipes\\Mix01.rcp", &got), 0);
  EXPECT_EQ(got, content);

  int r = -1;
  auto entries = cl.List("Recipes\\", &r);
  ASSERT_EQ(r, 0);
  // Listings come sorted by name and include folders, with "Old" last.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "B.rcp");
  EXPECT_EQ(entries[0].size, 3u);
  // The name comes back in Windows-1252 bytes, not the UTF-8 used on the host.
  EXPECT_EQ(entries[1].name, "Gr\xFC\xDF" "e.rcp");
  EXPECT_EQ(entries[2].name, "Mix01.rcp");
  EXPECT_EQ(entries[2].size, 5000u);
  EXPECT_EQ(entries[3].name, "Old");
  // Converts the file's write time to system-clock seconds by removing the offset between the two
  // clocks, so it can be compared with the listed time.
  const auto mtime = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(
          fs::last_write_time(dir.path() / "Recipes" / "Mix01.rcp").time_since_epoch() -
          (fs::file_time_type::clock::now().time_since_epoch() -
           std::chrono::system_clock::now().time_since_epoch()))
          .count());
  EXPECT_NEAR(static_cast<double>(entries[2].modified), static_cast<double>(mtime), 2.0);
  EXPECT_NE(entries[2].created, 0u);

  // The root lists too; an empty folder gives an empty block.
  auto root = cl.List("", &r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].name, "Recipes");
  EXPECT_TRUE(cl.List("Recipes\\Old", &r).empty());
  EXPECT_EQ(r, 0);

  std::vector<uint8_t> info;
  // The information record must have its fixed size and agree with the listing on size and both
  // times.
  ASSERT_EQ(cl.Exchange(kSubFileInfo, "Recipes\\Mix01.rcp", &info), 0);
  S7FileInfo fi;
  ASSERT_TRUE(DecodeFileInfo(info.data(), info.size(), &fi));
  EXPECT_EQ(info.size(), kFileInfoRecordSize);
  EXPECT_EQ(fi.size, 5000u);
  EXPECT_EQ(fi.modified, entries[2].modified);
  EXPECT_EQ(fi.created, entries[2].created);

  // An empty file reads as nothing.
  ASSERT_EQ(cl.Read("Recipes\\Gr\xFC\xDF" "e.rcp", &got), 0);
  EXPECT_TRUE(got.empty());
}

TEST(S7FilesWithSoftPlc, FileOperationsChangeTheMedium) {
  TempDir dir;
  SoftPlc plc(dir.path());
  Client cl(plc.port());

  ASSERT_EQ(cl.c.PLC_CreateFolder("Arch", 0, true, true), 0);
  EXPECT_TRUE(fs::is_directory(dir.path() / "Arch"));
  // Creating a folder that exists fails and leaves the medium unchanged.
  EXPECT_EQ(cl.c.PLC_CreateFolder("Arch", 0, true, true), kErrAlreadyExists);
  ASSERT_EQ(cl.Write("Arch\\a.csv", {'x', 'y'}), 0);

  ASSERT_EQ(cl.Op(kFileOpCopy, "Arch\\a.csv", "Arch\\b.csv"), 0);
  EXPECT_EQ(ReadHostFile(dir.path() / "Arch" / "b.csv"), (std::vector<uint8_t>{'x', 'y'}));
  // A copy onto an existing name is refused, not overwritten.
  EXPECT_EQ(cl.Op(kFileOpCopy, "Arch\\a.csv", "Arch\\b.csv"), kErrAlreadyExists);

  ASSERT_EQ(cl.Op(kFileOpRename, "Arch\\b.csv", "Arch\\c.csv"), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "Arch" / "b.csv"));
  EXPECT_TRUE(fs::exists(dir.path() / "Arch" / "c.csv"));

  // Folders copy and rename whole.
  ASSERT_EQ(cl.Op(kFileOpCopy, "Arch", "Arch2"), 0);
  EXPECT_EQ(HostNames(dir.path() / "Arch2"), (std::vector<std::string>{"a.csv", "c.csv"}));
  ASSERT_EQ(cl.Op(kFileOpRename, "Arch2", "Arch3"), 0);
  // Renaming a folder into itself is refused as an invalid parameter.
  EXPECT_EQ(cl.Op(kFileOpRename, "Arch3", "Arch3\\inner"), kErrInvalidParameter);

  ASSERT_EQ(cl.c.PLC_DeleteFile("Arch\\c.csv", 0, true, true), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "Arch" / "c.csv"));
  ASSERT_EQ(cl.c.PLC_DeleteFolder("Arch3", 0, true, true), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "Arch3"));
  // Only the folder and its first file remain after the deletes.
  EXPECT_EQ(HostNames(dir.path()), (std::vector<std::string>{"Arch", "Arch/a.csv"}));
}

TEST(S7FilesWithSoftPlc, ReportsTheDevicesErrors) {
  TempDir dir;
  fs::create_directories(dir.path() / "Arch");
  WriteHostFile(dir.path() / "Arch" / "a.csv", {1});
  SoftPlc plc(dir.path());
  Client cl(plc.port());
  std::vector<uint8_t> got;
  int r = 0;
  struct Case {
    const char* what;
    int result;
    int want;
  } cases[] = {
      {"read of a missing file", cl.Read("Arch\\none.csv", &got), kErrFileNotFound},
      {"read of a folder", cl.Read("Arch", &got), kErrFileNotFound},
      {"information of a missing file", cl.Exchange(kSubFileInfo, "none.csv"), kErrFileNotFound},
      {"listing of a missing folder", (cl.List("Nothing", &r), r), kErrArchiveNotFound},
      {"delete of a missing file", cl.c.PLC_DeleteFile("Arch\\none.csv", 0, true, true), kErrFileNotFound},
      {"delete of a missing folder", cl.c.PLC_DeleteFolder("Nothing", 0, true, true), kErrArchiveNotFound},
      {"rename of a missing file", cl.Op(kFileOpRename, "Arch\\none.csv", "Arch\\x.csv"), kErrFileNotFound},
      {"rename onto an existing name", cl.Op(kFileOpRename, "Arch\\a.csv", "Arch"), kErrAlreadyExists},
      {"folder in a missing folder", cl.c.PLC_CreateFolder("No\\Sub", 0, true, true), kErrArchiveNotFound},
      {"write into a missing folder", cl.Write("No\\x.csv", {1}), kErrArchiveNotFound},
      {"write over a folder", cl.Write("Arch", {1}), kErrAlreadyExists},
      {"folder over a file", cl.c.PLC_CreateFolder("Arch\\a.csv", 0, true, true), kErrAlreadyExists},
      {"unknown operation", cl.Op(9, "Arch"), kErrInvalidParameter},
  };
  for (const auto& cs : cases) EXPECT_EQ(cs.result, cs.want) << cs.what;
  // None of the failed requests may leave a change on the medium.
  EXPECT_EQ(HostNames(dir.path()), (std::vector<std::string>{"Arch", "Arch/a.csv"}));
}

TEST(S7FilesWithSoftPlc, RefusesPathsThatLeaveTheMedium) {
  TempDir outer;
  const fs::path medium = outer.path() / "card";
  fs::create_directories(medium / "Arch");
  WriteHostFile(outer.path() / "secret.txt", {'s'});
  // A link inside the medium that points to the folder holding the secret file.
  fs::create_symlink(outer.path(), medium / "link");
  SoftPlc plc(medium);
  Client cl(plc.port());
  // Covers parent steps, rooted and drive paths, a name with an embedded NUL (the length keeps the
  // bytes after it), forward slashes, ".", an empty component and the link.
  const std::string bad[] = {"..\\secret.txt", "Arch\\..\\..\\secret.txt", "\\secret.txt", "C:\\secret.txt",
                             "C:secret.txt",   std::string("Arch\\a\0b", 8), "Arch/../../secret.txt",
                             ".",              "Arch\\\\x",              "link\\secret.txt"};
  for (const auto& p : bad) {
    std::vector<uint8_t> got;
    // Each bad path must be refused by read, information, delete, copy target and rename source
    // alike.
    EXPECT_EQ(cl.Read(p, &got), kErrInvalidParameter) << p;
    EXPECT_TRUE(got.empty()) << p;
    EXPECT_EQ(cl.Exchange(kSubFileInfo, p), kErrInvalidParameter) << p;
    EXPECT_EQ(cl.Op(kFileOpDeleteFile, p), kErrInvalidParameter) << p;
    EXPECT_EQ(cl.Op(kFileOpCopy, "Arch", p), kErrInvalidParameter) << p;
    EXPECT_EQ(cl.Op(kFileOpRename, p, "Arch\\stolen.txt"), kErrInvalidParameter) << p;
  }
  // The client's own write refuses no name, so the device has to.
  EXPECT_EQ(cl.Write("..\\planted.txt", {1}), kErrInvalidParameter);
  EXPECT_EQ(cl.c.PLC_CreateFolder("..\\planted", 0, true, true), kErrInvalidParameter);
  int r = 0;
  // Listing the parent of the root is refused as well.
  cl.List("..", &r);
  EXPECT_EQ(r, kErrInvalidParameter);
  EXPECT_EQ(ReadHostFile(outer.path() / "secret.txt"), std::vector<uint8_t>{'s'});
  // Nothing was planted or changed outside the medium.
  EXPECT_EQ(HostNames(outer.path()), (std::vector<std::string>{"card", "card/Arch", "card/link", "secret.txt"}));

  // A link inside a copied folder is copied as a link, and stays refused.
  fs::create_symlink(outer.path(), medium / "Arch" / "inner");
  // Copying a folder that holds a link must succeed, but the copied link may not be followed.
  ASSERT_EQ(cl.Op(kFileOpCopy, "Arch", "Arch2"), 0);
  EXPECT_TRUE(fs::is_symlink(medium / "Arch2" / "inner"));
  std::vector<uint8_t> got;
  EXPECT_EQ(cl.Read("Arch2\\inner\\secret.txt", &got), kErrInvalidParameter);
  EXPECT_TRUE(got.empty());
}

TEST(S7FilesWithSoftPlc, MegabyteRoundTripIsByteIdentical) {
  // Both sizes are run so that transfers in both directions go through many pieces.
  for (int pdu : {960, 240}) {
    TempDir dir;
    SoftPlc plc(dir.path(), nlohmann::json::object(), pdu);
    Client cl(plc.port());
    // The seed differs per PDU size, so each run writes its own content.
    const auto up = RandomBytes(1 << 20, 7u + static_cast<uint32_t>(pdu));
    // Written whole onto the medium...
    ASSERT_EQ(cl.Write("big.bin", up), 0) << pdu;
    EXPECT_EQ(ReadHostFile(dir.path() / "big.bin"), up) << pdu;
    // ...replaced by a second write...
    const auto second = RandomBytes((1 << 20) + 1, 99);
    ASSERT_EQ(cl.Write("big.bin", second), 0) << pdu;
    EXPECT_EQ(ReadHostFile(dir.path() / "big.bin"), second) << pdu;
    // ...and read back through the segmented answers.
    std::vector<uint8_t> down;
    ASSERT_EQ(cl.Read("big.bin", &down), 0) << pdu;
    EXPECT_EQ(down, second) << pdu;
    // No temporary file may remain next to the written file.
    EXPECT_EQ(HostNames(dir.path()), std::vector<std::string>{"big.bin"});
  }
}

TEST(S7FilesWithSoftPlc, EmptyAndOddNamedWritesCreateFiles) {
  TempDir dir;
  SoftPlc plc(dir.path());
  Client cl(plc.port());
  ASSERT_EQ(cl.Write("empty.txt", {}), 0);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "empty.txt"));
  EXPECT_EQ(fs::file_size(dir.path() / "empty.txt"), 0u);
  ASSERT_EQ(cl.Write("odd.txt", {'a', 'b', 'c'}), 0);  // a 7-byte name gets its fill byte
  EXPECT_EQ(ReadHostFile(dir.path() / "odd.txt"), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// The three blocks reuse the same folder one after the other, each with its own soft PLC and
// client.
TEST(S7FilesWithSoftPlc, NoMediumFullMediumAndSwitchedOffServices) {
  TempDir dir;
  fs::create_directories(dir.path() / "Arch");
  WriteHostFile(dir.path() / "Arch" / "a.csv", std::vector<uint8_t>(600, 1));
  {
    SoftPlc plc(dir.path(), {{"present", false}});
    Client cl(plc.port());
    std::vector<uint8_t> got;
    EXPECT_EQ(cl.Read("Arch\\a.csv", &got), kErrNoMedium);
    EXPECT_EQ(cl.Write("Arch\\b.csv", {1}), kErrNoMedium);
    EXPECT_EQ(cl.c.PLC_CreateFolder("X", 0, true, true), kErrNoMedium);
    int r = 0;
    cl.List("", &r);
    EXPECT_EQ(r, kErrNoMedium);
  }
  {
    SoftPlc plc(dir.path(), {{"capacity_bytes", 1000}});
    Client cl(plc.port());
    // With 600 bytes already used, 401 more would need 1001 of the 1000 bytes, and the 600-byte
    // copy would need 1200.
    EXPECT_EQ(cl.Write("Arch\\b.csv", std::vector<uint8_t>(401, 2)), kErrMediumFull);
    EXPECT_EQ(cl.Op(kFileOpCopy, "Arch\\a.csv", "Arch\\c.csv"), kErrMediumFull);
    // 400 bytes fill the capacity exactly, so this write succeeds.
    ASSERT_EQ(cl.Write("Arch\\b.csv", std::vector<uint8_t>(400, 2)), 0);
    // Replacing a file counts only the difference.
    EXPECT_EQ(cl.Write("Arch\\b.csv", std::vector<uint8_t>(400, 3)), 0);
    EXPECT_EQ(HostNames(dir.path()), (std::vector<std::string>{"Arch", "Arch/a.csv", "Arch/b.csv"}));
  }
  {
    // Only reading and writing files are switched off; the information service keeps working.
    SoftPlc plc(dir.path(), {{"disabled_services", {"file_write", "file_read"}}});
    Client cl(plc.port());
    std::vector<uint8_t> got;
    EXPECT_EQ(cl.Read("Arch\\a.csv", &got), kErrServiceNotSupported);
    EXPECT_EQ(cl.Write("Arch\\d.csv", {1}), kErrServiceNotSupported);
    EXPECT_EQ(cl.Exchange(kSubFileInfo, "Arch\\a.csv"), 0);
  }
}

TEST(S7FilesWithSoftPlc, LinkDroppedMidTransferLeavesNoPartialFile) {
  TempDir dir;
  // Large enough that a write or read needs more than the twenty PDUs allowed before the link
  // closes.
  const auto big = RandomBytes(200000, 3);
  WriteHostFile(dir.path() / "keep.bin", big);
  {
    // Setup plus a few pieces, then the link drops in the middle of the write.
    SoftPlc plc(dir.path(), {{"faults", {{"close_after_pdus", 20}}}});
    Client cl(plc.port());
    // The write is cut off after twenty PDUs and ends as a lost link.
    EXPECT_EQ(cl.Write("new.bin", big), kS7LinkEnded);
  }
  // A broken replacement keeps the old content.
  {
    SoftPlc plc(dir.path(), {{"faults", {{"close_after_pdus", 20}}}});
    Client cl(plc.port());
    // A broken replacement must leave the existing file's content untouched.
    EXPECT_EQ(cl.Write("keep.bin", RandomBytes(200000, 4)), kS7LinkEnded);
  }
  {
    SoftPlc plc(dir.path(), {{"faults", {{"close_after_pdus", 20}}}});
    Client cl(plc.port());
    std::vector<uint8_t> got;
    EXPECT_EQ(cl.Read("keep.bin", &got), kS7LinkEnded);
    // Only part of the file arrives before the link closes.
    EXPECT_LT(got.size(), big.size());
  }
  // The soft PLC removes its temporary file when the session ends; wait for that.
  for (int i = 0; i < 500 && HostNames(dir.path()).size() != 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(HostNames(dir.path()), std::vector<std::string>{"keep.bin"});
  EXPECT_EQ(ReadHostFile(dir.path() / "keep.bin"), big);
}
