/*
 * Holds the one IArchiveFrameHost the archive frames use. SetArchiveFrameHost installs the
 * program's host without taking ownership, and ArchiveFrameHost returns that host. Without one it
 * returns a built-in host that uses plain Qt dialogs and keeps the remote address, handover and
 * last interface in memory. That host does nothing for settings, window restore and transfers.
 */
#include "archives/ui/ArchiveFrameHost.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

#include "components/PFText.h"

namespace kv {
namespace {

// Plain Qt stand-ins with settings kept in memory, for a frame without the program.
class TPlainArchiveFrameHost final : public IArchiveFrameHost {
 public:
  QString ApplicationTitle() override { return QCoreApplication::applicationName(); }
  QStringList Arguments() override { return QCoreApplication::arguments().mid(1); }
  // Flags are ignored: the user always gets an information box with OK, and the answer is always
  // 1.
  int MessageBox(const QString& text, int) override {
    QMessageBox::information(nullptr, ApplicationTitle(), text);
    return 1;
  }
  int ExecModal(QDialog* dialog) override { return dialog->exec(); }
  bool BrowseForFolder(int captionId, QString& folder, QWidget* owner) override {
    const QString chosen = QFileDialog::getExistingDirectory(owner, LoadText(captionId), folder);
    if (chosen.isEmpty()) return false;
    folder = chosen;
    return true;
  }
  // Only the address is asked for; the port is left as it came in.
  bool AskAddress(QWidget* owner, QString& address, int&) override {
    bool ok = false;
    const QString text = QInputDialog::getText(owner, ApplicationTitle(), QString(), QLineEdit::Normal, address, &ok);
    if (ok) address = text;
    return ok;
  }
  void LoadProjectSettings(const QString&) override {}
  void SaveProjectSettings(const QString&) override {}
  QString RemoteAddr() override { return address_; }
  int RemotePort() override { return port_; }
  void SetRemote(const QString& address, int port) override {
    address_ = address;
    port_ = port;
  }
  ViewOptions View() override { return {}; }
  // Hands back the stored values and resets them to the struct defaults, so a second take gets an
  // empty project and address.
  Handover TakeHandover() override { return std::exchange(handover_, Handover{}); }
  void SetHandover(const Handover& values) override { handover_ = values; }
  void MergeMenus(QMainWindow* main, const QList<QMenu*>& menus) override {
    for (QMenu* m : menus) main->menuBar()->addMenu(m);
  }
  // Menus added by MergeMenus stay in the menu bar.
  void UnmergeMenus(QMainWindow*) override {}
  QAction* ExitAction(QMainWindow*) override { return nullptr; }
  QAction* SettingsAction(QMainWindow*) override { return nullptr; }
  QAction* AboutAction(QMainWindow*) override { return nullptr; }
  void RestoreWindow(QMainWindow*) override {}
  QString& LastInterface() override { return lastInterface_; }
  QPixmap Flag(int) override { return {}; }
  TFormUpload* Upload() override { return nullptr; }
  TFormDownload* Download() override { return nullptr; }
  bool UploadProjectToTempFile(QWidget*, const QString&, int, QString&) override { return false; }

 private:
  QString address_;
  int port_ = 102;
  Handover handover_;
  QString lastInterface_;
};

IArchiveFrameHost* g_host = nullptr;

}  // namespace

void SetArchiveFrameHost(IArchiveFrameHost* host) { g_host = host; }

IArchiveFrameHost& ArchiveFrameHost() {
  // Built on the first call and kept until exit. A host set with SetArchiveFrameHost must outlive
  // its use, and setting null falls back to this one.
  static TPlainArchiveFrameHost plain;
  return g_host != nullptr ? *g_host : plain;
}

}  // namespace kv
