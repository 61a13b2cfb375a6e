/*
 * Supplies the archive tests with JSON projects, raw alarm, event and trend archive bytes, a
 * scripted UI and device, and the fixture that ties them to a runtime. ArchProject and
 * TrendProject describe projects that ArchFixture::Load compiles with pfbuild and loads;
 * ArchiveBytes, TrendFileBytes and Record build files in the layout the runtime decodes, writing
 * header fields exactly as given so tests can make inconsistent ones. SetUp installs ui_ and
 * device_ through SetArchUi and SetArchDevice and TearDown removes them. Most ScriptedDevice
 * methods append a readable line to calls, then answer from maps and error fields the test
 * prepared; ScriptedUi answers from queued inputs and preset choices.
 */
#include "archives/tests/ArchTestSupport.h"

#include <algorithm>
#include <filesystem>

#include "resources/StringTable.h"
#include "runtime/trends/TrendArchive.h"
#include "s7/S7FileList.h"

namespace kv::test {

// Sections are added only when their capacity is above 0, so a test can leave alarms or events
// out. Alarm texts include a lower-case "air" and both "Tank 10" and "Tank 2", which the sort test
// orders; events have only two status characters, so their third flag bit shows nothing.
Json ArchProject(const ArchProjectOptions& o) {
  Json p = MinimalProject();
  if (o.alarmCapacity > 0) {
    p["alarms"] = {
        {"format", o.alarmFormat},
        {"statusChars", {"A", "B", "C"}},
        {"capacity", o.alarmCapacity},
        {"bits", {{"area", "DB"}, {"db", 10}, {"type", "BYTE"}, {"byte", 0}, {"size", 2}}},
        {"acknowledge", {{"area", "DB"}, {"db", 10}, {"type", "BYTE"}, {"byte", 2}, {"size", 2}}},
        {"messages",
         {{{"number", 1}, {"group", 1}, {"text", {{"1033", "Pump overload"}, {"1031", "Pumpe überlastet"}}}},
          {{"number", 2}, {"group", 0}, {"text", {{"1033", "Tank 10 level high"}, {"1031", "Tank 10 voll"}}}},
          {{"number", 3}, {"group", 0}, {"text", {{"1033", "Tank 2 level high"}, {"1031", "Tank 2 voll"}}}},
          {{"number", 12}, {"group", 0}, {"text", {{"1033", "air pressure low"}, {"1031", "Luftdruck niedrig"}}}}}}};
  }
  if (o.eventCapacity > 0) {
    p["events"] = {
        {"format", o.eventFormat},
        {"statusChars", {"+", "-"}},
        {"capacity", o.eventCapacity},
        {"bits", {{"area", "M"}, {"type", "BYTE"}, {"byte", 100}, {"size", 1}}},
        {"messages",
         {{{"number", 1}, {"text", {{"1033", "Door open"}, {"1031", "Tür offen"}}}},
          {{"number", 2}, {"text", {{"1033", "Shift start"}, {"1031", "Schichtbeginn"}}}}}}};
  }
  return p;
}

// Adds two trends on top of ArchProject: id 3 with one DINT channel and a name, id 5 with two INT
// channels and no name, both with a ring of 4 records.
Json TrendProject(const ArchProjectOptions& o) {
  Json p = ArchProject(o);
  const Json level{{"var", {{"area", "M"}, {"type", "DINT"}, {"byte", 20}}},
                   {"upper", 500},
                   {"lower", -5},
                   {"decimals", 2},
                   {"color", "#ff0000"},
                   {"text", {{"1033", "Level"}, {"1031", "Füllstand"}}}};
  const Json speed{{"var", {{"area", "M"}, {"type", "INT"}, {"byte", 30}}},
                   {"upper", 1000},
                   {"lower", 0},
                   {"decimals", 0},
                   {"color", "#00ff00"},
                   {"text", {{"1033", "Speed"}, {"1031", "Drehzahl"}}}};
  const Json load{{"var", {{"area", "M"}, {"type", "INT"}, {"byte", 32}}},
                  {"upper", 100},
                  {"lower", -100},
                  {"decimals", 1},
                  {"color", "#0000ff"},
                  {"text", {{"1033", "Load"}, {"1031", "Last"}}}};
  p["trends"] = Json::array(
      {Json{{"id", 3}, {"dataType", "DINT"}, {"ringCapacity", 4}, {"name", "Tank"}, {"channels", Json::array({level})}},
       Json{{"id", 5}, {"dataType", "INT"}, {"ringCapacity", 4}, {"channels", Json::array({speed, load})}}});
  return p;
}

// Zero-filled buffer of kArchiveDataStart plus capacity records, with the header encoded from the
// arguments and a fixed 60-second interval. Each record starts with an 8-byte BCD stamp and from
// byte 10 holds its values little-endian, valueBytes bytes each; for example -5 with valueBytes 4
// is FB FF FF FF.
std::vector<uint8_t> TrendFileBytes(uint16_t trendId, uint8_t channels, uint8_t recordSize, uint16_t capacity,
                                    uint16_t count, uint32_t next, const std::vector<TrendSlot>& slots,
                                    size_t valueBytes) {
  std::vector<uint8_t> out(trends::kArchiveDataStart + size_t(capacity) * recordSize, 0);
  trends::ArchiveHeader h;
  h.signature = trends::kArchiveSignature;
  h.trendId = trendId;
  h.channels = channels;
  h.recordSize = recordSize;
  h.intervalSeconds = 60;
  h.capacity = capacity;
  h.count = count;
  h.next = next;
  trends::EncodeArchiveHeader(h, std::span<uint8_t, trends::kArchiveHeaderBytes>(out.data(), trends::kArchiveHeaderBytes));
  // Slots beyond capacity are ignored, and slots without data stay zero.
  for (size_t i = 0; i < slots.size() && i < capacity; ++i) {
    uint8_t* r = out.data() + trends::kArchiveDataStart + i * recordSize;
    // Same BCD month 05, day 17 and 08:30 as Record, with year byte 0x24 and the slot's own
    // second.
    const uint8_t stamp[8] = {0x24, 0x05, 0x17, 0x08, 0x30, slots[i].bcdSecond, 0, 6};
    std::copy(stamp, stamp + 8, r);
    r[8] = 60;
    size_t at = 10;
    for (int64_t v : slots[i].values) {
      // Casting through uint64_t keeps negative values in two's complement; the at + b check drops
      // bytes past recordSize while at still advances.
      for (size_t b = 0; b < valueBytes && at + b < recordSize; ++b) r[at + b] = uint8_t(uint64_t(v) >> (8 * b));
      at += valueBytes;
    }
  }
  return out;
}

// Layout: 16-byte header, then 16 bytes per slot, so capacity 8 gives 144 bytes. Signature,
// capacity and count are 16-bit little-endian at bytes 0, 4 and 6, next is 32-bit little-endian at
// 8, and the other header bytes stay zero. count and next are written as passed, not derived from
// records.
std::vector<uint8_t> ArchiveBytes(uint16_t signature, uint16_t capacity, uint16_t count, uint32_t next,
                                  const std::vector<alarms::MessageRecord>& records, int format) {
  std::vector<uint8_t> out(16 + 16 * size_t(capacity), 0);
  auto put16 = [&](size_t at, uint16_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
  put16(0, signature);
  put16(4, capacity);
  put16(6, count);
  for (int i = 0; i < 4; ++i) out[8 + size_t(i)] = uint8_t(next >> (8 * i));
  // Records fill slots from the first; those past capacity are dropped.
  for (size_t i = 0; i < records.size() && i < capacity; ++i)
    alarms::EncodeRecord(records[i], format, std::span<uint8_t, 16>(out.data() + 16 + 16 * i, 16));
  return out;
}

// Stamp bytes are BCD year, month 05, day 17, hour 08, minute 30 and second, which the year test
// reads back as May 17, 08:30.
alarms::MessageRecord Record(uint16_t number, uint8_t state, uint32_t value, uint8_t bcdYear, uint8_t bcdSecond) {
  alarms::MessageRecord r;
  r.stamp = {bcdYear, 0x05, 0x17, 0x08, 0x30, bcdSecond, 0, 1};
  r.state = state;
  r.number = number;
  r.value = value;
  return r;
}

// The node stays in MemoryTree::nodes, so pointers to it remain valid; Children skips it and every
// node below it.
void MemoryNode::Delete() {
  deleted = true;
  item = nullptr;
}

// Nodes live on the heap, owned through nodes, so the returned pointer survives later vector
// growth. parent is cast to MemoryNode, so it must be null or come from this tree.
TKVTreeNode* MemoryTree::AddChild(TKVTreeNode* parent, const std::string& text, TKVArchItem* item) {
  auto n = std::make_unique<MemoryNode>();
  n->text = text;
  n->item = item;
  n->parent = static_cast<MemoryNode*>(parent);
  nodes.push_back(std::move(n));
  return nodes.back().get();
}

// Texts of the live direct children of parent in insertion order; a null parent gives top-level
// nodes. A node is left out when it or any ancestor was deleted, and the ancestor walk stops at
// the first deleted one.
std::vector<std::string> MemoryTree::Children(const MemoryNode* parent) const {
  std::vector<std::string> out;
  for (const auto& n : nodes) {
    bool gone = n->deleted;
    for (const MemoryNode* p = n->parent; p && !gone; p = p->parent) gone = p->deleted;
    if (!gone && n->parent == parent) out.push_back(n->text);
  }
  return out;
}

// Unknown ids give an empty string instead of a null pointer.
std::string ScriptedUi::Text(int id) {
  const char* t = DefaultText(id);
  return t ? t : "";
}

// Returns the prepared alarmRead or eventRead unchanged on every call; " quiet" in the log marks
// closeWhenMissing.
TKVDeviceRead ScriptedDevice::ReadInMessages(bool alarms, const std::string& address, int port, bool closeWhenMissing) {
  calls.push_back(std::string(alarms ? "read alarm.bin " : "read event.bin ") + address + ":" + std::to_string(port) +
                  (closeWhenMissing ? " quiet" : ""));
  return alarms ? alarmRead : eventRead;
}

// Here the alarms flag comes last; the result is deleteOk whatever the address.
bool ScriptedDevice::DeleteMessageArchive(const std::string& address, int port, bool alarms) {
  calls.push_back(std::string(alarms ? "delete alarm.bin " : "delete event.bin ") + address + ":" + std::to_string(port));
  return deleteOk;
}

// Logs caption, prompt and the text passed in, then answers with the next queued input; with the
// queue empty it returns false and leaves text unchanged.
bool ScriptedUi::InputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
  prompts.push_back(caption + "|" + prompt + "|" + text);
  if (inputs.empty()) return false;
  text = inputs.front();
  inputs.erase(inputs.begin());
  return true;
}

// When addressOk is false both outputs are left as they were.
bool ScriptedUi::AskAddress(std::string& a, int& p) {
  if (addressOk) a = address, p = port;
  return addressOk;
}

// recordsFail returns 1 before anything is logged. Otherwise a recipe's records are the keys
// starting with "<recipe>/", listed under the rest of the key with stamp as both times; onList
// gets the encoded block, or {0, 0} when none match, and returns the next recipe, an empty name
// ending the loop.
int ScriptedDevice::ReadInRecordLists(const std::string& address, int port, const std::string& firstRecipe,
                                      const RecordListHandler& onList) {
  if (recordsFail) return 1;
  for (std::string recipe = firstRecipe; !recipe.empty();) {
    calls.push_back("list " + recipe + " " + address + ":" + std::to_string(port));
    std::vector<S7FileEntry> entries;
    for (const auto& [key, bytes] : records)
      if (key.rfind(recipe + "/", 0) == 0)
        entries.push_back(S7FileEntry{stamp, stamp, uint32_t(bytes.size()), key.substr(recipe.size() + 1)});
    std::vector<uint8_t> list;
    if (!entries.empty()) EncodeDeviceFileListBlock(entries, &list);
    else list = {0, 0};
    recipe = onList(recipe, list);
  }
  return 0;
}

// Unlike the string overload, an empty queued input gives false, as a cancel would, though text is
// still set to it.
bool ScriptedUi::InputQuery(int captionId, int promptId, std::string& text) {
  queries.push_back({captionId, promptId, text});
  if (inputs.empty()) return false;
  text = inputs.front();
  inputs.erase(inputs.begin());
  return !text.empty();
}

// An empty folder acts as a cancelled dialog.
bool ScriptedUi::BrowseForFolder(int /*captionId*/, std::string& chosen) {
  if (folder.empty()) return false;
  chosen = folder;
  return true;
}

// Every dialog is recorded; an empty savePath acts as cancel.
bool ScriptedUi::SaveFileName(int filterId, const std::string& fileName, std::string& path) {
  saveDialogs.emplace_back(filterId, fileName);
  if (savePath.empty()) return false;
  path = savePath;
  return true;
}

namespace {
std::string Where(const std::string& address, int port) { return " " + address + ":" + std::to_string(port); }
}  // namespace

// Files are keyed by device path under "UserData\\", the form ReadInDataFile and the archive calls
// look up.
void ScriptedDevice::PutFile(const std::string& name, const std::string& bytes, uint32_t created, uint32_t modified) {
  files["UserData\\" + name] = {created, modified, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// Empty when there is no such file.
std::string ScriptedDevice::FileText(const std::string& name) const {
  auto it = files.find("UserData\\" + name);
  return it == files.end() ? std::string() : std::string(it->second.bytes.begin(), it->second.bytes.end());
}

// A nonzero dataError is returned with nothing received. Names drop the first nine characters, the
// "UserData\\" prefix PutFile adds, and come out sorted by path since files is a map; no files
// gives {0, 0}.
TKVDeviceRead ScriptedDevice::ReadInDataList(const std::string& address, int port) {
  calls.push_back("list" + Where(address, port));
  if (dataError) return {dataError, false, {}};
  std::vector<S7FileEntry> entries;
  for (const auto& [path, file] : files)
    entries.push_back({file.created, file.modified, uint32_t(file.bytes.size()), path.substr(9)});
  TKVDeviceRead read;
  read.received = true;
  if (!entries.empty()) EncodeDeviceFileListBlock(entries, &read.bytes);
  else read.bytes = {0, 0};  // a block without entries
  return read;
}

// Takes the full device path. A set dataError wins over a missing file, which otherwise gives -12.
TKVDeviceRead ScriptedDevice::ReadInDataFile(const std::string& address, int port, const std::string& path) {
  calls.push_back("read " + path + Where(address, port));
  auto it = files.find(path);
  if (dataError || it == files.end()) return {dataError ? dataError : -12, false, {}};
  return {0, true, it->second.bytes};
}

// Checks run in order: dataError, missing source (-12), existing target (-9), so renaming onto
// itself gives -9. The file is copied out before the erase that invalidates it.
int ScriptedDevice::RenameArchive(const std::string& address, int port, const std::string& path,
                                  const std::string& newPath, bool autoClose) {
  calls.push_back("rename " + path + " " + newPath + Where(address, port) + (autoClose ? " auto" : ""));
  if (dataError) return dataError;
  auto it = files.find(path);
  if (it == files.end()) return -12;
  if (files.count(newPath)) return -9;
  File f = it->second;
  files.erase(it);
  files[newPath] = std::move(f);
  return 0;
}

// Same checks as RenameArchive, but the source stays.
int ScriptedDevice::CopyArchive(const std::string& address, int port, const std::string& path,
                                const std::string& newPath, bool autoClose) {
  calls.push_back("copy " + path + " " + newPath + Where(address, port) + (autoClose ? " auto" : ""));
  if (dataError) return dataError;
  auto it = files.find(path);
  if (it == files.end()) return -12;
  if (files.count(newPath)) return -9;
  files[newPath] = it->second;
  return 0;
}

// All paths are logged as one call. Deletions run in order and stop at the first failure without
// undoing earlier ones: with failAfter 1 and three paths the first is deleted and reported through
// done(0), then -11 is returned. A path not present gives -12.
int ScriptedDevice::DeleteArchives(const std::string& address, int port, const std::vector<std::string>& paths,
                                   bool autoClose, const std::function<void(size_t)>& done) {
  std::string call = "delete";
  for (const auto& p : paths) call += " " + p;
  calls.push_back(call + Where(address, port) + (autoClose ? " auto" : ""));
  if (dataError) return dataError;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (failAfter >= 0 && int(i) >= failAfter) return -11;
    if (!files.erase(paths[i])) return -12;
    done(i);
  }
  return 0;
}

// Looks up "<recipe>/<record>.rec"; a missing record or recordsFail gives error 1. Address and
// port are not logged.
TKVDeviceRead ScriptedDevice::ReadInRecord(const std::string& /*address*/, int /*port*/, const std::string& recipe,
                                           const std::string& record) {
  calls.push_back("read " + recipe + "/" + record);
  auto it = records.find(recipe + "/" + record + ".rec");
  if (recordsFail || it == records.end()) return TKVDeviceRead{1, false, {}};
  return TKVDeviceRead{0, true, it->second};
}

// A path that is a known file or starts with "UserData\\" is answered from files, failing with
// dataError or -12. Any other path is a record path: the text after its first backslash, with
// backslashes turned into slashes, is looked up as is without adding ".rec", so
// "Recipes\\Soup\\a.rec" becomes "Soup/a.rec"; a path with no backslash is used whole, since npos
// + 1 wraps to 0.
TKVDeviceRead ScriptedDevice::ReadInFileInfo(const std::string& address, int port, const std::string& path) {
  // Data archives by their device path, record files by "Recipes\\<recipe>\\<name>".
  if (auto file = files.find(path); file != files.end() || path.rfind("UserData\\", 0) == 0) {
    calls.push_back("info " + path + Where(address, port));
    if (dataError || file == files.end()) return {dataError ? dataError : -12, false, {}};
    TKVDeviceRead read;
    read.received = true;
    read.bytes.resize(16);
    EncodeFileInfo({file->second.created, file->second.modified, uint32_t(file->second.bytes.size())}, read.bytes.data());
    return read;
  }
  calls.push_back("info " + path);
  std::string key = path.substr(path.find('\\') + 1);
  std::replace(key.begin(), key.end(), '\\', '/');
  auto it = records.find(key);
  if (recordsFail || it == records.end()) return TKVDeviceRead{1, false, {}};
  TKVDeviceRead r{0, true, std::vector<uint8_t>(16)};
  EncodeFileInfo(S7FileInfo{stamp, stamp, uint32_t(it->second.size())}, r.bytes.data());
  return r;
}

// Each file is logged before recordsFail is checked, so a failing run logs only the first. Records
// of the same name are overwritten, and onDone, when set, gets each index.
bool ScriptedDevice::DownloadRecords(const std::string& /*address*/, int /*port*/, const std::string& recipe,
                                     const std::vector<RecordFile>& files, bool autoClose, const DoneHandler& onDone) {
  for (size_t i = 0; i < files.size(); ++i) {
    calls.push_back("download " + recipe + "/" + files[i].name + (autoClose ? " auto" : ""));
    if (recordsFail) return false;
    records[recipe + "/" + files[i].name + ".rec"] = files[i].bytes;
    if (onDone) onDone(i);
  }
  return true;
}

// Stops with false at the first missing name or when recordsFail is set; records removed before
// that stay removed.
bool ScriptedDevice::DeleteRecords(const std::string& /*address*/, int /*port*/, const std::string& recipe,
                                   const std::vector<std::string>& names, const DoneHandler& onDone) {
  for (size_t i = 0; i < names.size(); ++i) {
    calls.push_back("delete " + recipe + "/" + names[i]);
    if (recordsFail || records.erase(recipe + "/" + names[i] + ".rec") == 0) return false;
    if (onDone) onDone(i);
  }
  return true;
}

// Fails when the source is missing or the target exists, renaming onto itself included; the data
// goes to the new key before the old one is erased.
bool ScriptedDevice::RenameRecord(const std::string& /*address*/, int /*port*/, const std::string& recipe,
                                  const std::string& from, const std::string& to) {
  calls.push_back("rename " + recipe + "/" + from + " " + to);
  auto it = records.find(recipe + "/" + from + ".rec");
  if (recordsFail || it == records.end() || records.count(recipe + "/" + to + ".rec")) return false;
  records[recipe + "/" + to + ".rec"] = it->second;
  records.erase(recipe + "/" + from + ".rec");
  return true;
}

// Same checks as RenameRecord; the source stays.
bool ScriptedDevice::CopyRecord(const std::string& /*address*/, int /*port*/, const std::string& recipe,
                                const std::string& from, const std::string& to) {
  calls.push_back("copy " + recipe + "/" + from + " " + to);
  auto it = records.find(recipe + "/" + from + ".rec");
  if (recordsFail || it == records.end() || records.count(recipe + "/" + to + ".rec")) return false;
  records[recipe + "/" + to + ".rec"] = it->second;
  return true;
}

// Starts at firstTrendId; received returns the next id, and a negative id ends the loop with 0. A
// missing file returns trendMissingError at once, after earlier trends were already delivered.
int ScriptedDevice::ReadInTrends(const std::string& address, int port, int firstTrendId,
                                 const TrendReceived& received) {
  for (int id = firstTrendId; id >= 0;) {
    const std::string name = trends::ArchiveFileName(uint16_t(id));
    calls.push_back("read " + name + " " + address + ":" + std::to_string(port));
    auto it = trendFiles.find(name);
    if (it == trendFiles.end()) return trendMissingError;
    id = received(name, it->second);
  }
  return 0;
}

// The result is trendDeleteOk whatever the id.
bool ScriptedDevice::DeleteTrendArchive(const std::string& address, int port, int trendId) {
  calls.push_back("delete " + trends::ArchiveFileName(uint16_t(trendId)) + " " + address + ":" + std::to_string(port));
  return trendDeleteOk;
}

// A fresh runtime per test, built on host_; ui_ and device_ are handed to the archive code for the
// test's duration.
void ArchFixture::SetUp() {
  rt_ = std::make_unique<TKVPictoformRT>(host_);
  SetArchUi(&ui_);
  SetArchDevice(&device_);
}

// Removes the hooks, since ui_ and device_ end with the fixture.
void ArchFixture::TearDown() {
  SetArchUi(nullptr);
  SetArchDevice(nullptr);
}

// EXPECT reports a failure with pfbuild's stderr but leaves stopping to the caller; a failed build
// returns false without loading anything.
bool ArchFixture::Load(const Json& project, const std::string& name) {
  const PfBuildResult built = RunPfBuild(project, name);
  EXPECT_EQ(built.exitCode, 0) << built.stderrText;
  if (built.exitCode != 0) return false;
  const bool loaded = rt_->LoadProject(built.path);
  EXPECT_TRUE(loaded);
  return loaded;
}

// The folder name joins suite, test and name; gtest names of parameterized tests contain '/',
// which would otherwise add folder levels.
std::string ArchFixture::Folder(const std::string& name) const {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string id = std::string(info->test_suite_name()) + "_" + info->name() + "_" + name;
  std::replace(id.begin(), id.end(), '/', '_');
  return ScratchFolder(id);
}

}  // namespace kv::test
