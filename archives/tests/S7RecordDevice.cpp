/*
 * Implements the archive device's record transfers over one TS7Connection. The constructor
 * installs a progress callback that appends the bytes of each synch-data record to data_ under m_.
 * Request clears data_, runs one synchronous file-group call, then swaps the collected bytes out
 * to the caller. Record calls first turn recipe and record names into device paths with
 * RecordDevicePath; an empty path fails the call without sending anything. The message-archive
 * entries only report failure, and every transfer uses the connection that Connect opens.
 */
#include "archives/tests/S7RecordDevice.h"

#include "archives/Recipes.h"
#include "platform/Text.h"
#include "s7/S7Pdu.h"
#include "s7/S7Protocol.h"

namespace kv::test {

namespace {
// Builds a recipe's folder on the device: "Recipes\" followed by the name converted from UTF-8 to
// code page 1252, so "Bread" gives "Recipes\Bread".
std::string RecipeFolderPath(const std::string& recipe) { return "Recipes\\" + Utf8ToCp1252(recipe); }
}  // namespace

S7RecordDevice::S7RecordDevice() {
  // Only kJobSynchData events that carry a record are kept. An answer delivered in several records
  // accumulates in arrival order, and m_ keeps this append apart from Request's clear and swap.
  c_.OnWorkProgress = [this](TS7Connection*, int id, const void* rec) {
    if (id != kJobSynchData || !rec) return;
    const auto* r = static_cast<const TS7DataRecord*>(rec);
    std::lock_guard<std::mutex> g(m_);
    const auto* p = static_cast<const uint8_t*>(r->data);
    data_.insert(data_.end(), p, p + r->count);
  };
}

// Disconnects in the body, which runs before the members the callback touches (m_ and data_) are
// destroyed.
S7RecordDevice::~S7RecordDevice() { c_.Disconnect(); }

// Fixed loopback host and fixed local and remote TSAPs; only the TCP port varies. ConnectAndWait
// returning 0 is the one success case.
bool S7RecordDevice::Connect(uint16_t port) {
  c_.SetHost("127.0.0.1");
  c_.SetRemoteTcpPort(port);
  c_.SetLocalTsap("0100");
  c_.SetRemoteTsap("0202");
  return c_.ConnectAndWait() == 0;
}

// data_ is cleared first so bytes left from an earlier answer never mix into this one. The code is
// returned even when it is not 0, and out still receives whatever bytes arrived before the
// failure. With a null out, the bytes stay in data_ until the next request clears them.
int S7RecordDevice::Request(uint8_t sub, const std::string& path, std::vector<uint8_t>* out) {
  {
    std::lock_guard<std::mutex> g(m_);
    data_.clear();
  }
  const int r = c_.PLC_SynchData(s7proto::kFileGroupRequest, sub, path.data(), int(path.size()), true, true);
  std::lock_guard<std::mutex> g(m_);
  if (out) out->swap(data_);
  return r;
}

// The operation area is built on the stack with size kFileOpAreaSize. When BuildFileOperation
// reports 0 bytes, nothing is sent and -1 is returned.
int S7RecordDevice::Operation(uint16_t op, const std::string& from, const std::string& to) {
  uint8_t area[s7proto::kFileOpAreaSize];
  const size_t n = s7pdu::BuildFileOperation(area, op, reinterpret_cast<const uint8_t*>(from.data()), from.size(),
                                             reinterpret_cast<const uint8_t*>(to.data()), to.size());
  if (n == 0) return -1;
  return c_.PLC_SynchData(s7proto::kFileGroupRequest, s7proto::kSubFileOperation, area, int(n), true, true);
}

// Message archives are not served by this device: reading gives a fixed failed read, and deleting
// returns false.
TKVDeviceRead S7RecordDevice::ReadInMessages(bool, const std::string&, int, bool) { return TKVDeviceRead{1, false, {}}; }
bool S7RecordDevice::DeleteMessageArchive(const std::string&, int, bool) { return false; }

// Walks recipes one after another. Each handler call receives the recipe name and its folder
// listing, and returns the next recipe to list; an empty name ends the walk. For example, "A" then
// "B" then "" lists two folders and returns 0. The first request that fails ends the walk with its
// code, and the lists already handed over are not revisited.
int S7RecordDevice::ReadInRecordLists(const std::string& /*address*/, int /*port*/, const std::string& firstRecipe,
                                      const RecordListHandler& onList) {
  for (std::string recipe = firstRecipe; !recipe.empty();) {
    std::vector<uint8_t> list;
    const int r = Request(s7proto::kSubFileList, RecipeFolderPath(recipe), &list);
    if (r != 0) return r;
    recipe = onList(recipe, list);
  }
  return 0;
}

// An empty device path gives error state -1 without a request. received is true only when the
// request returned 0.
TKVDeviceRead S7RecordDevice::ReadInRecord(const std::string&, int, const std::string& recipe,
                                           const std::string& record) {
  const std::string path = RecordDevicePath(recipe, record);
  TKVDeviceRead read;
  read.errorState = path.empty() ? -1 : Request(s7proto::kSubFileRead, path, &read.bytes);
  read.received = read.errorState == 0;
  return read;
}

// Unlike the record calls, the path goes to the device exactly as given.
TKVDeviceRead S7RecordDevice::ReadInFileInfo(const std::string&, int, const std::string& path) {
  TKVDeviceRead read;
  read.errorState = Request(s7proto::kSubFileInfo, path, &read.bytes);
  read.received = read.errorState == 0;
  return read;
}

// Files are sent in order. The first empty path or failed download returns false, and the files
// sent before it stay on the device. onDone gets the index of each file that succeeded, so a
// handler sees 0, 1, … up to the last good one. The auto-close flag is not used.
bool S7RecordDevice::DownloadRecords(const std::string&, int, const std::string& recipe,
                                     const std::vector<RecordFile>& files, bool, const DoneHandler& onDone) {
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = RecordDevicePath(recipe, files[i].name);
    if (path.empty() ||
        c_.PLC_DownloadFile(path.c_str(), files[i].bytes.data(), int(files[i].bytes.size()), 1, true, true) != 0)
      return false;
    if (onDone) onDone(i);
  }
  return true;
}

// Deletes in order and stops at the first failure in the same way as DownloadRecords. The files
// already deleted stay gone.
bool S7RecordDevice::DeleteRecords(const std::string&, int, const std::string& recipe,
                                   const std::vector<std::string>& names, const DoneHandler& onDone) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string path = RecordDevicePath(recipe, names[i]);
    if (path.empty() || c_.PLC_DeleteFile(path.c_str(), int(path.size()), true, true) != 0) return false;
    if (onDone) onDone(i);
  }
  return true;
}

// Both names must map to device paths; the short-circuit keeps Operation from being sent when
// either path is empty.
bool S7RecordDevice::RenameRecord(const std::string&, int, const std::string& recipe, const std::string& from,
                                  const std::string& to) {
  const std::string a = RecordDevicePath(recipe, from), b = RecordDevicePath(recipe, to);
  return !a.empty() && !b.empty() && Operation(s7proto::kFileOpRename, a, b) == 0;
}

// Same path checks as RenameRecord, but sends the copy operation.
bool S7RecordDevice::CopyRecord(const std::string&, int, const std::string& recipe, const std::string& from,
                                const std::string& to) {
  const std::string a = RecordDevicePath(recipe, from), b = RecordDevicePath(recipe, to);
  return !a.empty() && !b.empty() && Operation(s7proto::kFileOpCopy, a, b) == 0;
}

}  // namespace kv::test
