#pragma once
// The table store: how the application opens tables and takes locks. Every
// change follows one pattern: select the table; REC_LOCK(0) (or ADD_REC(0));
// assign the fields; commit; release all locks.
//
// Directories and files are given as the configuration writes them (Windows
// form, code page 874: ".\DATA\"); the store maps them to this system's paths.
// A relative one is relative to the current directory, which is the
// installation directory. A drive letter or a network share cannot be reached
// from here: its tables are missing.
//
// With an error handler, a failed open or append goes through it: a table
// held elsewhere or an append lock that failed sets its network-error flag
// without a dialog and the store tries again; any other fault gets the
// handler's dialog (Retry tries again, Default gives up with false, Quit ends
// the program). Without one, faults other than waiting throw korvan::Error.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs.h"
#include "errors/error_handler.h"
#include "platform/env.h"
#include "store/lock_wait.h"
#include "xbase/db/workarea.h"

namespace korvan::store {

class TableStore {
 public:
  explicit TableStore(Dialogs& dialogs, ErrorHandler* handler = nullptr) : dialogs_(dialogs), handler_(handler) {}
  void setErrorHandler(ErrorHandler* handler) { handler_ = handler; }
  // The clock that times the waits for a table or lock held elsewhere.
  void setEnv(platform::Env& env) { env_ = &env; }
  // The pause between two attempts of such a wait.
  static constexpr std::chrono::milliseconds kRetryPause{2};
  // What a wait without limit (seconds 0) shows and asks: its window after a
  // second, and whether the operator gave up. Without one the wait is
  // endless and silent (tools, tests).
  void setLockWait(LockWait* wait) { wait_ = wait ? wait : &endless_; }
  LockWait& lockWait() const { return *wait_; }

  xbase::Workspace& workspace() { return ws_; }
  xbase::WorkArea* current() const { return ws_.current(); }
  bool select(const std::string& alias) { return ws_.select(alias); }

  // Opens `file` (a path without extension; ".DBF" is added and the name is
  // found without regard to case) in the selected work area. seconds = how long
  // to keep trying while another program holds it in a conflicting mode,
  // 0 = until it succeeds. The alias defaults to the file's name.
  [[nodiscard]] bool NET_USE(const std::string& file, bool exclusive, int seconds, const std::string& alias = {});
  // Opens directory + table + ".DBF" with directory + index + ".NTX" as its
  // only, controlling index, building the index when it is missing or when
  // the table is opened exclusively. Shows its message and returns false when
  // the table is missing or cannot be opened within the open wait.
  [[nodiscard]] bool OPEN(const std::string& directory, const std::string& table, const std::string& keyExpr,
                          bool exclusive, const std::string& displayName, const std::string& indexName,
                          const std::string& alias = {});
  // Lock the current record of the selected table (other record locks on it
  // are released first), the whole table, or append a blank record that is
  // then current and locked (under this program's table lock the append
  // keeps it). seconds as for NET_USE; with 0 the wait shows the lock-wait
  // window after a second and ends with false when the operator gives up,
  // the record left as it was.
  [[nodiscard]] bool REC_LOCK(int seconds);
  [[nodiscard]] bool FIL_LOCK(int seconds);
  // With `image`, the new record is that whole record, written in the same
  // write as the append.
  [[nodiscard]] bool ADD_REC(int seconds, std::string_view image = {});
  // The same wait for any attempt (true when it succeeded, false when the
  // operator gave up): `text` is what the window says is waited for.
  [[nodiscard]] bool waitFor(const std::string& text, const std::function<bool()>& attempt);
  // One attempt of REC_LOCK and ADD_REC, never waiting: for writes that may
  // not hold up what they run in (the batch run's tick).
  [[nodiscard]] bool tryRecLock();
  [[nodiscard]] bool tryAddRec();
  // The name the selected table's waits and messages give it: the display
  // name it was opened with, else its alias.
  std::string displayName() const;
  // Positions the selected table just after the last record whose key begins
  // with prefix (past the end when none follows).
  [[nodiscard]] bool E_SEEK(const std::string& prefix);
  // Writes pending changes and releases every lock on every open table.
  void unlockAll() { ws_.unlockAll(); }
  // Closes every table; returns the error of each final write that failed.
  std::vector<ErrorRecord> closeAll() { return ws_.closeAll(); }

  // How long OPEN keeps trying a table held elsewhere (10 seconds).
  void setOpenWaitSeconds(int s) { openWait_ = s; }

  static const std::string& openCaption();

 private:
  enum class Attempt { Done, Again, GiveUp };
  // Tries until done, `seconds` have passed (> 0) or, with 0, the operator
  // gives up in the wait window that shows `waitText`.
  template <class Try>
  bool retry(int seconds, Try attempt, const std::string& waitText);
  // What a failed attempt leads to, decided by the handler (none: Again for
  // a refusal, the error thrown for a fault).
  Attempt refused(const ErrorRecord& rec);
  Attempt appendOnce(xbase::WorkArea& a, std::string_view image = {});
  Attempt fault(const Error& e);

  Dialogs& dialogs_;
  ErrorHandler* handler_;
  platform::Env* env_ = &platform::defaultEnv();
  EndlessWait endless_;
  LockWait* wait_ = &endless_;
  xbase::Workspace ws_;
  std::map<std::string, std::string> names_;  // upper-case alias -> display name
  int openWait_ = 10;
};

// When the machine setting begins with "0", every write of a Data or Detail
// record is followed by LINK := 20 blanks under a lock (same calling pattern).
// False when the operator gave up waiting for the lock.
bool linkMarkApplies(const std::string& machineSetting);
[[nodiscard]] bool blankLinkMark(TableStore& store);

}  // namespace korvan::store
