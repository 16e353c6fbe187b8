/*
 * Finds a command for the system's text editor or calculator by searching the PATH for a fixed
 * list of desktop programs in list order; for the editor it falls back to the desktop's default
 * plain-text application, started through gtk-launch. systemProgram returns the command as a list
 * whose first element is the program and whose rest are its arguments. openInTextEditor appends
 * the file to that list and starts it detached, so the program does not wait for the editor.
 */
#include "ui/system_programs.h"

#include <QProcess>
#include <QStandardPaths>

namespace korvan::ui {

namespace {

// Both xdg-mime and gtk-launch must be on the PATH, and the query gets at most two seconds. Any
// answer not ending in ".desktop", such as empty output, gives an empty string.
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
  // Only "notepad", in any letter case, picks the editors; every other name, "Calc" included,
  // searches the calculators.
  const bool editor = name.compare(QStringLiteral("notepad"), Qt::CaseInsensitive) == 0;
  // The first program found in list order wins, so "notepad" itself is chosen wherever it exists.
  for (const QString& p : editor ? editors : calculators)
    if (QString path = QStandardPaths::findExecutable(p); !path.isEmpty()) return {path};
  if (editor) {
    // The fallback is two elements, gtk-launch's path and the entry name, for example {path of
    // gtk-launch, "editor.desktop"}.
    if (QString entry = desktopDefaultEditor(); !entry.isEmpty())
      return {QStandardPaths::findExecutable(QStringLiteral("gtk-launch")), entry};
  }
  return {};
}

bool openInTextEditor(const QString& file) {
  QStringList cmd = systemProgram(QStringLiteral("notepad"));
  if (cmd.isEmpty()) return false;
  // For the fallback, what remains after the program is the desktop entry, so gtk-launch receives
  // the entry first and the file after it.
  const QString program = cmd.takeFirst();
  cmd << file;
  return QProcess::startDetached(program, cmd);
}

}  // namespace korvan::ui
