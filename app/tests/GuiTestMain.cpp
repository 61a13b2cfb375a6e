#include <gtest/gtest.h>

#include <QApplication>

// The widget tests need one application object for the whole binary.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Tests close the main window now and then; that must not end later dialogs.
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
