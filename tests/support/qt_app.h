#pragma once
// One QApplication for a test program (offscreen in CTest).
#include <QApplication>

namespace korvan::test {

inline QApplication& qtApp() {
  // Offscreen unless the caller chose a platform (an X server, say).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "korvan-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace korvan::test
