#pragma once
// The visualization frame's status bar: the connection-state picture and the
// runtime's status text on a background that says how the connection goes.
#include <QPixmap>
#include <QWidget>

namespace kv {

class TFrameVisu;

class TVisuStatusBar : public QWidget {
 public:
  explicit TVisuStatusBar(TFrameVisu* frame);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TFrameVisu* frame_;
};

// The four connection-state pictures (idle, connecting, stopped, running).
QPixmap ConnectionStatePicture(int code);

}  // namespace kv
