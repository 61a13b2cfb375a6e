/*
 * Registers the seven archive and download modes as batch operations that parse the batch
 * arguments, run the operation and return its code. Verbose runs also report the result. It always
 * goes to stderr, and to a message box when a display is available. The box needs a QApplication
 * of its own because batch modes run before one exists.
 */
#include "app/ArchiveBatchModes.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/BatchModes.h"
#include "app/Language.h"
#include "app/Utils.h"
#include "archives/BatchOperations.h"
#include "components/PFText.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

QString ResultText(int code) {
  const int id = batch::BatchResultTextId(code);
  // Codes with their own text use it; any other code puts its number into the generic return-code
  // text in place of "%s".
  if (id != 0) return LoadText(id);
  return LoadText(IDS_BATCH_RETURN_CODE).replace(QLatin1String("%s"), QString::fromStdString(batch::BatchResultNumber(code)));
}

// The result text always goes to standard error; the message box only where
// it can be seen, so a job on a machine without a display never hangs on it.
void ShowResult(int code) {
  std::fprintf(stderr, "%s\n", batch::BatchResultText(code).c_str());
  if (!DisplayAvailable()) return;
  int argc = 1;
  char name[] = "kestralview";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  LoadStoredLanguage();
  QMessageBox box(code == 0 ? QMessageBox::Information : QMessageBox::Critical, ApplicationTitle(), ResultText(code),
                  QMessageBox::Ok);
  box.exec();
}

int RunArchiveMode(int mode, const Arguments& args) {
  const batch::BatchArguments parsed = batch::ParseBatchArguments(args);
  const int code = batch::RunBatchOperation(mode, parsed);
  if (parsed.verbose) ShowResult(code);
  return code;
}

}  // namespace

bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr) return true;
  const std::string p(platform);
  // These are prefix checks: "offscreen", "minimal" and any name starting with them give false,
  // while any other platform, or none set, gives true.
  return p.rfind("offscreen", 0) != 0 && p.rfind("minimal", 0) != 0;
}

void RegisterArchiveBatchModes() {
  for (int mode : {MODE_ALARM_ARCHIVE, MODE_EVENT_ARCHIVE, MODE_TREND_ARCHIVE, MODE_RECIPE, MODE_DATA_ARCHIVE,
                   MODE_RECIPE_DOWNLOAD, MODE_DATA_DOWNLOAD})
    RegisterBatchOperation(mode, [mode](const Arguments& args) { return RunArchiveMode(mode, args); });
}

}  // namespace kv
