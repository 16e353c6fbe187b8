#include "ui/qt_services.h"

#include <QPageSetupDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

namespace korvan::ui {

namespace {

// The printer every print of the program uses; set up here.
QPrinter& sharedPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

QString desktopDefaultEditor() {
  const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  const QString launch = QStandardPaths::findExecutable(QStringLiteral("gtk-launch"));
  if (mime.isEmpty() || launch.isEmpty()) return {};
  QProcess p;
  p.start(mime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
  if (!p.waitForFinished(2000)) return {};
  const QString entry = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  return entry.endsWith(QStringLiteral(".desktop")) ? entry : QString();
}

}  // namespace

QStringList systemProgram(const QString& name) {
  static const QStringList editors{QStringLiteral("notepad"),    QStringLiteral("gnome-text-editor"),
                                   QStringLiteral("gedit"),      QStringLiteral("kwrite"),
                                   QStringLiteral("kate"),       QStringLiteral("mousepad"),
                                   QStringLiteral("xed"),        QStringLiteral("pluma"),
                                   QStringLiteral("featherpad"), QStringLiteral("leafpad")};
  static const QStringList calculators{QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                       QStringLiteral("galculator"),       QStringLiteral("mate-calc"),
                                       QStringLiteral("qalculate-gtk"),    QStringLiteral("xcalc")};
  const bool editor = name.compare(QStringLiteral("notepad"), Qt::CaseInsensitive) == 0;
  for (const QString& p : editor ? editors : calculators)
    if (QString path = QStandardPaths::findExecutable(p); !path.isEmpty()) return {path};
  if (editor) {
    if (QString entry = desktopDefaultEditor(); !entry.isEmpty())
      return {QStandardPaths::findExecutable(QStringLiteral("gtk-launch")), entry};
  }
  return {};
}

void QtShellServices::printerSetup() {
  QPageSetupDialog dlg(&sharedPrinter(), window_);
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
