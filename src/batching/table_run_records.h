#pragma once
// The batch run's records in the order tables: the current record of Data,
// Detail by its key INDENT + BATCH, and the MIX_TIME of the Formula record
// the order's relation positions. Every change locks one record, writes,
// commits and releases, as the table store does; but the run's tick never
// waits for a lock: a write whose record another station holds is kept, with
// every write after it, and tried again at each tick (retryPending) and,
// after the run, until it is done or the operator gives up (flushPending).
#include <cstdint>
#include <memory>
#include <string>

#include "batching/run_records.h"
#include "store/lock_wait.h"
#include "store/table_store.h"

namespace korvan::batching {

class TableRunRecords final : public RunRecords {
 public:
  // The work areas as the order screen leaves them: aliases "data" (on the
  // order to run), "detail" and "Formula".
  explicit TableRunRecords(store::TableStore& store, std::string dataAlias = "data",
                           std::string detailAlias = "detail", std::string formulaAlias = "Formula");

  OrderRecord currentOrder() override;
  bool seekBatch(const std::string& INDENT, const std::string& BATCH) override;
  void appendBatch(const std::string& INDENT, const std::string& BATCH) override;
  void storeBatch(const BatchRecord& rec) override;
  void blankBatchLink() override;
  void storeOrderTotals() override;
  void storeOrderMixed(int MIXED) override;
  void blankOrderLink() override;

  bool retryPending() override;
  std::string pendingText() const override { return pending_.waitingFor(); }
  bool flushPending() override;
  std::vector<std::string> dropPending() override { return pending_.drop(); }

 private:
  xbase::WorkArea& area(const std::string& alias);
  // Queues: select the table, go to the record `recno` names (0: not yet
  // known, held back), lock it in one attempt, run `write`, commit, release
  // every lock. Data stays the selected table.
  template <class Write>
  void locked(const std::string& alias, std::shared_ptr<std::uint32_t> recno, Write write);

  store::TableStore& store_;
  std::string data_, detail_, formula_;
  std::string indent_;  // the order's key, as currentOrder read it
  std::shared_ptr<std::uint32_t> order_ = std::make_shared<std::uint32_t>(0);
  std::shared_ptr<std::uint32_t> batch_ = std::make_shared<std::uint32_t>(0);  // the Detail record in hand
  store::PendingWrites pending_;
};

}  // namespace korvan::batching
