#pragma once
// The copy, delete and read-back dialogs of the file maintenance (FGBACKUP,
// FGDELETE, FGRESTORE): thin views over their models, and the wait window
// that stays on screen while a job runs.
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <functional>

#include "admin/maintenance.h"
#include "app/sound.h"
#include "ui/korvan_dialog.h"
#include "ui/picture_edit.h"

namespace korvan::ui {

// dd/mm/yyyy, the date form of the program's fields.
QString dateText(admin::Date d);
// The date of such a text; !ok() when it is not one.
admin::Date parseDate(const QString& text);
admin::Date fromQDate(QDate d);
QDate toQDate(admin::Date d);

// What a job shows on screen: the wait window with its text under its
// title, the interface sounds, and the beep after each re-indexed table.
class QtMaintenanceFeedback : public admin::MaintenanceFeedback {
 public:
  QtMaintenanceFeedback(const Settings& s, SoundPlayer* sounds, QWidget* parent) : s_(s), sounds_(sounds), parent_(parent) {}
  ~QtMaintenanceFeedback() override;
  void sound(int n) override;
  void beep() override;
  void wait(const std::string& text, const std::string& title) override;
  void waitDone() override;
  // The wait window while it is on screen (tests read it).
  QWidget* waitWindow() const { return wait_; }
  // Called with the wait window each time it has been shown.
  std::function<void(QWidget*)> onWait;

 private:
  const Settings& s_;
  SoundPlayer* sounds_;
  QWidget* parent_;
  QDialog* wait_ = nullptr;
  QLabel* waitText_ = nullptr;
};

// A start and end date (both preset, neither empty) and/or a backup name,
// with "&ตกลง" and "&ยกเลิก". The copy, delete and read-back dialogs are
// this one with the fields their function asks for.
class RangeNameDialog : public KorvanDialog {
 public:
  RangeNameDialog(const std::string& title, bool dates, bool name, QWidget* parent = nullptr);
  PictureEdit* fromEdit() const { return from_; }
  PictureEdit* toEdit() const { return to_; }
  PictureEdit* nameEdit() const { return name_; }
  QPushButton* okButton() const { return ok_; }
  // Runs when "&ตกลง" finds every field valid; the dialog then closes.
  std::function<void()> onOk;
  // A date that does not exist is said through `dialogs`, in Thai.
  void tellRefusals(Dialogs& dialogs);

 private:
  void ok();
  PictureEdit* from_ = nullptr;
  PictureEdit* to_ = nullptr;
  PictureEdit* name_ = nullptr;
  QPushButton* ok_;
};

// FGBACKUP with 1: the dates and the name, then the copies.
class BackupDialogView : public RangeNameDialog {
 public:
  BackupDialogView(admin::BackupModel& model, QWidget* parent = nullptr);
};

// FGDELETE's dialog (after its first question): the dates, then the delete
// steps.
class DeleteDialogView : public RangeNameDialog {
 public:
  DeleteDialogView(admin::DeleteModel& model, QWidget* parent = nullptr);
};

// FGRESTORE with 1: the name, then the merge steps.
class RestoreDialogView : public RangeNameDialog {
 public:
  RestoreDialogView(admin::RestoreModel& model, QWidget* parent = nullptr);
};

// The whole functions as the main window opens them.
void FGBACKUP(int n, admin::Maintenance& m, admin::Date today, QWidget* parent);
void FGDELETE(admin::Maintenance& m, admin::Date today, QWidget* parent);
void FGRESTORE(int n, admin::Maintenance& m, QWidget* parent);

}  // namespace korvan::ui
