#pragma once
// The platform's side of the main window: the printer set-up dialog and the
// system's text editor and calculator.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/shell.h"
#include "ui/system_programs.h"

class QPrinter;

namespace korvan::ui {

class QtShellServices : public ShellServices {
 public:
  // `printerSetup`: the printer set-up of the program's print jobs, which
  // "การพิมพ์" changes; none: one of the window's own.
  explicit QtShellServices(QWidget* window, QPrinter* printerSetup = nullptr);
  ~QtShellServices() override;
  void printerSetup() override;
  bool startProgram(const std::string& name) override;
  void closeMainWindow() override;

 private:
  QWidget* window_;
  std::unique_ptr<QPrinter> own_;
  QPrinter& printer_;
};

}  // namespace korvan::ui
