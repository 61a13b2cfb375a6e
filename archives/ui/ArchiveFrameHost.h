#pragma once
// What the archive frame needs from the program around it: the main window's
// menus and actions, the settings object, the address dialog and the shell's
// message boxes. The program installs its own at start-up; without one the
// frame works with plain Qt stand-ins and settings kept in memory.
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QAction;
class QDialog;
class QMainWindow;
class QMenu;
class QWidget;

namespace kv {

class TFormDownload;
class TFormUpload;

class IArchiveFrameHost {
 public:
  virtual ~IArchiveFrameHost() = default;

  virtual QString ApplicationTitle() = 0;
  // The program's arguments without the program name.
  virtual QStringList Arguments() = 0;
  virtual int MessageBox(const QString& text, int flags) = 0;
  virtual int ExecModal(QDialog* dialog) = 0;
  // Folder choice titled with the string-table text of `captionId`.
  virtual bool BrowseForFolder(int captionId, QString& folder, QWidget* owner) = 0;
  // The remote address dialog; true when the user pressed OK.
  virtual bool AskAddress(QWidget* owner, QString& address, int& port) = 0;

  // Project-level settings of the program's settings object.
  virtual void LoadProjectSettings(const QString& project) = 0;
  virtual void SaveProjectSettings(const QString& project) = 0;
  virtual QString RemoteAddr() = 0;
  virtual int RemotePort() = 0;
  virtual void SetRemote(const QString& address, int port) = 0;

  struct ViewOptions {
    bool statusBar = true;
    bool toolbar = true;
    bool menu = true;
  };
  virtual ViewOptions View() = 0;

  // The values one mode hands the next; Take clears them.
  struct Handover {
    QString project;
    QString address;
    int port = 102;
  };
  virtual Handover TakeHandover() = 0;
  virtual void SetHandover(const Handover& values) = 0;

  // The main window: its menus take the frame's in while the frame lives.
  virtual void MergeMenus(QMainWindow* main, const QList<QMenu*>& menus) = 0;
  virtual void UnmergeMenus(QMainWindow* main) = 0;
  // Exit, Settings and About of the main window (nullptr when it has none).
  virtual QAction* ExitAction(QMainWindow* main) = 0;
  virtual QAction* SettingsAction(QMainWindow* main) = 0;
  virtual QAction* AboutAction(QMainWindow* main) = 0;
  // Sizes and places the main window by the stored rectangle.
  virtual void RestoreWindow(QMainWindow* main) = 0;
  // The network interface last used by the device search, kept for the run.
  virtual QString& LastInterface() = 0;
  // The flag of a locale; a null pixmap when it has none.
  virtual QPixmap Flag(int lcid) = 0;

  // The program's long-lived transfer dialogs (nullptr without them).
  virtual TFormUpload* Upload() = 0;
  virtual TFormDownload* Download() = 0;
  // Uploads the visualization binary from the device into a new temporary
  // file; true and `file` set on success.
  virtual bool UploadProjectToTempFile(QWidget* owner, const QString& address, int port, QString& file) = 0;
};

// The host frames use from now on (nullptr: the built-in stand-ins). The
// caller keeps ownership.
void SetArchiveFrameHost(IArchiveFrameHost* host);
IArchiveFrameHost& ArchiveFrameHost();

}  // namespace kv
