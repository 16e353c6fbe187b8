/*
 * Serves the main window's platform requests: the page set-up dialog edits either the printer
 * passed in or one this object owns, a named system program is started detached, and the window is
 * closed when there is one.
 */
#include "ui/qt_services.h"

#include <QPageSetupDialog>
#include <QPrinter>
#include <QProcess>

#include "ui/system_programs.h"

namespace korvan::ui {

// own_ is declared before printer_, so it is built first and printer_ can bind to *own_ when no
// set-up printer was given.
QtShellServices::QtShellServices(QWidget* window, QPrinter* printerSetup)
    : window_(window),
      own_(printerSetup ? nullptr : std::make_unique<QPrinter>(QPrinter::HighResolution)),
      printer_(printerSetup ? *printerSetup : *own_) {}

QtShellServices::~QtShellServices() = default;

void QtShellServices::printerSetup() {
  QPageSetupDialog dlg(&printer_, window_);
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
