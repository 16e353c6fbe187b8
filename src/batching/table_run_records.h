#pragma once
// The batch run's records in the order tables: the current record of Data,
// Detail by its key INDENT + BATCH, and the MIX_TIME of the Formula record
// the order's relation positions. Every change locks one record (waiting
// without limit), writes, commits and releases, as the table store does.
#include <string>

#include "batching/run_records.h"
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
  void storeOrderTotals(const Materials& actuals) override;
  void storeOrderMixed(int MIXED) override;
  void blankOrderLink() override;

 private:
  xbase::WorkArea& area(const std::string& alias);
  // Selects the table, locks its current record (waiting), runs `write` on
  // it, commits and releases every lock. Data stays the selected table.
  template <class Write>
  void locked(const std::string& alias, Write write);

  store::TableStore& store_;
  std::string data_, detail_, formula_;
};

}  // namespace korvan::batching
