#pragma once
// The code-table screen (POPCODE), the six edit dialogs and the wait window
// of a lock or an append. The rules are in the models (store/code_tables.h).
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <vector>

#include "app/shell.h"
#include "app/sound.h"
#include "store/code_tables.h"
#include "ui/browse.h"
#include "ui/korvan_dialog.h"
#include "ui/lock_wait_window.h"
#include "ui/picture_edit.h"

namespace korvan::ui {

// What the views need besides the models' environment.
struct CodeViewEnv {
  store::CodeEnv env;
  SoundPlayer& sounds;
};

class CodeEditDialog : public KorvanDialog {
 public:
  CodeEditDialog(store::CodeEdit& model, CodeViewEnv venv, QWidget* parent = nullptr);
  std::vector<PictureEdit*> edits;   // in field order
  std::vector<QLabel*> labels;       // one per labelled row
  QPushButton* save;
  QPushButton* cancel;
  QPushButton* password = nullptr;   // employee dialog, level 6
  QPushButton* rights = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void onSave();
  store::CodeEdit& model_;
};

class CodeScreenDialog : public KorvanDialog {
 public:
  CodeScreenDialog(store::CodeScreen& model, CodeViewEnv venv, QWidget* parent = nullptr);
  ~CodeScreenDialog() override;
  PictureEdit* filter;
  PictureEdit* search;
  QPushButton* find;
  Browse* browse;
  QPushButton* ok;
  QPushButton* add;
  QPushButton* edit;
  QPushButton* remove;
  QPushButton* top;
  QPushButton* bottom;
  QLabel* count;

  // Puts the area on the highlighted row (past the end when none).
  void toArea();
  // Highlights the area's record; `row` (from 1) is where it shows when given.
  void fromArea(int row = 0);
  // CEDIT: the edit dialog of the table for a new or the current record.
  void CEDIT(bool lAdd);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void select();
  store::CodeScreen& model_;
  CodeViewEnv venv_;
  std::unique_ptr<BrowseModel> rows_;
  bool filtered_ = false;
};

// SHOWIMAGE: IMAGE\cFile (trimmed) of the table directory, or
// library\noimage.bmp when it is missing, stretched over 150 x 100 pixels in
// a small dialog titled two blanks + cTitle; a click on it closes the dialog.
// `shown` (tests) is called once the dialog is on screen.
void SHOWIMAGE(const Settings& s, const std::string& cFile, const std::string& cTitle, QWidget* parent = nullptr,
               const std::function<void(QDialog&)>& shown = {});

// The menu's six code-table entries open their screens in maintenance mode.
void installCodeScreens(MainWindowModel& shell, CodeViewEnv& venv, QWidget* parent);

// POPCODE with its screen: see store::POPCODE.
bool POPCODE(CodeViewEnv venv, store::CodeScreen::Mode nMode, int nTable, const std::string& cCode,
             store::PickCaller* caller, QWidget* parent = nullptr);

}  // namespace korvan::ui
