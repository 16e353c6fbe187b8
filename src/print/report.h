#pragma once
// The report generator's engine: a report is a Replist code plus a template
// file of that name in the table directory. The template's "I," lines say
// what the report reads (form 1 a code table, 2 the orders, 3 the batches),
// its order, grouping, blocking, filter, margin and orientation; its other
// lines are laid out by the layout engine. The pick list and the selection
// dialog are the screen's: they fill the selection values, then REPCREA prints.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "print/layout_engine.h"
#include "print/print_job.h"
#include "xbase/db/bridge.h"

namespace korvan::print {

// The settings lines ("I,KEY    value"): values trimmed and in upper case; a
// later line wins.
struct ReportSettings {
  std::map<std::string, std::string> values;  // key without "I,": FILES, FORMS, ...
  bool complete() const;                      // FILES, FORMS, INDEX, GROUP and BLOCK present
  std::string get(const std::string& key) const;
  double leftMargin() const;  // LEFTM in inches
  bool portrait() const;      // STYLE above 0 (the default)
};
ReportSettings readReportSettings(const std::vector<std::string>& lines);

// The selection values of a run, bound under their names while the report is open.
struct ReportSelection {
  std::string CCODBEG, CCODEND, CPROBEG, CPROEND, CSUBBEG, CSUBEND;
  std::string CDOCBEG = "000000", CDOCEND = "999999";
  xbase::Value CDAYBEG, CDAYEND;  // dates
  std::string CEJECT = "N";
};

// "Differs" as the group and block changes see it: texts are equal when the
// previous value begins with the new one or the new one is the previous
// followed by blanks; numbers, dates and logicals by value.
bool valueDiffers(const xbase::Value& previous, const xbase::Value& now);

class Report {
 public:
  // `code`: the report code as Replist holds it (blanks are removed).
  Report(PrintEnv& env, const std::string& code);
  ~Report();

  // Reads the template and its settings and opens the data of its form,
  // taking the range defaults (steps up to the selection dialog). False when
  // the run ends here; a message was shown where there is one. `today` is the
  // default of the date range.
  bool open(std::int32_t today);
  ReportSelection& selection() { return sel_; }
  const ReportSettings& settings() const { return settings_; }
  int form() const { return form_; }
  // The report code, blanks removed.
  const std::string& code() const { return code_; }

  // OK of the selection dialog: prints when the code names a known kind of
  // report. progress receives 0..100 and ends at 100 when a job ran.
  JobResult REPCREA(PagePainter& painter, const std::function<void(int)>& progress);
  // The selection test of the current "detail" record.
  bool DATACHECK();
  // Closes every table the run opened.
  void close();

 private:
  JobResult REPSTART(PagePainter& painter, const std::function<void(int)>& progress);
  bool openCodeTables();
  xbase::WorkArea* openIndexed(const std::string& dir, const std::string& table, const std::string& alias,
                               const std::string& indexPath, const std::string& keyExpr, bool fresh);
  bool inRange(xbase::WorkArea& a, const char* field, const std::string& from, const std::string& to);
  bool orderPasses(xbase::WorkArea& order);

  PrintEnv& env_;
  std::string code_;
  std::vector<std::string> lines_;
  ReportSettings settings_;
  int form_ = 0;
  ReportSelection sel_;
  xbase::WorkspaceFields fields_;
  xbase::Context ctx_;
  std::optional<xbase::Expr> condition_;
  std::unique_ptr<xbase::Memvars::Scope> scope_;
};

}  // namespace korvan::print
