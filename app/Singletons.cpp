/*
 * Keeps the program's long-lived windows and picture store in file-local pointers, handed out by
 * accessors that return null before CreateSingletons and after DestroySingletons. Creation builds
 * the main window first, makes it the dialog owner and installs the discovery and archive-frame
 * hosts before any dialog that takes the main window as parent. Teardown first destroys the main
 * window's frames, then deletes the rest in reverse order of creation.
 */
#include "app/Singletons.h"

#include "app/ArchiveHost.h"
#include "app/Fm_main.h"
#include "archives/ui/FormDownload.h"
#include "archives/ui/FormUpload.h"
#include "app/dialogs/DialogParts.h"
#include "app/dialogs/FormInputQuery.h"
#include "app/dialogs/FormSettings.h"
#include "app/Images.h"
#include "app/Utils.h"

namespace kv {
namespace {
TFormMain* g_formMain = nullptr;
TFormSettings* g_formSettings = nullptr;
TImages* g_images = nullptr;
TFormInputQuery* g_formInputQuery = nullptr;
TFormUpload* g_formUpload = nullptr;
TFormDownload* g_formDownload = nullptr;
}  // namespace

TFormMain* FormMain() { return g_formMain; }
TFormSettings* FormSettings() { return g_formSettings; }
TImages* Images() { return g_images; }
TFormInputQuery* FormInputQuery() { return g_formInputQuery; }
TFormUpload* FormUpload() { return g_formUpload; }
TFormDownload* FormDownload() { return g_formDownload; }

void CreateSingletons() {
  // The main window pointer marks creation as done, so a second call does nothing.
  if (g_formMain != nullptr) return;
  g_formMain = new TFormMain;
  // From here on, message boxes and folder choices without an explicit owner attach to the main
  // window.
  SetDialogOwner(g_formMain);
  dialogparts::InstallDiscoveryHost();
  InstallArchiveFrameHost();
  g_formSettings = new TFormSettings(g_formMain);
  g_images = new TImages;
  g_formInputQuery = new TFormInputQuery(g_formMain);
  dialogparts::InstallTransferHost();
  g_formUpload = new TFormUpload(g_formMain);
  g_formDownload = new TFormDownload(g_formMain);
}

// Each pointer is reset after its delete, so the accessors return null afterwards and a later
// CreateSingletons builds everything anew.
void DestroySingletons() {
  if (g_formMain != nullptr) g_formMain->DestroyFrames();  // frames still reach the settings
  delete g_formDownload;
  g_formDownload = nullptr;
  delete g_formUpload;
  g_formUpload = nullptr;
  delete g_formInputQuery;
  g_formInputQuery = nullptr;
  delete g_images;
  g_images = nullptr;
  delete g_formSettings;
  g_formSettings = nullptr;
  delete g_formMain;
  g_formMain = nullptr;
  SetDialogOwner(nullptr);
}

}  // namespace kv
