#pragma once
// The archive items' device reads and deletes in the Qt program: the
// program's read-in and download dialogs, shown modally for each.
#include <functional>

#include "archives/ArchHost.h"

namespace kv {

class TFormUpload;
class TFormDownload;

class TKVArchQtDevice final : public TKVArchDevice {
 public:
  TKVArchQtDevice(std::function<TFormUpload*()> upload, std::function<TFormDownload*()> download)
      : upload_(std::move(upload)), download_(std::move(download)) {}
  TKVDeviceRead ReadInMessages(bool alarms, const std::string& address, int port, bool closeWhenMissing) override;
  bool DeleteMessageArchive(const std::string& address, int port, bool alarms) override;

 private:
  std::function<TFormUpload*()> upload_;
  std::function<TFormDownload*()> download_;
};

}  // namespace kv
