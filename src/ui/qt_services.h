#pragma once
// The platform's side of the main window: the printer set-up dialog and the
// system's text editor and calculator.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "app/shell.h"
#include "ui/system_programs.h"

class QPrinter;

namespace korvan::ui {

// The printer every print of the program uses, as the printer set-up left it.
QPrinter& programPrinter();

class QtShellServices : public ShellServices {
 public:
  explicit QtShellServices(QWidget* window) : window_(window) {}
  void printerSetup() override;
  bool startProgram(const std::string& name) override;
  void closeMainWindow() override;

 private:
  QWidget* window_;
};

}  // namespace korvan::ui
