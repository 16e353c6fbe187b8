#include "ui/qt_services.h"

#include <QPageSetupDialog>
#include <QPrinter>
#include <QProcess>

#include "ui/system_programs.h"

namespace korvan::ui {

namespace {


}  // namespace

QPrinter& programPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

void QtShellServices::printerSetup() {
  QPageSetupDialog dlg(&programPrinter(), window_);
  dlg.exec();
}

bool QtShellServices::startProgram(const std::string& name) {
  QStringList cmd = systemProgram(QString::fromStdString(name));
  if (cmd.isEmpty()) return false;
  const QString program = cmd.takeFirst();
  return QProcess::startDetached(program, cmd);
}

void QtShellServices::closeMainWindow() {
  if (window_) window_->close();
}

}  // namespace korvan::ui
