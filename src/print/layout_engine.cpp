/*
 * Parses line templates and lays them out on a page painter. The constructor parses each line
 * once, keeps those of a known kind, and adds REPLINE to the functions their expressions can call.
 * REPMAKE runs every line of one section through execute, which evaluates expressions, moves
 * NLINE, draws texts and rules, and fills the sum and name arrays of the job state. Rows are NLINE
 * times the pitch pageMetrics derives, and columns are inches times dpiX plus the left margin.
 * headLines runs the head with drawing off and then restores the job state.
 */
#include "print/layout_engine.h"

#include <algorithm>
#include <cmath>

#include "print/template.h"
#include "xbase/error.h"
#include "xbase/text/ascii.h"
#include "xbase/text/trim.h"

namespace korvan::print {

void printError(const std::string& description, const std::string& operation) {
  ErrorRecord rec;
  rec.genCode = 1;
  rec.subsystem = "PRINT";
  rec.description = description;
  rec.operation = operation;
  throw Error(rec);
}

PageMetrics pageMetrics(const PagePainter& p, const std::string& linesPerPage, const std::string& feed,
                        int leftMargin) {
  PageMetrics m;
  m.dpiX = p.dpiX();
  m.dpiY = p.dpiY();
  m.width = p.pageWidth();
  m.height = p.pageHeight();
  m.linesPerPage = static_cast<int>(templateNumber(linesPerPage));
  const double rows = m.linesPerPage + static_cast<int>(templateNumber(feed));
  // The height is shared among the lines and the foot lines: a 3300-pixel page with 60 lines and 6
  // feed lines gets 3300 / 66 = 50 pixels per line. No rows give pitch 0.
  m.pitch = rows > 0 ? static_cast<int>(m.height / rows) : 0;
  m.leftMargin = leftMargin;
  return m;
}

TemplateLine TemplateLine::parse(std::string_view s) {
  TemplateLine t;
  if (s.empty()) return t;
  // The kind is read at column 3, the command at 6, and P, Q and R at 12, 18 and 24. An unknown
  // kind leaves None.
  t.section = upperCase(s.substr(0, 1))[0];
  const std::string kind = upperCase(columns(s, 3, 2));
  static const std::pair<const char*, Kind> kinds[] = {{"LF", Kind::LF}, {"NF", Kind::NF}, {"LO", Kind::LO},
                                                       {"NH", Kind::NH}, {"LH", Kind::LH}, {"LV", Kind::LV},
                                                       {"LX", Kind::LX}, {"SM", Kind::SM}, {"NA", Kind::NA}};
  for (const auto& [name, k] : kinds)
    if (kind == name) t.kind = k;
  const std::string cmd = upperCase(columns(s, 6, 5));
  const std::string head = cmd.substr(0, std::min<std::size_t>(4, cmd.size()));
  const char digit = cmd.size() == 5 ? cmd[4] : ' ';
  // Text and Rule need a digit from 1 to 3; any other command or digit leaves the line without a
  // command, so it draws nothing.
  if (digit >= '1' && digit <= '3') {
    if (head == "SAYR" || head == "SAYL" || head == "SAYC") {
      t.command = Command::Text;
      t.align = head[3];
      t.number = digit - '0';
    } else if (head == "LINE") {
      t.command = Command::Rule;
      t.number = digit - '0';
    }
  }
  t.p = templateNumber(columns(s, 12, 5)) / 100;
  t.q = templateNumber(columns(s, 18, 5)) / 100;
  t.r = templateNumber(columns(s, 24, 5)) / 100;
  // LO's expression starts at column 24 because it uses P as a row and Q as a column. LF, NF, SM
  // and NA use only P, so theirs starts at column 18.
  if (t.kind == Kind::LO)
    t.expression = rtrimmed(columns(s, 24, 200));
  else if (t.kind == Kind::LF || t.kind == Kind::NF || t.kind == Kind::SM || t.kind == Kind::NA)
    t.expression = rtrimmed(columns(s, 18, 200));
  return t;
}

// For column 400 and width 150, L gives 250, C gives 325 and R gives 400. With column 100 and
// width 300, L gives 0.
int alignedStart(int column, int width, char align) {
  if (align == 'L') return std::max(0, column - width);
  if (align == 'C') return std::max(0, column - width / 2);
  return column;
}

std::string printableText(PagePainter& painter, std::string_view text, int font) {
  constexpr std::size_t kShort = 512;
  std::string_view shown = text;
  if (text.size() > kShort) {
    const long wide = 2L * std::max(painter.pageWidth(), 1);
    // Prefixes of 512, 1024, 2048 and more bytes are measured, and the first that reaches twice
    // the page width is kept. For a 3000-byte text only 512, 1024 and 2048 are tried, and if none
    // is wide enough the whole text stays.
    for (std::size_t n = kShort; n < text.size(); n *= 2) {
      if (painter.textWidth(text.substr(0, n), font) >= wide) {
        shown = text.substr(0, n);
        break;
      }
    }
  }
  xbase::JobAllowance::keep(shown.size());
  return std::string(shown);
}

LayoutEngine::LayoutEngine(const std::vector<std::string>& lines, PagePainter& painter, const xbase::Context& ctx,
                           int sumSlots, xbase::Workspace* ws, std::string workAlias)
    : painter_(painter),
      functions_(ctx.functions ? ctx.functions : &xbase::FunctionRegistry::global()),
      ctx_(ctx),
      ws_(ws),
      workAlias_(std::move(workAlias)) {
  for (const std::string& l : lines) {
    Line line{TemplateLine::parse(l), std::nullopt};
    if (line.t.kind != TemplateLine::Kind::None) lines_.push_back(std::move(line));
  }
  // ctx_ now points into this object and REPLINE captures `this`, so the engine must stay where it
  // was built.
  ctx_.functions = &functions_;
  functions_.registerFunction("REPLINE", [this](xbase::Args a) {
    return xbase::Value::character(REPLINE(xbase::numArg(a, 0, "REPLINE")));
  });
  state_.CSUB = xbase::Value::array(static_cast<std::size_t>(sumSlots));
  state_.CSUM = xbase::Value::array(static_cast<std::size_t>(sumSlots));
  state_.CTOT = xbase::Value::array(static_cast<std::size_t>(sumSlots));
  state_.CDNAME = xbase::Value::array(10);
  clear(state_.CSUB);
  clear(state_.CSUM);
  clear(state_.CTOT);
}

void LayoutEngine::bind(xbase::Memvars::Scope& s) {
  s.bindRef("NLINE", state_.NLINE);
  s.bindRef("NPAGE", state_.NPAGE);
  s.bindRef("NPGNO", state_.NPGNO);
  s.bindRef("NITEM", state_.NITEM);
  s.bindRef("NSUM", state_.NSUM);
  s.bindRef("NSUB", state_.NSUB);
  s.bindRef("NMINLH", state_.NMINLH);
  s.bindRef("NMAXLH", state_.NMAXLH);
  s.bindRef("CSUB", state_.CSUB);
  s.bindRef("CSUM", state_.CSUM);
  s.bindRef("CTOT", state_.CTOT);
  s.bindRef("CDNAME", state_.CDNAME);
}

void LayoutEngine::clear(xbase::Value& sums) {
  if (!sums.isArray()) return;
  for (xbase::Value& v : sums.elements()) v = xbase::Value::number(0);
}

void LayoutEngine::resetMarks() {
  state_.NMINLH = 99999;
  state_.NMAXLH = 0;
}

std::string LayoutEngine::REPLINE(double n) {
  // The empty result lets a text expression include REPLINE(n) to move the line without changing
  // what is printed.
  state_.NLINE += n;
  return {};
}

bool LayoutEngine::hasSection(char section) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.t.section == section; });
}

int LayoutEngine::x(double inches) const { return static_cast<int>(inches * metrics_.dpiX) + metrics_.leftMargin; }

xbase::Value LayoutEngine::eval(const Line& l) {
  if (!l.expr) l.expr = xbase::Expr::compile(l.t.expression);
  return l.expr->eval(ctx_);
}

std::string LayoutEngine::text(const Line& l) {
  const xbase::Value v = eval(l);
  if (!v.isCharacter()) printError("a text line needs a text value: " + l.t.expression, "REPMAKE");
  return trimmed(v.str());
}

void LayoutEngine::execute(const Line& l) {
  using K = TemplateLine::Kind;
  using C = TemplateLine::Command;
  const TemplateLine& t = l.t;
  const int pitch = metrics_.pitch;
  auto say = [&](const std::string& whole, int row, int column) {
    if (!drawing_ || whole.empty()) return;
    const std::string s = printableText(painter_, whole, t.number);
    const int w = painter_.textWidth(s, t.number);
    painter_.drawText(alignedStart(column, w, t.align), row, s, t.number);
  };
  switch (t.kind) {
    case K::LF: {
      state_.NLINE += 1;
      // The line advances before it is placed, so a line at NLINE 4 with pitch 50 is drawn at row
      // 250. The expression is evaluated even when the line has no text command.
      const std::string s = text(l);
      if (t.command == C::Text) say(s, static_cast<int>(state_.NLINE * pitch), x(t.p));
      break;
    }
    case K::NF:
      if (t.command == C::Text) {
        // The text first: it may move the line (REPLINE) before it is placed.
        const std::string s = text(l);
        say(s, static_cast<int>(state_.NLINE * pitch), x(t.p));
      }
      break;
    case K::LO:
      if (t.command == C::Text) say(text(l), static_cast<int>(t.p * metrics_.dpiY), x(t.q));
      break;
    case K::NH:
      // NH marks the middle of the current line as the top of the next vertical rules, without
      // advancing.
      state_.NMINLH = (state_.NLINE + 0.5) * pitch;
      break;
    case K::LH: {
      state_.NLINE += 1;
      const double row = (state_.NLINE + 0.5) * pitch;
      if (t.command == C::Rule && drawing_)
        painter_.drawLine(x(t.p), static_cast<int>(row), x(t.q), static_cast<int>(row), t.number);
      state_.NMINLH = std::min(state_.NMINLH, row);
      state_.NMAXLH = std::max(state_.NMAXLH, row);
      break;
    }
    case K::LV:
      if (t.command == C::Rule && drawing_)
        painter_.drawLine(x(t.p), static_cast<int>(state_.NMINLH), x(t.p), static_cast<int>(state_.NMAXLH),
                          t.number);
      break;
    case K::LX:
      if (t.command == C::Rule && drawing_)
        painter_.drawLine(x(t.p), static_cast<int>((t.q + 1) * pitch), x(t.p), static_cast<int>((t.r + 1) * pitch),
                          t.number);
      break;
    case K::SM: {
      const int k = static_cast<int>(t.p);
      // Only slots 1 to 30 are filled. The expression is evaluated once for each of the three
      // arrays, and a slot that is not a number counts as 0.
      if (k < 1 || k > 30) break;
      for (xbase::Value* sums : {&state_.CSUB, &state_.CSUM, &state_.CTOT}) {
        const xbase::Value v = eval(l);
        if (!v.isNumeric()) printError("a sum line needs a number: " + t.expression, "REPMAKE");
        if (!sums->isArray() || sums->elements().size() < static_cast<std::size_t>(k)) continue;
        xbase::Value& slot = sums->elements()[static_cast<std::size_t>(k - 1)];
        const double before = slot.isNumeric() ? slot.num() : 0;
        slot = xbase::Value::number(before + v.num(), std::max(slot.isNumeric() ? slot.decimals() : 0, v.decimals()));
      }
      break;
    }
    case K::NA: {
      const int k = static_cast<int>(t.p);
      if (k < 1 || k > 10) break;
      const xbase::Value v = eval(l);
      if (state_.CDNAME.isArray() && state_.CDNAME.elements().size() >= static_cast<std::size_t>(k))
        state_.CDNAME.elements()[static_cast<std::size_t>(k - 1)] = v;
      break;
    }
    case K::None:
      break;
  }
}

void LayoutEngine::REPMAKE(char section) {
  int previous = -1;
  // The work table is selected only when the workspace has it; otherwise the selection is not
  // touched.
  if (ws_ && ws_->find(workAlias_)) {
    previous = ws_->selectedArea();
    ws_->select(workAlias_);
  }
  struct Reselect {
    xbase::Workspace* ws;
    int previous;
    ~Reselect() {
      if (!ws || previous < 0) return;
      // Runs on return or throw: the area named "detail" is selected, or else the area that was
      // selected before.
      if (!ws->select("detail")) ws->selectArea(previous);
    }
  } reselect{ws_, previous};
  for (const Line& l : lines_)
    if (l.t.section == section) execute(l);
}

double LayoutEngine::headLines() {
  // Only the job state is restored afterwards; anything else the head's expressions change stays
  // changed.
  const JobState saved = state_;
  // The arrays are shared handles: keep copies of their elements too.
  const xbase::Array sub = state_.CSUB.elements(), sum = state_.CSUM.elements(), tot = state_.CTOT.elements(),
                     names = state_.CDNAME.elements();
  drawing_ = false;
  state_.NLINE = 0;
  double line = 0;
  try {
    REPMAKE('H');
    line = state_.NLINE;
  } catch (...) {
    drawing_ = true;
    throw;
  }
  drawing_ = true;
  state_ = saved;
  state_.CSUB.elements() = sub;
  state_.CSUM.elements() = sum;
  state_.CTOT.elements() = tot;
  state_.CDNAME.elements() = names;
  return line;
}

}  // namespace korvan::print
