#pragma once
// Base of the frames the main window hosts (welcome page, visualization,
// archive). The main window forwards the private messages to them.
#include <QAction>
#include <QWidget>

class QBoxLayout;
class QToolBar;

#include "components/PFText.h"

namespace kv {

class TPFFrame : public QWidget, public IPFTexts {
  Q_OBJECT
 public:
  explicit TPFFrame(QWidget* parent = nullptr);
  void LoadTexts() override {}

 signals:
  // Every private message the frame received, after it handled it.
  void MessageReceived(int code, qintptr wParam, qintptr lParam);

 protected:
  bool event(QEvent* e) override;
  // Called for each private message; the language reload with WParam 1
  // reloads the texts before this is called.
  virtual void OnMessage(int code, qintptr wParam, qintptr lParam);
  // One tool band of the frame's tool bar area: 16x16 icons, fixed, no
  // border, added to `row`.
  static QToolBar* AddToolBand(QWidget* area, QBoxLayout* row, const char* name);
  // A named action of the frame that runs `slot` when triggered.
  template <class Slot>
  QAction* AddFrameAction(const char* name, Slot slot) {
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, std::move(slot));
    addAction(a);
    return a;
  }
};

}  // namespace kv
