/*
 * Reads a report template's "I," settings, opens the tables of its form and prints it through the
 * layout engine. open copies the template into a per-user work table, parses the settings, binds
 * the selection values as memory variables, and opens the tables of form 1, 2 or 3 with their
 * range defaults. REPCREA reopens the table under the alias "detail" where the code needs it, then
 * calls REPSTART, which walks the detail records, tests each with DATACHECK and emits the
 * template's lettered sections. close releases the scope and every work area, and the destructor
 * calls it.
 */
#include "print/report.h"

#include <filesystem>

#include "print/template.h"
#include "xbase/db/by_name.h"
#include "xbase/db/path.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::print {

namespace {

const std::string& reportTitle() { return TH("  ส่วนจัดทำรายงาน"); }

// The text of a field with a range bound at the field's width.
std::string atWidth(const std::string& s, std::size_t width) {
  // Cuts or blank-pads to the width: "AB" at width 4 gives "AB  " and "ABCDEF" gives "ABCD", so a
  // bound compares as the field's own fixed-width text.
  std::string r = s.substr(0, std::min(s.size(), width));
  r.resize(width, ' ');
  return r;
}

}  // namespace

bool ReportSettings::complete() const {
  for (const char* k : {"FILES", "FORMS", "INDEX", "GROUP", "BLOCK"})
    if (!values.count(k)) return false;
  return true;
}

std::string ReportSettings::get(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

// LEFTM is divided by 100 to give inches: a value of 150 gives 1.5.
double ReportSettings::leftMargin() const { return templateNumber(get("LEFTM")) / 100; }

// With no STYLE line the report is portrait; a STYLE of 0 or below makes it landscape.
bool ReportSettings::portrait() const { return !values.count("STYLE") || templateNumber(get("STYLE")) > 0; }

ReportSettings readReportSettings(const std::vector<std::string>& lines) {
  ReportSettings s;
  for (const std::string& l : lines) {
    // The key is the first seven characters in upper case, stored without "I,": "i,forms" gives
    // FORMS. Lines that are shorter or lack the prefix are skipped.
    const std::string key = upperCase(l.substr(0, std::min<std::size_t>(7, l.size())));
    if (key.size() < 7 || key.compare(0, 2, "I,") != 0) continue;
    s.values[key.substr(2)] = upperCase(trimmed(columns(l, 9, std::string::npos)));
  }
  return s;
}

bool valueDiffers(const xbase::Value& prev, const xbase::Value& now) {
  if (prev.type() != now.type()) return true;
  switch (now.type()) {
    case xbase::Type::Character: {
      const std::string& p = prev.str();
      const std::string& n = now.str();
      // Prev "ABC" with now "AB" is equal, and so is prev "AB" with now "AB  "; prev "AB" with now
      // "ABC" differs. An empty new text always equals the previous one.
      if (p.compare(0, n.size(), n) == 0 && n.size() <= p.size()) return false;
      if (n.compare(0, p.size(), p) == 0 && n.find_first_not_of(' ', p.size()) == std::string::npos) return false;
      return true;
    }
    case xbase::Type::Numeric:
      return prev.num() != now.num();
    case xbase::Type::Date:
      return prev.day() != now.day();
    case xbase::Type::Logical:
      return prev.boolean() != now.boolean();
    default:
      return false;
  }
}

Report::Report(PrintEnv& env, const std::string& code) : env_(env), fields_(env.ws) {
  for (char c : code)
    if (c != ' ') code_ += c;
  ctx_.memvars = &env.vars;
  ctx_.fields = &fields_;
  ctx_.functions = env.functions;
}

Report::~Report() { close(); }

void Report::close() {
  scope_.reset();
  env_.ws.closeAll();
}

xbase::WorkArea* Report::openIndexed(const std::string& dir, const std::string& table, const std::string& alias,
                                     const std::string& indexPath, const std::string& keyExpr, bool fresh) {
  const std::string path = configuredPath(dir, table + ".DBF");
  // Nothing is opened without an existing table file and an index path.
  if (path.empty() || !std::filesystem::is_regular_file(path) || indexPath.empty()) return nullptr;
  xbase::selectFreeArea(env_.ws);
  xbase::WorkArea* a = env_.ws.open(path, alias, false);
  if (!a) return nullptr;
  // When fresh is set, or the index is missing, any old file is removed and the index is rebuilt
  // from keyExpr; otherwise the existing index is attached.
  if (fresh || !std::filesystem::is_regular_file(indexPath)) {
    std::error_code ec;
    std::filesystem::remove(indexPath, ec);
    a->createIndex(indexPath, keyExpr);
  } else {
    a->addIndex(indexPath);
  }
  a->goTop();
  return a;
}

bool Report::openCodeTables() {
  for (const char* t : {"Company", "Formula", "Subcon", "Employee"})
    if (!openIndexed(env_.settings.CDRV1, t, t, configuredPath(env_.settings.CDRV1, std::string(t) + ".NTX"), "code",
                     false))
      return false;
  // The first and last CODE in index order become each range's default bounds, and an empty table
  // leaves both empty. Employee is opened but gets no range.
  auto range = [&](const char* alias, std::string& from, std::string& to) {
    xbase::WorkArea* a = env_.ws.find(alias);
    const int f = a->table().fieldIndex("CODE");
    a->goTop();
    from = a->eof() ? std::string() : a->table().text(f);
    a->goBottom();
    to = a->eof() ? std::string() : a->table().text(f);
  };
  range("Company", sel_.CCODBEG, sel_.CCODEND);
  range("Formula", sel_.CPROBEG, sel_.CPROEND);
  range("Subcon", sel_.CSUBBEG, sel_.CSUBEND);
  return true;
}

bool Report::open(std::int32_t today) {
  env_.ws.closeAll();
  sel_ = ReportSelection{};
  sel_.CDAYBEG = sel_.CDAYEND = xbase::Value::date(today);
  const std::string file = configuredPath(env_.settings.CDRV1, code_ + ".txt");
  std::optional<std::vector<std::string>> lines;
  if (!file.empty() && std::filesystem::is_regular_file(file)) lines = readTemplateFile(file);
  if (!lines) {
    env_.dialogs.stop(TH("ไม่พบรูปแบบรายงาน ") + code_, reportTitle());
    return false;
  }
  const std::string workPath = workTablePath(env_, "R_");
  // The template is copied into a per-user work table with the alias RepPrn. A failure here, or a
  // user code that names no file, stops the run with the in-use message.
  xbase::WorkArea* work = workPath.empty() ? nullptr : createWorkTable(env_.ws, workPath, "RepPrn", 200, *lines, 5);
  if (!work) {
    env_.dialogs.stop(TH("แฟ้มรายงานกำลังถูกใช้งาน"), TH("  ส่วนการจัดทำรายงาน"));
    return false;
  }
  lines_ = workTableLines(*work);
  settings_ = readReportSettings(lines_);
  if (!settings_.complete()) {
    env_.dialogs.stop(TH("รูปแบบรายงานระบุเงื่อนไขไม่ครบ"), reportTitle());
    close();
    return false;
  }
  // Each name is tied to its sel_ member while scope_ lives, so template expressions and the
  // screen work on the same values until close resets the scope.
  scope_ = std::make_unique<xbase::Memvars::Scope>(env_.vars);
  scope_->bindRef("CCODBEG", sel_.CCODBEG);
  scope_->bindRef("CCODEND", sel_.CCODEND);
  scope_->bindRef("CPROBEG", sel_.CPROBEG);
  scope_->bindRef("CPROEND", sel_.CPROEND);
  scope_->bindRef("CSUBBEG", sel_.CSUBBEG);
  scope_->bindRef("CSUBEND", sel_.CSUBEND);
  scope_->bindRef("CDOCBEG", sel_.CDOCBEG);
  scope_->bindRef("CDOCEND", sel_.CDOCEND);
  scope_->bindRef("CDAYBEG", sel_.CDAYBEG);
  scope_->bindRef("CDAYEND", sel_.CDAYEND);
  scope_->bindRef("CEJECT", sel_.CEJECT);

  const std::string forms = settings_.get("FORMS");
  // Only a first character of 1 to 3 selects a form; anything else gives 0, which the branches
  // below end as a failed open.
  form_ = forms.empty() ? 0 : (forms[0] >= '1' && forms[0] <= '3' ? forms[0] - '0' : 0);
  // The work table was made, so the user code is a plain name.
  const std::string user = userFileName(env_).value_or(std::string());
  try {
    if (form_ == 1) {
      const std::string table = settings_.get("FILES");
      // A code-table list reads a table of the table directory, never one
      // named by a path that leads elsewhere.
      if (!plainFileName(table)) {
        env_.dialogs.stop(TH("แฟ้ม ") + table + TH(" ไม่อยู่ในไดเรกทอรีตารางรหัส"), reportTitle());
        return close(), false;
      }
      // Form 1 opens the listed table under its own name as alias. Its first and last CODE become
      // the defaults, and the cursor goes back to the top.
      xbase::WorkArea* a =
          openIndexed(env_.settings.CDRV1, table, table, configuredPath(env_.settings.CDRV1, table + ".NTX"), "code", false);
      if (!a) return close(), false;
      const int f = a->table().fieldIndex("CODE");
      if (f >= 0 && !a->eof()) {
        sel_.CCODBEG = a->table().text(f);
        a->goBottom();
        sel_.CCODEND = a->table().text(f);
        a->goTop();
      }
    } else if (form_ == 2) {
      if (!openCodeTables()) return close(), false;
      // Form 2 reads the data table from the data directory under the alias detail. Its per-user
      // P_ index lives in the work directory and is rebuilt from INDEX on each run. Relations
      // reach Company, Formula, Subcon and Employee through COMPANY, PRODUCT, REMARK1 and STAFF.
      xbase::WorkArea* d = openIndexed(env_.settings.CDRV2, "data", "detail",
                                       configuredPath(env_.settings.CDRV4, "P_" + user + ".NTX"), settings_.get("INDEX"), true);
      if (!d) return close(), false;
      d->setRelation(*env_.ws.find("Company"), "COMPANY");
      d->setRelation(*env_.ws.find("Formula"), "PRODUCT");
      d->setRelation(*env_.ws.find("Subcon"), "REMARK1");
      d->setRelation(*env_.ws.find("Employee"), "STAFF");
      d->goTop();
    } else if (form_ == 3) {
      if (!openCodeTables()) return close(), false;
      // Form 3 opens data with a rebuilt per-user I_ index on indent, then detail indexed on
      // indent+batch and related through INDENT, so each detail record reaches its order and the
      // order's code tables.
      xbase::WorkArea* o = openIndexed(env_.settings.CDRV2, "data", "data",
                                       configuredPath(env_.settings.CDRV2, "I_" + user + ".NTX"), "indent", true);
      if (!o) return close(), false;
      o->setRelation(*env_.ws.find("Company"), "COMPANY");
      o->setRelation(*env_.ws.find("Formula"), "PRODUCT");
      o->setRelation(*env_.ws.find("Subcon"), "REMARK1");
      o->setRelation(*env_.ws.find("Employee"), "STAFF");
      xbase::WorkArea* d = openIndexed(env_.settings.CDRV2, "detail", "detail",
                                       configuredPath(env_.settings.CDRV2, "detail.NTX"), "indent+batch", false);
      if (!d) return close(), false;
      d->setRelation(*o, "INDENT");
      d->goTop();
    } else {
      return close(), false;
    }
  } catch (...) {
    close();
    throw;
  }
  return true;
}

bool Report::inRange(xbase::WorkArea& a, const char* field, const std::string& from, const std::string& to) {
  const int f = a.table().fieldIndex(field);
  if (f < 0) return true;
  const std::string v = a.table().text(f);
  // A missing field lets every record pass; otherwise both bounds are fitted to the field's width
  // and compared as text, inclusive.
  return v >= atWidth(from, v.size()) && v <= atWidth(to, v.size());
}

bool Report::orderPasses(xbase::WorkArea& o) {
  if (!inRange(o, "COMPANY", sel_.CCODBEG, sel_.CCODEND)) return false;
  if (!inRange(o, "DOC_NO", sel_.CDOCBEG, sel_.CDOCEND)) return false;
  const int f = o.table().fieldIndex("DOC_DATE");
  if (f >= 0) {
    // A bound that is not a date counts as day 0, and DOC_DATE is turned into a day number before
    // the inclusive comparison.
    const std::int32_t day = xbase::stod(o.table().dateText(f));
    const std::int32_t from = sel_.CDAYBEG.isDate() ? sel_.CDAYBEG.day() : 0;
    const std::int32_t to = sel_.CDAYEND.isDate() ? sel_.CDAYEND.day() : 0;
    if (day < from || day > to) return false;
  }
  if (!inRange(o, "PRODUCT", sel_.CPROBEG, sel_.CPROEND)) return false;
  return inRange(o, "REMARK1", sel_.CSUBBEG, sel_.CSUBEND);
}

bool Report::DATACHECK() {
  xbase::WorkArea* d = env_.ws.find("detail");
  if (!d || d->deleted()) return false;
  if (condition_) {
    env_.ws.select("detail");
    // detail is selected first so that field names in CONDI resolve there; a false result rejects
    // the record before any range test.
    const xbase::Value v = condition_->eval(ctx_);
    if (!v.isLogical()) printError("the report condition needs a logical value: " + condition_->text(), "DATACHECK");
    if (!v.boolean()) return false;
  }
  switch (form_) {
    case 1:
      return inRange(*d, "CODE", sel_.CCODBEG, sel_.CCODEND);
    case 2:
      return orderPasses(*d);
    case 3: {
      xbase::WorkArea* o = env_.ws.find("data");
      // Form 3 tests the order in data that the relation placed under the current detail record.
      return o && orderPasses(*o);
    }
    default:
      return true;
  }
}

JobResult Report::REPCREA(PagePainter& painter, const std::function<void(int)>& progress) {
  // The first three letters of the code choose the run. DAT and DET print the detail already
  // opened, COD reopens the form-1 table as detail, and any other code only shows a message. The
  // tables are closed afterwards in every case.
  const std::string head = upperCase(code_.substr(0, std::min<std::size_t>(3, code_.size())));
  JobResult r = JobResult::Stopped;
  if (head == "DAT" || head == "DET") {
    r = REPSTART(painter, progress);
  } else if (head == "COD") {
    // The listed table is read again under the name the templates use.
    const std::string table = settings_.get("FILES");
    // The area that open made under the table's own name is closed before the same table is opened
    // as detail.
    env_.ws.close(table);
    if (!openIndexed(env_.settings.CDRV1, table, "detail", configuredPath(env_.settings.CDRV1, table + ".NTX"),
                     "code", false)) {
      close();
      return JobResult::Stopped;
    }
    r = REPSTART(painter, progress);
  } else {
    env_.dialogs.stop(TH("ไม่พบเงื่อนไขรายงานที่ระบุ"), reportTitle());
  }
  close();
  return r;
}

JobResult Report::REPSTART(PagePainter& painter, const std::function<void(int)>& progress) {
  xbase::WorkArea* d = env_.ws.find("detail");
  if (!d) return JobResult::Stopped;
  const std::string condi = settings_.get("CONDI");
  condition_.reset();
  if (!condi.empty()) condition_ = xbase::Expr::compile(condi);
  const xbase::Expr groupExpr = xbase::Expr::compile(settings_.get("GROUP"));
  const xbase::Expr blockExpr = xbase::Expr::compile(settings_.get("BLOCK"));

  env_.ws.select("detail");
  d->goTop();
  while (!d->eof() && !DATACHECK()) d->skip();
  if (d->eof()) {
    env_.dialogs.stop(TH("ไม่มีข้อมูลตามเงื่อนไขที่ระบุ"), reportTitle());
    return JobResult::Stopped;
  }
  setUpFonts(painter, env_.settings);
  painter.setDocumentName("Korvan Report");
  painter.setLandscape(!settings_.portrait());

  xbase::JobAllowance memory;
  LayoutEngine engine(lines_, painter, ctx_, 30, &env_.ws, "RepPrn");
  xbase::Memvars::Scope scope(env_.vars);
  engine.bind(scope);
  engine.setMetrics(pageMetrics(painter, env_.settings.CPAGEL, env_.settings.CPLENGHT,
                                static_cast<int>(settings_.leftMargin() * painter.dpiX())));
  JobState& st = engine.state();
  const int lines = engine.metrics().linesPerPage;
  // A head that fills the whole page would leave no record a line, so the run stops before any
  // page.
  if (engine.headLines() >= lines) {
    env_.dialogs.stop(noRoomMessage(code_ + ".txt"), reportTitle());
    return JobResult::Stopped;
  }
  // Progress is the share of records visited out of recCount: 50 of 200 gives 25. Records that
  // fail DATACHECK are counted too.
  const double total = d->recCount();
  double visited = 0;
  std::string nines;
  for (int i = 0; i < 20; ++i) nines += '\xF9';
  // Both previous values start as this 20-byte text, so the first passing record opens a group and
  // a block unless valueDiffers finds its value equal to it.
  xbase::Value prevGroup = xbase::Value::character(nines), prevBlock = prevGroup;
  auto eval = [&](const xbase::Expr& e) {
    env_.ws.select("detail");
    return e.eval(engine.context());
  };
  bool failed = false, noRoom = false;
  auto newPage = [&]() {
    engine.resetMarks();
    st.NPAGE += 1;
    st.NLINE = 0;
    if (!painter.beginPage()) return false;
    engine.REPMAKE('H');
    // A head may grow with the page (NPAGE): every page must leave room for
    // a record, or the report would add empty pages for ever.
    if (st.NLINE >= lines) {
      noRoom = true;
      return false;
    }
    return true;
  };
  if (progress) progress(0);
  // Each outer pass makes one page. The previous page gets section 'F' and ends once any record
  // has printed, NPGNO counts pages within the group, and records fill the page until NLINE
  // reaches linesPerPage.
  while (!d->eof() && !failed) {
    if (st.NITEM > 0) {
      engine.REPMAKE('F');
      painter.endPage();
    }
    st.NPGNO += 1;
    if (!newPage()) {
      failed = true;
      break;
    }
    while (st.NLINE < lines && !d->eof()) {
      visited += 1;
      if (progress) progress(static_cast<int>(visited * 100 / total));
      if (DATACHECK()) {
        const xbase::Value block = eval(blockExpr);
        // A block change emits 'E' for the old block if it had records, then tests the group. A
        // group change emits 'S' if the group had records, ejects to a new page when CEJECT is Y,
        // resets NPGNO and the sums, and emits 'G'. 'B' follows every block change.
        if (valueDiffers(prevBlock, block)) {
          if (st.NSUB > 0) engine.REPMAKE('E');
          const xbase::Value group = eval(groupExpr);
          if (valueDiffers(prevGroup, group)) {
            st.NPGNO = 1;
            if (st.NSUM > 0) {
              engine.REPMAKE('S');
              if (upperCase(trimmed(sel_.CEJECT)) == "Y") {
                painter.endPage();
                if (!newPage()) {
                  failed = true;
                  break;
                }
                st.NPGNO = 1;
              }
            }
            prevGroup = group;
            st.NSUM = 0;
            LayoutEngine::clear(st.CSUM);
            engine.REPMAKE('G');
          }
          prevBlock = block;
          st.NSUB = 0;
          LayoutEngine::clear(st.CSUB);
          engine.REPMAKE('B');
        }
        // These counts decide whether 'E', 'S' and 'T' are emitted once the records run out.
        st.NSUB += 1;
        st.NSUM += 1;
        st.NITEM += 1;
        engine.REPMAKE('D');
      }
      d->skip();
    }
  }
  // A failed job emits no closing sections and does not end its last page.
  if (!failed) {
    if (st.NSUB > 0) engine.REPMAKE('E');
    if (st.NSUM > 0) engine.REPMAKE('S');
    if (st.NITEM > 0) engine.REPMAKE('T');
    painter.endPage();
  }
  if (noRoom) {
    env_.dialogs.stop(noRoomMessage(code_ + ".txt"), reportTitle());
    return JobResult::Stopped;
  }
  // endJob is called only when no page failed. A head that left no room was already returned as
  // Stopped, so any other failure ends as Failed.
  const bool accepted = !failed && painter.endJob();
  // The bar is full when the job ends, also when records at the start failed the test.
  if (progress) progress(100);
  if (!accepted) {
    env_.dialogs.stop(TH("พิมพ์รายงานไม่สำเร็จ"), reportTitle());
    return JobResult::Failed;
  }
  return JobResult::Printed;
}

}  // namespace korvan::print
