#pragma once
// The frame of the archive conversion mode: a project loaded into a runtime
// that is never connected (it decodes the archive files and knows their
// texts), the archive tree with its viewers, the commands that open, read in,
// export and edit archives, and the text language. At most one exists at a
// time.
#include <QString>
#include <memory>

#include "components/PFFrame.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace kv {

class QtRuntimeHost;
class TKVArchItem;
class TKVArchives;
class TKVArchTreeView;
class TKVArchViewerPanel;
class TKVPictoformRT;

class TFrameArchive : public TPFFrame {
  Q_OBJECT
 public:
  explicit TFrameArchive(QWidget* parent = nullptr);
  ~TFrameArchive() override;
  void LoadTexts() override;

  // Opens `file` into the runtime; an empty address takes the project's own
  // settings and asks when they hold none. Nothing happens for an empty or
  // rejected file, or when the address dialog is cancelled.
  void OpenProject(const QString& file, const QString& address, int port);
  void CloseProject();
  bool ProjectLoaded() const;
  TKVPictoformRT* Runtime() const { return rt_.get(); }
  // The archive set shown (nullptr while none), and getting one: an empty
  // root with all its children, attached to the tree.
  TKVArchives* Root() const { return root_.get(); }
  TKVArchives* GetRoot();

  // The archive folder; asked for while empty with a project loaded, it is
  // the project file's folder.
  QString ArchiveFolder();
  void SetArchiveFolder(const QString& folder) { archiveFolder_ = folder; }
  QString PlcAddress() const;
  int PlcPort() const { return port_; }

  // Sets every action's enabled state from the frame's state.
  void UpdateActions();

  QAction* acFileOpen;
  QAction* acFileUpload;
  QAction* acFileClose;
  QAction* acArchOpen;
  QAction* acArchUpload;
  QAction* acAlarmOpen;
  QAction* acEventOpen;
  QAction* acTrendOpen;
  QAction* acRecipeOpen;
  QAction* acAlarmUpload;
  QAction* acEventUpload;
  QAction* acTrendUpload;
  QAction* acRecipeUpload;
  QAction* acDataUpload;
  QAction* acAlarmExport;
  QAction* acEventExport;
  QAction* acTrendExport;
  QAction* acRecordExport;
  QAction* acDataExport;
  QAction* acArchSave;
  QAction* acArchNew;
  QAction* acArchDel;
  QAction* acArchRename;
  QAction* acArchCopy;
  QAction* acArchDown;
  QAction* acPlcAddress;
  QAction* acExtraVisu;
  QAction* acServiceDownload;  // hidden: Ctrl+Alt+F12
  QAction* acAddressSearch;    // the address box's left button

  QWidget* ToolBars;
  QToolBar* tbFile;
  QToolBar* tbRemote;
  QToolBar* tbLang;
  QToolBar* tbExtra;
  QToolBar* tbView;
  QToolBar* tbUpload;
  QToolBar* tbExport;
  QToolBar* tbArchEdit;
  QLineEdit* edPlcAddress;
  QComboBox* cbLang;
  QWidget* Panel1;
  QLabel* LocInfo;
  QToolButton* btClose;
  QSplitter* Splitter;
  TKVArchTreeView* Archives;  // the archive tree
  TKVArchViewerPanel* Viewers;
  QStatusBar* StatusBar;
  QWidget* plVisu;

  QMenu* mnFile;
  QMenu* mnArchive;
  QMenu* mnPlc;
  QMenu* mnArch;  // the tree's context menu

 protected:
  void OnMessage(int code, qintptr wParam, qintptr lParam) override;
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QMainWindow* MainWindow() const;
  void BuildActions();
  void BuildToolBars();
  void BuildPanels();
  void BuildMenus();
  void ApplyViewOptions();
  void ParseCommandLine();
  void FillLanguages();
  void LanguageChosen(int index);
  void RestoreLanguage();
  void PlaceCloseButton();
  void UpdateCaption();
  bool NeedAddress();

  // The archive tree: the set shown, the selection and the viewers.
  enum ArchiveKind : int { kKindTrends = 3, kKindRecipes = 4, kKindAlarms = 5, kKindEvents = 6, kKindData = 7 };
  enum ArchiveAction : int {
    kActionExport = 3,
    kActionSave = 4,
    kActionNew = 5,
    kActionDelete = 6,
    kActionRename = 7,
    kActionCopy = 8,
    kActionDownload = 9,
  };
  TKVArchTreeView* CreateTree(QWidget* parent);
  void ShowLocation();
  void AttachRoot(std::unique_ptr<TKVArchives> root);
  void Select(TKVArchItem* item, bool expand);
  void SelectInList(TKVArchItem* list, int kind);
  bool SelectedExports(int kind) const;
  bool ArchiveActionEnabled(int tag) const;
  // The viewer whose list or grid has the keyboard focus decides the edit
  // actions then: false when none has it, else `enabled` (and, with `run`,
  // the action done by that viewer).
  bool ViewerAction(int tag, bool run, bool* enabled) const;
  void CloseArchiveSet();
  void OpenArchiveSet();
  void ReadInArchiveSet();
  void OpenMessageFile(int kind);
  void OpenListFolder(int kind);
  void ReadInKind(int kind);
  void ExportKind(int kind);
  void ExportSelected(int kind);
  void RunArchiveAction(int tag);
  void RefreshSelectedView();
  void UpdateTreeActions(bool trends, bool recipes);
  void DetachTree();
  void ReattachTree();

  void OpenFile();
  void UploadProject();
  void AskPlcAddress();
  void SwitchToVisu();
  void ServiceDownload();

  std::unique_ptr<QtRuntimeHost> host_;
  std::unique_ptr<TKVPictoformRT> rt_;
  std::unique_ptr<TKVArchives> root_;
  QString archiveFolder_;
  QString lastOpenFolder_;  // where the archive file dialog was left
  int port_ = 102;
  QLabel* hintPanel_ = nullptr;
  QMetaObject::Connection focusWatch_;
  // What the language reload would lose.
  struct {
    QString address;
    bool addressEnabled = true;
    bool plcAddressEnabled = true;
    bool langEnabled = false;
    int langIndex = -1;
    bool visible = true;
  } reload_;
};

// The archive frame that exists now, or nullptr.
TFrameArchive* FrameArchive();
// The address box text and the port of the archive frame (empty and 102
// without one).
QString ArchivePlcAddress();
int ArchivePlcPort();

}  // namespace kv
