#pragma once
// The batch run's records in the order tables: the current record of Data,
// Detail by its key INDENT + BATCH, and the MIX_TIME of the Formula record
// the order's relation positions. Every change locks one record, writes,
// commits and releases, as the table store does; but the run's tick never
// waits for a lock: a write whose record another station holds is kept, with
// every write after it, and tried again at each tick (retryPending) and,
// after the run, until it is done or the operator gives up (flushPending).
//
// Threads: the records and the store they write through belong to one thread
// at a time (see RunRecords::claim). The program's run screen gives the run
// records of its own (open()): a store with its own work areas on Formula,
// Detail and Data, which its tick thread alone uses while the run is open,
// so that the tick never reaches the work areas, the store or the error
// handler of the GUI thread. Every public member checks the calling thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/settings.h"
#include "batching/run_records.h"
#include "errors/error_handler.h"
#include "platform/owner_thread.h"
#include "store/lock_wait.h"
#include "store/table_store.h"

namespace korvan::batching {

class TableRunRecords final : public RunRecords {
 public:
  // Over the caller's store, with its work areas as the order screen leaves
  // them: aliases "data" (on the order to run), "detail" and "Formula".
  // For a caller that runs the order in its own thread (tools, tests).
  explicit TableRunRecords(store::TableStore& store, std::string dataAlias = "data",
                           std::string detailAlias = "detail", std::string formulaAlias = "Formula");
  // The run's own tables (openRunTables), positioned on the order whose key
  // is INDENT, opened here on the calling thread with `handler` deciding on
  // the faults of the opening. The store then keeps no handler: a fault of
  // the run is the records' to hold (holdFaults) or throw. `wait` is the
  // wait window of flushPending. Null, after the store's message, when a
  // table cannot be opened or no order has the key.
  static std::unique_ptr<TableRunRecords> open(const Settings& s, Dialogs& dialogs, ErrorHandler* handler,
                                               const std::string& INDENT, store::LockWait* wait = nullptr);
  ~TableRunRecords() override;

  OrderRecord currentOrder() override;
  // The batch is looked up now when nothing is queued, else in turn with the
  // writes asked for before (one that is held or has failed cannot move the
  // record pointer the look-up needs).
  void writeBatch(const BatchRecord& rec, bool blankLink) override;
  void writeOrderEnd(std::optional<int> MIXED, bool blankLink) override;

  bool retryPending() override;
  std::string pendingText() const override;
  bool flushPending() override;
  std::vector<std::string> dropPending() override;

  void claim() override { owner_.claim(); }
  void holdFaults(bool on) override;
  std::optional<ErrorRecord> fault() const override;
  std::vector<WorkAreaReport> faultTables() const override;
  void answerFault(bool retry) override;

 private:
  TableRunRecords(std::unique_ptr<store::TableStore> own, std::string dataAlias, std::string detailAlias,
                  std::string formulaAlias);
  xbase::WorkArea& area(const std::string& alias);
  // Queues: select the table, go to the record `recno` names (0: not yet
  // known, held back), lock it in one attempt, run `write`, commit, release
  // every lock. Data stays the selected table.
  template <class Write>
  void locked(const std::string& alias, std::shared_ptr<std::uint32_t> recno, Write write);
  // Queues one attempt under the fault rule: while a fault waits for its
  // answer nothing is tried; a fault of the attempt is held (holdFaults) or
  // thrown. A write that failed part way is resumed by its next attempt: the
  // work area keeps the changed record and its lock until it is written.
  void queue(std::string text, std::function<bool()> attempt);
  // The attempt that writes the batch: see writeBatch.
  std::function<bool()> batchAttempt(const BatchRecord& rec, bool blankLink, std::shared_ptr<std::uint32_t> slot,
                                     bool look);

  platform::OwnerThread owner_;
  std::unique_ptr<store::TableStore> own_;
  store::TableStore& store_;
  std::string data_, detail_, formula_;
  std::string indent_;  // the order's key, as currentOrder read it
  std::shared_ptr<std::uint32_t> order_ = std::make_shared<std::uint32_t>(0);
  store::PendingWrites pending_;
  bool holdFaults_ = false;
  std::optional<ErrorRecord> fault_;
  std::vector<WorkAreaReport> faultTables_;
  bool gaveUp_ = false;
};

}  // namespace korvan::batching
