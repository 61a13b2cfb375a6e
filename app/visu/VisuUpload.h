#pragma once
// Uploads the visualization binary from a device with a small progress
// dialog of its own, asking for the PIN when the device is protected.
#include <QByteArray>
#include <QString>

class QWidget;

namespace kv {

// Shows the upload dialog modally. True and `file` set to a new temporary
// file ("visu" prefix) holding the binary on success; every failure is shown
// in the dialog and gives false.
bool UploadVisuBinaryToTempFile(QWidget* owner, const QString& address, int port, QString& file);

// The upload alone; `bytes` gets the binary on success.
bool UploadVisuBinary(QWidget* owner, const QString& address, int port, QByteArray& bytes);

// The message of an upload's end result (0 none), as the dialog shows it.
QString UploadResultText(int result, bool everConnected, const QString& address);

}  // namespace kv
