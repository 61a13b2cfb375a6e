#include "archives/ui/ArchQtDevice.h"

#include "archives/ui/FormDownload.h"
#include "archives/ui/FormUpload.h"

namespace kv {

TKVDeviceRead TKVArchQtDevice::ReadInMessages(bool alarms, const std::string& address, int port,
                                              bool closeWhenMissing) {
  TKVDeviceRead read;
  TFormUpload* form = upload_ ? upload_() : nullptr;
  if (form == nullptr) {
    read.errorState = -1;
    return read;
  }
  // A handler makes the dialog close by itself on "Archive file not found".
  if (closeWhenMissing)
    form->OnFileReceived = [](const QString&, QByteArray&, bool&) {};
  else
    form->OnFileReceived = nullptr;
  const QString a = QString::fromStdString(address);
  const int result = alarms ? form->ReadInAlarms(a, port) : form->ReadInEvents(a, port);
  form->OnFileReceived = nullptr;
  read.errorState = form->ErrorState();
  read.received = result == kTransferOk;
  if (read.received) read.bytes.assign(form->Stream().cbegin(), form->Stream().cend());
  return read;
}

bool TKVArchQtDevice::DeleteMessageArchive(const std::string& address, int port, bool alarms) {
  TFormDownload* form = download_ ? download_() : nullptr;
  if (form == nullptr) return false;
  form->AutoClose = false;
  form->OnFileDone = nullptr;
  return form->DeleteMessageArchive(QString::fromStdString(address), port, alarms) == kTransferOk;
}

}  // namespace kv
