#pragma once
// The settings object (fields and INI files in TSettings) doubling as the
// modal "Settings" dialog. One global instance (see Singletons.h).
#include <QDialog>

#include "app/Settings.h"
#include "components/PFText.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace kv {

class TFormSettings : public QDialog, public TSettings, public IPFTexts {
  Q_OBJECT
 public:
  // `mainWindow` gives the window rectangle and receives MSG_SETTINGS_CHANGED.
  explicit TFormSettings(QWidget* mainWindow);
  void LoadTexts() override;

  // The application-level loads and saves report errors to the user.
  void LoadGlobalReporting();
  void SaveGlobalReporting();

  // Shows the dialog modally; the project page only in visualization mode.
  int Execute(int mode);

  QLabel* lbTitle;
  QTabWidget* pcPages;
  QWidget* tsGeneral;
  QWidget* tsProject;
  QCheckBox* cbSplash;
  QCheckBox* cbStatusBar;
  QCheckBox* cbMenu;
  QCheckBox* cbToolbar;
  QCheckBox* cbStoreWindow;
  QCheckBox* cbStoreGlobal;
  QGroupBox* gbArchive;
  QRadioButton* rbArchiveProject;
  QRadioButton* rbArchiveFolder;
  QLineEdit* edArchivePath;
  QToolButton* btArchivePath;
  QWidget* tsConnection;
  QCheckBox* cbReconnect;
  QLabel* lbResponseTimeout;
  QSpinBox* seResponseTimeout;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  TWindowRect CurrentWindowRect() const override;

 private:
  void ShowFields();
  void TakeFields();
  void UpdateArchiveControls();
  void BrowseArchivePath();
  QWidget* mainWindow_;
};

}  // namespace kv
