/*
 * Carries printing from the screens to the print jobs. PrintSession bundles settings, runtime,
 * workspace, dialogs, sounds, an expression session and a print platform, owning the last two only
 * when none is passed in; env turns it into the environment a job runs in. previewTicket and
 * previewBatchList first make sure the order still exists, then run their job through a printer
 * painter. REPORT opens Replist in work area 1, lets the operator pick a report in
 * ReportPickDialog, opens that report and shows ReportDialog. That dialog collects the range
 * bounds, and its ok button produces the report with a progress bar. Every work area REPORT opens
 * is closed when it returns, whichever way it leaves.
 */
#include "ui/print_views.h"

#include <QCoreApplication>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPageSetupDialog>
#include <QVBoxLayout>
#include <cctype>
#include <filesystem>
#include <vector>

#include "batching/order_tables.h"
#include "print/documents.h"
#include "print/template.h"
#include "store/code_tables.h"
#include "ui/fonts.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_printing.h"
#include "xbase/error.h"
#include "xbase/expr/value.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::ui {

namespace {

const std::string& selectionTitle() { return TH("  ส่วนการจัดทำรายงาน"); }

bool withPreview(const Settings& s) { return print::withPreview(s.CPRINTER); }

// Data on the order with key INDENT; another station may have deleted it.
bool orderFound(PrintSession& session, const std::string& INDENT) {
  // Positions the workspace on the order for the job that follows; if not found, the operator gets
  // the order-not-found message and no job runs.
  if (batching::seekOrderKey(session.ws, INDENT)) return true;
  session.dialogs.stop(batching::orderNotFoundText(), print::documentTitle());
  return false;
}

}  // namespace

// Borrows the caller's expression session; the constructor it delegates to owns none.
PrintSession::PrintSession(ExpressionSession& session, Settings& s, Runtime& rt, xbase::Workspace& w, Dialogs& d,
                           SoundPlayer* player, PrintPlatform* platform)
    : PrintSession(nullptr, &session, s, rt, w, d, player, platform) {}

// With no expression session given, one is made and owned, built from the same settings, runtime
// and dialogs.
PrintSession::PrintSession(Settings& s, Runtime& rt, xbase::Workspace& w, Dialogs& d, SoundPlayer* player,
                           PrintPlatform* platform)
    : PrintSession(std::make_unique<ExpressionSession>(s, rt, d), nullptr, s, rt, w, d, player, platform) {}

// platform and expressions refer to ownPlatform_ and own_ when nothing is passed in, which works
// only if those owners are declared, and so initialised, before them.
PrintSession::PrintSession(std::unique_ptr<ExpressionSession> own, ExpressionSession* session, Settings& s,
                           Runtime& rt, xbase::Workspace& w, Dialogs& d, SoundPlayer* player, PrintPlatform* platform)
    : settings(s),
      runtime(rt),
      ws(w),
      dialogs(d),
      ownPlatform_(platform ? nullptr : std::make_unique<PrintPlatform>()),
      platform(platform ? *platform : *ownPlatform_),
      own_(std::move(own)),
      expressions(session ? *session : *own_),
      sounds(player) {}

PrintSession::~PrintSession() = default;

print::PrintEnv PrintSession::env(int trustLevel) {
  // With sounds null, tones stays empty and the job starts silently; the lambda holds only the
  // player pointer.
  std::function<void()> tones;
  // Three rising tones of about three clock ticks each tell that a job starts.
  if (sounds)
    tones = [player = sounds] {
      for (int hz : {200, 300, 400}) player->beep(hz, 165);
    };
  return print::PrintEnv{settings, runtime, ws, expressions.vars(), &expressions.functions(), dialogs, trustLevel, tones};
}

print::JobResult previewTicket(PrintSession& session, int trustLevel, const std::string& INDENT, QWidget* parent) {
  if (!orderFound(session, INDENT)) return print::JobResult::Stopped;
  print::PrintEnv env = session.env(trustLevel);
  // Whether a preview comes before printing follows the printer setting, while ReportDialog always
  // passes true.
  PrinterPagePainter painter(QStringLiteral("Ticket"), withPreview(session.settings), session.dialogs,
                             session.platform, parent);
  return print::PROPRN(env, painter, "Ticket");
}

print::JobResult previewBatchList(PrintSession& session, int trustLevel, const std::string& INDENT,
                                  QWidget* parent) {
  if (!orderFound(session, INDENT)) return print::JobResult::Stopped;
  print::PrintEnv env = session.env(trustLevel);
  PrinterPagePainter painter(QStringLiteral("Report"), withPreview(session.settings), session.dialogs,
                             session.platform, parent);
  return print::DETPRN(env, painter);
}

// ---- the report pick list --------------------------------------------------

ReportPickDialog::ReportPickDialog(xbase::WorkArea& replist, Dialogs& dialogs, QWidget* parent)
    : KorvanDialog(parent), area_(replist), dialogs_(dialogs) {
  setWindowTitle(T("  กรุณาเลือกรายงานที่ต้องการ"));
  // Rows are read through the model straight from the open work area, in its current index order,
  // which is code order as REPORT opens it.
  rows_ = std::make_unique<BrowseModel>(
      area_, std::vector<BrowseColumn>{fieldColumn(area_, T("รหัสรายงาน"), "CODE"),
                                       fieldColumn(area_, T("ชื่อรายงาน"), "NAME")});
  browse = new Browse(this);
  browse->setBrowseModel(rows_.get());
  browse->setAccessibleName(windowTitle().trimmed());
  browse->setShowGrid(true);
  // Headings white on blue, the highlighted row green; rows of reports marked
  // deleted keep their red (SELCOLOR).
  browse->setStyleSheet(QStringLiteral(
      "QTableView { selection-background-color: #00ff00; selection-color: black; }"
      "QHeaderView::section { color: white; background-color: blue; border: 1px outset #000080; }"));
  // Activating a row accepts, and done then checks that the row can be positioned.
  browse->setOnActivated([this](int) { accept(); });

  ok = new QPushButton(T("&ตกลง"), this);
  ok->setDefault(true);
  top = new QPushButton(T("&บนสุด"), this);
  bottom = new QPushButton(T("&ล่างสุด"), this);
  find = new QPushButton(T("&ค้นหา"), this);
  // Leaving the search field searches already: a click on the button must
  // not take the focus and search a second time.
  find->setFocusPolicy(Qt::NoFocus);
  search = new PictureEdit(QString(), this);
  search->setMaxLength(40);
  search->setAccessibleName(T("ค้นหา"));
  // The check always passes: leaving the search field only runs the search and never holds the
  // focus.
  search->setCheck([this](const QString&) {
    searchForward();
    return true;
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(top, &QPushButton::clicked, this, [this] {
    highlight(0);
    browse->setFocus();
  });
  connect(bottom, &QPushButton::clicked, this, [this] {
    // With no rows this is -1, and highlight ignores it.
    highlight(rows_->rowCount() - 1);
    browse->setFocus();
  });
  connect(find, &QPushButton::clicked, this, [this] {
    searchForward();
    browse->setFocus();
  });
  auto* buttons = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{ok, top, bottom, find, search}) buttons->addWidget(w);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(browse, 1);
  outer->addLayout(buttons);
  // The tab chain ends at the search field; find is left out because it takes no focus.
  setTabOrder(browse, ok);
  setTabOrder(ok, top);
  setTabOrder(top, bottom);
  setTabOrder(bottom, search);
  resize(560, 400);
  // The first report is highlighted on opening, so Enter takes it at once.
  highlight(0);
  browse->setFocus();
}

// The browse is detached first because it is a child widget and outlives rows_, which is destroyed
// before the base class deletes its children.
ReportPickDialog::~ReportPickDialog() { browse->setBrowseModel(nullptr); }

void ReportPickDialog::highlight(int row) {
  // Rows out of range are ignored; any other row becomes current, selected and scrolled into view.
  if (row < 0 || row >= rows_->rowCount()) return;
  const QModelIndex i = rows_->index(row, 0);
  browse->setCurrentIndex(i);
  browse->selectRow(row);
  browse->scrollTo(i);
}

// Moves the work area to each row from the top and compares CODE with the wanted code, both passed
// through print::blanksRemoved. Rows that cannot be positioned, or a table without CODE, are
// skipped. With no match it returns false, the highlight unchanged and the work area on the last
// row it reached.
bool ReportPickDialog::highlightCode(const std::string& code) {
  const int f = area_.table().fieldIndex("CODE");
  for (int r = 0; r < rows_->rowCount(); ++r) {
    if (!rows_->position(r) || f < 0) continue;
    if (print::blanksRemoved(area_.table().text(f)) == print::blanksRemoved(code)) {
      highlight(r);
      return true;
    }
  }
  return false;
}

void ReportPickDialog::searchForward() {
  const std::string wanted = bytes(search->text());
  if (rows_->rowCount() == 0) return;
  // The search starts at the highlighted row, or at the first when none is highlighted.
  const int row = std::max(0, browse->currentIndex().row());
  if (!rows_->position(row)) return;
  const int code = area_.table().fieldIndex("CODE"), name = area_.table().fieldIndex("NAME");
  // From the highlighted report forward, in its code followed by its name;
  // not found, the highlight stays (SACTION says so).
  store::SACTION(area_, dialogs_, 3, wanted, [code, name](xbase::WorkArea& a) {
    return (code >= 0 ? a.table().text(code) : std::string()) + (name >= 0 ? a.table().text(name) : std::string());
  });
  // SACTION moves the work area, and the browse then follows the row the model now reports as
  // current.
  const int now = rows_->currentRow();
  if (now >= 0) highlight(now);
}

void ReportPickDialog::done(int r) {
  const int row = browse->currentIndex().row();
  // An accept counts only if the highlighted row can be positioned, otherwise it becomes a reject.
  // REPORT reads the code from the work area's current record, so this positioning is what picks
  // the report.
  if (r == QDialog::Accepted && !(row >= 0 && rows_->position(row))) r = QDialog::Rejected;
  KorvanDialog::done(r);
}

// ---- the selection dialog ---------------------------------------------------

ReportDialog::ReportDialog(print::Report& report, print::PrintEnv& env, const Settings& s, PrintPlatform& platform,
                           QWidget* parent, CodeViewEnv* codes)
    : KorvanDialog(parent), report_(report), model_(report, s.CSUBNAME), env_(env), platform_(platform), codes_(codes) {
  setWindowTitle(qt(selectionTitle()));
  auto* grid = new QGridLayout;
  // One row, a label with from and to fields, for each range of the report's screen model.
  for (const print::ReportScreen::Range& r : model_.ranges()) addRow(r);
  // Rows in the order they were added; labels and fields from the map's record.
  int row = 0;
  for (const auto& [label, from, to] : rows_) {
    grid->addWidget(label, row, 0);
    grid->addWidget(from, row, 1);
    grid->addWidget(to, row, 2);
    ++row;
  }
  // Fields are keyed by the range bounds' names, and each starts with the value the model shows
  // for it.
  for (const auto& [name, e] : fields_) e->setText(qt(model_.shown(name)));

  progress_ = new QProgressBar;
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setAccessibleName(T("ความคืบหน้า"));

  setup_ = new QPushButton(T("การ&พิมพ์"));
  ok_ = new QPushButton(T("&ตกลง"));
  cancel_ = new QPushButton(T("&ยกเลิก"));
  ok_->setDefault(true);
  ok_->setAutoDefault(true);
  setup_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  printerSetup = [this] {
    QPageSetupDialog dlg(&platform_.setup, this);
    dlg.exec();
  };
  // The click calls whatever printerSetup holds at that moment; if it is empty, the click does
  // nothing.
  connect(setup_, &QPushButton::clicked, this, [this] {
    if (printerSetup) printerSetup();
  });
  connect(ok_, &QPushButton::clicked, this, [this] { ok(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(setup_);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addWidget(progress_);
  box->addLayout(buttons);

  // Tab order: the fields in the order listed, then the buttons.
  QWidget* previous = nullptr;
  // Each row's from field and then its to field, in the order added, followed by the three
  // buttons.
  for (const auto& r : rows_)
    for (QWidget* w : {static_cast<QWidget*>(std::get<1>(r)), static_cast<QWidget*>(std::get<2>(r))}) {
      if (previous) setTabOrder(previous, w);
      previous = w;
    }
  for (QWidget* w : {static_cast<QWidget*>(setup_), static_cast<QWidget*>(ok_), static_cast<QWidget*>(cancel_)}) {
    if (previous) setTabOrder(previous, w);
    previous = w;
  }
  // Focus opens on the first from field; with no ranges it stays where Qt puts it.
  if (!rows_.empty()) std::get<1>(rows_.front())->setFocus();
}

void ReportDialog::keyPressEvent(QKeyEvent* e) {
  // When enterMovesOn takes the key, the dialog's own key handling, and with it the default
  // button, is skipped.
  if (enterMovesOn(e)) return;
  KorvanDialog::keyPressEvent(e);
}

void ReportDialog::addRow(const print::ReportScreen::Range& range) {
  using Picture = print::ReportScreen::Picture;
  const QString label = qt(range.label);
  // Three kinds of bound: a code as upper-case free text, a document number of up to six digits,
  // and any other kind as a date.
  const QString picture = range.picture == Picture::Code    ? QStringLiteral("@!")
                          : range.picture == Picture::DocNo ? QStringLiteral("999999")
                                                            : QStringLiteral("dd/mm/yyyy");
  auto* l = new QLabel(label);
  auto* a = new PictureEdit(picture);
  auto* b = new PictureEdit(picture);
  l->setBuddy(a);
  a->setAccessibleName(label);
  b->setAccessibleName(label + T(" ถึง"));
  // A code bound is cut to its field width when the range gives one.
  if (range.picture == Picture::Code && range.width > 0) {
    a->setMaxLength(range.width);
    b->setMaxLength(range.width);
  }
  if (const int table = range.codeTable; table > 0 && codes_) {
    // A mistyped bound would quietly empty the report: the code must be in
    // its table, or be picked from the table's list.
    for (PictureEdit* e : {a, b})
      e->setCheck([this, e, table](const QString& typed) {
        std::string chosen = print::ReportScreen::codeTyped(bytes(typed));
        // An empty code passes without any lookup.
        if (chosen.empty()) return true;  // an empty table's bound
        store::PickCaller caller{chosen, {}, {}};
        // POPCODE may select other work areas, so the area selected before is put back for the job
        // that follows.
        const int area = env_.ws.selectedArea();
        const bool ok = POPCODE(*codes_, store::CodeScreen::Mode::Pick, table, chosen, &caller, this);
        env_.ws.selectArea(area);
        // The code chosen in the table replaces the typed text, with trailing blanks trimmed.
        if (ok) e->setText(qt(rtrimmed(chosen)));
        return ok;
      });
  }
  // If two ranges share a bound name, the map keeps only the later field, although both rows show.
  fields_[range.from] = a;
  fields_[range.to] = b;
  rows_.emplace_back(l, a, b);
}

PictureEdit* ReportDialog::field(const std::string& name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : it->second;
}

bool ReportDialog::takeValues() {
  // Every field is checked before any value is taken, so the model never receives half a set of
  // bounds; the first bad field found gets the focus.
  for (const auto& [name, e] : fields_)
    if (!e->valid()) {
      e->setFocus();
      e->selectAll();
      return false;
    }
  for (const auto& [name, e] : fields_) model_.take(name, bytes(e->text()));
  return true;
}

void ReportDialog::ok() {
  if (!takeValues()) return;
  progress_->setValue(0);
  // ok_ is disabled so that no second run starts while events are processed during this one. The
  // dialog accepts once REPCREA returns, whatever its result, which result_ and ran_ keep.
  ok_->setEnabled(false);
  PrinterPagePainter painter(QStringLiteral("Report"), true, env_.dialogs, platform_, this);
  result_ = report_.REPCREA(painter, [this](int v) {
    // The bar is updated only when the percentage changes, and events are processed without user
    // input, so it repaints while clicks and keys wait until the run is over.
    if (v == progress_->value()) return;
    progress_->setValue(v);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  ran_ = true;
  ok_->setEnabled(true);
  accept();
}

// Today's date as xbase's day number, the form REPORT takes as `today`.
std::int32_t todayNumber() {
  const QDate d = QDate::currentDate();
  return xbase::dayNumber(d.year(), d.month(), d.day());
}

void REPORT(PrintSession& session, int trustLevel, std::int32_t today, QWidget* parent,
            const std::function<void(ReportDialog&)>& opened, const std::function<void(ReportPickDialog&)>& picking) {
  xbase::Workspace& ws = session.ws;
  Settings& s = session.settings;
  // The guard closes every work area on each way out, the early returns included.
  struct CloseAll {
    xbase::Workspace& ws;
    ~CloseAll() { ws.closeAll(); }
  } closeAll{ws};
  // Work areas left open by an earlier screen are closed first so that Replist can take area 1.
  ws.closeAll();

  // REPSELECT: the pick list of Replist in code order.
  std::string code;
  {
    const std::string path = print::configuredPath(s.CDRV1, "Replist.DBF");
    // A missing Replist table stops with a message; a failed open below returns without a message
    // of its own.
    if (path.empty() || !std::filesystem::is_regular_file(path)) {
      session.dialogs.stop(TH("เปิดตารางรหัสรายงานไม่ได้"), selectionTitle());
      return;
    }
    ws.selectArea(1);
    xbase::WorkArea* list = ws.open(path, "Replist", false);
    if (!list) return;
    const std::string index = print::configuredPath(s.CDRV1, "Replist.NTX");
    // An existing index file is used as it is; otherwise one is built on "code" under that file
    // name.
    if (std::filesystem::is_regular_file(index))
      list->addIndex(index);
    else
      list->createIndex(index, "code");
    list->goTop();
    ReportPickDialog pick(*list, session.dialogs, parent);
    if (session.sounds) pick.setOnOpened([&s, player = session.sounds] { TSOUND(s, *player, 4); });
    if (picking)
      picking(pick);
    else
      pick.exec();
    // Esc, or an accept that left the work area at end of file, ends without a report.
    if (pick.result() != QDialog::Accepted || list->eof()) return;
    code = print::blanksRemoved(list->table().text(list->table().fieldIndex("CODE")));
    // Replist is closed before the report opens its own tables.
    ws.close("Replist");
  }

  print::PrintEnv env = session.env(trustLevel);
  print::Report report(env, code);
  // If the report cannot be opened, REPORT returns, and the guard still closes the workspace.
  if (!report.open(today)) return;
  ReportDialog dlg(report, env, s, session.platform, parent, session.codes);
  if (opened)
    opened(dlg);
  else
    dlg.exec();
  // report.close runs whether the dialog produced the report or was cancelled.
  report.close();
}

void installReportScreen(MainWindowModel& model, PrintSession& session, QWidget* parent) {
  // The lambda keeps references to session and model, so both must live as long as the main window
  // can open this screen; the trust level and today's date are read each time it opens.
  model.setScreen(Command::Report, [&session, &model, parent] {
    REPORT(session, model.trustLevel(), todayNumber(), parent);
  });
}

}  // namespace korvan::ui
