#pragma once
// What the archive tests share: a project with alarm and event archives made
// by kv-pfbuild and loaded into an archive-mode runtime, archive files built
// record by record, an in-memory tree view, and a user interface and device
// whose answers the test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archives/ArchHost.h"
#include "archives/ArchItem.h"
#include "platform/Clock.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/MessageArchive.h"
#include "runtime/tests/PfBuild.h"

namespace kv::test {

struct ArchProjectOptions {
  int alarmFormat = 2, eventFormat = 1;
  int alarmCapacity = 8, eventCapacity = 6;  // 0: no such archive
};

// Alarms 1..3 and 12 with texts in English (1033) and German (1031), status
// letters A B C; events 1..2 with letters + -. The alarm text of 12 has a
// number in it so the logical order shows.
Json ArchProject(const ArchProjectOptions& o = {});

// An archive file: header (signature, capacity, count, next-write offset)
// and `capacity` slots; `records[i]` goes into slot i.
std::vector<uint8_t> ArchiveBytes(uint16_t signature, uint16_t capacity, uint16_t count, uint32_t next,
                                  const std::vector<alarms::MessageRecord>& records, int format);
alarms::MessageRecord Record(uint16_t number, uint8_t state, uint32_t value, uint8_t bcdYear = 0x24,
                             uint8_t bcdSecond = 0x00);

// ArchProject with two trends: id 3 "Tank" (DINT, one channel "Level" /
// "Füllstand", 2 decimals, capacity 4) and id 5 without a name (INT, two
// channels "Speed" and "Load", capacity 4).
Json TrendProject(const ArchProjectOptions& o = {});

// A trend archive file: header (trend id, channels, record size, interval,
// capacity, count, next-write offset) and `capacity` slots. Slot i holds the
// stamp 2024-05-17 08:30:<second i>, interval 60 and `values[i]` as
// little-endian values of `valueBytes` each.
struct TrendSlot {
  uint8_t bcdSecond = 0;
  std::vector<int64_t> values;
};
std::vector<uint8_t> TrendFileBytes(uint16_t trendId, uint8_t channels, uint8_t recordSize, uint16_t capacity,
                                    uint16_t count, uint32_t next, const std::vector<TrendSlot>& slots,
                                    size_t valueBytes);

// A tree view in memory.
struct MemoryNode final : TKVTreeNode {
  std::string text;
  int image = -1, selected = -1;
  TKVArchItem* item = nullptr;
  MemoryNode* parent = nullptr;
  bool deleted = false;
  void SetText(const std::string& t) override { text = t; }
  void SetImages(int i, int s) override { image = i, selected = s; }
  void SetItem(TKVArchItem* it) override { item = it; }
  void Delete() override;
};
struct MemoryTree final : TKVTreeNodes {
  std::vector<std::unique_ptr<MemoryNode>> nodes;  // every node ever made, in order
  TKVTreeNode* AddChild(TKVTreeNode* parent, const std::string& text, TKVArchItem* item) override;
  // Texts of the live children of `parent` (top level when null), in order.
  std::vector<std::string> Children(const MemoryNode* parent) const;
};

struct ScriptedUi final : TKVArchUi {
  int answer = kArchAnswerNo;
  std::vector<std::pair<std::string, int>> boxes;
  // Answers of the input, folder and address questions, taken in order;
  // an empty queue answers "Cancel".
  std::vector<std::string> inputs;
  std::vector<std::string> prompts;  // caption | prompt | pre-filled text of each question
  std::string folder;
  std::string address = "127.0.0.1";
  int port = 102;
  bool addressOk = false;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
  bool AskAddress(std::string& a, int& p) override;
  // The input box answers with the next of `inputs` (cancel when none is
  // left) and notes caption, prompt and the pre-filled text.
  struct Query {
    int caption, prompt;
    std::string initial;
  };
  std::vector<Query> queries;
  // The folder browser and the save dialog answer these (empty: cancel).
  std::string savePath;
  std::vector<std::pair<int, std::string>> saveDialogs;  // filter id, suggested name

  std::string Text(int id) override;
  int MessageBox(const std::string& text, int flags) override {
    boxes.emplace_back(text, flags);
    return answer;
  }
  bool InputQuery(int captionId, int promptId, std::string& text) override;
  bool BrowseForFolder(int captionId, std::string& chosen) override;
  bool SaveFileName(int filterId, const std::string& fileName, std::string& path) override;
};

struct ScriptedDevice final : TKVArchDevice {
  TKVDeviceRead alarmRead, eventRead;
  bool deleteOk = true;
  std::vector<std::string> calls;
  TKVDeviceRead ReadInMessages(bool alarms, const std::string& address, int port, bool closeWhenMissing) override;
  bool DeleteMessageArchive(const std::string& address, int port, bool alarms) override;

  // Trend archives on the device by file name; a request for a file not here
  // ends the read-in with `trendMissingError`.
  std::map<std::string, std::vector<uint8_t>> trendFiles;
  int trendMissingError = 3;
  bool trendDeleteOk = true;
  int ReadInTrends(const std::string& address, int port, int firstTrendId, const TrendReceived& received) override;
  bool DeleteTrendArchive(const std::string& address, int port, int trendId) override;

  // Record files of the device's "Recipes" folder: "<recipe>/<record>.rec" -> bytes.
  std::map<std::string, std::vector<uint8_t>> records;
  bool recordsFail = false;  // every record transfer fails
  uint32_t stamp = 1700000000;  // creation and write time of every record
  int ReadInRecordLists(const std::string& address, int port, const std::string& firstRecipe,
                        const RecordListHandler& onList) override;
  TKVDeviceRead ReadInRecord(const std::string& address, int port, const std::string& recipe,
                             const std::string& record) override;
  TKVDeviceRead ReadInFileInfo(const std::string& address, int port, const std::string& path) override;
  bool DownloadRecords(const std::string& address, int port, const std::string& recipe,
                       const std::vector<RecordFile>& files, bool autoClose, const DoneHandler& onDone) override;
  bool DeleteRecords(const std::string& address, int port, const std::string& recipe,
                     const std::vector<std::string>& names, const DoneHandler& onDone) override;
  bool RenameRecord(const std::string& address, int port, const std::string& recipe, const std::string& from,
                    const std::string& to) override;
  bool CopyRecord(const std::string& address, int port, const std::string& recipe, const std::string& from,
                  const std::string& to) override;
  // The data medium's files by device path ("UserData\\name", 8-bit), served
  // by the data archive operations the way the transfer dialogs do.
  struct File {
    uint32_t created = 0, modified = 0;
    std::vector<uint8_t> bytes;
  };
  std::map<std::string, File> files;
  // The error state of the data archive operations (0: they succeed); with
  // `failAfter` >= 0 a delete run fails after that many files.
  int dataError = 0;
  int failAfter = -1;
  void PutFile(const std::string& name, const std::string& bytes, uint32_t created = 1000, uint32_t modified = 2000);
  std::string FileText(const std::string& name) const;  // "" when missing

  TKVDeviceRead ReadInDataList(const std::string& address, int port) override;
  TKVDeviceRead ReadInDataFile(const std::string& address, int port, const std::string& path) override;
  int RenameArchive(const std::string& address, int port, const std::string& path, const std::string& newPath,
                    bool autoClose) override;
  int CopyArchive(const std::string& address, int port, const std::string& path, const std::string& newPath,
                  bool autoClose) override;
  int DeleteArchives(const std::string& address, int port, const std::vector<std::string>& paths, bool autoClose,
                     const std::function<void(size_t)>& done) override;
};

// Loads a project into an archive-mode runtime and installs the scripted
// user interface and device for the test.
class ArchFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds and loads the project; false (with a failure) when that fails.
  bool Load(const Json& project, const std::string& name);
  std::string Folder(const std::string& name) const;

  SystemClock clock_;
  ManualRuntimeHost host_{clock_};
  std::unique_ptr<TKVPictoformRT> rt_;
  ScriptedUi ui_;
  ScriptedDevice device_;
};

}  // namespace kv::test
