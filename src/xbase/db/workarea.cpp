#include "xbase/db/workarea.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "xbase/db/errors.h"
#include "xbase/db/path.h"

namespace korvan::xbase {

std::unique_ptr<WorkArea> WorkArea::open(const std::string& path, const std::string& alias, bool exclusive,
                                         bool readOnly) {
  auto t = Table::open(findFileNoCase(path), readOnly ? Table::Mode::ReadOnly : exclusive ? Table::Mode::Exclusive : Table::Mode::Shared);
  if (!t) return nullptr;
  std::unique_ptr<WorkArea> a(new WorkArea());
  a->alias_ = alias;
  a->table_ = std::move(t);
  a->goTop();
  return a;
}

WorkArea::~WorkArea() {
  try {
    if (!table_->readOnly()) commit();
  } catch (...) {
    // A destructor cannot report: callers commit (or Workspace::closeAll)
    // before closing, and see the error there.
  }
  indexes_.clear();
  table_->discard();
}

void WorkArea::prepareIndex(OpenIndex& ix) {
  const NtxHeader& h = ix.ntx->header();
  try {
    ix.key = keyCompiler().compileKey(h.keyExpr, *table_);
  } catch (const Error&) {
    // An index whose key this program cannot evaluate can still be walked;
    // it opens read-only and writing its table throws.
    ix.key.reset();
    ix.maintainable = false;
  }
  if (!h.forExpr.empty()) {
    ix.cond = keyCompiler().compileCondition(h.forExpr, *table_);
    if (!ix.cond) ix.maintainable = false;
  }
  if (ix.key && ix.key->keySize() != h.keySize) ix.maintainable = false;
  if (!ix.maintainable) ix.ntx->setReadOnly();
}

OpenIndex& WorkArea::addIndex(const std::string& given) {
  std::string path = findFileNoCase(given);
  auto n = Ntx::open(path, exclusive(), table_->readOnly());
  if (!n) throwDb(kEgOpen, 1003, "Index is in use elsewhere", path);
  OpenIndex ix;
  ix.ntx = std::move(n);
  if (ix.ntx->header().type & 0x10) table_->setExtendedLocking(true);
  prepareIndex(ix);
  indexes_.push_back(std::move(ix));
  if (order_ == 0) {
    order_ = static_cast<int>(indexes_.size());
    cursorSynced_ = false;
  }
  return indexes_.back();
}

void WorkArea::buildIndex(const std::string& path, const NtxHeader& h, OpenIndex& ix) {
  std::string keys;
  std::vector<uint32_t> recnos;
  uint32_t count = table_->recCount();
  keys.reserve(static_cast<size_t>(count) * h.keySize);
  recnos.reserve(count);
  uint32_t keep = table_->recno();
  table_->scan([&](uint32_t r) {
    if (ix.cond && !ix.cond->test(*table_)) return;
    const size_t at = keys.size();
    ix.key->appendKey(*table_, keys);
    keys.resize(at + h.keySize, ' ');
    recnos.push_back(r);
  });
  load(keep);
  Ntx::build(path, h, keys, recnos);
}

OpenIndex& WorkArea::createIndex(const std::string& given, const std::string& keyExpr) {
  commit();
  std::string path = findFileNoCase(given);
  OpenIndex probe;
  probe.key = keyCompiler().compileKey(keyExpr, *table_);
  NtxHeader h;
  h.keyExpr = keyExpr;
  h.keySize = static_cast<uint16_t>(probe.key->keySize());
  h.keyDecimals = static_cast<uint16_t>(probe.key->type() == 'N' ? probe.key->keyDecimals() : 0);
  buildIndex(path, h, probe);
  return addIndex(path);
}

void WorkArea::closeIndexes() {
  commit();
  indexes_.clear();
  order_ = 0;
}

void WorkArea::setOrder(int n) {
  if (n < 0 || n > indexCount()) throwDb(kEgNoOrder, 1201, "No such index order", table_->path());
  order_ = n;
  cursorSynced_ = false;
}

void WorkArea::reindex() {
  commit();
  for (OpenIndex& ix : indexes_) {
    if (!ix.key) throwDb(kEgUnsupported, 1026, "Cannot evaluate the key of this index", ix.ntx->path());
    NtxHeader h = ix.ntx->header();
    std::string path = ix.ntx->path();
    ix.ntx.reset();  // the build needs the file to itself
    buildIndex(path, h, ix);
    ix.ntx = Ntx::open(path, exclusive(), table_->readOnly());
    if (!ix.ntx) throwDb(kEgOpen, 1003, "Index is in use elsewhere", path);
    prepareIndex(ix);
  }
  cursorSynced_ = false;
  goTop();
}

std::vector<std::string> WorkArea::checkIndex(int n) {
  commit();
  std::vector<std::string> found = checkIndexOnce(n);
  if (exclusive()) return found;
  // Another station may be between writing a record and writing its key, and
  // reads of the table do not wait for it. A finding is reported only when it
  // is still there on looking again a little later; real damage stays.
  for (int attempt = 1; attempt <= 4 && !found.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25 * attempt));
    std::vector<std::string> again = checkIndexOnce(n);
    std::vector<std::string> both;
    for (const std::string& f : again)
      if (std::find(found.begin(), found.end(), f) != found.end()) both.push_back(f);
    found.swap(both);
  }
  return found;
}

std::vector<std::string> WorkArea::checkIndexOnce(int n) {
  OpenIndex& ix = index(n);
  // The index holds still while it is compared with the records: writers
  // change it under the exclusive lock, which waits for this one.
  Ntx::ReadHold hold(*ix.ntx);
  std::vector<std::string> problems = ix.ntx->verify();
  if (!problems.empty()) return problems;
  if (!ix.key) return {"cannot evaluate the key expression " + ix.ntx->header().keyExpr};
  if (!ix.ntx->header().forExpr.empty() && !ix.cond)
    return {"cannot evaluate the FOR condition " + ix.ntx->header().forExpr};
  // Counted under the lock: a record is written before its key, so every key
  // in the index belongs to a record counted here.
  uint32_t count = table_->recCount();
  std::vector<std::string> keys(count + 1);
  std::vector<uint32_t> seen(count + 1, 0);
  try {
    ix.ntx->walk([&](const Ntx::Entry& e) {
      if (e.recno == 0 || e.recno > count) {
        if (problems.size() < 50) problems.push_back("key for record " + std::to_string(e.recno) + " which does not exist");
        return;
      }
      if (++seen[e.recno] == 1) keys[e.recno] = e.key;
    });
  } catch (const Error& e) {
    problems.push_back(e.record().description);
    return problems;
  }
  uint32_t keep = table_->recno();
  for (uint32_t r = 1; r <= count && problems.size() < 50; ++r) {
    table_->load(r);
    bool wanted = !ix.cond || ix.cond->test(*table_);
    std::string rs = "record " + std::to_string(r);
    if (ix.ntx->header().unique) {
      if (seen[r] > 1) problems.push_back(rs + " appears " + std::to_string(seen[r]) + " times");
      continue;  // only the first record of each key is in a UNIQUE index
    }
    if (!wanted) {
      if (seen[r]) problems.push_back(rs + " is in the index but its FOR condition is false");
    } else if (seen[r] == 0) {
      problems.push_back(rs + " is missing from the index");
    } else if (seen[r] > 1) {
      problems.push_back(rs + " appears " + std::to_string(seen[r]) + " times");
    } else if (keys[r] != ix.key->key(*table_)) {
      problems.push_back(rs + " has a stale key");
    }
  }
  load(keep);
  return problems;
}

void WorkArea::load(uint32_t r) {
  commitFailed_ = false;
  table_->load(r);
  if (!indexes_.empty() && !table_->readOnly()) original_ = table_->buffer();
  newRecord_ = false;
}

void WorkArea::moved() {
  if (!followRelations_) return;
  for (Relation& rel : relations_) {
    WorkArea& c = *rel.child;
    if (eof_) {
      c.commit();
      c.load(c.table_->recCount() + 1);
      c.eof_ = true;
      c.found_ = false;
      c.moved();
      continue;
    }
    std::string k = rel.expr->key(*table_);
    if (rel.expr->type() == 'N' && c.order_ > 0)
      c.seekNumber(decodeNumericKey(k), false);
    else
      c.seek(k, false);
  }
}

void WorkArea::loadFromIndex(bool positioned) {
  if (positioned) {
    load(index(order_).ntx->recno());
    eof_ = false;
    cursorSynced_ = true;
  } else {
    load(table_->recCount() + 1);
    eof_ = true;
    cursorSynced_ = false;
  }
}

void WorkArea::goTo(uint32_t r) {
  commit();
  load(r);
  eof_ = table_->atPhantom();
  bof_ = false;
  found_ = false;
  cursorSynced_ = false;
  moved();
}

void WorkArea::goTop() {
  commit();
  found_ = false;
  bof_ = false;
  if (order_ > 0) {
    loadFromIndex(index(order_).ntx->goTop());
  } else {
    load(1);
    eof_ = table_->atPhantom();
  }
  if (eof_) bof_ = true;
  moved();
}

void WorkArea::goBottom() {
  commit();
  found_ = false;
  bof_ = false;
  if (order_ > 0) {
    loadFromIndex(index(order_).ntx->goBottom());
  } else {
    load(table_->recCount());
    eof_ = table_->atPhantom();
  }
  if (eof_) bof_ = true;
  moved();
}

void WorkArea::syncCursor() {
  if (cursorSynced_ || order_ == 0) return;
  OpenIndex& ix = index(order_);
  if (table_->atPhantom() || !ix.key) return;
  std::string k = ix.key->key(*table_);
  if (!ix.ntx->locate(k, table_->recno())) {
    bool f;
    ix.ntx->seek(k, f);
  }
  cursorSynced_ = true;
}

void WorkArea::skip(long n) {
  commit();
  found_ = false;
  bof_ = false;
  if (n == 0) {
    refresh();
    moved();
    return;
  }
  if (order_ == 0) {
    uint32_t count = table_->recCount();
    uint32_t r = table_->recno();
    long target = static_cast<long>(r) + n;
    if (target < 1) {
      load(1);
      bof_ = true;
      eof_ = table_->atPhantom();
    } else if (static_cast<uint64_t>(target) > count) {
      load(count + 1);
      eof_ = true;
    } else {
      load(static_cast<uint32_t>(target));
      eof_ = false;
    }
    moved();
    return;
  }
  Ntx& x = *index(order_).ntx;
  if (eof_) {
    if (n > 0) {
      moved();
      return;
    }
    loadFromIndex(x.goBottom());
    if (eof_) {
      bof_ = true;
      moved();
      return;
    }
    ++n;
  }
  syncCursor();
  if (!x.positioned()) {
    loadFromIndex(false);
    moved();
    return;
  }
  while (n > 0) {
    if (!x.next()) {
      loadFromIndex(false);
      moved();
      return;
    }
    --n;
  }
  while (n < 0) {
    if (!x.prev()) {
      loadFromIndex(x.goTop());
      bof_ = true;
      moved();
      return;
    }
    ++n;
  }
  loadFromIndex(true);
  moved();
}

bool WorkArea::seek(std::string_view value, bool soft) {
  commit();
  if (order_ == 0) throwDb(kEgNoOrder, 1201, "Seek needs an index", table_->path());
  bool f = false;
  bool ok = index(order_).ntx->seek(value, f);
  bof_ = false;
  if (ok && (f || soft)) {
    loadFromIndex(true);
  } else {
    loadFromIndex(false);
  }
  found_ = f && ok;
  moved();
  return found_;
}

bool WorkArea::seekNumber(double value, bool soft) {
  if (order_ == 0) throwDb(kEgNoOrder, 1201, "Seek needs an index", table_->path());
  const NtxHeader& h = index(order_).ntx->header();
  return seek(encodeNumericKey(value, h.keySize, h.keyDecimals), soft);
}

void WorkArea::refresh() {
  if (table_->dirty()) return;
  uint32_t r = table_->recno();
  load(r);
  if (table_->atPhantom()) eof_ = true;
}

bool WorkArea::lockRecord() {
  if (table_->atPhantom()) return false;
  if (!table_->lockRecord(table_->recno())) return false;
  refresh();  // see the other station's last write
  return true;
}

bool WorkArea::lockFile() { return table_->lockFile(); }

uint32_t WorkArea::append(bool wait, std::string_view image) {
  commit();
  for (OpenIndex& ix : indexes_)
    if (!ix.maintainable) throwDb(kEgReadOnly, 1025, "Index cannot be kept up to date", ix.ntx->path());
  uint32_t r = table_->appendBlank(wait, image);
  if (r == 0) return 0;
  original_ = table_->buffer();
  newRecord_ = true;
  eof_ = bof_ = found_ = false;
  cursorSynced_ = false;
  return r;
}

void WorkArea::commit() {
  // After a failure the record may be on disk already while its keys are not.
  if (!table_->dirty() && !newRecord_ && !commitFailed_) return;
  if (table_->readOnly()) return;
  for (OpenIndex& ix : indexes_)
    if (!ix.maintainable) throwDb(kEgReadOnly, 1025, "Index cannot be kept up to date", ix.ntx->path());
  struct Change {
    bool removeOld = false, insertNew = false;
    std::string oldKey, newKey;
  };
  std::vector<Change> changes(indexes_.size());
  // Keys of the record as it was read.
  if (!newRecord_ && !indexes_.empty()) {
    table_->swapBuffer(original_);
    for (size_t i = 0; i < indexes_.size(); ++i) {
      OpenIndex& ix = indexes_[i];
      changes[i].removeOld = !ix.cond || ix.cond->test(*table_);
      if (changes[i].removeOld) changes[i].oldKey = ix.key->key(*table_);
    }
    table_->swapBuffer(original_);
  }
  for (size_t i = 0; i < indexes_.size(); ++i) {
    OpenIndex& ix = indexes_[i];
    changes[i].insertNew = !ix.cond || ix.cond->test(*table_);
    if (changes[i].insertNew) changes[i].newKey = ix.key->key(*table_);
    if (changes[i].removeOld && changes[i].insertNew && changes[i].oldKey == changes[i].newKey)
      changes[i].removeOld = changes[i].insertNew = false;
  }
  table_->commit();
  uint32_t r = table_->recno();
  // A commit that failed part way may have changed some indexes already (a
  // write that failed may have landed, or failed after the pages that hold
  // the key). Committing again must not add the key twice: after a failure
  // every insert first looks whether the entry is there. A removal is safe
  // to repeat as it is (an absent entry is not removed).
  const bool retry = commitFailed_;
  commitFailed_ = true;
  bool keyMoved = retry;
  for (size_t i = 0; i < indexes_.size(); ++i) {
    Ntx& x = *indexes_[i].ntx;
    bool landed = false;  // found done already: its header may not say so yet
    if (changes[i].removeOld && !x.remove(changes[i].oldKey, r)) landed = retry;
    if (changes[i].insertNew) {
      if (retry && x.locate(changes[i].newKey, r)) landed = true;
      else x.insert(changes[i].newKey, r);
    }
    if (landed) x.markChanged();
    if ((changes[i].removeOld || changes[i].insertNew) && static_cast<int>(i) + 1 == order_) keyMoved = true;
  }
  commitFailed_ = false;
  if (!indexes_.empty()) original_ = table_->buffer();
  newRecord_ = false;
  if (keyMoved) cursorSynced_ = false;
}

void WorkArea::deleteRecord() { table_->setDeleted(true); }

void WorkArea::recall() { table_->setDeleted(false); }

void WorkArea::unlockAll() {
  commit();
  table_->unlockAll();
}

void WorkArea::pack() {
  commit();
  table_->pack();
  if (!indexes_.empty()) reindex();
  goTop();
}

void WorkArea::packAndIndex(const std::string& given, const std::string& keyExpr,
                            const std::function<bool(const Table&)>& drop) {
  commit();
  if (!exclusive()) throwDb(kEgShared, 1023, "Pack needs the table opened exclusively", table_->path());
  closeIndexes();  // they describe the table before the pack
  std::string ntx = findFileNoCase(given);
  if (!fileExistsNoCase(ntx)) {
    // A pack stopped between removing the index and giving the new one its
    // name left the new one beside it, named after the index as it was.
    const std::string left = findFileNoCase(given + Table::kPackSuffix);
    if (fileExistsNoCase(left)) ntx = left.substr(0, left.size() - std::strlen(Table::kPackSuffix));
  }
  std::unique_ptr<KeyFunction> key = keyCompiler().compileKey(keyExpr, *table_);
  NtxHeader h;
  h.keyExpr = keyExpr;
  h.keySize = static_cast<uint16_t>(key->keySize());
  h.keyDecimals = static_cast<uint16_t>(key->type() == 'N' ? key->keyDecimals() : 0);
  std::string keys;
  std::vector<uint32_t> recnos;
  const std::string temp = ntx + Table::kPackSuffix;
  struct Leftover {
    const std::string& path;
    bool armed = true;
    ~Leftover() {
      if (armed) ::unlink(path.c_str());
    }
  } leftover{temp};
  OsFile built;
  Table::PackSteps steps;
  if (drop) steps.drop = [&] { return drop(*table_); };
  steps.kept = [&](uint32_t r) {
    const size_t at = keys.size();
    key->appendKey(*table_, keys);
    keys.resize(at + h.keySize, ' ');
    recnos.push_back(r);
  };
  steps.beforeReplace = [&] {
    Ntx::build(temp, h, keys, recnos);
    if (!built.open(temp, true, OsFile::Share::Exclusive))
      throwDb(kEgOpen, 1003, "Index is in use elsewhere", temp);
    built.copyOwnerAndMode(fileExistsNoCase(ntx) ? ntx : table_->path());
    built.syncAll();
    // From here until the packed table has its index it has none, never one
    // that describes the other state of the table.
    removeFile(ntx);
  };
  table_->pack(steps);
  built.renameTo(ntx);
  leftover.armed = false;
  built.close();
  addIndex(ntx);
  goTop();
}

void WorkArea::setRelation(WorkArea& child, std::unique_ptr<KeyFunction> expr) {
  relations_.push_back({&child, std::move(expr)});
  moved();
}

void WorkArea::followRelations(bool on) {
  if (on == followRelations_) return;
  followRelations_ = on;
  if (on) moved();
}

void WorkArea::setRelation(WorkArea& child, const std::string& expr) {
  setRelation(child, keyCompiler().compileKey(expr, *table_));
}

// ---- Workspace ----

// Versions come from one counter for the whole process, so that two
// workspaces never show the same version for different layouts.
void Workspace::layoutChanged() {
  static std::atomic<std::uint64_t> counter{0};
  layoutVersion_ = ++counter;
}

WorkArea* Workspace::area(int n) const {
  if (n < 1 || static_cast<size_t>(n) > areas_.size()) return nullptr;
  return areas_[static_cast<size_t>(n - 1)].get();
}

int Workspace::areaOf(std::string_view alias) const {
  for (size_t i = 0; i < areas_.size(); ++i)
    if (areas_[i] && areas_[i]->alias_.size() == alias.size() &&
        strncasecmp(areas_[i]->alias_.c_str(), alias.data(), alias.size()) == 0)
      return static_cast<int>(i) + 1;
  return 0;
}

Workspace::~Workspace() {
  // A destructor cannot report: owners that care call closeAll() first and
  // look at what it returns. Here only what is still open is closed.
  closeAll();
}

WorkArea* Workspace::find(std::string_view alias) const {
  for (const auto& a : areas_)
    if (a && a->alias_.size() == alias.size() && strncasecmp(a->alias_.c_str(), alias.data(), alias.size()) == 0)
      return a.get();
  return nullptr;
}

WorkArea* Workspace::open(const std::string& path, const std::string& alias, bool exclusive, bool readOnly) {
  if (find(alias)) throwDb(18, 1001, "Alias already in use: " + alias, path);
  size_t slot = static_cast<size_t>(selected_ - 1);
  if (slot < areas_.size() && areas_[slot]) {
    slot = 0;
    while (slot < areas_.size() && areas_[slot]) ++slot;
  }
  auto a = WorkArea::open(path, alias, exclusive, readOnly);
  if (!a) return nullptr;
  if (slot >= areas_.size()) areas_.resize(slot + 1);
  areas_[slot] = std::move(a);
  selected_ = static_cast<int>(slot) + 1;
  layoutChanged();
  return areas_[slot].get();
}

bool Workspace::select(std::string_view alias) {
  for (size_t i = 0; i < areas_.size(); ++i)
    if (areas_[i] && areas_[i]->alias_.size() == alias.size() &&
        strncasecmp(areas_[i]->alias_.c_str(), alias.data(), alias.size()) == 0) {
      selected_ = static_cast<int>(i) + 1;
      return true;
    }
  return false;
}

void Workspace::selectArea(int n) { selected_ = n < 1 ? 1 : n; }

WorkArea* Workspace::current() const {
  size_t slot = static_cast<size_t>(selected_ - 1);
  return slot < areas_.size() ? areas_[slot].get() : nullptr;
}

void Workspace::close(std::string_view alias) {
  for (auto& a : areas_)
    if (a && a->alias_.size() == alias.size() && strncasecmp(a->alias_.c_str(), alias.data(), alias.size()) == 0) {
      WorkArea* gone = a.get();
      for (auto& o : areas_)
        if (o) std::erase_if(o->relations_, [gone](const WorkArea::Relation& r) { return r.child == gone; });
      layoutChanged();
      a->commit();
      a->table_->unlockAll();
      a.reset();
    }
}

void Workspace::closeCurrent() {
  if (WorkArea* a = current()) close(a->alias());
}

std::vector<ErrorRecord> Workspace::closeAll() {
  std::vector<ErrorRecord> failed;
  for (auto& a : areas_)
    if (a) a->relations_.clear();
  for (auto& a : areas_)
    if (a) {
      // Every area is closed whatever happens to the others; the failures
      // go back to the caller. A commit may be tried again safely: once
      // more, then the change is given up rather than tried a third time
      // by the destructor.
      for (int attempt = 0;; ++attempt) {
        try {
          a->commit();
          break;
        } catch (const Error& e) {
          if (attempt == 0) continue;
          failed.push_back(e.record());
          a->table_->discard();
          a->newRecord_ = false;
          break;
        }
      }
      a.reset();
    }
  areas_.clear();
  layoutChanged();
  return failed;
}

void Workspace::unlockAll() {
  for (auto& a : areas_)
    if (a) a->unlockAll();
}

}  // namespace korvan::xbase
