#include "batching/table_run_records.h"

#include <cmath>

#include "xbase/db/errors.h"

namespace korvan::batching {

namespace {

using xbase::Table;

// A field the run must write; a table without it is not an order table.
int field(const Table& t, const std::string& name) {
  const int f = t.fieldIndex(name);
  if (f < 0) xbase::throwDb(xbase::kEgDataType, 1, "field " + name + " missing", t.path());
  return f;
}

double number(const Table& t, const std::string& name) {
  const int f = t.fieldIndex(name);
  return f < 0 ? 0 : t.number(f);
}

std::string k(const char* prefix, int n, const char* suffix) {
  return std::string(prefix) + std::to_string(n) + suffix;
}

// The 13 weight fields with a suffix ("F" target, "A" actual).
Materials readWeights(const Table& t, const char* suffix) {
  Materials m;
  for (int n = 1; n <= 4; ++n) {
    m.AGG[n] = number(t, k("AGG_", n, suffix));
    m.CEM[n] = number(t, k("CEM_", n, suffix));
    m.ADD[n] = number(t, k("ADD_", n, suffix));
  }
  m.WAT = number(t, std::string("WAT_1") + suffix);
  return m;
}

void writeWeights(Table& t, const char* suffix, const Materials& m) {
  auto put = [&](const std::string& name, double v) {
    const int f = t.fieldIndex(name);
    if (f >= 0) t.setNumber(f, v);
  };
  for (int n = 1; n <= 4; ++n) {
    put(k("AGG_", n, suffix), m.AGG[n]);
    put(k("CEM_", n, suffix), m.CEM[n]);
    put(k("ADD_", n, suffix), m.ADD[n]);
  }
  put(std::string("WAT_1") + suffix, m.WAT);
}

}  // namespace

TableRunRecords::TableRunRecords(store::TableStore& store, std::string dataAlias, std::string detailAlias,
                                 std::string formulaAlias)
    : store_(store), data_(std::move(dataAlias)), detail_(std::move(detailAlias)),
      formula_(std::move(formulaAlias)) {}

xbase::WorkArea& TableRunRecords::area(const std::string& alias) {
  xbase::WorkArea* a = store_.workspace().find(alias);
  if (!a) xbase::throwDb(xbase::kEgNoTable, 1, "work area " + alias + " not open", alias);
  return *a;
}

template <class Write>
void TableRunRecords::locked(const std::string& alias, Write write) {
  store_.select(alias);
  store_.REC_LOCK(0);
  write(area(alias).table());
  area(alias).commit();
  store_.unlockAll();
  store_.select(data_);
}

OrderRecord TableRunRecords::currentOrder() {
  xbase::WorkArea& d = area(data_);
  d.refresh();
  const Table& t = d.table();
  OrderRecord o;
  o.INDENT = t.text(field(t, "INDENT"));
  o.LINK = t.text(field(t, "LINK"));
  o.QTY = number(t, "QTY");
  o.MIXED = static_cast<int>(std::lround(number(t, "MIXED")));
  o.F = readWeights(t, "F");
  o.A = readWeights(t, "A");
  // Formula follows Data through the relation on PRODUCT; past the end
  // (no such formula) its fields read blank, a mixing time of 0.
  xbase::WorkArea* f = store_.workspace().find(formula_);
  if (f && !f->eof()) o.MIX_TIME = number(f->table(), "MIX_TIME");
  return o;
}

bool TableRunRecords::seekBatch(const std::string& INDENT, const std::string& BATCH) {
  xbase::WorkArea& a = area(detail_);
  std::string key = INDENT;
  key.resize(15, ' ');
  const bool found = a.seek(key + BATCH);
  store_.select(data_);
  return found;
}

void TableRunRecords::appendBatch(const std::string& INDENT, const std::string& BATCH) {
  store_.select(detail_);
  store_.ADD_REC(0);
  Table& t = area(detail_).table();
  t.setText(field(t, "INDENT"), INDENT);
  t.setText(field(t, "BATCH"), BATCH);
  area(detail_).commit();
  store_.unlockAll();
  store_.select(data_);
}

void TableRunRecords::storeBatch(const BatchRecord& rec) {
  locked(detail_, [&](Table& t) {
    t.setNumber(field(t, "QTY"), rec.QTY);
    t.setText(field(t, "TIME"), rec.TIME);
    writeWeights(t, "A", rec.A);
    writeWeights(t, "F", rec.F);
  });
}

void TableRunRecords::blankBatchLink() {
  locked(detail_, [](Table& t) { t.setText(field(t, "LINK"), std::string(20, ' ')); });
}

void TableRunRecords::storeOrderTotals(const Materials& actuals) {
  locked(data_, [&](Table& t) { writeWeights(t, "A", actuals); });
}

void TableRunRecords::storeOrderMixed(int MIXED) {
  locked(data_, [&](Table& t) { t.setNumber(field(t, "MIXED"), MIXED); });
}

void TableRunRecords::blankOrderLink() {
  locked(data_, [](Table& t) { t.setText(field(t, "LINK"), std::string(20, ' ')); });
}

}  // namespace korvan::batching
