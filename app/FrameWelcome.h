#pragma once
// The welcome page: two buttons that choose the working mode.
#include "components/PFFrame.h"

class QPushButton;

namespace kv {

class TFrameWelcome : public TPFFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 380;
  static constexpr int kHeight = 220;

  // `mainWindow` receives MSG_SWITCH_MODE from the buttons.
  TFrameWelcome(QWidget* mainWindow, QWidget* parent);
  void LoadTexts() override;

  QPushButton* btVisu;
  QPushButton* btArchive;

 private:
  QWidget* mainWindow_;
};

}  // namespace kv
