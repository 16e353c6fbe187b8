#pragma once
// The tables a run works on, opened as the order screen opens them: the code
// tables from the table directory, Detail and Data from the program
// directory, Data related to its code tables and selected.
#include <optional>
#include <string>

#include "app/settings.h"
#include "store/table_store.h"

namespace korvan::batching {

// The configured directory as a path ending in '/', ready for a file name;
// nothing when the configured form cannot be reached from here.
std::optional<std::string> tableDirectory(const std::string& configured);

// Opens Company, Employee, Formula, Subcon, TruckDt (CDRV1, key code), Detail
// (alias detail, key indent+batch) and Data (alias data, key
// dtos(doc_date)+doc_time+indent) from CDRV2, relates Data to the code tables
// by COMPANY, PRODUCT, REMARK1, STAFF and TRUCK, and leaves Data selected on
// its last order. False (after the store's message) when a table cannot be
// opened; the tables opened so far are closed again.
[[nodiscard]] bool openOrderTables(store::TableStore& store, const Settings& s);

// What the run and the ticket say when no order has the key they were given.
const std::string& orderNotFoundText();  // "ไม่พบข้อมูลที่ระบุ !"

// The tables of a batch run alone, in a store of its own: Formula (CDRV1,
// key code), Detail (alias detail) and Data (alias data) from CDRV2 with the
// keys of openOrderTables, Data related to Formula by PRODUCT and positioned
// on the order whose key is INDENT. False when a table cannot be opened
// (after the store's message) or no order has the key (said through
// `dialogs`: another station may have deleted it meanwhile); the tables
// opened so far are closed again.
[[nodiscard]] bool openRunTables(store::TableStore& store, const Settings& s, const std::string& INDENT, Dialogs& dialogs);

// Positions Data on the last order (in index order) whose DOC_NO, without
// trailing blanks, equals `DOC_NO`; false, position unchanged, when none.
[[nodiscard]] bool seekOrder(store::TableStore& store, const std::string& DOC_NO);

// Positions Data (alias "data" of `ws`) on the order whose key INDENT,
// without trailing blanks, equals `INDENT`: the way screens hand an order to
// the run and the ticket, which find it themselves. False, position
// unchanged, when there is none (or Data is not open).
[[nodiscard]] bool seekOrderKey(xbase::Workspace& ws, const std::string& INDENT);

}  // namespace korvan::batching
