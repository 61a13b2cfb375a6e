#include "archives/tests/ArchTestSupport.h"

#include <algorithm>
#include <filesystem>

#include "resources/StringTable.h"
#include "s7/S7FileList.h"

namespace kv::test {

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

std::vector<uint8_t> ArchiveBytes(uint16_t signature, uint16_t capacity, uint16_t count, uint32_t next,
                                  const std::vector<alarms::MessageRecord>& records, int format) {
  std::vector<uint8_t> out(16 + 16 * size_t(capacity), 0);
  auto put16 = [&](size_t at, uint16_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
  put16(0, signature);
  put16(4, capacity);
  put16(6, count);
  for (int i = 0; i < 4; ++i) out[8 + size_t(i)] = uint8_t(next >> (8 * i));
  for (size_t i = 0; i < records.size() && i < capacity; ++i)
    alarms::EncodeRecord(records[i], format, std::span<uint8_t, 16>(out.data() + 16 + 16 * i, 16));
  return out;
}

alarms::MessageRecord Record(uint16_t number, uint8_t state, uint32_t value, uint8_t bcdYear, uint8_t bcdSecond) {
  alarms::MessageRecord r;
  r.stamp = {bcdYear, 0x05, 0x17, 0x08, 0x30, bcdSecond, 0, 1};
  r.state = state;
  r.number = number;
  r.value = value;
  return r;
}

void MemoryNode::Delete() {
  deleted = true;
  item = nullptr;
}

TKVTreeNode* MemoryTree::AddChild(TKVTreeNode* parent, const std::string& text, TKVArchItem* item) {
  auto n = std::make_unique<MemoryNode>();
  n->text = text;
  n->item = item;
  n->parent = static_cast<MemoryNode*>(parent);
  nodes.push_back(std::move(n));
  return nodes.back().get();
}

std::vector<std::string> MemoryTree::Children(const MemoryNode* parent) const {
  std::vector<std::string> out;
  for (const auto& n : nodes) {
    bool gone = n->deleted;
    for (const MemoryNode* p = n->parent; p && !gone; p = p->parent) gone = p->deleted;
    if (!gone && n->parent == parent) out.push_back(n->text);
  }
  return out;
}

std::string ScriptedUi::Text(int id) {
  const char* t = DefaultText(id);
  return t ? t : "";
}

TKVDeviceRead ScriptedDevice::ReadInMessages(bool alarms, const std::string& address, int port, bool closeWhenMissing) {
  calls.push_back(std::string(alarms ? "read alarm.bin " : "read event.bin ") + address + ":" + std::to_string(port) +
                  (closeWhenMissing ? " quiet" : ""));
  return alarms ? alarmRead : eventRead;
}

bool ScriptedDevice::DeleteMessageArchive(const std::string& address, int port, bool alarms) {
  calls.push_back(std::string(alarms ? "delete alarm.bin " : "delete event.bin ") + address + ":" + std::to_string(port));
  return deleteOk;
}

bool ScriptedUi::InputQuery(int captionId, int promptId, std::string& text) {
  queries.push_back({captionId, promptId, text});
  if (inputs.empty()) return false;
  text = inputs.front();
  inputs.erase(inputs.begin());
  return !text.empty();
}

bool ScriptedUi::BrowseForFolder(int /*captionId*/, std::string& chosen) {
  if (folder.empty()) return false;
  chosen = folder;
  return true;
}

bool ScriptedUi::SaveFileName(int filterId, const std::string& fileName, std::string& path) {
  saveDialogs.emplace_back(filterId, fileName);
  if (savePath.empty()) return false;
  path = savePath;
  return true;
}

namespace {
std::string Where(const std::string& address, int port) { return " " + address + ":" + std::to_string(port); }
}  // namespace

void ScriptedDevice::PutFile(const std::string& name, const std::string& bytes, uint32_t created, uint32_t modified) {
  files["UserData\\" + name] = {created, modified, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

std::string ScriptedDevice::FileText(const std::string& name) const {
  auto it = files.find("UserData\\" + name);
  return it == files.end() ? std::string() : std::string(it->second.bytes.begin(), it->second.bytes.end());
}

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

TKVDeviceRead ScriptedDevice::ReadInFileInfo(const std::string& address, int port, const std::string& path) {
  calls.push_back("info " + path + Where(address, port));
  auto it = files.find(path);
  if (dataError || it == files.end()) return {dataError ? dataError : -12, false, {}};
  TKVDeviceRead read;
  read.received = true;
  read.bytes.resize(16);
  EncodeFileInfo({it->second.created, it->second.modified, uint32_t(it->second.bytes.size())}, read.bytes.data());
  return read;
}

TKVDeviceRead ScriptedDevice::ReadInDataFile(const std::string& address, int port, const std::string& path) {
  calls.push_back("read " + path + Where(address, port));
  auto it = files.find(path);
  if (dataError || it == files.end()) return {dataError ? dataError : -12, false, {}};
  return {0, true, it->second.bytes};
}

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

void ArchFixture::SetUp() {
  rt_ = std::make_unique<TKVPictoformRT>(host_);
  SetArchUi(&ui_);
  SetArchDevice(&device_);
}

void ArchFixture::TearDown() {
  SetArchUi(nullptr);
  SetArchDevice(nullptr);
}

bool ArchFixture::Load(const Json& project, const std::string& name) {
  const PfBuildResult built = RunPfBuild(project, name);
  EXPECT_EQ(built.exitCode, 0) << built.stderrText;
  if (built.exitCode != 0) return false;
  const bool loaded = rt_->LoadProject(built.path);
  EXPECT_TRUE(loaded);
  return loaded;
}

std::string ArchFixture::Folder(const std::string& name) const {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string id = std::string(info->test_suite_name()) + "_" + info->name() + "_" + name;
  std::replace(id.begin(), id.end(), '/', '_');
  return ScratchFolder(id);
}

}  // namespace kv::test
