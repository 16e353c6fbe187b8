/*
 * Builds one report row per open work area, scanning area numbers 1 to 255 in order and skipping
 * empty ones. Each row holds the alias, the position, the end flags and at most 15 open indexes,
 * with each index's key expression, file stem and whether it controls the order. The driver name
 * is fixed text.
 */
#include "store/area_report.h"

#include <filesystem>

namespace korvan::store {

std::vector<WorkAreaReport> workAreaReports(const xbase::Workspace& ws) {
  std::vector<WorkAreaReport> out;
  for (int n = 1; n <= 255; ++n) {
    xbase::WorkArea* a = ws.area(n);
    if (!a) continue;
    WorkAreaReport r;
    r.area = n;
    r.selected = ws.selectedArea() == n;
    r.alias = a->alias();
    r.rddName = "DBFNTX";
    r.recNo = long(a->recno());
    r.recCount = long(a->recCount());
    r.bof = a->bof();
    r.eof = a->eof();
    for (int i = 1; i <= a->indexCount() && i <= 15; ++i) {
      xbase::OpenIndex& ix = a->index(i);
      WorkAreaReport::Order o;
      o.key = ix.ntx->header().keyExpr;
      o.name = std::filesystem::path(ix.ntx->path()).stem().string();
      o.controlling = a->order() == i;
      r.orders.push_back(o);
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace korvan::store
