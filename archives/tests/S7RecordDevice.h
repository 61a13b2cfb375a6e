#pragma once
// The record transfers of the archive items over one S7 connection and the
// device's file services, without dialogs: what the tests and the benchmark
// run against the soft PLC's data medium.
#include <mutex>
#include <string>
#include <vector>

#include "archives/ArchHost.h"
#include "s7/S7Connection.h"

namespace kv::test {

class S7RecordDevice final : public TKVArchDevice {
 public:
  S7RecordDevice();
  ~S7RecordDevice() override;
  // Connects to the soft PLC on loopback; false when that fails.
  bool Connect(uint16_t port);

  TKVDeviceRead ReadInMessages(bool alarms, const std::string& address, int port, bool closeWhenMissing) override;
  bool DeleteMessageArchive(const std::string& address, int port, bool alarms) override;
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

 private:
  // One file-service request; the answer's bytes in `out`. 0 or the error code.
  int Request(uint8_t sub, const std::string& path, std::vector<uint8_t>* out);
  int Operation(uint16_t op, const std::string& from, const std::string& to);

  TS7Connection c_;
  std::mutex m_;
  std::vector<uint8_t> data_;
};

}  // namespace kv::test
