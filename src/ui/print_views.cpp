#include "ui/print_views.h"

#include <QCoreApplication>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QVBoxLayout>
#include <filesystem>
#include <vector>

#include "app/setting_vars.h"
#include "print/documents.h"
#include "print/template.h"
#include "store/helper_functions.h"
#include "ui/fonts.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_printing.h"
#include "ui/qt_services.h"
#include "xbase/error.h"
#include "xbase/expr/value.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

namespace {

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

const std::string& selectionTitle() { return TH("  ส่วนการจัดทำรายงาน"); }

// Straight to the printer only when the setting says "N".
bool withPreview(const Settings& s) { return print::upper(print::trim(s.CPRINTER)) != "N"; }

std::string blanksRemoved(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

PrintSession::PrintSession(Settings& s, Runtime& rt, xbase::Workspace& w, Dialogs& d, SoundPlayer* player)
    : settings(s), runtime(rt), ws(w), dialogs(d), sounds(player) {
  bindSettings(scope, settings, runtime);
  registerHelperFunctions(functions, dialogs);
}

print::PrintEnv PrintSession::env(int trustLevel) {
  std::function<void()> tones;
  // Three rising tones of about three clock ticks each tell that a job starts.
  if (sounds)
    tones = [player = sounds] {
      for (int hz : {200, 300, 400}) player->beep(hz, 165);
    };
  return print::PrintEnv{settings, runtime, ws, vars, &functions, dialogs, trustLevel, tones};
}

print::JobResult previewTicket(PrintSession& session, int trustLevel, QWidget* parent) {
  print::PrintEnv env = session.env(trustLevel);
  PrinterPagePainter painter(QStringLiteral("Ticket"), withPreview(session.settings), session.dialogs, parent);
  return print::PROPRN(env, painter, "Ticket");
}

print::JobResult previewBatchList(PrintSession& session, int trustLevel, QWidget* parent) {
  print::PrintEnv env = session.env(trustLevel);
  PrinterPagePainter painter(QStringLiteral("Report"), withPreview(session.settings), session.dialogs, parent);
  return print::DETPRN(env, painter);
}

ReportDialog::ReportDialog(print::Report& report, print::PrintEnv& env, const Settings& s, QWidget* parent)
    : KorvanDialog(parent), report_(report), env_(env) {
  setWindowTitle(qt(selectionTitle()));
  setFont(programFonts().OFONT[0]);
  auto* grid = new QGridLayout;
  print::ReportSelection& sel = report.selection();
  auto width = [](const std::string& a, const std::string& b) { return int(std::max(a.size(), b.size())); };
  if (report.form() == 1) {
    addRow(T("รหัส"), "CCODBEG", "CCODEND", QStringLiteral("@!"), width(sel.CCODBEG, sel.CCODEND));
  } else {
    addRow(T("บริษัท"), "CCODBEG", "CCODEND", QStringLiteral("@!"), width(sel.CCODBEG, sel.CCODEND));
    addRow(T("สูตรผสม"), "CPROBEG", "CPROEND", QStringLiteral("@!"), width(sel.CPROBEG, sel.CPROEND));
    addRow(qt(s.CSUBNAME.empty() ? TH("สถานที่ส่ง") : s.CSUBNAME), "CSUBBEG", "CSUBEND", QStringLiteral("@!"),
           width(sel.CSUBBEG, sel.CSUBEND));
    addRow(T("เลขที่"), "CDOCBEG", "CDOCEND", QStringLiteral("999999"), 6);
    addRow(T("วันที่"), "CDAYBEG", "CDAYEND", QStringLiteral("dd/mm/yyyy"), 10);
  }
  // Rows in the order they were added; labels and fields from the map's record.
  int row = 0;
  for (const auto& [label, from, to] : rows_) {
    grid->addWidget(label, row, 0);
    grid->addWidget(from, row, 1);
    grid->addWidget(to, row, 2);
    ++row;
  }

  // The present values, shown without the blanks that fill them to their width.
  const xbase::DateSettings dates;
  auto show = [&](const char* name, const std::string& v) {
    if (PictureEdit* e = field(name)) e->setText(qt(print::trim(v)));
  };
  show("CCODBEG", sel.CCODBEG);
  show("CCODEND", sel.CCODEND);
  show("CPROBEG", sel.CPROBEG);
  show("CPROEND", sel.CPROEND);
  show("CSUBBEG", sel.CSUBBEG);
  show("CSUBEND", sel.CSUBEND);
  show("CDOCBEG", sel.CDOCBEG);
  show("CDOCEND", sel.CDOCEND);
  if (sel.CDAYBEG.isDate()) show("CDAYBEG", xbase::dtoc(sel.CDAYBEG.day(), dates));
  if (sel.CDAYEND.isDate()) show("CDAYEND", xbase::dtoc(sel.CDAYEND.day(), dates));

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
    QPageSetupDialog dlg(&programPrinter(), this);
    dlg.exec();
  };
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
  for (const auto& r : rows_)
    for (QWidget* w : {static_cast<QWidget*>(std::get<1>(r)), static_cast<QWidget*>(std::get<2>(r))}) {
      if (previous) setTabOrder(previous, w);
      previous = w;
    }
  for (QWidget* w : {static_cast<QWidget*>(setup_), static_cast<QWidget*>(ok_), static_cast<QWidget*>(cancel_)}) {
    if (previous) setTabOrder(previous, w);
    previous = w;
  }
  if (!rows_.empty()) std::get<1>(rows_.front())->setFocus();
}

void ReportDialog::addRow(const QString& label, const char* from, const char* to, const QString& picture, int width) {
  auto* l = new QLabel(label);
  auto* a = new PictureEdit(picture);
  auto* b = new PictureEdit(picture);
  l->setBuddy(a);
  a->setAccessibleName(label);
  b->setAccessibleName(label + T(" ถึง"));
  if (picture == QStringLiteral("@!") && width > 0) {
    a->setMaxLength(width);
    b->setMaxLength(width);
  }
  fields_[from] = a;
  fields_[to] = b;
  widths_[from] = widths_[to] = width;
  rows_.emplace_back(l, a, b);
}

PictureEdit* ReportDialog::field(const std::string& name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : it->second;
}

bool ReportDialog::takeValues() {
  for (const auto& [name, e] : fields_)
    if (!e->valid()) {
      e->setFocus();
      e->selectAll();
      return false;
    }
  print::ReportSelection& sel = report_.selection();
  // A code bound is compared as the field's own text: blank-filled to its width.
  auto code = [&](const char* name, std::string& into) {
    if (PictureEdit* e = field(name)) {
      std::string v = print::upper(print::trim(bytes(e->text())));
      const auto w = static_cast<std::size_t>(widths_[name]);
      if (v.size() < w) v.append(w - v.size(), ' ');
      into = v;
    }
  };
  code("CCODBEG", sel.CCODBEG);
  code("CCODEND", sel.CCODEND);
  code("CPROBEG", sel.CPROBEG);
  code("CPROEND", sel.CPROEND);
  code("CSUBBEG", sel.CSUBBEG);
  code("CSUBEND", sel.CSUBEND);
  // Document numbers are six digits with their leading zeros.
  auto doc = [&](const char* name, std::string& into) {
    if (PictureEdit* e = field(name)) {
      std::string v = print::trim(bytes(e->text()));
      if (!v.empty() && v.size() < 6) v.insert(0, 6 - v.size(), '0');
      into = v;
    }
  };
  doc("CDOCBEG", sel.CDOCBEG);
  doc("CDOCEND", sel.CDOCEND);
  const xbase::DateSettings dates;
  auto day = [&](const char* name, xbase::Value& into) {
    if (PictureEdit* e = field(name)) {
      const std::int32_t d = xbase::ctod(bytes(e->text()), dates);
      into = d ? xbase::Value::date(d) : xbase::Value::date(0);
    }
  };
  day("CDAYBEG", sel.CDAYBEG);
  day("CDAYEND", sel.CDAYEND);
  return true;
}

void ReportDialog::ok() {
  if (!takeValues()) return;
  progress_->setValue(0);
  ok_->setEnabled(false);
  PrinterPagePainter painter(QStringLiteral("Report"), true, env_.dialogs, this);
  result_ = report_.REPCREA(painter, [this](int v) {
    if (v == progress_->value()) return;
    progress_->setValue(v);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  ran_ = true;
  ok_->setEnabled(true);
  accept();
}

std::int32_t todayNumber() {
  const QDate d = QDate::currentDate();
  return xbase::dayNumber(d.year(), d.month(), d.day());
}

void REPORT(PrintSession& session, int trustLevel, std::int32_t today, QWidget* parent,
            const std::function<void(ReportDialog&)>& opened) {
  xbase::Workspace& ws = session.ws;
  Settings& s = session.settings;
  struct CloseAll {
    xbase::Workspace& ws;
    ~CloseAll() { ws.closeAll(); }
  } closeAll{ws};
  ws.closeAll();

  // The pick list of Replist in code order.
  std::vector<std::string> codes, items;
  {
    const std::string path = print::configuredPath(s.CDRV1, "Replist.DBF");
    if (path.empty() || !std::filesystem::is_regular_file(path)) {
      session.dialogs.stop(TH("เปิดตารางรหัสรายงานไม่ได้"), selectionTitle());
      return;
    }
    ws.selectArea(1);
    xbase::WorkArea* list = ws.open(path, "Replist", false);
    if (!list) return;
    const std::string index = print::configuredPath(s.CDRV1, "Replist.NTX");
    if (std::filesystem::is_regular_file(index))
      list->addIndex(index);
    else
      list->createIndex(index, "code");
    const int code = list->table().fieldIndex("CODE"), name = list->table().fieldIndex("NAME");
    for (list->goTop(); !list->eof(); list->skip()) {
      const std::string c = code >= 0 ? list->table().text(code) : std::string();
      codes.push_back(blanksRemoved(c));
      items.push_back(c + "  " + (name >= 0 ? list->table().text(name) : std::string()));
    }
    ws.close("Replist");
  }
  if (session.sounds) TSOUND(s, *session.sounds, 4);
  const std::optional<std::size_t> chosen = session.dialogs.pickList(TH("  กรุณาเลือกรายงานที่ต้องการ"), items, 0);
  if (!chosen || *chosen >= codes.size()) return;

  print::PrintEnv env = session.env(trustLevel);
  print::Report report(env, codes[*chosen]);
  if (!report.open(today)) return;
  ReportDialog dlg(report, env, s, parent);
  if (opened)
    opened(dlg);
  else
    dlg.exec();
  report.close();
}

void installReportScreen(MainWindowModel& model, PrintSession& session, QWidget* parent) {
  model.setScreen(Command::Report, [&session, &model, parent] {
    REPORT(session, model.trustLevel(), todayNumber(), parent);
  });
}

}  // namespace korvan::ui
