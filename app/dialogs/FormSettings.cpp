/*
 * A settings dialog with General, Project and Connection tabs below a white header. Execute copies
 * the settings fields (ShowSplash, ArchivePath, ResponseTimeout and others) into the widgets with
 * ShowFields and runs the dialog. On accept, TakeFields copies them back and MSG_SETTINGS_CHANGED
 * is posted to the main window. LoadGlobalReporting and SaveGlobalReporting wrap LoadGlobal and
 * SaveGlobal; on failure they print the error to stderr and show it in a message box.
 */
#include "app/dialogs/FormSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/Images.h"
#include "app/Utils.h"
#include "components/PFMessages.h"

namespace kv {

TFormSettings::TFormSettings(QWidget* mainWindow) : QDialog(mainWindow), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("FormSettings"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(336, 297);
  // Taken from the main window's frame when there is one.
  WindowRect = CurrentWindowRect();

  // White header with the title and a picture.
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("pnHeader"));
  header->setAutoFillBackground(true);
  QPalette pal = header->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  header->setPalette(pal);
  header->setFixedHeight(52);
  lbTitle = new QLabel(header);
  QFont bold = lbTitle->font();
  bold.setBold(true);
  // A 9-point title becomes 10.8 points.
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  lbTitle->setFont(bold);
  auto* picture = new QLabel(header);
  picture->setPixmap(TImages::ProductPicture(QSize(44, 44)));
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(12, 4, 6, 4);
  headerLayout->addWidget(lbTitle, 1);
  headerLayout->addWidget(picture);

  pcPages = new QTabWidget(this);
  // The pages are created without a parent; addTab reparents each one to the tab widget.
  tsGeneral = new QWidget;
  cbSplash = new QCheckBox(tsGeneral);
  cbStatusBar = new QCheckBox(tsGeneral);
  cbMenu = new QCheckBox(tsGeneral);
  cbToolbar = new QCheckBox(tsGeneral);
  cbStoreWindow = new QCheckBox(tsGeneral);
  cbStoreGlobal = new QCheckBox(tsGeneral);
  // Where the options are stored is chosen in the INI file only.
  cbStoreGlobal->setVisible(false);
  auto* general = new QVBoxLayout(tsGeneral);
  for (QCheckBox* cb : {cbSplash, cbStatusBar, cbMenu, cbToolbar, cbStoreWindow, cbStoreGlobal}) general->addWidget(cb);
  general->addStretch(1);
  pcPages->addTab(tsGeneral, QString());

  tsProject = new QWidget;
  gbArchive = new QGroupBox(tsProject);
  rbArchiveProject = new QRadioButton(gbArchive);
  rbArchiveFolder = new QRadioButton(gbArchive);
  edArchivePath = new QLineEdit(gbArchive);
  edArchivePath->setObjectName(QStringLiteral("edArchivePath"));
  btArchivePath = new QToolButton(gbArchive);
  btArchivePath->setText(QStringLiteral("..."));
  auto* group = new QVBoxLayout(gbArchive);
  group->addWidget(rbArchiveProject);
  group->addWidget(rbArchiveFolder);
  auto* folderRow = new QHBoxLayout;
  folderRow->setContentsMargins(20, 0, 0, 0);
  folderRow->addWidget(edArchivePath, 1);
  folderRow->addWidget(btArchivePath);
  group->addLayout(folderRow);
  auto* project = new QVBoxLayout(tsProject);
  project->addWidget(gbArchive);
  project->addStretch(1);
  pcPages->addTab(tsProject, QString());

  tsConnection = new QWidget;
  cbReconnect = new QCheckBox(tsConnection);
  cbReconnect->setObjectName(QStringLiteral("cbReconnect"));
  lbResponseTimeout = new QLabel(tsConnection);
  seResponseTimeout = new QSpinBox(tsConnection);
  seResponseTimeout->setObjectName(QStringLiteral("seResponseTimeout"));
  // The spin box clamps any value outside kMinResponseTimeout..kMaxResponseTimeout, including one
  // loaded from the settings in ShowFields.
  seResponseTimeout->setRange(kMinResponseTimeout, kMaxResponseTimeout);
  lbResponseTimeout->setBuddy(seResponseTimeout);
  auto* timeoutRow = new QHBoxLayout;
  timeoutRow->addWidget(lbResponseTimeout);
  timeoutRow->addWidget(seResponseTimeout);
  timeoutRow->addStretch(1);
  auto* connection = new QVBoxLayout(tsConnection);
  connection->addWidget(cbReconnect);
  connection->addLayout(timeoutRow);
  connection->addStretch(1);
  pcPages->addTab(tsConnection, QString());

  btOk = new QPushButton(this);
  btCancel = new QPushButton(this);
  btOk->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 8);
  top->addWidget(header);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 0, 8, 0);
  body->addWidget(pcPages, 1);
  body->addLayout(buttons);
  top->addLayout(body, 1);

  // Both radio buttons are connected, so the path controls follow whichever one toggles.
  connect(rbArchiveProject, &QRadioButton::toggled, this, [this] { UpdateArchiveControls(); });
  connect(rbArchiveFolder, &QRadioButton::toggled, this, [this] { UpdateArchiveControls(); });
  connect(btArchivePath, &QToolButton::clicked, this, [this] { BrowseArchivePath(); });
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  LoadTexts();
}

void TFormSettings::LoadTexts() {
  setWindowTitle(LoadText(IDS_SETTINGS_CAPTION));
  lbTitle->setText(LoadText(IDS_SETTINGS_CAPTION));
  // Each tab is found by its widget, not by a fixed index, so the order of the addTab calls can
  // change without breaking this.
  pcPages->setTabText(pcPages->indexOf(tsGeneral), LoadText(IDS_SETTINGS_PAGE_GENERAL));
  pcPages->setTabText(pcPages->indexOf(tsProject), LoadText(IDS_SETTINGS_PAGE_PROJECT));
  pcPages->setTabText(pcPages->indexOf(tsConnection), LoadText(IDS_SETTINGS_PAGE_CONNECTION));
  cbReconnect->setText(LoadText(IDS_SETTINGS_RECONNECT));
  lbResponseTimeout->setText(LoadText(IDS_SETTINGS_RESPONSE_TIMEOUT));
  seResponseTimeout->setToolTip(LoadText(IDS_SETTINGS_RESPONSE_TIMEOUT_HINT));
  cbSplash->setText(LoadText(IDS_SETTINGS_SPLASH));
  cbStatusBar->setText(LoadText(IDS_SETTINGS_STATUSBAR));
  cbMenu->setText(LoadText(IDS_SETTINGS_MENU));
  cbToolbar->setText(LoadText(IDS_SETTINGS_TOOLBAR));
  cbStoreWindow->setText(LoadText(IDS_SETTINGS_STOREWIN));
  cbStoreGlobal->setText(LoadText(IDS_SETTINGS_GLOBAL));
  gbArchive->setTitle(LoadText(IDS_SETTINGS_ARCHIVE_GROUP));
  rbArchiveProject->setText(LoadText(IDS_SETTINGS_ARCHIVE_PROJECT));
  rbArchiveFolder->setText(LoadText(IDS_SETTINGS_ARCHIVE_FOLDER));
  btArchivePath->setToolTip(LoadText(IDS_SETTINGS_BROWSE_HINT));
  btOk->setText(LoadText(IDS_BUTTON_OK));
  btCancel->setText(LoadText(IDS_BUTTON_CANCEL));
}

// Right and bottom are left + width and top + height, one past the last pixel: left 100 with width
// 800 gives 900, not the 899 from QRect::right(). With no main window, the stored WindowRect is
// returned unchanged.
TWindowRect TFormSettings::CurrentWindowRect() const {
  if (mainWindow_ == nullptr) return WindowRect;
  const QRect r = mainWindow_->frameGeometry();
  return TWindowRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void TFormSettings::LoadGlobalReporting() {
  std::string error;
  // Success returns quietly; a failure prints the error with a "kestralview:" prefix and also
  // shows it to the user.
  if (LoadGlobal(&error)) return;
  std::fprintf(stderr, "kestralview: %s\n", error.c_str());
  ShowMessageIdFmt(IDS_ERROR_SETTINGS_READ, MB_ICONERROR, QString::fromStdString(error));
}

void TFormSettings::SaveGlobalReporting() {
  std::string error;
  if (SaveGlobal(&error)) return;
  std::fprintf(stderr, "kestralview: %s\n", error.c_str());
  ShowMessageIdFmt(IDS_ERROR_SETTINGS_WRITE, MB_ICONERROR, QString::fromStdString(error));
}

void TFormSettings::ShowFields() {
  cbSplash->setChecked(ShowSplash);
  cbStatusBar->setChecked(ShowStatusBar);
  cbMenu->setChecked(ShowMenu);
  cbToolbar->setChecked(ShowToolbar);
  cbStoreWindow->setChecked(StoreWindow);
  cbStoreGlobal->setChecked(StoreGlobal);
  // What is in force: a /reconnect of the command line shows as checked.
  cbReconnect->setChecked(ReconnectEnabled());
  seResponseTimeout->setValue(ResponseTimeout);
  edArchivePath->setText(QString::fromStdString(ArchivePath));
  // An empty ArchivePath means the project choice; any other text means a folder. The path edit is
  // filled either way.
  if (ArchivePath.empty()) rbArchiveProject->setChecked(true);
  else rbArchiveFolder->setChecked(true);
  // Called directly because setChecked on a button that is already checked emits no toggled
  // signal.
  UpdateArchiveControls();
}

void TFormSettings::TakeFields() {
  ShowSplash = cbSplash->isChecked();
  ShowStatusBar = cbStatusBar->isChecked();
  ShowMenu = cbMenu->isChecked();
  ShowToolbar = cbToolbar->isChecked();
  StoreWindow = cbStoreWindow->isChecked();
  StoreGlobal = cbStoreGlobal->isChecked();
  // Touching the box decides for good; left alone, the session's switch stays
  // out of the file.
  if (cbReconnect->isChecked() != ReconnectEnabled()) {
    Reconnect = cbReconnect->isChecked();
    ReconnectForSession = false;
  }
  ResponseTimeout = seResponseTimeout->value();
  // The project choice stores an empty string, which ShowFields reads back as the project choice.
  ArchivePath = rbArchiveProject->isChecked() ? std::string() : edArchivePath->text().toStdString();
}

void TFormSettings::UpdateArchiveControls() {
  const bool custom = rbArchiveFolder->isChecked();
  edArchivePath->setEnabled(custom);
  btArchivePath->setEnabled(custom);
}

void TFormSettings::BrowseArchivePath() {
  QString folder = edArchivePath->text();
  // The browse starts from the current text, and the edit changes only when BrowseForFolder
  // returns true.
  if (BrowseForFolder(IDS_SELECT_FOLDER, folder, true, this)) edArchivePath->setText(folder);
}

int TFormSettings::Execute(int mode) {
  // The Project tab is shown only in MODE_VISU, and the dialog always opens on the General tab.
  pcPages->setTabVisible(pcPages->indexOf(tsProject), mode == MODE_VISU);
  pcPages->setCurrentWidget(tsGeneral);
  ShowFields();
  if (mainWindow_ != nullptr) {
    QRect r = geometry();
    r.moveCenter(mainWindow_->frameGeometry().center());
    move(r.topLeft());
  }
  // On cancel, TakeFields is not called, so every field keeps its earlier value and no message is
  // posted.
  const int result = ExecModal(this);
  if (result == QDialog::Accepted) {
    TakeFields();
    // Applied by the frames; nothing is written to disk here.
    PostPFMessage(mainWindow_, MSG_SETTINGS_CHANGED);
  }
  return result;
}

}  // namespace kv
