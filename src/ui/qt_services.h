#pragma once
// The platform's side of the main window: the printer set-up dialog and the
// system's text editor and calculator.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "app/shell.h"

namespace korvan::ui {

// The program that stands for "notepad" or "Calc" on this system: the first
// of the usual desktop programs found on the PATH, else (for the editor) the
// desktop's default application for plain text. Empty when none is installed.
QStringList systemProgram(const QString& name);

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
