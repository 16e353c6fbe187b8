/*
 * Prints the two documents of a production order. PROPRN copies a positional template into a
 * DocPrn work table and runs its H lines through TicketTemplate on one page. When a printer
 * accepted the job, it counts the print in Data's PRINTED field. DETPRN copies Detail.txt into a
 * RepPrn work table and has the layout engine print a head, a row for each of the order's Detail
 * records, a foot between pages and a total on the last page. Most failures show a stop dialog,
 * and once the tables are found Data is selected again on return.
 */
#include "print/documents.h"

#include <filesystem>
#include <thread>

#include "print/layout_engine.h"
#include "print/template.h"
#include "xbase/db/bridge.h"
#include "xbase/db/path.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::print {

namespace {

// The Data record held until this station gets its lock.
void lockWaiting(xbase::WorkArea& a) {
  while (!a.lockRecord()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The context points at env.vars and `fields` without owning them, so both must outlive every
// evaluation made with it.
xbase::Context jobContext(PrintEnv& env, xbase::FieldSource& fields) {
  xbase::Context ctx;
  ctx.memvars = &env.vars;
  ctx.fields = &fields;
  ctx.functions = env.functions;
  return ctx;
}

// Up to 1000 columns of the line from column `from`, trimmed.
std::string fileArgument(std::string_view line, std::size_t from) { return trimmed(columns(line, from, 1000)); }

}  // namespace

// PSUM_ starts as 40 slots of numeric zero, matching the SUM01 to SUM40 lines PRINTXT accepts.
TicketTemplate::TicketTemplate(const std::vector<std::string>& lines, PagePainter& painter, const xbase::Context& ctx)
    : lines_(lines), painter_(painter), ctx_(ctx), PSUM_(xbase::Value::array(40)) {
  LayoutEngine::clear(PSUM_);
}

// Binds by reference, so template expressions that read or assign PSUM use PSUM_ itself for as
// long as the scope lives.
void TicketTemplate::bind(xbase::Memvars::Scope& scope) { scope.bindRef("PSUM", PSUM_); }

void TicketTemplate::PRINTXT(char section, const PrintEnv& env) {
  const std::string& tableDir = env.settings.CDRV1;
  auto readablePicture = [&env](const std::string& file) { return print::readablePicture(env, file); };
  const double dx = painter_.dpiX(), dy = painter_.dpiY();
  // Template numbers are hundredths of an inch: 150 at 300 dpi gives 450 pixels.
  auto px = [](double number, double dpi) { return static_cast<int>(number * dpi / 100); };
  for (const std::string& line : lines_) {
    if (line.empty() || upperCase(line.substr(0, 1))[0] != section) continue;
    const std::string cmd = upperCase(columns(line, 3, 5));
    const double a = templateNumber(columns(line, 9, 5)), b = templateNumber(columns(line, 15, 5));
    const double c = templateNumber(columns(line, 21, 5)), d = templateNumber(columns(line, 27, 5));
    const std::string head = cmd.substr(0, std::min<std::size_t>(4, cmd.size()));
    const char digit = cmd.size() == 5 ? cmd[4] : ' ';
    if (cmd == "PSIZE") {
      painter_.setPaperSize(px(a, dy), px(b, dx));
    } else if (head == "FONT" || head == "SAYR" || head == "SAYL" || head == "SAYC") {
      if (digit < '1' || digit > '3') continue;
      // Text lines read their expression from column 21, where C and D would stand, so they use
      // only A (row) and B (column).
      const std::string expr = rtrimmed(columns(line, 21, 200));
      const xbase::Value v = xbase::evaluate(expr, ctx_);
      // printError throws, so a non-text value ends the job here.
      if (!v.isCharacter()) printError("a text line needs a text value: " + expr, "PRINTXT");
      const int font = 3 + (digit - '0');
      const std::string s = printableText(painter_, rtrimmed(v.str()), font);
      if (s.empty()) continue;
      const int w = painter_.textWidth(s, font);
      // FONTn lines are placed like SAYRn, starting at the column. For example, B of 250 at 200
      // dpi is column 500, and a 120-pixel text under SAYC starts at 440.
      const char align = head == "SAYL" ? 'L' : head == "SAYC" ? 'C' : 'R';
      painter_.drawText(alignedStart(px(b, dx), w, align), px(a, dy), s, font);
    } else if (head == "LINE") {
      if (digit < '1' || digit > '3') continue;
      painter_.drawLine(px(b, dx), px(a, dy), px(d, dx), px(c, dy), digit - '0');
    } else if (cmd == "WMFIM" || cmd == "RAWIM" || cmd == "IMAGE") {
      // WMFIM and RAWIM take the file name from column 9; IMAGE takes it from column 33, after its
      // four numbers.
      const std::string name = fileArgument(line, cmd == "IMAGE" ? 33 : 9);
      if (name.empty()) continue;
      // Only a regular file inside the installation: a pipe or a device
      // would hang the job, and a template reads nothing from elsewhere.
      std::string file = configuredPath("", name);
      if (!readablePicture(file)) file = configuredPath(tableDir, name);
      if (!readablePicture(file)) continue;
      if (cmd == "WMFIM")
        painter_.drawMetafile(file);
      else if (cmd == "RAWIM")
        painter_.rawPassThrough(file);
      else
        painter_.drawImage(px(b, dx), px(a, dy), px(d, dx), px(c, dy), file);
    } else if (head.size() == 4 && head.substr(0, 3) == "SUM" && cmd.size() == 5) {
      // A sum number outside 01..40 names no sum: the line is passed over.
      const std::string nn = cmd.substr(3, 2);
      if (nn[0] < '0' || nn[0] > '9' || nn[1] < '0' || nn[1] > '9') continue;
      const int k = (nn[0] - '0') * 10 + (nn[1] - '0');
      if (k < 1 || k > 40) continue;
      const std::string expr = rtrimmed(columns(line, 21, 200));
      const xbase::Value v = xbase::evaluate(expr, ctx_);
      if (!v.isNumeric()) printError("a sum line needs a number: " + expr, "PRINTXT");
      // SUM07 adds to the seventh slot, index 6, and the result keeps the larger decimals count of
      // slot and value.
      xbase::Value& slot = PSUM_.elements()[static_cast<std::size_t>(k - 1)];
      slot = xbase::Value::number(slot.num() + v.num(), std::max(slot.decimals(), v.decimals()));
    }
  }
}

JobResult PROPRN(PrintEnv& env, PagePainter& painter, const std::string& cForm) {
  xbase::WorkArea* data = env.ws.find("Data");
  if (!data) return JobResult::Stopped;
  // A Data table without PRINTED prints every time, with no reprint check and no count.
  const int printedField = data->table().fieldIndex("PRINTED");
  const double printed = printedField >= 0 ? data->table().number(printedField) : 0;
  struct SelectData {
    xbase::Workspace& ws;
    // Reselects Data on every return after this point, including one by an exception.
    ~SelectData() { ws.select("Data"); }
  } selectData{env.ws};
  if (printed > 0) {
    // Users at trust level 3 or below are turned away without a dialog.
    if (env.trustLevel <= 3) return JobResult::Stopped;
    if (!env.dialogs.askYesNo(TH("คุณต้องการพิมพ์เอกสารซ้ำใหม่ใช่หรือไม่"), TH("  กรุณายืนยันการทำงาน")))
      return JobResult::Stopped;
  }
  if (data->deleted()) {
    env.dialogs.stop(TH("  ข้อมูลถูกสั่งลบ"), documentTitle());
    return JobResult::Stopped;
  }
  const std::string file = configuredPath(env.settings.CDRV1, cForm + ".txt");
  std::optional<std::vector<std::string>> lines;
  // A missing path, a directory, or a file readTemplateFile refuses all leave `lines` empty and
  // stop the job.
  if (!file.empty() && std::filesystem::is_regular_file(file)) lines = readTemplateFile(file);
  if (!lines) {
    env.dialogs.stop(TH("ไม่พบฟอร์ม ") + cForm, documentTitle());
    return JobResult::Stopped;
  }
  const std::string workPath = workTablePath(env, "P_");
  xbase::WorkArea* work = workPath.empty() ? nullptr : createWorkTable(env.ws, workPath, "DocPrn", 200, *lines, 10);
  if (!work) {
    env.dialogs.stop(TH("  แฟ้มการพิมพ์ไม่พร้อม"), documentTitle());
    return JobResult::Stopped;
  }
  const std::vector<std::string> code = workTableLines(*work);
  if (env.beep) env.beep();
  setUpFonts(painter, env.settings);
  painter.setDocumentName(documentTitle());

  xbase::WorkspaceFields fields(env.ws);
  xbase::JobAllowance memory;
  TicketTemplate ticket(code, painter, jobContext(env, fields));
  // The scope is declared after the ticket, so PSUM is unbound before the ticket that owns it is
  // destroyed.
  xbase::Memvars::Scope scope(env.vars);
  ticket.bind(scope);
  bool accepted = false;
  {
    // DocPrn is closed when this block ends, even when PRINTXT throws.
    struct CloseWork {
      xbase::Workspace& ws;
      ~CloseWork() { ws.close("DocPrn"); }
    } closeWork{env.ws};
    // A page that cannot begin leaves `accepted` false, and the job reports Failed without calling
    // endJob.
    if (painter.beginPage()) {
      env.ws.select("DocPrn");
      ticket.PRINTXT('H', env);
      painter.endPage();
      accepted = painter.endJob();
    }
  }
  if (!accepted) {
    env.dialogs.stop(TH("พิมพ์เอกสารไม่สำเร็จ"), documentTitle());
    return JobResult::Failed;
  }
  // Only a printer job is counted, and the count stops at 99: a record at 98 goes to 99, while one
  // at 99 stays.
  if (painter.isPrinter() && printedField >= 0 && printed < 99) {
    // Waits for the record lock with no time limit, retrying every 100 ms.
    lockWaiting(*data);
    // Adds one to the value read after the lock is held, not to the earlier `printed`.
    data->table().setNumber(printedField, data->table().number(printedField) + 1);
    data->commit();
    data->unlockAll();
  }
  return JobResult::Printed;
}

JobResult DETPRN(PrintEnv& env, PagePainter& painter) {
  xbase::WorkArea* data = env.ws.find("Data");
  xbase::WorkArea* detail = env.ws.find("Detail");
  if (!data || !detail) return JobResult::Stopped;
  const std::string indent = data->table().text(data->table().fieldIndex("INDENT"));
  // On every return after this point, Detail goes back to the order's first record and Data is
  // selected again.
  struct Restore {
    xbase::Workspace& ws;
    xbase::WorkArea& detail;
    std::string indent;
    ~Restore() {
      detail.seek(indent);
      ws.select("Data");
    }
  } restore{env.ws, *detail, indent};
  if (data->deleted()) {
    env.dialogs.stop(TH("  ข้อมูลถูกสั่งลบ"), documentTitle());
    return JobResult::Stopped;
  }
  const std::string file = configuredPath(env.settings.CDRV1, "Detail.txt");
  std::optional<std::vector<std::string>> lines;
  if (!file.empty() && std::filesystem::is_regular_file(file)) lines = readTemplateFile(file);
  if (!lines) {
    env.dialogs.stop(TH("ไม่พบฟอร์มรายละเอียด"), documentTitle());
    return JobResult::Stopped;
  }
  const std::string workPath = workTablePath(env, "P_");
  xbase::WorkArea* work = workPath.empty() ? nullptr : createWorkTable(env.ws, workPath, "RepPrn", 250, *lines, 10);
  if (!work) {
    env.dialogs.stop(TH("  แฟ้มการพิมพ์ไม่พร้อม"), documentTitle());
    return JobResult::Stopped;
  }
  struct CloseWork {
    xbase::Workspace& ws;
    ~CloseWork() { ws.close("RepPrn"); }
  } closeWork{env.ws};
  const std::vector<std::string> code = workTableLines(*work);
  if (env.beep) env.beep();
  setUpFonts(painter, env.settings);
  painter.setDocumentName(documentTitle());

  xbase::WorkspaceFields fields(env.ws);
  xbase::JobAllowance memory;
  LayoutEngine engine(code, painter, jobContext(env, fields), 40, &env.ws, "RepPrn");
  xbase::Memvars::Scope scope(env.vars);
  engine.bind(scope);
  engine.setMetrics(pageMetrics(painter, env.settings.CPAGEL, env.settings.CPLENGHT, 0));
  JobState& st = engine.state();
  const int indentField = detail->table().fieldIndex("INDENT");
  // A Detail record belongs to the order while Detail is not at end of file and its INDENT equals
  // the order's.
  auto belongs = [&] { return !detail->eof() && detail->table().text(indentField) == indent; };

  env.ws.select("Detail");
  detail->seek(indent);
  if (!belongs()) return JobResult::Stopped;  // no batches: no page
  if (engine.headLines() >= engine.metrics().linesPerPage) {
    env.dialogs.stop(noRoomMessage("Detail.txt"), documentTitle());
    return JobResult::Stopped;
  }
  bool pageOpen = false, failed = false;
  while (belongs() && !failed) {
    // From the second page on, rows have been printed, so the page just filled gets its F section
    // and is ended here. The last page gets T below instead.
    if (st.NITEM > 0) {
      engine.REPMAKE('F');
      if (pageOpen) painter.endPage();
      pageOpen = false;
    }
    engine.resetMarks();
    st.NPAGE += 1;
    st.NLINE = 0;
    if (!pageOpen) {
      if (!painter.beginPage()) {
        failed = true;
        break;
      }
      pageOpen = true;
    }
    engine.REPMAKE('H');
    // A head may grow with the page (NPAGE): every page must leave room for
    // a batch, or the list would add empty pages for ever.
    if (st.NLINE >= engine.metrics().linesPerPage) {
      env.dialogs.stop(noRoomMessage("Detail.txt"), documentTitle());
      return JobResult::Stopped;
    }
    // Fills the page until NLINE reaches the lines per page. With 60 lines, an 8-line head and one
    // line per row, 52 rows fit.
    while (st.NLINE < engine.metrics().linesPerPage && belongs()) {
      if (!detail->deleted()) {
        st.NITEM += 1;
        engine.REPMAKE('D');
      }
      detail->skip();
    }
  }
  if (!failed) {
    if (st.NITEM > 0) engine.REPMAKE('T');
    if (pageOpen) painter.endPage();
  }
  // A page that could not begin skips the total and endJob, and the job reports Failed.
  const bool accepted = !failed && painter.endJob();
  if (!accepted) {
    env.dialogs.stop(TH("พิมพ์เอกสารไม่สำเร็จ"), documentTitle());
    return JobResult::Failed;
  }
  return JobResult::Printed;
}

}  // namespace korvan::print
