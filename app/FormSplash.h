#pragma once
// The start-up window: product picture and a thin bar that fills in 0.8 s.
// A click or any key closes it at once. Frees itself when closed.
#include <QTimer>
#include <QWidget>

class QProgressBar;

namespace kv {

class TFormSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TFormSplash(QWidget* parent = nullptr);
  // Shows a splash window and waits until it has closed.
  static void ShowModal();

  QProgressBar* pbProgress;
  QTimer tmProgress;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Tick();
  void Finish();
};

}  // namespace kv
