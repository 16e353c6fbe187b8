#pragma once
// The wait for a record lock, a table lock or an append that never ends by
// itself: another station may hold a record for as long as its operator
// likes. So that the operator here is never left with a frozen screen, a wait
// that lasts longer than a second shows a window saying which table and
// record it waits for; the attempts go on while it shows, and the operator
// may give up, which leaves the record as it was.
//
// The table store owns the one wait loop of the program (TableStore::
// REC_LOCK, FIL_LOCK, ADD_REC, NET_USE with seconds 0); a LockWait is what it
// shows and asks meanwhile. The batch run never waits in its tick: its writes
// that find their record held are kept in order and tried again at every tick
// (PendingWrites), so the plant is driven on while the other station keeps
// the record.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace korvan::store {

class LockWait {
 public:
  virtual ~LockWait() = default;
  // The wait window, shown once the wait has lasted kWaitWindowAfter.
  virtual void begin(const std::string& text) = 0;
  // Asked between attempts while the window shows (a view lets its events
  // run here): true when the operator gave up.
  virtual bool gaveUp() = 0;
  virtual void end() = 0;
};

// How long a wait goes on before its window shows.
inline constexpr std::chrono::milliseconds kWaitWindowAfter{1000};

// A wait without a window and without giving up (tools and tests).
class EndlessWait : public LockWait {
 public:
  void begin(const std::string&) override {}
  bool gaveUp() override { return false; }
  void end() override {}
};

// The texts of the wait window (code page 874): the table's display name and
// the record waited for.
std::string recordWaitText(const std::string& table, std::uint32_t recno);
std::string tableWaitText(const std::string& table);
std::string appendWaitText(const std::string& table);

// Writes that may not wait: each is one attempt that either takes its lock,
// writes and releases (true) or finds the record held and changes nothing
// (false). They are done in the order they were asked for; a write that
// finds its record held keeps its place and every later write waits behind
// it, so that no record is written out of order.
class PendingWrites {
 public:
  struct Write {
    std::string text;              // what it waits for (the wait window's text)
    std::function<bool()> attempt;
  };
  // Queues the write and tries everything queued, in order.
  void add(std::string text, std::function<bool()> attempt);
  // One attempt for each queued write in order, up to the first that is
  // still held. True when nothing is left.
  bool retry();
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  // The text of the first write still held; empty when none.
  std::string waitingFor() const { return queue_.empty() ? std::string() : queue_.front().text; }
  // Since when the first held write has waited (monotonic).
  std::chrono::steady_clock::time_point heldSince() const { return heldSince_; }
  // Gives the queued writes up (the operator chose so); their texts, in order.
  std::vector<std::string> drop();

 private:
  std::deque<Write> queue_;
  std::chrono::steady_clock::time_point heldSince_{};
};

}  // namespace korvan::store
