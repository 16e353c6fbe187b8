#pragma once
// What the batch run reads from and writes to the order tables. Field names
// are those of the tables; the materials are those of the order screen
// (store/materials.h), by material number 1..4, so F.AGG[2] is field AGG_2F.
#include <optional>
#include <string>
#include <vector>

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
  // Look up Detail by the key INDENT + BATCH and position on it. True when it
  // exists (a second run of the order reuses it).
  virtual bool seekBatch(const std::string& INDENT, const std::string& BATCH) = 0;
  // Append a Detail record (waiting until the append succeeds), set INDENT
  // and BATCH, and stay positioned on it.
  virtual void appendBatch(const std::string& INDENT, const std::string& BATCH) = 0;
  // The batch's Detail record for the writes that follow: the existing one
  // (a second run of the order reuses it), else a new one. The run calls
  // this; records that queue their writes may look the batch up in turn with
  // them, after the writes asked for before.
  virtual void locateBatch(const std::string& INDENT, const std::string& BATCH) {
    if (!seekBatch(INDENT, BATCH)) appendBatch(INDENT, BATCH);
  }
  // Store QTY, TIME and every actual and target of `rec` into the positioned
  // Detail record (INDENT, BATCH and LINK of `rec` are not used).
  virtual void storeBatch(const BatchRecord& rec) = 0;
  // Set LINK of the positioned Detail record to 20 blanks.
  virtual void blankBatchLink() = 0;
  // End of a completed run: store the actual totals of the current Data
  // record by the one rule (store::orderTotals): the sum of its batches not
  // marked deleted, as they are stored once the batch writes before it are done.
  virtual void storeOrderTotals() = 0;
  // Store MIXED of the current Data record.
  virtual void storeOrderMixed(int MIXED) = 0;
  // Set LINK of the current Data record to 20 blanks.
  virtual void blankOrderLink() = 0;

  // The run never waits for a record another station holds: such a write is
  // kept, in order with those after it, and tried again. Each tick retries
  // them (true when none is left); pendingText says what the first one waits
  // for (empty when none). flushPending waits for them without limit once
  // the run is closed (the lock-wait window lets the operator give up: false,
  // and dropPending gives the texts of the writes left undone).
  virtual bool retryPending() { return true; }
  virtual std::string pendingText() const { return {}; }
  virtual bool flushPending() { return true; }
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
  virtual void answerFault(bool /*retry*/) {}
};

// In-memory order and batch table, for tests and tools without tables.
class MemoryRunRecords final : public RunRecords {
 public:
  OrderRecord order;
  std::vector<BatchRecord> detail;  // in append order
  int appends = 0;                  // how many records were appended

  OrderRecord currentOrder() override { return order; }
  bool seekBatch(const std::string& INDENT, const std::string& BATCH) override;
  void appendBatch(const std::string& INDENT, const std::string& BATCH) override;
  void storeBatch(const BatchRecord& rec) override;
  void blankBatchLink() override;
  void storeOrderTotals() override;
  void storeOrderMixed(int MIXED) override { order.MIXED = MIXED; }
  void blankOrderLink() override { order.LINK = std::string(20, ' '); }

 private:
  int position_ = -1;
};

}  // namespace korvan::batching
