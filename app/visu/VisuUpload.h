#pragma once
// The visualization frame's project upload: the program's upload dialog
// fetches the binary, which then lands in a temporary file for the loader.
#include <QString>

class QWidget;

namespace kv {

// Runs TFormUpload::UploadVisuBinary. True and `file` set to a new temporary
// file ("visu" prefix) holding the binary on success; every failure of the
// upload is shown in the dialog and gives false.
bool UploadVisuBinaryToTempFile(QWidget* owner, const QString& address, int port, QString& file);

}  // namespace kv
