/*
 * Turns open work areas into the reports the error handler writes. A scope object swaps the
 * handler's table description while it lives and restores the earlier one when it is destroyed, so
 * nested scopes unwind in order.
 */
#include "store/open_tables_report.h"

#include <filesystem>

namespace korvan::store {

WorkAreaReport describeWorkArea(xbase::WorkArea& a, int number, bool selected) {
  WorkAreaReport r;
  r.area = number;
  r.selected = selected;
  r.alias = a.alias();
  r.rddName = "DBFNTX";
  r.recNo = long(a.recno());
  r.recCount = long(a.recCount());
  r.bof = a.bof();
  r.eof = a.eof();
  // Reports at most the first 15 index slots. A slot without an open NTX file is skipped, and the
  // slot matching the area's order number is marked controlling.
  for (int i = 1; i <= a.indexCount() && i <= 15; ++i) {
    xbase::OpenIndex& ix = a.index(i);
    if (!ix.ntx) continue;
    WorkAreaReport::Order o;
    o.key = ix.ntx->header().keyExpr;
    o.name = std::filesystem::path(ix.ntx->path()).stem().string();
    o.controlling = a.order() == i;
    r.orders.push_back(std::move(o));
  }
  return r;
}

std::vector<WorkAreaReport> describeWorkAreas(xbase::Workspace& ws) {
  std::vector<WorkAreaReport> out;
  // Each area number from 1 to 255 is probed, and an empty slot is left out.
  for (int n = 1; n <= 255; ++n)
    if (xbase::WorkArea* a = ws.area(n)) out.push_back(describeWorkArea(*a, n, ws.selectedArea() == n));
  return out;
}

OpenTablesInErrorLog::OpenTablesInErrorLog(std::function<std::vector<WorkAreaReport>()> describe)
    : handler_(installedErrorHandler()) {
  // With no handler installed, the scope does nothing and its destructor restores nothing.
  if (!handler_) return;
  previous_ = std::move(handler_->context().workAreas);
  handler_->context().workAreas = std::move(describe);
}

// The lambda keeps a reference to the workspace, so the workspace must outlive this scope.
OpenTablesInErrorLog::OpenTablesInErrorLog(xbase::Workspace& ws)
    : OpenTablesInErrorLog([&ws] { return describeWorkAreas(ws); }) {}

OpenTablesInErrorLog::~OpenTablesInErrorLog() {
  if (handler_) handler_->context().workAreas = std::move(previous_);
}

}  // namespace korvan::store
