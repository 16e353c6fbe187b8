#include "store/table_store.h"

#include <chrono>

#include "xbase/db/errors.h"
#include "xbase/db/path.h"
#include "xbase/text/cp874.h"

namespace korvan::store {

using xbase::WorkArea;

const std::string& TableStore::openCaption() { return TH("ส่วนการเปิดแฟ้ม"); }

// Tries once, then again until `seconds` have passed (0 = without limit),
// pausing briefly between attempts. Elapsed time comes from a monotonic clock
// so that midnight or a clock change cannot cut a wait short or stretch it.
template <class Try>
bool TableStore::retry(int seconds, Try attempt) {
  if (attempt()) return true;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds)) return false;
    xbase::lockPause();
    if (attempt()) return true;
  }
}

namespace {

std::string baseName(const std::string& path) {
  size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace

bool TableStore::NET_USE(const std::string& file, bool exclusive, int seconds, const std::string& alias) {
  std::string path = xbase::findFileNoCase(file + ".DBF");
  std::string name = alias.empty() ? baseName(file) : alias;
  return retry(seconds, [&] { return ws_.open(path, name, exclusive) != nullptr; });
}

bool TableStore::OPEN(const std::string& directory, const std::string& table, const std::string& keyExpr,
                      bool exclusive, const std::string& displayName, const std::string& indexName,
                      const std::string& alias) {
  std::string name = alias.empty() ? table : alias;
  if (ws_.find(name)) ws_.close(name);
  if (!xbase::fileExistsNoCase(directory + table + ".DBF")) {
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
  std::string ntx = xbase::findFileNoCase(directory + indexName + ".NTX");
  if (exclusive || !xbase::fileExistsNoCase(ntx))
    a->createIndex(ntx, keyExpr);
  else
    a->addIndex(ntx);
  a->setOrder(1);
  a->goTop();
  ws_.unlockAll();
  ws_.select(name);
  return true;
}

bool TableStore::REC_LOCK(int seconds) {
  WorkArea* a = current();
  if (!a) return false;
  return retry(seconds, [&] {
    if (a->table().recordLocked(a->recno()) && !a->table().fileLocked()) return true;
    a->unlockAll();  // a record lock replaces the others on this table
    return a->lockRecord();
  });
}

bool TableStore::FIL_LOCK(int seconds) {
  WorkArea* a = current();
  if (!a) return false;
  return retry(seconds, [&] { return a->lockFile(); });
}

bool TableStore::ADD_REC(int seconds) {
  WorkArea* a = current();
  if (!a) return false;
  a->unlockAll();
  return retry(seconds, [&] { return a->append(false) != 0; });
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

void blankLinkMark(TableStore& store) {
  WorkArea* a = store.current();
  if (!a) return;
  int f = a->table().fieldIndex("LINK");
  if (f < 0) return;
  store.REC_LOCK(0);
  a->table().setText(f, std::string(20, ' '));
  a->commit();
  store.unlockAll();
}

}  // namespace korvan::store
