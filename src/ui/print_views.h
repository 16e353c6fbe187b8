#pragma once
// Printing from the screens: the report screen of the main window (REPORT)
// and the order's delivery ticket and batch list for the order screen.
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/dialogs.h"
#include "app/expression_session.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/sound.h"
#include "print/print_job.h"
#include "print/report.h"
#include "print/report_screen.h"
#include "ui/browse.h"
#include "ui/code_views.h"
#include "ui/korvan_dialog.h"
#include "ui/picture_edit.h"
#include "ui/qt_printing.h"
#include "xbase/db/workarea.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memvars.h"

class QLabel;

namespace korvan::ui {

// What the print jobs of the program read and call: the program's expression
// session (the settings and globals under their names, the program's
// functions) and the open tables.
class PrintSession {
 public:
  // Jobs in the program's expression session, so that a template reads the
  // values of a screen that is open. `sounds` (may be null) plays the tones
  // before a job and the pick list's sound.
  // `platform`: the program's printer set-up and the platform's answers;
  // none: the session has its own.
  PrintSession(ExpressionSession& session, Settings& s, Runtime& rt, xbase::Workspace& ws, Dialogs& dialogs,
               SoundPlayer* sounds = nullptr, PrintPlatform* platform = nullptr);
  // Jobs in a session of their own.
  PrintSession(Settings& s, Runtime& rt, xbase::Workspace& ws, Dialogs& dialogs, SoundPlayer* sounds = nullptr,
               PrintPlatform* platform = nullptr);
  ~PrintSession();
  PrintSession(const PrintSession&) = delete;
  PrintSession& operator=(const PrintSession&) = delete;

  // The jobs' surroundings for a user at `trustLevel` (CTRUSLEVEL).
  print::PrintEnv env(int trustLevel);

  Settings& settings;
  Runtime& runtime;
  xbase::Workspace& ws;
  Dialogs& dialogs;
  // The code tables' pick lists of the report's selection dialog (the
  // program sets them; none: codes are taken as typed).
  CodeViewEnv* codes = nullptr;

 private:
  std::unique_ptr<PrintPlatform> ownPlatform_;

 public:
  PrintPlatform& platform;

 private:
  PrintSession(std::unique_ptr<ExpressionSession> own, ExpressionSession* session, Settings& s, Runtime& rt,
               xbase::Workspace& ws, Dialogs& dialogs, SoundPlayer* sounds, PrintPlatform* platform);
  std::unique_ptr<ExpressionSession> own_;

 public:
  ExpressionSession& expressions;
  SoundPlayer* sounds;
};

// The order screen's print picture: the ticket (left click) and the batch
// list (right click) of the order whose key INDENT is given, found in Data
// (the order screen's tables open; Stopped when there is no such order).
// Straight to the printer when CPRINTER is "N", else the preview.
print::JobResult previewTicket(PrintSession& session, int trustLevel, const std::string& INDENT,
                               QWidget* parent = nullptr);
print::JobResult previewBatchList(PrintSession& session, int trustLevel, const std::string& INDENT,
                                  QWidget* parent = nullptr);

// REPSELECT: the report pick list over the Replist table (open under that
// alias) in code order: code and name, reports marked deleted in red, the
// highlighted row green; "&ตกลง", a double click or Enter choose, "&บนสุด"
// and "&ล่างสุด" go to the first and last report, "&ค้นหา" and leaving the
// search field look forward for the text in code and name.
class ReportPickDialog : public KorvanDialog {
 public:
  ReportPickDialog(xbase::WorkArea& replist, Dialogs& dialogs, QWidget* parent = nullptr);
  ~ReportPickDialog() override;
  Browse* browse = nullptr;
  PictureEdit* search = nullptr;
  QPushButton *ok = nullptr, *top = nullptr, *bottom = nullptr, *find = nullptr;
  // Highlights the report with this code (blanks ignored); false when none.
  bool highlightCode(const std::string& code);
  // After an accepted dialog: the area stands on the chosen report.
  void done(int r) override;

 private:
  void highlight(int row);
  void searchForward();
  xbase::WorkArea& area_;
  Dialogs& dialogs_;
  std::unique_ptr<BrowseModel> rows_;
};

// The selection dialog of a report run: the ranges its form asks for, the
// progress bar, the printer set-up, OK and Cancel. With `codes`, every code
// field is checked against its code table when it is left: a code not in
// the table opens the table's pick list, whose choice is taken; a cancelled
// list keeps the field and its focus.
class ReportDialog : public KorvanDialog {
 public:
  ReportDialog(print::Report& report, print::PrintEnv& env, const Settings& s, PrintPlatform& platform,
               QWidget* parent = nullptr, CodeViewEnv* codes = nullptr);

  // The field of a selection value ("CCODBEG", "CDAYEND", ...); null when the
  // form has no such field.
  PictureEdit* field(const std::string& name) const;
  QProgressBar* progress() const { return progress_; }
  QPushButton* setupButton() const { return setup_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  // How the OK of this dialog ended (Stopped until it ran).
  print::JobResult result() const { return result_; }
  bool ran() const { return ran_; }

  // "การ&พิมพ์": the printer set-up dialog.
  std::function<void()> printerSetup;

 protected:
  // Enter in a field goes on to the next one, as in every form; only on a
  // button does it press it.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void addRow(const print::ReportScreen::Range& range);
  void ok();
  bool takeValues();

  print::Report& report_;
  print::ReportScreen model_;
  print::PrintEnv& env_;
  PrintPlatform& platform_;
  CodeViewEnv* codes_;
  std::map<std::string, PictureEdit*> fields_;
  std::vector<std::tuple<QLabel*, PictureEdit*, PictureEdit*>> rows_;
  QProgressBar* progress_ = nullptr;
  QPushButton *setup_ = nullptr, *ok_ = nullptr, *cancel_ = nullptr;
  print::JobResult result_ = print::JobResult::Stopped;
  bool ran_ = false;
};

// The whole report run: the Replist pick list, the selection dialog, the
// preview. `today` is the default of the date range. `picking` is called
// with the pick list and `opened` with the selection dialog instead of
// running them (tests drive them there).
void REPORT(PrintSession& session, int trustLevel, std::int32_t today, QWidget* parent = nullptr,
            const std::function<void(ReportDialog&)>& opened = {},
            const std::function<void(ReportPickDialog&)>& picking = {});

// Puts the report screen behind the main window's "รายงาน" entries.
void installReportScreen(MainWindowModel& model, PrintSession& session, QWidget* parent);

// Today as the day number of the expression language.
std::int32_t todayNumber();

}  // namespace korvan::ui
