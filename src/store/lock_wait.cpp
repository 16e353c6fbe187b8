/*
 * Builds the wait window's texts from fixed code page 874 phrases around the table's display name
 * and record number. It also runs the queue of writes that may not wait: add starts the clock for
 * an empty queue and tries at once, retry works from the front, and drop empties the queue and
 * returns its texts.
 */
#include "store/lock_wait.h"

#include <vector>

#include "xbase/text/cp874.h"

namespace korvan::store {

std::string recordWaitText(const std::string& table, std::uint32_t recno) {
  return TH("กำลังรอแฟ้ม ") + table + TH(" ระเบียนที่ ") + std::to_string(recno) +
         TH(" ซึ่งเครื่องอื่นกำลังใช้อยู่");
}

std::string tableWaitText(const std::string& table) {
  return TH("กำลังรอแฟ้ม ") + table + TH(" ซึ่งเครื่องอื่นกำลังใช้อยู่");
}

std::string appendWaitText(const std::string& table) {
  return TH("กำลังรอเพิ่มระเบียนใหม่ในแฟ้ม ") + table + TH(" ซึ่งเครื่องอื่นกำลังใช้อยู่");
}

void PendingWrites::add(std::string text, std::function<bool()> attempt) {
  // Only an empty queue restarts the clock, so a write joining behind a held one does not reset
  // how long the head has waited.
  if (queue_.empty()) heldSince_ = std::chrono::steady_clock::now();
  queue_.push_back({std::move(text), std::move(attempt)});
  retry();
}

bool PendingWrites::retry() {
  while (!queue_.empty()) {
    // A held write ends the pass and stays at the front, so no later write overtakes it before the
    // next tick.
    if (!queue_.front().attempt()) return false;
    queue_.pop_front();
    // The next write has waited only from now on.
    heldSince_ = std::chrono::steady_clock::now();
  }
  return true;
}

std::vector<std::string> PendingWrites::drop() {
  std::vector<std::string> texts;
  for (const Write& w : queue_) texts.push_back(w.text);
  queue_.clear();
  return texts;
}

}  // namespace korvan::store
