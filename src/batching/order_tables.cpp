#include "batching/order_tables.h"

#include "app/paths.h"
#include "batching/engine.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::batching {

std::optional<std::string> tableDirectory(const std::string& configured) {
  auto p = mapWindowsPath(configured);
  if (!p) return std::nullopt;
  std::string dir = p->string();
  if (dir.empty()) dir = "./";
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool openOrderTables(store::TableStore& store, const Settings& s) {
  const auto codes = tableDirectory(s.CDRV1);
  const auto orders = tableDirectory(s.CDRV2);
  // An unreachable directory is a missing one: OPEN says which table.
  const std::string codeDir = codes.value_or("//unreachable/");
  const std::string orderDir = orders.value_or("//unreachable/");
  struct Table {
    const std::string& dir;
    const char* name;
    const char* key;
    const char* display;
    const char* alias;
  };
  const Table tables[] = {
      {codeDir, "Company", "code", "Company", "Company"},
      {codeDir, "Employee", "code", "Employee", "Employee"},
      {codeDir, "Formula", "code", "Formula", "Formula"},
      {codeDir, "Subcon", "code", "Subcon", "Subcon"},
      {codeDir, "TruckDt", "code", "TruckDt", "TruckDt"},
      {orderDir, "Detail", "indent+batch", "detail", "detail"},
      {orderDir, "Data", "dtos(doc_date)+doc_time+indent", "data", "data"},
  };
  for (const Table& t : tables) {
    if (!store.OPEN(t.dir, t.name, t.key, false, t.display, t.display, t.alias)) {
      store.closeAll();
      return false;
    }
  }
  xbase::Workspace& ws = store.workspace();
  xbase::WorkArea* data = ws.find("data");
  const std::pair<const char*, const char*> relations[] = {
      {"Company", "company"}, {"Formula", "product"}, {"Subcon", "remark1"},
      {"Employee", "staff"},  {"TruckDt", "truck"},
  };
  for (const auto& [child, expr] : relations) data->setRelation(*ws.find(child), expr);
  store.select("data");
  data->goBottom();
  return true;
}

const std::string& orderNotFoundText() { return TH("ไม่พบข้อมูลที่ระบุ !"); }

bool openRunTables(store::TableStore& store, const Settings& s, const std::string& INDENT, Dialogs& dialogs) {
  const std::string codeDir = tableDirectory(s.CDRV1).value_or("//unreachable/");
  const std::string orderDir = tableDirectory(s.CDRV2).value_or("//unreachable/");
  if (!store.OPEN(codeDir, "Formula", "code", false, "Formula", "Formula", "Formula") ||
      !store.OPEN(orderDir, "Detail", "indent+batch", false, "detail", "detail", "detail") ||
      !store.OPEN(orderDir, "Data", "dtos(doc_date)+doc_time+indent", false, "data", "data", "data")) {
    store.closeAll();
    return false;
  }
  xbase::Workspace& ws = store.workspace();
  xbase::WorkArea* data = ws.find("data");
  const int f = data->table().fieldIndex("INDENT");
  // An order being run was entered lately: it is met soon walking back from
  // the end. The formula follows once the order is found.
  data->followRelations(false);
  std::uint32_t match = 0;
  if (f >= 0)
    for (data->goBottom(); !data->eof() && !data->bof(); data->skip(-1))
      if (rtrimmed(data->table().text(f)) == rtrimmed(INDENT)) {
        match = data->recno();
        break;
      }
  if (!match) {
    store.closeAll();
    dialogs.stop(orderNotFoundText(), Engine::refusalTitle());
    return false;
  }
  data->setRelation(*ws.find("Formula"), "product");
  data->followRelations(true);
  data->goTo(match);
  store.select("data");
  return true;
}

namespace {

// The last order in index order whose `field`, without trailing blanks,
// equals `value`; Data stays where it was when there is none.
bool seekLast(xbase::WorkArea& data, const char* field, const std::string& value) {
  const int f = data.table().fieldIndex(field);
  if (f < 0) return false;
  const std::uint32_t before = data.recno();
  // The last order in index order is the first met walking back from the
  // end: an order entered lately is found at once, whatever the table's
  // size. The related tables stay where they are until the search ends.
  data.followRelations(false);
  std::uint32_t match = 0;
  try {
    for (data.goBottom(); !data.eof() && !data.bof(); data.skip(-1)) {
      if (rtrimmed(data.table().text(f)) == value) {
        match = data.recno();
        break;
      }
    }
    if (match) data.goTo(match);
    else if (before) data.goTo(before);
    else data.goBottom();
  } catch (...) {
    data.followRelations(true);
    throw;
  }
  data.followRelations(true);  // the related tables follow the order found
  return match != 0;
}

}  // namespace

bool seekOrder(store::TableStore& store, const std::string& DOC_NO) {
  xbase::WorkArea* data = store.workspace().find("data");
  if (!data) return false;
  const bool found = seekLast(*data, "DOC_NO", DOC_NO);
  store.select("data");
  return found;
}

bool seekOrderKey(xbase::Workspace& ws, const std::string& INDENT) {
  xbase::WorkArea* data = ws.find("data");
  const std::string key = rtrimmed(INDENT);
  if (!data || key.empty()) return false;
  const bool found = seekLast(*data, "INDENT", key);
  ws.select("data");
  return found;
}

}  // namespace korvan::batching
