#pragma once
// The layout engine of the line-oriented print templates (the reports and
// the batch list). Each template line names its section (a letter), its kind
// (LF, NF, LO, NH, LH, LV, LX, SM, NA), a command (SAYR/SAYL/SAYC for texts,
// LINE for rules, with the font or pen digit), numbers P, Q, R in hundredths
// and an expression. REPMAKE lays out one section on the current page; the
// callers decide when a section is due and when a page ends. The job state
// (NLINE, NPAGE, ..., CSUB, CSUM, CTOT, CDNAME) is bound in Memvars under
// those names so that template expressions read and change it.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/page_painter.h"
#include "xbase/db/workarea.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memvars.h"
#include "xbase/expr/value.h"

namespace korvan::print {

// Page metrics of a job: lines per page, the pitch that makes room for the
// lines per page plus `feed` foot lines in the printable height, and the left
// margin in pixels.
struct PageMetrics {
  double dpiX = 0, dpiY = 0;
  int width = 0, height = 0;
  int linesPerPage = 60;
  int pitch = 1;
  int leftMargin = 0;
};
PageMetrics pageMetrics(const PagePainter& painter, const std::string& linesPerPage, const std::string& feed,
                        int leftMargin);

// The job state of a line-template print job.
struct JobState {
  double NLINE = 0, NPAGE = 0, NPGNO = 0, NITEM = 0, NSUM = 0, NSUB = 0;
  double NMINLH = 99999, NMAXLH = 0;
  xbase::Value CSUB, CSUM, CTOT, CDNAME;
};

struct TemplateLine {
  enum class Kind { None, LF, NF, LO, NH, LH, LV, LX, SM, NA };
  enum class Command { None, Text, Rule };
  char section = ' ';  // upper case
  Kind kind = Kind::None;
  Command command = Command::None;
  char align = 'R';    // SAYR: begins at the column, SAYL: ends there, SAYC: centred
  int number = 0;      // font or pen 1..3; 0 when the digit is not 1, 2 or 3
  double p = 0, q = 0, r = 0;  // already divided by 100
  std::string expression;
  static TemplateLine parse(std::string_view line);
};

// Where a text of `width` pixels begins for a column and an alignment (never below 0).
int alignedStart(int column, int width, char align);

// What of a text can show on the page: a text far wider than the page is cut
// where it is twice the page's width (every alignment then starts it where
// the whole text would start), so that no text of a template, however long,
// costs the painter more than a few lines' worth. The job's allowance
// counts what is kept for printing.
std::string printableText(PagePainter& painter, std::string_view text, int font);

class LayoutEngine {
 public:
  // `sumSlots`: positions of CSUB, CSUM and CTOT (the batch list has 40, reports
  // 30; only 1 to 30 are ever filled). `ctx` is copied; its functions are
  // replaced by a registry that adds REPLINE to them. With a workspace, the
  // work table `workAlias` is selected while a section is laid out and
  // "detail" afterwards.
  LayoutEngine(const std::vector<std::string>& lines, PagePainter& painter, const xbase::Context& ctx,
               int sumSlots, xbase::Workspace* ws = nullptr, std::string workAlias = "RepPrn");

  // Binds the job state names for as long as `scope` lives.
  void bind(xbase::Memvars::Scope& scope);

  void setMetrics(const PageMetrics& m) { metrics_ = m; }
  const PageMetrics& metrics() const { return metrics_; }
  JobState& state() { return state_; }
  xbase::Context& context() { return ctx_; }
  PagePainter& painter() { return painter_; }

  // Lays out every line of `section` (upper case) in template order.
  void REPMAKE(char section);
  // NLINE += n; the empty text.
  std::string REPLINE(double n);

  void resetMarks();
  static void clear(xbase::Value& sums);
  // True when the template has at least one line of that section.
  bool hasSection(char section) const;

  // Section H laid out with nothing drawn and the state restored: the line it
  // leaves the page at (a head that reaches the lines per page leaves no room
  // for records).
  double headLines();

 private:
  struct Line {
    TemplateLine t;
    mutable std::optional<xbase::Expr> expr;
  };
  xbase::Value eval(const Line& l);
  std::string text(const Line& l);
  int x(double inches) const;
  void execute(const Line& l);

  std::vector<Line> lines_;
  PagePainter& painter_;
  xbase::FunctionRegistry functions_;
  xbase::Context ctx_;
  xbase::Workspace* ws_;
  std::string workAlias_;
  PageMetrics metrics_;
  JobState state_;
  bool drawing_ = true;
};

// A run-time error of a print job (an expression of the wrong type).
[[noreturn]] void printError(const std::string& description, const std::string& operation);

}  // namespace korvan::print
