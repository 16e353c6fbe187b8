#include "store/table_store.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

#include "app/paths.h"

#include "xbase/db/errors.h"
#include "xbase/db/path.h"
#include "xbase/text/cp874.h"

namespace korvan::store {

using xbase::WorkArea;

const std::string& TableStore::openCaption() { return TH("ส่วนการเปิดแฟ้ม"); }

// Tries once, then again until `seconds` have passed or, with 0, until it
// succeeds or the operator gives up in the wait window, pausing briefly
// between attempts. Elapsed time comes from the monotonic clock so that
// midnight or a clock change cannot cut a wait short or stretch it.
template <class Try>
bool TableStore::retry(int seconds, Try attempt, const std::string& waitText) {
  auto toBool = [](Attempt a) -> std::optional<bool> {
    if (a == Attempt::Done) return true;
    if (a == Attempt::GiveUp) return false;
    return std::nullopt;
  };
  if (auto r = toBool(attempt())) return *r;
  const auto start = env_->monotonicNow();
  LockWait& wait = *wait_;
  bool shown = false;
  struct Closer {
    LockWait& w;
    bool& shown;
    ~Closer() {
      if (shown) w.end();
    }
  } closer{wait, shown};
  for (;;) {
    const auto waited = env_->monotonicNow() - start;
    if (seconds > 0 && waited >= std::chrono::seconds(seconds)) return false;
    if (seconds == 0 && !shown && waited >= kWaitWindowAfter) {
      wait.begin(waitText);
      shown = true;
    }
    if (shown && wait.gaveUp()) return false;
    env_->sleepFor(kRetryPause);
    if (auto r = toBool(attempt())) return *r;
  }
}

std::string TableStore::displayName() const {
  WorkArea* a = current();
  if (!a) return {};
  std::string key = a->alias();
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto it = names_.find(key);
  return it == names_.end() ? a->alias() : it->second;
}

TableStore::Attempt TableStore::refused(const ErrorRecord& rec) {
  if (!handler_) return Attempt::Again;
  switch (handler_->handle(rec)) {
    case ErrorAction::Retry: return Attempt::Again;
    case ErrorAction::Default:
      // Settled by the silent rule: held elsewhere, try again.
      return ErrorHandler::isNetworkRefusal(rec) ? Attempt::Again : Attempt::GiveUp;
    case ErrorAction::Quit: quitProgram(1); return Attempt::GiveUp;
  }
  return Attempt::GiveUp;
}

TableStore::Attempt TableStore::fault(const Error& e) {
  if (!handler_) throw e;
  switch (handler_->handle(e.record())) {
    case ErrorAction::Retry: return Attempt::Again;
    case ErrorAction::Default: return Attempt::GiveUp;
    case ErrorAction::Quit: quitProgram(1); return Attempt::GiveUp;
  }
  return Attempt::GiveUp;
}

namespace {

std::string baseName(const std::string& path) {
  size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? path : path.substr(s + 1);
}

// What the engine's refusals are to the error handler: an open refused by
// another holder is a sharing violation (DOS error 32); an append whose
// header or record lock is held elsewhere is an append lock failure.
ErrorRecord refusal(int genCode, int osCode, int subCode, const std::string& description, const std::string& file) {
  ErrorRecord rec;
  rec.genCode = genCode;
  rec.osCode = osCode;
  rec.subsystem = "DBFNTX";
  rec.subCode = subCode;
  rec.description = description;
  rec.fileName = file;
  rec.canRetry = rec.canDefault = true;
  return rec;
}

// A configured path as this system's path; empty when it cannot be reached.
std::string mapped(const std::string& configured) {
  std::optional<std::filesystem::path> p = mapWindowsPath(configured);
  return p ? xbase::findFileNoCase(p->string()) : std::string();
}

}  // namespace

bool TableStore::NET_USE(const std::string& file, bool exclusive, int seconds, const std::string& alias) {
  std::string path = mapped(file + ".DBF");
  std::string name = alias.empty() ? baseName(file) : alias;
  return retry(seconds, [&] {
    try {
      if (path.empty())
        xbase::throwDb(kErrOpen, 1001, "Open error: the drive cannot be reached from this system",
                       cp874::toUtf8(file) + ".DBF", ENOENT);
      if (ws_.open(path, name, exclusive)) return Attempt::Done;
    } catch (const Error& e) {
      return fault(e);
    }
    return refused(refusal(kErrOpen, 32, 1001, "Open error", path));
  }, tableWaitText(name));
}

bool TableStore::OPEN(const std::string& directory, const std::string& table, const std::string& keyExpr,
                      bool exclusive, const std::string& displayName, const std::string& indexName,
                      const std::string& alias) {
  std::string name = alias.empty() ? table : alias;
  if (ws_.find(name)) ws_.close(name);
  std::string dbf = mapped(directory + table + ".DBF");
  if (dbf.empty() || !xbase::fileExistsNoCase(dbf)) {
    dialogs_.stop(TH("ไม่พบแฟ้ม ") + displayName, openCaption());
    ws_.unlockAll();
    return false;
  }
  // A free work area.
  int area = 1;
  for (;;) {
    ws_.selectArea(area);
    if (!ws_.current()) break;
    ++area;
  }
  if (!NET_USE(directory + table, exclusive, openWait_, name)) {
    dialogs_.stop(TH("ไม่สามารถเปิดแฟ้ม ") + displayName, openCaption());
    ws_.unlockAll();
    return false;
  }
  WorkArea* a = ws_.current();
  {
    std::string key = name;
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    names_[key] = displayName;
  }
  std::string ntx = mapped(directory + indexName + ".NTX");
  for (;;) {
    try {
      if (exclusive || !xbase::fileExistsNoCase(ntx))
        a->createIndex(ntx, keyExpr);
      else
        a->addIndex(ntx);
      break;
    } catch (const Error& e) {
      if (fault(e) == Attempt::Again) {
        a->closeIndexes();
        continue;
      }
      ws_.close(name);
      ws_.unlockAll();
      return false;
    }
  }
  a->setOrder(1);
  a->goTop();
  ws_.unlockAll();
  ws_.select(name);
  return true;
}

namespace {

// One attempt at the selected area's current record: a record lock replaces
// the others this program holds on the table.
bool lockCurrent(WorkArea& a) {
  if (a.table().recordLocked(a.recno()) && !a.table().fileLocked()) return true;
  a.unlockAll();
  return a.lockRecord();
}

}  // namespace

bool TableStore::REC_LOCK(int seconds) {
  WorkArea* a = current();
  if (!a) return false;
  const std::uint32_t r = a->recno();
  return retry(seconds, [&] { return lockCurrent(*a) ? Attempt::Done : Attempt::Again; },
               recordWaitText(displayName(), r));
}

bool TableStore::waitFor(const std::string& text, const std::function<bool()>& attempt) {
  return retry(0, [&] { return attempt() ? Attempt::Done : Attempt::Again; }, text);
}

bool TableStore::tryRecLock() {
  WorkArea* a = current();
  return a && lockCurrent(*a);
}

bool TableStore::FIL_LOCK(int seconds) {
  WorkArea* a = current();
  if (!a) return false;
  return retry(seconds, [&] { return a->lockFile() ? Attempt::Done : Attempt::Again; }, tableWaitText(displayName()));
}

TableStore::Attempt TableStore::appendOnce(WorkArea& a, std::string_view image) {
  try {
    if (a.append(false, image) != 0) return Attempt::Done;
  } catch (const Error& e) {
    return fault(e);
  }
  return refused(refusal(kErrAppendLock, 0, 1024, "Append lock failed", a.table().path()));
}

bool TableStore::ADD_REC(int seconds, std::string_view image) {
  WorkArea* a = current();
  if (!a) return false;
  // Under this program's table lock the append is what the lock was taken
  // for (a check and the new record at once): the lock stays.
  if (!a->table().fileLocked()) a->unlockAll();
  return retry(seconds, [&] { return appendOnce(*a, image); }, appendWaitText(displayName()));
}

bool TableStore::tryAddRec() {
  WorkArea* a = current();
  if (!a) return false;
  if (!a->table().fileLocked()) a->unlockAll();
  // A refusal is the answer; a fault goes to the caller, which may be a
  // thread where no error dialog can show.
  return a->append(false) != 0;
}

bool TableStore::E_SEEK(const std::string& prefix) {
  WorkArea* a = current();
  if (!a) return true;
  if (!prefix.empty()) {
    std::string p = prefix;
    p.back() = static_cast<char>(static_cast<unsigned char>(p.back()) + 1);
    a->seek(p, true);
  } else {
    a->goBottom();
    a->skip(1);
  }
  return true;
}

bool linkMarkApplies(const std::string& machineSetting) { return !machineSetting.empty() && machineSetting[0] == '0'; }

bool blankLinkMark(TableStore& store) {
  WorkArea* a = store.current();
  if (!a) return true;
  int f = a->table().fieldIndex("LINK");
  if (f < 0) return true;
  if (!store.REC_LOCK(0)) return false;
  a->table().setText(f, std::string(20, ' '));
  a->commit();
  store.unlockAll();
  return true;
}

}  // namespace korvan::store
