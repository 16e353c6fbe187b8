#pragma once
// The print-font choice (FONTSEL) in the Qt font dialog, the calendar of the
// date setting (DTSET) and the text editor (TEXTEDIT): thin views over their
// models.
#include <QCalendarWidget>
#include <QDialog>
#include <QFontDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/date_text_tools.h"
#include "app/sound.h"
#include "app/varset.h"
#include "ui/korvan_dialog.h"

namespace korvan::ui {

// The installed faces that draw Thai (code page 874 names): first those a
// print font falls back on, in that order, then the others.
std::vector<std::string> installedThaiFaces();

// Qt's own font dialog showing only the faces that draw Thai, preset with
// print font n, saying which face stands in for a configured one that is not
// installed. Closing it, confirmed or not, goes through the model.
class FontSelectView : public QFontDialog {
 public:
  FontSelectView(FontSelectModel& model, int n, QWidget* parent = nullptr);
  // What the dialog says about the face in use (hidden when the configured
  // face is installed).
  QLabel* note() const { return note_; }
  void done(int r) override;

 private:
  FontSelectModel& model_;
  QLabel* note_;
  int presetWidth_;
  bool closed_ = false;
};

// FONTSEL with n from the main window.
void FONTSEL(int n, Settings& s, const std::string& VARFILE, QWidget* parent);

// The calendar preset to today; "OK", Enter or a double click picks the day.
class DateSetView : public KorvanDialog {
 public:
  DateSetView(DateSetModel& model, QWidget* parent = nullptr);
  QCalendarWidget* calendar() const { return calendar_; }
  QPushButton* okButton() const { return ok_; }
  // Whether the computer's date was changed.
  bool changed() const { return changed_; }

 private:
  DateSetModel& model_;
  QCalendarWidget* calendar_;
  QPushButton* ok_;
  bool changed_ = false;
};

// The editor of one code-page-874 text file: the file's path as title, the
// text, "SAVE" (written through the model; a character the code page cannot
// hold keeps the dialog open) and "CANCEL".
class TextEditView : public KorvanDialog {
 public:
  TextEditView(TextEditModel& model, QWidget* parent = nullptr);
  QPlainTextEdit* editor() const { return editor_; }
  QPushButton* saveButton() const { return save_; }

 private:
  TextEditModel& model_;
  QPlainTextEdit* editor_;
  QPushButton* save_;
};

// TEXTEDIT from the main window: the file choice, then the editor.
void TEXTEDIT(Dialogs& dialogs, const Settings& s, QWidget* parent);
// DTSET from the main window.
void DTSET(Dialogs& dialogs, const Settings& s, SoundPlayer* sounds, QWidget* parent);

}  // namespace korvan::ui
