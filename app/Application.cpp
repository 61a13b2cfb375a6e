/*
 * Starts the program. The arguments are stored, the mode is parsed and the archive batch
 * operations are registered before any QApplication exists, so a batch mode runs and returns
 * without a window. For the other modes, StartUp brings up the language, singletons, settings and
 * main window inside a QApplication, and then the message loop runs. Environment variables can
 * first queue action triggers and a screenshot. A std::exception during start-up or the loop ends
 * with exit code 1, and the singletons are destroyed on both paths.
 */
#include "app/Application.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "app/ArchiveBatchModes.h"
#include "app/BatchModes.h"
#include "app/CommandLine.h"
#include "app/Fm_main.h"
#include "app/dialogs/FormSettings.h"
#include "app/FormSplash.h"
#include "app/Images.h"
#include "app/Language.h"
#include "app/Singletons.h"
#include "app/Utils.h"
#include "archives/ui/ExportDialogs.h"
#include "components/PFMessages.h"
#include "platform/AtomicFile.h"

namespace kv {

void ArmScreenshot(TFormMain* window) {
  const QString path = qEnvironmentVariable("KESTRALVIEW_SCREENSHOT");
  if (path.isEmpty()) return;
  bool ok = false;
  int delay = qEnvironmentVariableIntValue("KESTRALVIEW_SCREENSHOT_DELAY", &ok);
  // A missing, non-numeric or negative delay becomes 2000 ms; a delay of zero is kept.
  if (!ok || delay < 0) delay = 2000;
  QTimer::singleShot(delay, window, [window, path] {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // When grabbing or saving the PNG fails, WriteFileAtomic is skipped and this text is what gets
    // printed.
    std::string error = "the window could not be grabbed";
    bool written = window->grab().save(&buffer, "PNG") &&
                   WriteFileAtomic(path.toStdString(), std::string_view(png.constData(), size_t(png.size())), &error);
    if (!written) std::fprintf(stderr, "kestralview: screenshot %s: %s\n", qPrintable(path), error.c_str());
    QCoreApplication::exit(written ? 0 : 1);
  });
}

void ArmDemoActions(TFormMain* window) {
  const QStringList names = qEnvironmentVariable("KESTRALVIEW_DEMO_ACTIONS").split(u',', Qt::SkipEmptyParts);
  int delay = 0;
  for (const QString& name : names) {
    // The delays add up: "a,b,c" fires a at 500 ms, b at 1000 ms and c at 1500 ms.
    delay += 500;
    QTimer::singleShot(delay, window, [window, name] {
      // Looked up when due: the frame that owns the action exists only after start-up.
      QAction* action = window->findChild<QAction*>(name.trimmed());
      if (action != nullptr && action->isEnabled()) {
        action->trigger();
      } else {
        std::fprintf(stderr, "kestralview: demo action %s is not available\n", qPrintable(name.trimmed()));
      }
    });
  }
}

// The archive exports show the program's flags and use its folder browser.
void InstallArchiveExports() {
  TKVExportHooks hooks;
  hooks.flag = [](int lcid) { return Images() ? Images()->FlagOfLocale(lcid) : QPixmap(); };
  hooks.browseFolder = [](int captionId, QString& folder, QWidget* owner) {
    return BrowseForFolder(captionId, folder, true, owner);
  };
  SetExportHooks(std::move(hooks));
  InstallExportDialogs();
}

int StartUp(const Arguments& args) {
  SetProgramArguments(args);
  const int mode = ParseModeSwitch(args);
  LoadStoredLanguage();
  CreateSingletons();
  InstallArchiveExports();
  FormSettings()->LoadGlobalReporting();
  FormSettings()->ReconnectForSession = ParseReconnectSwitch(args);
  FormMain()->SetMode(mode);
  if (FormSettings()->ShowSplash) TFormSplash::ShowModal();
  PostPFMessage(FormMain(), MSG_STARTUP);
  if (!IsBatchMode(mode)) FormMain()->show();
  return mode;
}

int KestralviewMain(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  SetProgramArguments(args);
  const int mode = ParseModeSwitch(args);
  // Registration must come before the batch check, or RunBatchMode would find no operation and
  // return kBatchNotAvailable.
  RegisterArchiveBatchModes();
  // Batch modes run without any window, so they work on machines without a display.
  if (IsBatchMode(mode)) return RunBatchMode(mode, args);

  QApplication app(argc, argv);
  int result = 0;
  try {
    // When StartUp reports a batch mode, SetMode has already run the operation, so its exit code
    // is used and the loop is not entered.
    if (IsBatchMode(StartUp(args))) {
      result = FormMain()->ExitCode();
    } else {
      // These timers start now and fire once app.exec runs the loop.
      ArmDemoActions(FormMain());
      ArmScreenshot(FormMain());
      result = app.exec();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestralview: %s\n", e.what());
    ShowMessageIdFmt(IDS_ERROR_STARTUP, MB_ICONERROR, QString::fromLocal8Bit(e.what()));
    result = 1;
  }
  DestroySingletons();
  return result;
}

}  // namespace kv
