#pragma once
// What the batch run reads from and writes to the order tables. Field names
// are those of the tables; the materials are those of the order screen
// (store/materials.h), by material number 1..4, so F.AGG[2] is field AGG_2F.
#include <optional>
#include <string>
#include <vector>

#include "errors/error_log.h"
#include "store/materials.h"
#include "xbase/error.h"

namespace korvan::batching {

using store::Materials;
using store::Values;

// The current Data record and the mixing time of its formula.
struct OrderRecord {
  std::string INDENT;  // 15 characters
  std::string LINK;    // 20 characters
  double QTY = 0;      // m3
  int MIXED = 0;
  Materials F;         // targets for the whole order (AGG_1F ...)
  Materials A;         // actual totals (AGG_1A ...)
  double MIX_TIME = 0; // Formula.MIX_TIME of the order's formula, s
};

// One Detail record.
struct BatchRecord {
  std::string INDENT;  // order key
  std::string BATCH;   // two digits, leading zero
  std::string TIME;    // hh:mm:ss
  double QTY = 0;      // batch volume, m3
  Materials A;         // actual weights of the batch
  Materials F;         // target weights of the batch
  std::string LINK = std::string(20, ' ');
};

// Every change is made under a record lock that is waited for without limit,
// committed at once and released, as the table store does it.
class RunRecords {
 public:
  virtual ~RunRecords() = default;
  // The order the run works on (Data's current record).
  virtual OrderRecord currentOrder() = 0;
  // One write per batch: the batch's Detail record, found by the key INDENT +
  // BATCH (a second run of the order reuses it), else a new record appended
  // whole, gets INDENT, BATCH, QTY, TIME, every actual and target of `rec`
  // and, with `blankLink`, LINK := 20 blanks (rec.LINK is not used).
  virtual void writeBatch(const BatchRecord& rec, bool blankLink) = 0;
  // End of a completed run, one write on the current Data record: the actual
  // totals by the one rule (store::orderTotals: the sum of its batches not
  // marked deleted, as stored once the batch writes before it are done),
  // MIXED when given, and with `blankLink` LINK := 20 blanks.
  virtual void writeOrderEnd(std::optional<int> MIXED, bool blankLink) = 0;

  // The run never waits for a record another station holds: such a write is
  // kept, in order with those after it, and tried again. Each tick retries
  // them (true when none is left); pendingText says what the first one waits
  // for (empty when none). flushPending waits for them without limit once
  // the run is closed (the lock-wait window lets the operator give up: false,
  // and dropPending gives the texts of the writes left undone).
  [[nodiscard]] virtual bool retryPending() { return true; }
  virtual std::string pendingText() const { return {}; }
  [[nodiscard]] virtual bool flushPending() { return true; }
  virtual std::vector<std::string> dropPending() { return {}; }

  // Threads. The records belong to one thread at a time: the one that made
  // them, until another claims them (the run screen's tick thread for the
  // run, the GUI thread again once that thread has ended). Records that
  // check it throw std::logic_error on a call from any other thread.
  virtual void claim() {}

  // Faults. A write the disk or the share refused (a full disk, a dropped
  // share), not one another station holds. Without holdFaults it is thrown
  // to the caller, as every table fault is. With it (the run screen, whose
  // tick thread may show no dialog) the write keeps its place at the head of
  // the queue, untried, and fault() says what went wrong until the operator
  // has answered on the GUI thread: answerFault(true) tries it again at the
  // next retry, answerFault(false) gives it up, and with it every write
  // still queued (flushPending is then false, dropPending lists them).
  virtual void holdFaults(bool /*on*/) {}
  virtual std::optional<ErrorRecord> fault() const { return std::nullopt; }
  // The records' open tables as they stood when the fault happened, for the
  // error report (the GUI thread's own tables are not the run's).
  virtual std::vector<WorkAreaReport> faultTables() const { return {}; }
  virtual void answerFault(bool /*retry*/) {}
};

// In-memory order and batch table, for tests and tools without tables.
class MemoryRunRecords final : public RunRecords {
 public:
  OrderRecord order;
  std::vector<BatchRecord> detail;  // in append order
  int appends = 0;                  // how many records were appended

  OrderRecord currentOrder() override { return order; }
  void writeBatch(const BatchRecord& rec, bool blankLink) override;
  void writeOrderEnd(std::optional<int> MIXED, bool blankLink) override;
};

}  // namespace korvan::batching
