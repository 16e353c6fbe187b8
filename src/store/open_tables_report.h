#pragma once
// The "DataBases in use" section of Error.log: what the error handler is told
// about the open tables, and a scope during which it reports them.
#include <functional>
#include <vector>

#include "errors/error_handler.h"
#include "xbase/db/workarea.h"

namespace korvan::store {

// Every open work area of `ws` (areas 1 to 255), the selected one marked.
std::vector<WorkAreaReport> describeWorkAreas(xbase::Workspace& ws);
// One work area opened on its own, reported as area `number`.
WorkAreaReport describeWorkArea(xbase::WorkArea& area, int number, bool selected);

// While it exists, the installed error handler's report lists the tables
// `describe` gives; the previous description is back when it ends. Errors
// must be handed to the handler inside this scope (guarded(), reportError())
// for the tables to be still open when the report is written.
class OpenTablesInErrorLog {
 public:
  explicit OpenTablesInErrorLog(std::function<std::vector<WorkAreaReport>()> describe);
  explicit OpenTablesInErrorLog(xbase::Workspace& ws);
  ~OpenTablesInErrorLog();
  OpenTablesInErrorLog(const OpenTablesInErrorLog&) = delete;
  OpenTablesInErrorLog& operator=(const OpenTablesInErrorLog&) = delete;

 private:
  ErrorHandler* handler_;
  std::function<std::vector<WorkAreaReport>()> previous_;
};

}  // namespace korvan::store
