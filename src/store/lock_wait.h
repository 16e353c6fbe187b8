#pragma once
// Waits for a record lock, a table lock or an append that never end by
// themselves: another station may hold a record for as long as its operator
// likes. So that the operator here is never left with a frozen screen, a wait
// that lasts longer than a second shows a window saying which table and
// record it waits for; the attempts go on while it shows, and the operator
// may give up, which leaves the record as it was.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace korvan::store {

class LockWait {
 public:
  virtual ~LockWait() = default;
  // The wait window, shown once the wait has lasted `after` (one second).
  virtual void begin(const std::string& text) = 0;
  // Asked between attempts while the window shows (a view lets its events
  // run here): true when the operator gave up.
  virtual bool gaveUp() = 0;
  virtual void end() = 0;
};

// A wait without a window and without giving up (tools and tests).
class EndlessWait : public LockWait {
 public:
  void begin(const std::string&) override {}
  bool gaveUp() override { return false; }
  void end() override {}
};

// Tries `attempt` until it succeeds (true) or the operator gives up (false).
// Elapsed time comes from a monotonic clock.
bool waitFor(LockWait& wait, const std::string& text, const std::function<bool()>& attempt,
             std::chrono::milliseconds after = std::chrono::seconds(1));

// The texts of the wait window (code page 874): the table's display name and
// the record waited for.
std::string recordWaitText(const std::string& table, std::uint32_t recno);
std::string tableWaitText(const std::string& table);
std::string appendWaitText(const std::string& table);

}  // namespace korvan::store
