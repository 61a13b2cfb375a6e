/*
 * Connects archive frames to the program. A host object answers their requests for the title,
 * arguments, message boxes, dialogs, settings, menus and window geometry by forwarding them to the
 * program's singletons and main window. InstallArchiveFrameHost registers it together with the UI
 * callbacks, the device-transfer accessors and the archive list types. Most methods return
 * defaults or do nothing when the settings object is missing, and the menu and action methods act
 * only on a TFormMain. Handover values are handed out once: TakeHandover returns them and resets
 * the stored ones.
 */
#include "app/ArchiveHost.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include "app/CommandLine.h"
#include "app/dialogs/FormAddress.h"
#include "app/dialogs/FormInputQuery.h"
#include "app/dialogs/FormSettings.h"
#include "app/Fm_main.h"
#include "app/Images.h"
#include "app/Singletons.h"
#include "app/Utils.h"
#include "app/visu/VisuUpload.h"
#include "archives/ArchTrends.h"
#include "archives/DataArchives.h"
#include "archives/Recipes.h"
#include "archives/ui/ArchQtDevice.h"
#include "archives/ui/ArchQtUi.h"
#include "archives/ui/ArchiveFrameHost.h"

namespace kv {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

class TProgramArchiveFrameHost final : public IArchiveFrameHost {
 public:
  QString ApplicationTitle() override { return kv::ApplicationTitle(); }
  QStringList Arguments() override {
    QStringList out;
    // The list is converted anew on each call from the stored std::string arguments.
    for (const std::string& a : ProgramArguments()) out << Q(a);
    return out;
  }
  int MessageBox(const QString& text, int flags) override { return ShowMessageBox(text, flags); }
  int ExecModal(QDialog* dialog) override { return kv::ExecModal(dialog); }
  bool BrowseForFolder(int captionId, QString& folder, QWidget* owner) override {
    return kv::BrowseForFolder(captionId, folder, true, owner);
  }
  bool AskAddress(QWidget* owner, QString& address, int& port) override {
    // Only an accepted dialog reports true; the address and port are written back only on OK.
    TFormAddress dlg(owner);
    return dlg.Execute(address, port) == QDialog::Accepted;
  }

  void LoadProjectSettings(const QString& project) override {
    if (TFormSettings* s = FormSettings()) s->LoadProjectSettings(S(project));
  }
  void SaveProjectSettings(const QString& project) override {
    if (TFormSettings* s = FormSettings()) s->SaveProjectSettings(S(project));
  }
  QString RemoteAddr() override { return FormSettings() ? Q(FormSettings()->RemoteAddr) : QString(); }
  // Without settings the port is kIsoTcpPort, the same default the command line falls back to.
  int RemotePort() override { return FormSettings() ? FormSettings()->RemotePort : kIsoTcpPort; }
  void SetRemote(const QString& address, int port) override {
    if (TFormSettings* s = FormSettings()) {
      s->RemoteAddr = S(address);
      s->RemotePort = port;
    }
  }
  ViewOptions View() override {
    const TFormSettings* s = FormSettings();
    if (s == nullptr) return {};
    return {s->ShowStatusBar, s->ShowToolbar, s->ShowMenu};
  }
  Handover TakeHandover() override {
    TFormSettings* s = FormSettings();
    if (s == nullptr) return {};
    Handover h{Q(s->HandoverProject), Q(s->HandoverAddress), s->HandoverPort};
    // After this, a second call returns an empty project and address and the port kIsoTcpPort.
    s->HandoverProject.clear();
    s->HandoverAddress.clear();
    s->HandoverPort = kIsoTcpPort;
    return h;
  }
  void SetHandover(const Handover& values) override {
    if (TFormSettings* s = FormSettings()) {
      s->HandoverProject = S(values.project);
      s->HandoverAddress = S(values.address);
      s->HandoverPort = values.port;
    }
  }

  void MergeMenus(QMainWindow* main, const QList<QMenu*>& menus) override {
    // Any other window is ignored, and the action getters below likewise return nullptr for it.
    if (auto* form = qobject_cast<TFormMain*>(main)) form->MergeMenus(menus);
  }
  void UnmergeMenus(QMainWindow* main) override {
    if (auto* form = qobject_cast<TFormMain*>(main)) form->UnmergeMenus();
  }
  QAction* ExitAction(QMainWindow* main) override {
    auto* form = qobject_cast<TFormMain*>(main);
    return form ? form->acFileExit : nullptr;
  }
  QAction* SettingsAction(QMainWindow* main) override {
    auto* form = qobject_cast<TFormMain*>(main);
    return form ? form->acExtraSettings : nullptr;
  }
  QAction* AboutAction(QMainWindow* main) override {
    auto* form = qobject_cast<TFormMain*>(main);
    return form ? form->acHelpAbout : nullptr;
  }
  void RestoreWindow(QMainWindow* main) override {
    const TFormSettings* s = FormSettings();
    if (s == nullptr || !s->StoreWindow) return;
    // The stored rectangle includes the window frame; it never grows past the screen.
    const TWindowRect& r = s->WindowRect;
    // An empty or inverted rectangle leaves the window as it is.
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The frame margins are subtracted. A stored width of 1024 with a frame 16 px wider than the
    // client gives a client width of 1008, which is then capped to the screen's available size.
    QSize size(r.right - r.left - (main->frameGeometry().width() - main->width()),
               r.bottom - r.top - (main->frameGeometry().height() - main->height()));
    if (QScreen* screen = main->screen()) size = size.boundedTo(screen->availableGeometry().size());
    main->resize(size);
    main->move(r.left, r.top);
  }
  QString& LastInterface() override {
    if (TFormMain* form = FormMain()) return form->LastInterface;
    // Without a main window, callers get a member string of the host, which persists between
    // calls.
    return spareInterface_;
  }
  QPixmap Flag(int lcid) override { return Images() ? Images()->FlagOfLocale(lcid) : QPixmap(); }
  TFormUpload* Upload() override { return FormUpload(); }
  TFormDownload* Download() override { return FormDownload(); }
  bool UploadProjectToTempFile(QWidget* owner, const QString& address, int port, QString& file) override {
    return UploadVisuBinaryToTempFile(owner, address, port, file);
  }

 private:
  QString spareInterface_;
};

}  // namespace

void InstallArchiveFrameHost() {
  // Static objects outlive every caller, so the pointers handed to the Set functions stay valid
  // until the program ends.
  static TProgramArchiveFrameHost host;
  SetArchiveFrameHost(&host);
  // The archive items' texts, message boxes and device transfers.
  static TKVArchQtUi ui([](const QString& text, int flags) { return ShowMessageBox(text, flags); },
                        [](std::string& address, int& port) {
                          TFormAddress dlg(QApplication::activeWindow());
                          QString a = Q(address);
                          // On cancel the caller's address is left unchanged.
                          if (dlg.Execute(a, port) != QDialog::Accepted) return false;
                          address = S(a);
                          return true;
                        },
                        // Names are asked with the program's own input dialog.
                        [](const QString& caption, const QString& prompt, QString& text) {
                          TFormInputQuery* form = FormInputQuery();
                          // Returns false when there is no input dialog.
                          return form != nullptr && form->Execute(caption, prompt, text);
                        });
  SetArchUi(&ui);
  // The device gets accessor functions, so the upload and download forms are looked up at each use
  // rather than fixed now.
  static TKVArchQtDevice device([] { return FormUpload(); }, [] { return FormDownload(); });
  SetArchDevice(&device);
  // The lists an archive set holds besides the message archives.
  TKVTrends::Register();
  TKVRecList::Register();
  TKVArchDataList::Register();
}

}  // namespace kv
