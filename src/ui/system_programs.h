#pragma once
// The system's text editor and calculator, which the program starts where the
// plant's PC had "notepad" and "Calc".
#include <QString>
#include <QStringList>

namespace korvan::ui {

// The command that stands for "notepad" or "Calc" on this system: the first
// of the usual desktop programs found on the PATH, else (for the editor) the
// desktop's default application for plain text. Empty when none is installed.
QStringList systemProgram(const QString& name);

// Starts the system's text editor on `file`; false when none is installed.
bool openInTextEditor(const QString& file);

}  // namespace korvan::ui
