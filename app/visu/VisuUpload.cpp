/*
 * Fetches the visualization binary through the program's upload dialog and writes it to a new
 * temporary file that outlives this call. Its path goes back through `file`.
 */
#include "app/visu/VisuUpload.h"

#include <QDir>
#include <QTemporaryFile>

#include "app/Singletons.h"
#include "app/Utils.h"
#include "archives/ui/FormUpload.h"

namespace kv {

bool UploadVisuBinaryToTempFile(QWidget* owner, const QString& address, int port, QString& file) {
  (void)owner;  // the upload dialog belongs to the main window
  TFormUpload* upload = FormUpload();
  if (upload == nullptr || upload->UploadVisuBinary(address, port) != kTransferOk) return false;
  const QByteArray bytes = upload->Stream();
  QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/visuXXXXXX.pfbin"));
  // The file has to survive `tmp`'s destruction so the loader can read it.
  tmp.setAutoRemove(false);
  // A short write or a failed flush counts as failure.
  if (!tmp.open() || tmp.write(bytes) != bytes.size() || !tmp.flush()) {
    ShowMessageIdFmt(IDS_VISU_UPLOAD_CREATE_FILE, MB_ICONERROR, tmp.errorString());
    if (!tmp.fileName().isEmpty()) tmp.remove();
    return false;
  }
  file = tmp.fileName();
  return true;
}

}  // namespace kv
