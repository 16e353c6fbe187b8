#include "batching/run_records.h"

namespace korvan::batching {

bool MemoryRunRecords::seekBatch(const std::string& INDENT, const std::string& BATCH) {
  for (std::size_t i = 0; i < detail.size(); ++i) {
    if (detail[i].INDENT == INDENT && detail[i].BATCH == BATCH) {
      position_ = static_cast<int>(i);
      return true;
    }
  }
  position_ = -1;
  return false;
}

void MemoryRunRecords::appendBatch(const std::string& INDENT, const std::string& BATCH) {
  BatchRecord rec;
  rec.INDENT = INDENT;
  rec.BATCH = BATCH;
  detail.push_back(rec);
  ++appends;
  position_ = static_cast<int>(detail.size()) - 1;
}

void MemoryRunRecords::storeBatch(const BatchRecord& rec) {
  if (position_ < 0) return;
  BatchRecord& r = detail[static_cast<std::size_t>(position_)];
  r.QTY = rec.QTY;
  r.TIME = rec.TIME;
  r.A = rec.A;
  r.F = rec.F;
}

void MemoryRunRecords::storeOrderTotals() {
  Materials totals;
  for (const BatchRecord& b : detail)
    if (b.INDENT == order.INDENT) store::addBatch(totals, b.A);
  order.A = totals;
}

void MemoryRunRecords::blankBatchLink() {
  if (position_ >= 0) detail[static_cast<std::size_t>(position_)].LINK = std::string(20, ' ');
}

}  // namespace korvan::batching
