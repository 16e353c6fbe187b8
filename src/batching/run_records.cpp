/*
 * Keeps the order and its batches in memory. A batch write updates the Detail record with the same
 * INDENT and BATCH, or appends a new one and counts it. The order's end sums the actuals of every
 * batch with the order's INDENT into the order.
 */
#include "batching/run_records.h"

namespace korvan::batching {

void MemoryRunRecords::writeBatch(const BatchRecord& rec, bool blankLink) {
  BatchRecord* r = nullptr;
  for (BatchRecord& b : detail)
    if (b.INDENT == rec.INDENT && b.BATCH == rec.BATCH) r = &b;
  if (!r) {
    r = &detail.emplace_back();
    r->INDENT = rec.INDENT;
    r->BATCH = rec.BATCH;
    ++appends;
  }
  r->QTY = rec.QTY;
  r->TIME = rec.TIME;
  r->A = rec.A;
  r->F = rec.F;
  if (blankLink) r->LINK = std::string(20, ' ');
}

void MemoryRunRecords::writeOrderEnd(std::optional<int> MIXED, bool blankLink) {
  Materials totals;
  for (const BatchRecord& b : detail)
    if (b.INDENT == order.INDENT) store::addBatch(totals, b.A);
  order.A = totals;
  if (MIXED) order.MIXED = *MIXED;
  if (blankLink) order.LINK = std::string(20, ' ');
}

}  // namespace korvan::batching
