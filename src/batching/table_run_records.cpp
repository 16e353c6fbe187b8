#include "batching/table_run_records.h"

#include <cmath>

#include "batching/order_tables.h"
#include "store/open_tables_report.h"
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

// The batch's Detail record by its key INDENT (15 characters) + BATCH; 0 when
// there is none.
std::uint32_t findBatch(xbase::WorkArea& detail, const BatchRecord& rec) {
  std::string key = rec.INDENT;
  key.resize(15, ' ');
  return detail.seek(key + rec.BATCH) ? detail.recno() : 0;
}

}  // namespace

TableRunRecords::TableRunRecords(store::TableStore& store, std::string dataAlias, std::string detailAlias,
                                 std::string formulaAlias)
    : store_(store), data_(std::move(dataAlias)), detail_(std::move(detailAlias)),
      formula_(std::move(formulaAlias)) {
  if (xbase::WorkArea* d = store_.workspace().find(data_); d && !d->eof()) *order_ = d->recno();
}

TableRunRecords::TableRunRecords(std::unique_ptr<store::TableStore> own, std::string dataAlias,
                                 std::string detailAlias, std::string formulaAlias)
    : own_(std::move(own)), store_(*own_), data_(std::move(dataAlias)), detail_(std::move(detailAlias)),
      formula_(std::move(formulaAlias)) {
  if (xbase::WorkArea* d = store_.workspace().find(data_); d && !d->eof()) *order_ = d->recno();
}

std::unique_ptr<TableRunRecords> TableRunRecords::open(const Settings& s, Dialogs& dialogs, ErrorHandler* handler,
                                                       const std::string& INDENT, store::LockWait* wait) {
  auto store = std::make_unique<store::TableStore>(dialogs, handler);
  if (!openRunTables(*store, s, INDENT, dialogs)) return nullptr;
  store->setErrorHandler(nullptr);
  store->setLockWait(wait);
  return std::unique_ptr<TableRunRecords>(new TableRunRecords(std::move(store), "data", "detail", "Formula"));
}

TableRunRecords::~TableRunRecords() {
  // A write given up after a fault may still be in its work area: the close
  // tries it once more and says nothing of a failure (it was reported).
  if (own_) own_->closeAll();
}

xbase::WorkArea& TableRunRecords::area(const std::string& alias) {
  xbase::WorkArea* a = store_.workspace().find(alias);
  if (!a) xbase::throwDb(xbase::kEgNoTable, 1, "work area " + alias + " not open", alias);
  return *a;
}

void TableRunRecords::queue(std::string text, std::function<bool()> attempt) {
  pending_.add(std::move(text), [this, attempt = std::move(attempt)] {
    // Nothing is tried while a fault waits for the operator's answer.
    if (fault_) return false;
    if (!holdFaults_) return attempt();
    try {
      return attempt();
    } catch (const std::exception& e) {
      ErrorRecord rec = errorRecordOf(e);
      // The write keeps its place: it can be tried again, or given up
      // (its default result: not written), which ends the run.
      rec.canRetry = rec.canDefault = true;
      fault_ = std::move(rec);
      faultTables_ = store::describeWorkAreas(store_.workspace());
      store_.select(data_);
      return false;
    }
  });
}

template <class Write>
void TableRunRecords::locked(const std::string& alias, std::shared_ptr<std::uint32_t> recno, Write write) {
  store_.select(alias);
  const std::string text = *recno ? store::recordWaitText(store_.displayName(), *recno)
                                  : store::appendWaitText(store_.displayName());
  store_.select(data_);
  queue(text, [this, alias, recno, write] {
    xbase::WorkArea& a = area(alias);
    store_.select(alias);
    // A move writes a record left changed by a failed attempt first: the
    // failed write is finished before it is made again.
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
  owner_.check("TableRunRecords::currentOrder");
  xbase::WorkArea& d = area(data_);
  d.refresh();
  if (!d.eof()) *order_ = d.recno();
  const Table& t = d.table();
  OrderRecord o;
  o.INDENT = t.text(field(t, "INDENT"));
  o.LINK = t.text(field(t, "LINK"));
  o.QTY = xbase::fieldNumber(t, "QTY");
  o.MIXED = static_cast<int>(std::lround(xbase::fieldNumber(t, "MIXED")));
  o.F = store::readMaterials(t, 'F');
  o.A = store::readMaterials(t, 'A');
  indent_ = o.INDENT;
  // Formula follows Data through the relation on PRODUCT; past the end
  // (no such formula) its fields read blank, a mixing time of 0.
  xbase::WorkArea* f = store_.workspace().find(formula_);
  if (f && !f->eof()) o.MIX_TIME = xbase::fieldNumber(f->table(), "MIX_TIME");
  return o;
}

// The attempt that writes the batch's Detail record: with `look`, the record
// is looked up by its key first (found: that one, locked; none: a new one).
// A new record is in its slot as soon as it is appended: an attempt that
// failed after the append finishes that record, never appends a second one.
std::function<bool()> TableRunRecords::batchAttempt(const BatchRecord& rec, bool blankLink,
                                                    std::shared_ptr<std::uint32_t> slot, bool look) {
  auto looked = std::make_shared<bool>(!look);
  return [this, rec, blankLink, slot, looked] {
    store_.select(detail_);
    xbase::WorkArea& a = area(detail_);
    struct Reselect {
      TableRunRecords* r;
      ~Reselect() { r->store_.select(r->data_); }
    } reselect{this};
    if (*slot == 0 && !*looked) {
      *slot = findBatch(a, rec);
      *looked = true;
    }
    if (*slot == 0) {
      if (!store_.tryAddRec()) return false;
      *slot = a.recno();
    } else {
      a.goTo(*slot);
      if (!store_.tryRecLock()) return false;
      // Read under the lock: another station may have written it meanwhile.
      a.refresh();
    }
    Table& t = a.table();
    t.setText(field(t, "INDENT"), rec.INDENT);
    t.setText(field(t, "BATCH"), rec.BATCH);
    t.setNumber(field(t, "QTY"), rec.QTY);
    t.setText(field(t, "TIME"), rec.TIME);
    store::writeMaterials(t, 'A', rec.A);
    store::writeMaterials(t, 'F', rec.F);
    if (blankLink) t.setText(field(t, "LINK"), std::string(20, ' '));
    a.commit();
    store_.unlockAll();
    return true;
  };
}

void TableRunRecords::writeBatch(const BatchRecord& rec, bool blankLink) {
  owner_.check("TableRunRecords::writeBatch");
  auto slot = std::make_shared<std::uint32_t>(0);
  // With nothing queued the record is looked up now.
  const bool now = pending_.empty() && !fault_;
  if (now) {
    *slot = findBatch(area(detail_), rec);
  }
  store_.select(detail_);
  const std::string text = *slot ? store::recordWaitText(store_.displayName(), *slot)
                                 : store::appendWaitText(store_.displayName());
  store_.select(data_);
  queue(text, batchAttempt(rec, blankLink, slot, !now));
}

void TableRunRecords::writeOrderEnd(std::optional<int> MIXED, bool blankLink) {
  owner_.check("TableRunRecords::writeOrderEnd");
  // The totals are summed under the order's lock, after the batch writes
  // queued before it.
  locked(data_, order_, [this, MIXED, blankLink](Table& t) {
    store::writeMaterials(t, 'A', store::orderTotals(area(detail_), indent_));
    if (MIXED) t.setNumber(field(t, "MIXED"), *MIXED);
    if (blankLink) t.setText(field(t, "LINK"), std::string(20, ' '));
  });
}

bool TableRunRecords::retryPending() {
  owner_.check("TableRunRecords::retryPending");
  return pending_.retry();
}

std::string TableRunRecords::pendingText() const {
  owner_.check("TableRunRecords::pendingText");
  // A write the disk refused waits for no station: the error dialog says it.
  return fault_ ? std::string() : pending_.waitingFor();
}

bool TableRunRecords::flushPending() {
  owner_.check("TableRunRecords::flushPending");
  while (!pending_.empty()) {
    // A fault waits for the operator, who answers through answerFault.
    if (fault_ || gaveUp_) return false;
    const std::size_t before = pending_.size();
    // The program's one wait: its window after a second, and the operator
    // may give up.
    const bool moved = store_.waitFor(pending_.waitingFor(), [&] {
      pending_.retry();
      return pending_.size() < before || fault_.has_value();
    });
    if (!moved) return false;
  }
  return true;
}

std::vector<std::string> TableRunRecords::dropPending() {
  owner_.check("TableRunRecords::dropPending");
  fault_.reset();
  gaveUp_ = false;
  return pending_.drop();
}

void TableRunRecords::holdFaults(bool on) {
  owner_.check("TableRunRecords::holdFaults");
  holdFaults_ = on;
}

std::optional<ErrorRecord> TableRunRecords::fault() const {
  owner_.check("TableRunRecords::fault");
  return gaveUp_ ? std::nullopt : fault_;
}

std::vector<WorkAreaReport> TableRunRecords::faultTables() const {
  owner_.check("TableRunRecords::faultTables");
  return fault_ ? faultTables_ : std::vector<WorkAreaReport>{};
}

void TableRunRecords::answerFault(bool retry) {
  owner_.check("TableRunRecords::answerFault");
  if (!fault_) return;
  if (retry)
    fault_.reset();
  else
    gaveUp_ = true;
}

}  // namespace korvan::batching
