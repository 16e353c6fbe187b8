#pragma once
// Printing from the screens: the report screen of the main window (REPORT)
// and the order's delivery ticket and batch list for the order screen.
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/sound.h"
#include "print/print_job.h"
#include "print/report.h"
#include "ui/korvan_dialog.h"
#include "ui/picture_edit.h"
#include "xbase/db/workarea.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memvars.h"

class QLabel;

namespace korvan::ui {

// What the print jobs of the program read and call: the settings and globals
// under their names, the program's functions, the open tables.
class PrintSession {
 public:
  // `sounds` (may be null) plays the tones before a job and the pick list's sound.
  PrintSession(Settings& s, Runtime& rt, xbase::Workspace& ws, Dialogs& dialogs, SoundPlayer* sounds = nullptr);
  PrintSession(const PrintSession&) = delete;
  PrintSession& operator=(const PrintSession&) = delete;

  // The jobs' surroundings for a user at `trustLevel` (CTRUSLEVEL).
  print::PrintEnv env(int trustLevel);

  Settings& settings;
  Runtime& runtime;
  xbase::Workspace& ws;
  Dialogs& dialogs;
  xbase::Memvars vars;
  xbase::Memvars::Scope scope{vars};
  xbase::FunctionRegistry functions{&xbase::FunctionRegistry::global()};
  SoundPlayer* sounds;
};

// The order screen's print picture: the ticket of the current Data record
// (left click) and its batch list (right click), with the order screen's
// tables open. Straight to the printer when CPRINTER is "N", else the preview.
print::JobResult previewTicket(PrintSession& session, int trustLevel, QWidget* parent = nullptr);
print::JobResult previewBatchList(PrintSession& session, int trustLevel, QWidget* parent = nullptr);

// The selection dialog of a report run: the ranges its form asks for, the
// progress bar, the printer set-up, OK and Cancel.
class ReportDialog : public KorvanDialog {
 public:
  ReportDialog(print::Report& report, print::PrintEnv& env, const Settings& s, QWidget* parent = nullptr);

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

 private:
  void addRow(const QString& label, const char* from, const char* to, const QString& picture, int width);
  void ok();
  bool takeValues();

  print::Report& report_;
  print::PrintEnv& env_;
  std::map<std::string, PictureEdit*> fields_;
  std::map<std::string, int> widths_;
  std::vector<std::tuple<QLabel*, PictureEdit*, PictureEdit*>> rows_;
  QProgressBar* progress_ = nullptr;
  QPushButton *setup_ = nullptr, *ok_ = nullptr, *cancel_ = nullptr;
  print::JobResult result_ = print::JobResult::Stopped;
  bool ran_ = false;
};

// The whole report run: the Replist pick list, the selection dialog, the
// preview. `today` is the default of the date range; `opened` is called with
// the selection dialog before it runs (tests drive it there).
void REPORT(PrintSession& session, int trustLevel, std::int32_t today, QWidget* parent = nullptr,
            const std::function<void(ReportDialog&)>& opened = {});

// Puts the report screen behind the main window's "รายงาน" entries.
void installReportScreen(MainWindowModel& model, PrintSession& session, QWidget* parent);

// Today as the day number of the expression language.
std::int32_t todayNumber();

}  // namespace korvan::ui
