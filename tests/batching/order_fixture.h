/*
 * Builds a new installation in a temporary directory, writes one formula and one order into its
 * tables, and reads them back. Call configure before open or stored so the settings point at the
 * same directory that create fills. open positions the fixture's own store on the order. stored
 * opens a second store with its own quiet dialogs and copies the order and its batch rows into a
 * MemoryRunRecords.
 */
#pragma once
// A new installation in a temporary directory with one formula and one order,
// opened as the order screen opens it, and the stored order and batches read
// back from the files.
#include <string>
#include <vector>

#include "app/settings.h"
#include "batching/order_tables.h"
#include "batching/run_records.h"
#include "batching/table_run_records.h"
#include "store/layouts.h"
#include "store/table_store.h"
#include "support/temp_dir.h"

namespace korvan::batching::testing {

// Keeps the first text of each message and answers every question no, so nothing waits on a
// person.
struct QuietDialogs final : Dialogs {
  std::vector<std::string> shown;
  void message(MessageKind, const std::string& t, const std::string&) override { shown.push_back(t); }
  bool askYesNo(const std::string&, const std::string&) override { return false; }
};

// Writes one set of weights into fields named by material, number and suffix: suffix "F" with n =
// 2 gives AGG_2F, CEM_2F and ADD_2F. Only indices 1 to 4 are written, and water has only WAT_1F.
inline void putWeights(xbase::Table& t, const char* suffix, const Materials& m) {
  auto put = [&](const std::string& name, double v) { t.setNumber(t.fieldIndex(name), v); };
  for (int n = 1; n <= 4; ++n) {
    put("AGG_" + std::to_string(n) + suffix, m.AGG[n]);
    put("CEM_" + std::to_string(n) + suffix, m.CEM[n]);
    put("ADD_" + std::to_string(n) + suffix, m.ADD[n]);
  }
  put(std::string("WAT_1") + suffix, m.WAT);
}

// Reverses putWeights with the same field names, so a row written with suffix "F" reads back into
// an equal Materials.
inline Materials getWeights(const xbase::Table& t, const char* suffix) {
  Materials m;
  auto get = [&](const std::string& name) { return t.number(t.fieldIndex(name)); };
  for (int n = 1; n <= 4; ++n) {
    m.AGG[n] = get("AGG_" + std::to_string(n) + suffix);
    m.CEM[n] = get("CEM_" + std::to_string(n) + suffix);
    m.ADD[n] = get("ADD_" + std::to_string(n) + suffix);
  }
  m.WAT = get(std::string("WAT_1") + suffix);
  return m;
}

class OrderFixture {
 public:
  test::TempDir dir;
  QuietDialogs dialogs;
  store::TableStore store{dialogs};

  // Points the settings' table directories at the fixture.
  void configure(Settings& s) const {
    // Both table directories are the one fixture directory, with a trailing slash so file names
    // can be appended directly.
    s.CDRV1 = s.CDRV2 = dir.path().string() + "/";
  }

  // A new installation holding formula "F1" and `order` under DOC_NO.
  void create(const OrderRecord& order, const std::string& DOC_NO, double mixTime) {
    const std::string d = dir.path().string() + "/";
    store::createInstallation(d, d);
    auto f = xbase::WorkArea::open(d + "Formula.DBF", "Formula", true);
    f->addIndex(d + "Formula.NTX");
    f->setOrder(1);
    f->append(false);
    f->table().setText(f->table().fieldIndex("CODE"), "F1");
    f->table().setNumber(f->table().fieldIndex("MIX_TIME"), mixTime);
    f->commit();
    // Releases the formula work area before the data table is opened.
    f.reset();
    auto a = xbase::WorkArea::open(d + "Data.DBF", "data", true);
    a->addIndex(d + "data.NTX");
    a->setOrder(1);
    a->append(false);
    xbase::Table& t = a->table();
    t.setText(t.fieldIndex("DOC_NO"), DOC_NO);
    // Date and time are fixed whatever the order says.
    t.setDate(t.fieldIndex("DOC_DATE"), "20261215");
    t.setText(t.fieldIndex("DOC_TIME"), "06:00:00");
    t.setText(t.fieldIndex("PRODUCT"), "F1");
    t.setText(t.fieldIndex("INDENT"), order.INDENT);
    t.setText(t.fieldIndex("LINK"), order.LINK);
    t.setNumber(t.fieldIndex("QTY"), order.QTY);
    t.setNumber(t.fieldIndex("MIXED"), order.MIXED);
    // Only the formula weights are written here.
    putWeights(t, "F", order.F);
    a->commit();
    a.reset();
  }

  // Opens the tables as the order screen does and positions on the order.
  bool open(const Settings& s, const std::string& DOC_NO) {
    return openOrderTables(store, s) && seekOrder(store, DOC_NO);
  }

  // The order and its batches as the files hold them now.
  static MemoryRunRecords stored(const Settings& s, const std::string& DOC_NO) {
    QuietDialogs quiet;
    store::TableStore other(quiet);
    MemoryRunRecords out;
    // If the tables do not open or the order is not found, this returns an empty record with
    // appends at 0.
    if (!openOrderTables(other, s) || !seekOrder(other, DOC_NO)) return out;
    TableRunRecords records(other);
    out.order = records.currentOrder();
    xbase::WorkArea* d = other.workspace().find("detail");
    const xbase::Table& t = d->table();
    // Reads rows from the seek on the order's INDENT until one belongs to another order or the
    // table ends.
    for (d->seek(out.order.INDENT, true); !d->eof() && t.text(t.fieldIndex("INDENT")) == out.order.INDENT;
         d->skip(1)) {
      BatchRecord b;
      b.INDENT = t.text(t.fieldIndex("INDENT"));
      b.BATCH = t.text(t.fieldIndex("BATCH"));
      b.TIME = t.text(t.fieldIndex("TIME"));
      b.QTY = t.number(t.fieldIndex("QTY"));
      b.LINK = t.text(t.fieldIndex("LINK"));
      b.A = getWeights(t, "A");
      b.F = getWeights(t, "F");
      out.detail.push_back(b);
    }
    // appends is the count of batch rows read, so three rows give 3.
    out.appends = static_cast<int>(out.detail.size());
    // Closes the second store's tables before the result is returned.
    other.closeAll();
    return out;
  }
};

}  // namespace korvan::batching::testing
