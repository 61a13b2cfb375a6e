#pragma once
#include <QApplication>

// One application object for the whole test binary (offscreen platform).
inline QApplication* TestApp() {
  static int argc = 1;
  static char name[] = "components_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}
