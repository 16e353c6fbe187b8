#include "batching/table_run_records.h"

#include <cmath>

#include "xbase/db/by_name.h"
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

std::string k(const char* prefix, int n, const char* suffix) {
  return std::string(prefix) + std::to_string(n) + suffix;
}

// The 13 weight fields with a suffix ("F" target, "A" actual).
Materials readWeights(const Table& t, const char* suffix) {
  Materials m;
  for (int n = 1; n <= 4; ++n) {
    m.AGG[n] = xbase::fieldNumber(t, k("AGG_", n, suffix));
    m.CEM[n] = xbase::fieldNumber(t, k("CEM_", n, suffix));
    m.ADD[n] = xbase::fieldNumber(t, k("ADD_", n, suffix));
  }
  m.WAT = xbase::fieldNumber(t, std::string("WAT_1") + suffix);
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
      formula_(std::move(formulaAlias)) {
  if (xbase::WorkArea* d = store_.workspace().find(data_); d && !d->eof()) *order_ = d->recno();
}

xbase::WorkArea& TableRunRecords::area(const std::string& alias) {
  xbase::WorkArea* a = store_.workspace().find(alias);
  if (!a) xbase::throwDb(xbase::kEgNoTable, 1, "work area " + alias + " not open", alias);
  return *a;
}

template <class Write>
void TableRunRecords::locked(const std::string& alias, std::shared_ptr<std::uint32_t> recno, Write write) {
  store_.select(alias);
  const std::string text = *recno ? store::recordWaitText(store_.displayName(), *recno)
                                  : store::appendWaitText(store_.displayName());
  store_.select(data_);
  pending_.add(text, [this, alias, recno, write] {
    xbase::WorkArea& a = area(alias);
    store_.select(alias);
    a.goTo(*recno);
    if (!store_.tryRecLock()) {
      store_.select(data_);
      return false;
    }
    // Read under the lock: another station may have written it meanwhile.
    a.refresh();
    write(a.table());
    a.commit();
    store_.unlockAll();
    store_.select(data_);
    return true;
  });
}

OrderRecord TableRunRecords::currentOrder() {
  xbase::WorkArea& d = area(data_);
  d.refresh();
  if (!d.eof()) *order_ = d.recno();
  const Table& t = d.table();
  OrderRecord o;
  o.INDENT = t.text(field(t, "INDENT"));
  o.LINK = t.text(field(t, "LINK"));
  o.QTY = xbase::fieldNumber(t, "QTY");
  o.MIXED = static_cast<int>(std::lround(xbase::fieldNumber(t, "MIXED")));
  o.F = readWeights(t, "F");
  o.A = readWeights(t, "A");
  // Formula follows Data through the relation on PRODUCT; past the end
  // (no such formula) its fields read blank, a mixing time of 0.
  xbase::WorkArea* f = store_.workspace().find(formula_);
  if (f && !f->eof()) o.MIX_TIME = xbase::fieldNumber(f->table(), "MIX_TIME");
  return o;
}

bool TableRunRecords::seekBatch(const std::string& INDENT, const std::string& BATCH) {
  xbase::WorkArea& a = area(detail_);
  std::string key = INDENT;
  key.resize(15, ' ');
  const bool found = a.seek(key + BATCH);
  // The batch's writes that follow go to this record; a new slot, so that
  // writes still queued for the batch before keep theirs.
  batch_ = std::make_shared<std::uint32_t>(found ? a.recno() : 0);
  store_.select(data_);
  return found;
}

void TableRunRecords::appendBatch(const std::string& INDENT, const std::string& BATCH) {
  store_.select(detail_);
  const std::string text = store::appendWaitText(store_.displayName());
  store_.select(data_);
  batch_ = std::make_shared<std::uint32_t>(0);
  pending_.add(text, [this, INDENT, BATCH, slot = batch_] {
    store_.select(detail_);
    if (!store_.tryAddRec()) {
      store_.select(data_);
      return false;
    }
    Table& t = area(detail_).table();
    t.setText(field(t, "INDENT"), INDENT);
    t.setText(field(t, "BATCH"), BATCH);
    area(detail_).commit();
    *slot = area(detail_).recno();
    store_.unlockAll();
    store_.select(data_);
    return true;
  });
}

void TableRunRecords::storeBatch(const BatchRecord& rec) {
  locked(detail_, batch_, [rec](Table& t) {
    t.setNumber(field(t, "QTY"), rec.QTY);
    t.setText(field(t, "TIME"), rec.TIME);
    writeWeights(t, "A", rec.A);
    writeWeights(t, "F", rec.F);
  });
}

void TableRunRecords::blankBatchLink() {
  locked(detail_, batch_, [](Table& t) { t.setText(field(t, "LINK"), std::string(20, ' ')); });
}

void TableRunRecords::storeOrderTotals(const Materials& actuals) {
  locked(data_, order_, [actuals](Table& t) { writeWeights(t, "A", actuals); });
}

void TableRunRecords::storeOrderMixed(int MIXED) {
  locked(data_, order_, [MIXED](Table& t) { t.setNumber(field(t, "MIXED"), MIXED); });
}

void TableRunRecords::blankOrderLink() {
  locked(data_, order_, [](Table& t) { t.setText(field(t, "LINK"), std::string(20, ' ')); });
}

bool TableRunRecords::retryPending() { return pending_.retry(); }

bool TableRunRecords::flushPending() {
  while (!pending_.empty()) {
    const std::size_t before = pending_.size();
    // The program's one wait: its window after a second, and the operator
    // may give up.
    const bool moved = store_.waitFor(pending_.waitingFor(), [&] {
      pending_.retry();
      return pending_.size() < before;
    });
    if (!moved) return false;
  }
  return true;
}

}  // namespace korvan::batching
