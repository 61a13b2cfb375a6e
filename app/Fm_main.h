#pragma once
// The program's one top-level window: a small menu, exactly one hosted frame
// (welcome page, visualization or archive), the private messages and the
// language switch.
#include <QMainWindow>
#include <QPointer>

#include "components/PFText.h"

class QActionGroup;
class QMenu;

namespace kv {

class TPFFrame;

class TFormMain : public QMainWindow, public IPFTexts {
  Q_OBJECT
 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;
  void LoadTexts() override;

  int Mode = -1;          // current application mode, -1 before the first
  QString LastInterface;  // network interface last chosen in the device list

  // Destroys the hosted frame and creates the one of `mode` (see CommandLine.h);
  // a batch mode runs its operation and ends the program with its result.
  void SetMode(int mode);
  void DestroyFrames();
  // The hosted frame, or nullptr.
  TPFFrame* Frame() const;
  // The result of a batch mode run through SetMode (the process exit code).
  int ExitCode() const { return exitCode_; }

  // A frame's menus join the menu bar while the frame lives. Each menu has a
  // group index (property "groupIndex"; ours: File 0, Extra 9, Help 10): it
  // takes the place of our menu with the same index, the others go in by index.
  void MergeMenus(const QList<QMenu*>& menus);
  void UnmergeMenus();

  void BuildLanguageMenu();
  // Returns false when nothing was switched (already current, store or module failed).
  bool SwitchLanguage(int lcid);
  // Reloads the texts of every open window and frame, keeping their places.
  static void ReloadLanguageResources();

  QMenu* mnFile;
  QMenu* mnExtra;
  QMenu* mnLanguages;
  QMenu* mnHelp;
  QAction* acFileExit;
  QAction* acExtraSettings;
  QAction* acHelpAbout;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void ShowSettings();
  void ShowAbout();
  void ApplyWelcomeWindow();
  void ApplyNormalWindow();
  QActionGroup* languageGroup_ = nullptr;
  QList<QPointer<QMenu>> merged_;
  int currentLcid_ = 1033;
  int exitCode_ = 0;
};

}  // namespace kv
