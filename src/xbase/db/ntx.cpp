/*
 * Keeps a B-tree index in one file: a header page at offset 0, then fixed-size pages that each
 * hold a key count, an offset table of maxKeys+1 slots and the items (4-byte child, 4-byte record
 * number, key), with a page's right-most child in the child field of the slot after its last item.
 * Every public operation runs inside a Section, which takes the byte lock on shared opens and
 * reloads the first 12 header bytes; when they differ from the last seen bytes the page cache is
 * dropped. Pages are read through that cache and checked on load; changes are made in cached pages
 * marked dirty, and flush() writes them with a header whose version is raised. The cursor is a
 * stack of (page, index) frames stamped with the header bytes, so after another writer changes the
 * file it is found again by key and record number. insert and remove split, borrow and merge
 * pages, and build writes a new file bottom-up from sorted keys.
 */
#include "xbase/db/le.h"
#include "xbase/db/ntx.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "xbase/db/errors.h"

namespace korvan::xbase {

namespace {

// Bound on descent depth; going deeper is taken as page links that form a loop.
constexpr size_t kMaxDepth = 48;
// A section clears the page cache when it holds more pages than this.
constexpr size_t kMaxCachedPages = 32768;

using le::get16;
using le::get32;
using le::put16;
using le::put32;

// memcmp folded to -1, 0 or 1; both views must hold at least len bytes.
int byteCompare(std::string_view a, std::string_view b, size_t len) {
  int c = std::memcmp(a.data(), b.data(), len);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// Keys per page for a key width, e.g. keySize 12: 1022 / 22 = 46, minus 1 = 45, odd so 44.
int ntxMaxKeys(int keySize) {
  int max = 1022 / (keySize + 10) - 1;
  // With an even maximum a full page that gains one item has an odd count, so a split leaves equal
  // halves: 45 items become 22 + separator + 22.
  if (max % 2 == 1 && max > 2) --max;
  return max;
}

// Holds the index lock for one operation and brings the cached header up to
// date; a write section discards its pages unless it finished.
class Ntx::Section {
 public:
  // Write sections are refused on read-only or damaged indexes before any lock is taken.
  Section(Ntx& n, bool write) : n_(n), write_(write) {
    if (write && (n.readOnly_ || n.broken_))
      throwDb(n.broken_ ? kEgCorruption : kEgReadOnly, 1031,
              n.broken_ ? "Index is damaged; rebuild it before writing" : "Index is read-only", n.path());
    // Only shared opens lock; the call is retried after lockPause() until the byte at kLockOffset
    // is granted, passing the write flag.
    if (!n.exclusive_) {
      while (!n.file_.lock(kLockOffset, 1, write)) lockPause();
      locked_ = true;
    }
    // Set before refreshHeader so that a write section re-reads the file size at its start and
    // checkOffset does not query it again while pages are being allocated.
    n.writing_ = write;
    // A constructor that throws never reaches the destructor, so the lock is released here before
    // the error goes on.
    try {
      n.refreshHeader();
    } catch (...) {
      release();
      throw;
    }
  }
  // Changes live only in cached pages until flush(), so dropping the cache throws away a write
  // that stopped before done().
  ~Section() {
    if (write_ && !done_) {
      n_.cache_.clear();  // never keep half-made changes
      n_.headerRead_ = false;
    }
    n_.writing_ = false;
    release();
  }
  // Called once the changes are flushed, or when the operation turned out to change nothing.
  void done() { done_ = true; }

 private:
  // Safe to call twice: locked_ records whether an unlock is still owed.
  void release() {
    if (locked_) n_.file_.unlock(kLockOffset, 1);
    locked_ = false;
  }
  Ntx& n_;
  bool write_;
  bool locked_ = false;
  bool done_ = false;
};

// Marks the index broken, so later write sections refuse, drops the cache and the cursor stamp,
// and always throws.
void Ntx::corrupt(const std::string& why) {
  broken_ = true;
  cache_.clear();
  stackValid_ = false;
  throwDb(kEgCorruption, 1012, "Index is damaged: " + why, path());
}

// Returns nullptr when the file cannot be opened; the full header is read inside a read section so
// the lock is held while it is parsed.
std::unique_ptr<Ntx> Ntx::open(const std::string& path, bool exclusive, bool readOnly) {
  std::unique_ptr<Ntx> n(new Ntx());
  n->exclusive_ = exclusive;
  n->readOnly_ = readOnly;
  if (!n->file_.open(path, !readOnly, exclusive ? OsFile::Share::Exclusive : OsFile::Share::Shared)) return nullptr;
  // A file that opened without write access makes the index read-only whatever was asked.
  if (!n->file_.writable()) n->readOnly_ = true;
  {
    Section s(*n, false);
    n->readFullHeader();
  }
  return n;
}

// Reads the whole first page; fewer than 551 bytes is refused, and the zero-filled buffer gives
// zeros for anything a shorter read left out.
void Ntx::readFullHeader() {
  unsigned char h[kPage];
  std::memset(h, 0, sizeof h);
  if (file_.readAt(0, h, kPage) < 551) corrupt("header is truncated");
  hdr_.type = get16(h);
  hdr_.version = get16(h + 2);
  hdr_.root = get32(h + 4);
  hdr_.freePage = get32(h + 8);
  hdr_.itemSize = get16(h + 12);
  hdr_.keySize = get16(h + 14);
  hdr_.keyDecimals = get16(h + 16);
  hdr_.maxKeys = get16(h + 18);
  hdr_.halfPage = get16(h + 20);
  // Text field: bytes up to the first NUL, at most max of them.
  auto cstr = [&](size_t off, size_t max) {
    size_t len = 0;
    while (len < max && h[off + len]) ++len;
    return std::string(reinterpret_cast<const char*>(h + off), len);
  };
  hdr_.keyExpr = cstr(22, 256);
  hdr_.unique = h[278] != 0;
  hdr_.descending = h[280] != 0;
  // The FOR text is read only when bit 0 of the type is set, which build sets for a non-empty FOR
  // expression.
  hdr_.forExpr = (hdr_.type & 1) ? cstr(282, 256) : std::string();
  hdr_.tag = cstr(538, 12);
  if (hdr_.type & 0x0200) corrupt("page-number (large file) indexes are not supported");
  if (hdr_.keySize < 1 || hdr_.keySize > 256) corrupt("key size " + std::to_string(hdr_.keySize));
  // Each item is a 4-byte child, a 4-byte record number and the key.
  if (hdr_.itemSize != hdr_.keySize + 8) corrupt("item size does not match the key size");
  int max = hdr_.maxKeys;
  // The count word, maxKeys+1 offsets and maxKeys+1 items must fit one page; e.g. keySize 12, max
  // 44: 2 * 46 + 45 * 20 = 992 bytes.
  if (max < 2 || 2 * (max + 2) + (max + 1) * hdr_.itemSize > static_cast<int>(kPage))
    corrupt("keys per page (" + std::to_string(max) + ") do not fit a page");
  // A half-page value out of range is replaced by max / 2 rather than refused.
  if (hdr_.halfPage < 1 || hdr_.halfPage > max / 2 + 1) hdr_.halfPage = static_cast<uint16_t>(max / 2);
  if (hdr_.keyExpr.empty()) corrupt("no key expression");
}

// Returns true when the first 12 header bytes (type, version, root, free page) differ from those
// last seen; flush raises the version, so any write by another station shows up as a change and
// empties the cache.
bool Ntx::refreshHeader() {
  // Alone with the file (exclusive open) nothing changes behind our back.
  if (exclusive_ && headerRead_) {
    if (cache_.size() > kMaxCachedPages) cache_.clear();
    return false;
  }
  std::array<unsigned char, 12> h{};
  if (file_.readAt(0, h.data(), 12) != 12) corrupt("header is truncated");
  // The file size is read again at the first refresh and in every write section; read sections let
  // checkOffset re-read it only when needed.
  if (!headerRead_ || writing_) fileEnd_ = file_.size();
  headerRead_ = true;
  bool changed = h != head12_;
  if (changed) {
    cache_.clear();
    head12_ = h;
    hdr_.type = get16(h.data());
    hdr_.version = get16(h.data() + 2);
    hdr_.root = get32(h.data() + 4);
    hdr_.freePage = get32(h.data() + 8);
  } else if (cache_.size() > kMaxCachedPages) {
    cache_.clear();
  }
  // Root and free-list head are checked against the file on every refresh.
  checkOffset(hdr_.root, "root page");
  if (hdr_.freePage) checkOffset(hdr_.freePage, "free page");
  return changed;
}

// An offset must be page-aligned, past the header page and end within the known file size.
void Ntx::checkOffset(uint32_t off, const char* what) {
  // Another station may have grown the file since we last asked its size.
  if (static_cast<uint64_t>(off) + kPage > fileEnd_ && !writing_ && !exclusive_) fileEnd_ = file_.size();
  if (off < kPage || off % kPage != 0 || static_cast<uint64_t>(off) + kPage > fileEnd_)
    corrupt(std::string(what) + " offset " + std::to_string(off) + " is outside the file");
}

// A cache hit is returned unchecked; a page read from disk is checked once: count at most maxKeys,
// every used offset inside the item area, and all items either leaves (child 0) or branches.
Ntx::Page& Ntx::page(uint32_t off) {
  auto it = cache_.find(off);
  if (it != cache_.end()) return it->second;
  checkOffset(off, "page");
  Page p;
  if (file_.readAt(off, p.d.data(), kPage) != kPage) corrupt("page " + std::to_string(off) + " is truncated");
  int max = hdr_.maxKeys;
  int cnt = get16(p.d.data());
  if (cnt > max) corrupt("page " + std::to_string(off) + " holds " + std::to_string(cnt) + " keys, more than " + std::to_string(max));
  int lo = 2 * (max + 2);
  bool leaf = false;
  // Runs to cnt inclusive because slot cnt holds the right-most child pointer.
  for (int i = 0; i <= cnt; ++i) {
    int e = get16(p.d.data() + 2 + 2 * i);
    if (e < lo || e + hdr_.itemSize > static_cast<int>(kPage))
      corrupt("page " + std::to_string(off) + " has an item offset outside the page");
    bool isLeaf = get32(p.d.data() + e) == 0;
    if (i == 0) leaf = isLeaf;
    else if (leaf != isLeaf) corrupt("page " + std::to_string(off) + " mixes leaf and branch items");
  }
  return cache_.emplace(off, p).first->second;
}

int Ntx::n(const Page& p) const { return get16(p.d.data()); }
// Slot i of the offset table; items are reached only through it, so item order on the page need
// not match key order.
int Ntx::entry(const Page& p, int i) const { return get16(p.d.data() + 2 + 2 * i); }
uint32_t Ntx::child(const Page& p, int i) const { return get32(p.d.data() + entry(p, i)); }
uint32_t Ntx::itemRecno(const Page& p, int i) const { return get32(p.d.data() + entry(p, i) + 4); }
std::string_view Ntx::itemKey(const Page& p, int i) const {
  return std::string_view(reinterpret_cast<const char*>(p.d.data()) + entry(p, i) + 8, hdr_.keySize);
}

// Compares at most the shorter operand's length, so a short value matches as a prefix: "A" equals
// "AB ". A descending index reverses the sign.
int Ntx::compare(std::string_view a, std::string_view b) const {
  size_t len = std::min({a.size(), b.size(), static_cast<size_t>(hdr_.keySize)});
  int c = byteCompare(a, b, len);
  return hdr_.descending ? -c : c;
}

// Copies the page into a Node detached from the cache, so splits and merges can edit it freely
// before writeNode.
Ntx::Node Ntx::readNode(uint32_t off) {
  Page& p = page(off);
  Node node;
  int cnt = n(p);
  node.items.reserve(static_cast<size_t>(cnt) + 1);
  for (int i = 0; i < cnt; ++i) node.items.push_back({child(p, i), itemRecno(p, i), std::string(itemKey(p, i))});
  node.right = child(p, cnt);
  return node;
}

// Rewrites the page in the canonical layout, slot i at base + i * itemSize in order, creating the
// cache entry if absent; more than maxKeys items is treated as damage.
void Ntx::writeNode(uint32_t off, const Node& node) {
  int max = hdr_.maxKeys;
  if (static_cast<int>(node.items.size()) > max) corrupt("page overflow");
  Page& p = cache_[off];
  p.d.fill(0);
  put16(p.d.data(), static_cast<uint32_t>(node.items.size()));
  int base = 2 * (max + 2);
  for (int i = 0; i <= max; ++i) put16(p.d.data() + 2 + 2 * i, static_cast<uint32_t>(base + i * hdr_.itemSize));
  for (size_t i = 0; i < node.items.size(); ++i) {
    unsigned char* s = p.d.data() + base + i * hdr_.itemSize;
    put32(s, node.items[i].child);
    put32(s + 4, node.items[i].recno);
    std::memcpy(s + 8, node.items[i].key.data(), hdr_.keySize);
  }
  // The right pointer goes into the child field of the item after the last.
  put32(p.d.data() + base + node.items.size() * hdr_.itemSize, node.right);
  p.dirty = true;
}

// Takes the head of the free list when there is one; its link is the child of item 0. The cached
// copy is preferred because freePage leaves the link only in the cache until flush.
uint32_t Ntx::allocPage() {
  if (hdr_.freePage) {
    uint32_t off = hdr_.freePage;
    checkOffset(off, "free page");
    unsigned char d[kPage];
    if (file_.readAt(off, d, kPage) != kPage && !cache_.count(off)) corrupt("free page is truncated");
    auto it = cache_.find(off);
    const unsigned char* src = it != cache_.end() ? it->second.d.data() : d;
    int e0 = get16(src + 2);
    if (e0 < 2 * (hdr_.maxKeys + 2) || e0 + hdr_.itemSize > static_cast<int>(kPage)) corrupt("free page list is damaged");
    uint32_t next = get32(src + e0);
    // Only a page linking to itself is caught here.
    if (next == off) corrupt("free page list loops");
    if (next) checkOffset(next, "free page");
    hdr_.freePage = next;
    return off;
  }
  // Otherwise the page is taken at the end of the file, rounded up to a page boundary, and
  // fileEnd_ moves past it so the next allocation gets the following page.
  uint64_t end = (fileEnd_ + kPage - 1) / kPage * kPage;
  // Offsets are stored in 32 bits, so allocation stops below 4 GiB.
  if (end > 0xFFFFF000ULL) throwDb(kEgLimit, 1032, "Index file is full", path());
  fileEnd_ = end + kPage;
  return static_cast<uint32_t>(end);
}

// Clears the page and pushes it on the free list: writeNode put the empty node's right pointer in
// item 0's child field, which is then overwritten with the old head.
void Ntx::freePage(uint32_t off) {
  Node empty;
  writeNode(off, empty);
  Page& p = cache_[off];
  put32(p.d.data() + entry(p, 0), hdr_.freePage);  // the chain runs through item 0's child
  hdr_.freePage = off;
}

// Dirty pages are written in ascending offset order, then the 12-byte header with the version
// raised by one; head12_ takes the new bytes so this station's next refresh keeps its cache.
void Ntx::flush() {
  std::vector<uint32_t> dirty;
  for (auto& [off, p] : cache_)
    if (p.dirty) dirty.push_back(off);
  std::sort(dirty.begin(), dirty.end());
  for (uint32_t off : dirty) {
    file_.writeAt(off, cache_[off].d.data(), kPage);
    cache_[off].dirty = false;
  }
  std::array<unsigned char, 12> h{};
  put16(h.data(), hdr_.type);
  hdr_.version = static_cast<uint16_t>(hdr_.version + 1);
  put16(h.data() + 2, hdr_.version);
  put32(h.data() + 4, hdr_.root);
  put32(h.data() + 8, hdr_.freePage);
  file_.writeAt(0, h.data(), h.size());
  head12_ = h;
}

// ---- cursor ----

void Ntx::invalidateCursor() {
  // Leaves no stack, no stamp and an empty current entry.
  stack_.clear();
  stackValid_ = false;
  cur_ = Entry{};
}

// Pushes index 0 at each page down to the leaf, so the cursor lands on the subtree's smallest
// item; an empty leaf is left for settleForward to pop.
void Ntx::descendLeft(uint32_t off) {
  for (;;) {
    if (stack_.size() > kMaxDepth) corrupt("index pages form a loop");
    Page& p = page(off);
    stack_.push_back({off, 0});
    uint32_t c = child(p, 0);
    if (!c) return;
    off = c;
  }
}

// Pushes the right-most child at each level and, at the leaf, its last item; an empty leaf gets
// index -1, which settleBackward pops.
void Ntx::descendRight(uint32_t off) {
  for (;;) {
    if (stack_.size() > kMaxDepth) corrupt("index pages form a loop");
    Page& p = page(off);
    int cnt = n(p);
    stack_.push_back({off, cnt});
    uint32_t c = child(p, cnt);
    if (!c) {
      stack_.back().i = cnt - 1;
      return;
    }
    off = c;
  }
}

// Frames whose index passed the page's items are popped. A parent frame's index is the child it
// descended through, which is also the item that follows that subtree in order, so popping yields
// the in-order successor.
bool Ntx::settleForward() {
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    Page& p = page(f.page);
    if (f.i < n(p)) {
      cur_.key.assign(itemKey(p, f.i));
      cur_.recno = itemRecno(p, f.i);
      return true;
    }
    stack_.pop_back();
  }
  cur_ = Entry{};
  return false;
}

// After a child is exhausted the parent's index drops by one: having gone down through child 2,
// the next entry backwards is item 1.
bool Ntx::settleBackward() {
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    Page& p = page(f.page);
    if (f.i >= 0 && f.i < n(p)) {
      cur_.key.assign(itemKey(p, f.i));
      cur_.recno = itemRecno(p, f.i);
      return true;
    }
    stack_.pop_back();
    if (!stack_.empty()) stack_.back().i -= 1;
  }
  cur_ = Entry{};
  return false;
}

// Per page, finds the first item not below value and goes down the child at that index; the leaf
// frame then settles forward to the first entry at or after value in index order. The second
// argument is unused.
bool Ntx::lowerBound(std::string_view value, bool) {
  stack_.clear();
  uint32_t off = hdr_.root;
  for (;;) {
    if (stack_.size() > kMaxDepth) corrupt("index pages form a loop");
    Page& p = page(off);
    int lo = 0, hi = n(p);
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compare(itemKey(p, mid), value) < 0) lo = mid + 1;
      else hi = mid;
    }
    stack_.push_back({off, lo});
    uint32_t c = child(p, lo);
    if (!c) break;
    off = c;
  }
  return settleForward();
}

// Stamps the stack with the header bytes it was built under.
void Ntx::captureCursor() {
  stackHead_ = head12_;
  stackValid_ = !stack_.empty();
}

// Pads the key to keySize with spaces, seeks it, then steps forward through equal keys until the
// record number matches; false when none does, with the stack left where the scan stopped.
bool Ntx::locateInside(std::string_view key, uint32_t recno) {
  std::string k = std::string(key.substr(0, hdr_.keySize));
  k.resize(hdr_.keySize, ' ');
  bool ok = lowerBound(k, false);
  while (ok && compare(cur_.key, k) == 0) {
    if (cur_.recno == recno) return true;
    Frame& f = stack_.back();
    Page& p = page(f.page);
    // The step to the next entry: the subtree between item i and i+1, entered at its left-most
    // leaf.
    uint32_t c = child(p, f.i + 1);
    f.i += 1;
    if (c) descendLeft(c);
    ok = settleForward();
  }
  return false;
}

// Puts the stack back on the current entry after another writer changed the
// index. Returns 1 when on the same entry, 0 when that entry is gone and the
// cursor now stands on the next one, -1 when nothing follows.
bool Ntx::restoreCursor() {
  // Returns true when the saved entry was found again; otherwise the stack stands on the first
  // entry at or after the saved key, or is empty when none follows. The stack is reused unchanged
  // while the header matches the stamp.
  if (stackValid_ && stackHead_ == head12_ && !stack_.empty()) return true;
  Entry saved = cur_;
  if (locateInside(saved.key, saved.recno)) {
    captureCursor();
    return true;
  }
  lowerBound(saved.key, false);
  captureCursor();
  return false;
}

// Empties the stack before descending, since descendLeft only pushes.
bool Ntx::goTop() {
  Section s(*this, false);
  stack_.clear();
  descendLeft(hdr_.root);
  bool ok = settleForward();
  captureCursor();
  return ok;
}

bool Ntx::goBottom() {
  Section s(*this, false);
  stack_.clear();
  descendRight(hdr_.root);
  bool ok = settleBackward();
  captureCursor();
  return ok;
}

// When the saved entry is gone the cursor already stands on its successor, so no further step is
// taken.
bool Ntx::next() {
  Section s(*this, false);
  if (!positioned()) return false;
  bool same = restoreCursor();
  if (!same) {
    bool ok = !stack_.empty() && positioned();
    captureCursor();
    return ok;
  }
  Frame& f = stack_.back();
  Page& p = page(f.page);
  uint32_t c = child(p, f.i + 1);
  f.i += 1;
  if (c) descendLeft(c);
  bool ok = settleForward();
  captureCursor();
  return ok;
}

// When the entry is gone and nothing follows, the last entry is the answer; when a successor was
// found instead, stepping back from it lands on the entry before the removed one.
bool Ntx::prev() {
  Section s(*this, false);
  if (!positioned()) return false;
  bool same = restoreCursor();
  if (!same && stack_.empty()) {
    stack_.clear();
    descendRight(hdr_.root);
    bool ok = settleBackward();
    captureCursor();
    return ok;
  }
  Frame& f = stack_.back();
  Page& p = page(f.page);
  // With a left subtree the predecessor is that subtree's right-most item; in a leaf it is simply
  // the item before.
  uint32_t c = child(p, f.i);
  if (c) descendRight(c);
  else f.i -= 1;
  bool ok = settleBackward();
  captureCursor();
  return ok;
}

// The value is cut to keySize; found needs the key's first bytes to equal the value byte for byte,
// while the return value tells only whether any entry lies at or after it.
bool Ntx::seek(std::string_view value, bool& found) {
  Section s(*this, false);
  std::string_view v = value.substr(0, std::min<size_t>(value.size(), hdr_.keySize));
  bool ok = lowerBound(v, true);
  captureCursor();
  found = ok && byteCompare(cur_.key, v, v.size()) == 0;
  return ok;
}

bool Ntx::locate(std::string_view key, uint32_t recno) {
  Section s(*this, false);
  bool ok = locateInside(key, recno);
  captureCursor();
  return ok;
}

// ---- maintenance ----

void Ntx::insert(std::string_view keyIn, uint32_t recno) {
  // The key is cut or padded to keySize. On a unique index an existing equal key makes the insert
  // a silent no-op. The cursor's entry is kept but its stack is invalidated, so the next move
  // finds it again.
  Section s(*this, true);
  std::string key(keyIn.substr(0, hdr_.keySize));
  key.resize(hdr_.keySize, ' ');
  Entry saved = cur_;
  if (hdr_.unique) {
    bool ok = lowerBound(key, false);
    if (ok && compare(cur_.key, key) == 0) {
      cur_ = saved;
      stackValid_ = false;
      s.done();
      return;
    }
  }
  // Descend to the leaf, after every equal key.
  std::vector<Frame> path;
  uint32_t off = hdr_.root;
  for (;;) {
    if (path.size() > kMaxDepth) corrupt("index pages form a loop");
    Page& p = page(off);
    int lo = 0, hi = n(p);
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      // Using <= puts the new key after every equal key, so duplicates stay in insertion order.
      if (compare(itemKey(p, mid), key) <= 0) lo = mid + 1;
      else hi = mid;
    }
    path.push_back({off, lo});
    uint32_t c = child(p, lo);
    if (!c) break;
    off = c;
  }
  Item item{0, recno, key};
  // The item goes into the leaf first; the loop climbs only while pages are full.
  size_t level = path.size() - 1;
  int pos = path[level].i;
  for (;;) {
    uint32_t poff = path[level].page;
    Page& p = page(poff);
    int cnt = n(p);
    if (cnt < hdr_.maxKeys) {
      // In place: take the first free slot and move offset-table entries.
      int freeSlot = entry(p, cnt + 1);
      if (freeSlot < 2 * (hdr_.maxKeys + 2) || freeSlot + hdr_.itemSize > static_cast<int>(kPage))
        corrupt("page " + std::to_string(poff) + " has a free slot outside the page");
      for (int j = 0; j <= cnt; ++j)
        if (entry(p, j) == freeSlot) corrupt("page " + std::to_string(poff) + " uses a slot twice");
      // In a branch the shifted slot at pos+1 keeps its child, the page just split, which now
      // holds the upper half: right of the new separator.
      for (int j = cnt + 1; j > pos; --j) put16(p.d.data() + 2 + 2 * j, static_cast<uint32_t>(entry(p, j - 1)));
      put16(p.d.data() + 2 + 2 * pos, static_cast<uint32_t>(freeSlot));
      unsigned char* sl = p.d.data() + freeSlot;
      put32(sl, item.child);
      put32(sl + 4, item.recno);
      std::memcpy(sl + 8, item.key.data(), hdr_.keySize);
      put16(p.d.data(), static_cast<uint32_t>(cnt + 1));
      p.dirty = true;
      break;
    }
    // Split: the max+1 items are cut at the middle; the lower half goes to a new page and the
    // upper half stays at the old offset, so the parent's pointer to it stays valid. E.g. 45
    // items: 0..21 left, 22 goes up, 23..44 right.
    Node node = readNode(poff);
    node.items.insert(node.items.begin() + pos, item);
    size_t mid = node.items.size() / 2;
    Node left, right;
    left.items.assign(node.items.begin(), node.items.begin() + static_cast<long>(mid));
    // The left page's right pointer is the separator's old child.
    left.right = node.items[mid].child;
    right.items.assign(node.items.begin() + static_cast<long>(mid) + 1, node.items.end());
    right.right = node.right;
    Item sep = node.items[mid];
    uint32_t leftOff = allocPage();
    writeNode(leftOff, left);
    writeNode(poff, right);
    sep.child = leftOff;
    // Splitting the root grows the tree: a new root holds the separator, its child the new left
    // page, its right pointer the old page.
    if (level == 0) {
      uint32_t rootOff = allocPage();
      Node root;
      root.items.push_back(sep);
      root.right = poff;
      writeNode(rootOff, root);
      hdr_.root = rootOff;
      break;
    }
    // The separator is inserted into the parent at the index the descent used.
    --level;
    pos = path[level].i;
    item = sep;
  }
  flush();
  s.done();
  cur_ = saved;
  stackValid_ = false;
}

// Removes the exact (key, record) entry; false when it is absent, with the file unchanged.
bool Ntx::remove(std::string_view keyIn, uint32_t recno) {
  Section s(*this, true);
  Entry saved = cur_;
  if (!locateInside(keyIn, recno)) {
    cur_ = saved;
    stackValid_ = false;
    s.done();
    return false;
  }
  // Root-to-entry frames left by locateInside.
  std::vector<Frame> path = stack_;
  {
    Frame top = path.back();
    Page& p = page(top.page);
    uint32_t c = child(p, top.i);
    // An entry in a branch page is overwritten by its predecessor, the right-most item of its left
    // subtree; only the record number and key bytes change, the child pointer stays. The path is
    // extended to that leaf, so the removal below takes the predecessor's leaf copy.
    if (c) {
      // Interior key: replace it by its predecessor, then remove that from its leaf.
      uint32_t off = c;
      for (;;) {
        if (path.size() > kMaxDepth) corrupt("index pages form a loop");
        Page& q = page(off);
        int cnt = n(q);
        path.push_back({off, cnt});
        uint32_t cc = child(q, cnt);
        if (!cc) {
          if (cnt == 0) corrupt("empty leaf page " + std::to_string(off));
          path.back().i = cnt - 1;
          break;
        }
        off = cc;
      }
      Page& leaf = page(path.back().page);
      Page& inner = page(top.page);
      unsigned char* slot = inner.d.data() + entry(inner, top.i);
      put32(slot + 4, itemRecno(leaf, path.back().i));
      std::memcpy(slot + 8, itemKey(leaf, path.back().i).data(), hdr_.keySize);
      inner.dirty = true;
    }
  }
  {
    // Shifts the offset table down and parks the freed slot just past the new right-pointer slot,
    // where insert looks for a free slot. E.g. cnt 3, removing item 1: [a,b,c,R] becomes
    // [a,c,R,b], count 2.
    Frame f = path.back();
    Page& p = page(f.page);
    int cnt = n(p);
    int gone = entry(p, f.i);
    for (int j = f.i; j < cnt; ++j) put16(p.d.data() + 2 + 2 * j, static_cast<uint32_t>(entry(p, j + 1)));
    put16(p.d.data() + 2 + 2 * cnt, static_cast<uint32_t>(gone));
    put16(p.d.data(), static_cast<uint32_t>(cnt - 1));
    p.dirty = true;
  }
  // Rebalance upwards.
  size_t level = path.size() - 1;
  for (;;) {
    uint32_t off = path[level].page;
    Page& p = page(off);
    int cnt = n(p);
    // An emptied branch root is replaced by its only child and freed; an empty leaf root stays as
    // the empty tree.
    if (level == 0) {
      if (cnt == 0 && child(p, 0) != 0) {
        hdr_.root = child(p, 0);
        freePage(off);
      }
      break;
    }
    if (cnt >= hdr_.halfPage) break;
    uint32_t parentOff = path[level - 1].page;
    // j is the child of the parent this page was reached through.
    size_t j = static_cast<size_t>(path[level - 1].i);
    Node q = readNode(parentOff);
    // Index items.size() names the parent's right pointer.
    auto childAt = [&](size_t k) { return k < q.items.size() ? q.items[k].child : q.right; };
    Node pn = readNode(off);
    // Borrow from the left sibling: the parent separator comes down to the front of this page, the
    // sibling's last key goes up, and the sibling's old right pointer becomes the moved item's
    // child.
    if (j > 0) {
      uint32_t soff = childAt(j - 1);
      Node sn = readNode(soff);
      if (sn.items.size() > hdr_.halfPage) {
        Item& sep = q.items[j - 1];
        pn.items.insert(pn.items.begin(), Item{sn.right, sep.recno, sep.key});
        sep.recno = sn.items.back().recno;
        sep.key = sn.items.back().key;
        sn.right = sn.items.back().child;
        sn.items.pop_back();
        writeNode(soff, sn);
        writeNode(off, pn);
        writeNode(parentOff, q);
        break;
      }
    }
    // Borrow from the right sibling: the mirror image, with the sibling's first item going up.
    if (j < q.items.size()) {
      uint32_t soff = childAt(j + 1);
      Node sn = readNode(soff);
      if (sn.items.size() > hdr_.halfPage) {
        Item& sep = q.items[j];
        pn.items.push_back(Item{pn.right, sep.recno, sep.key});
        pn.right = sn.items.front().child;
        sep.recno = sn.items.front().recno;
        sep.key = sn.items.front().key;
        sn.items.erase(sn.items.begin());
        writeNode(soff, sn);
        writeNode(off, pn);
        writeNode(parentOff, q);
        break;
      }
    }
    // Merge into the left sibling: sibling items, the separator, then this page's items. The
    // parent loses that separator, its pointer to this page now leads to the sibling, and this
    // page is freed.
    if (j > 0) {
      uint32_t soff = childAt(j - 1);
      Node sn = readNode(soff);
      Item sep = q.items[j - 1];
      sep.child = sn.right;
      sn.items.push_back(sep);
      sn.items.insert(sn.items.end(), pn.items.begin(), pn.items.end());
      sn.right = pn.right;
      if (sn.items.size() > hdr_.maxKeys) corrupt("pages too full to merge");
      q.items.erase(q.items.begin() + static_cast<long>(j) - 1);
      // After the erase, index j-1 is what was item j: the pointer that led to this page.
      if (j - 1 < q.items.size()) q.items[j - 1].child = soff;
      else q.right = soff;
      writeNode(soff, sn);
      freePage(off);
    } else {
      uint32_t soff = childAt(1);
      Node sn = readNode(soff);
      Item sep = q.items[0];
      sep.child = pn.right;
      pn.items.push_back(sep);
      pn.items.insert(pn.items.end(), sn.items.begin(), sn.items.end());
      pn.right = sn.right;
      if (pn.items.size() > hdr_.maxKeys) corrupt("pages too full to merge");
      q.items.erase(q.items.begin());
      if (!q.items.empty()) q.items[0].child = off;
      else q.right = off;
      writeNode(off, pn);
      freePage(soff);
    }
    // The parent lost a key, so the loop goes on one level up to check it in turn.
    writeNode(parentOff, q);
    --level;
  }
  flush();
  s.done();
  cur_ = saved;
  stackValid_ = false;
  return true;
}

// Visits every entry in order with its own stack under one read lock, then puts back the caller's
// stack and entry; the stamp is not touched.
void Ntx::walk(const std::function<void(const Entry&)>& fn) {
  Section s(*this, false);
  std::vector<Frame> saved = stack_;
  Entry savedCur = cur_;
  stack_.clear();
  descendLeft(hdr_.root);
  bool ok = settleForward();
  while (ok) {
    fn(cur_);
    Frame& f = stack_.back();
    Page& p = page(f.page);
    uint32_t c = child(p, f.i + 1);
    f.i += 1;
    if (c) descendLeft(c);
    ok = settleForward();
  }
  stack_ = saved;
  cur_ = savedCur;
}

// Pages on the left-most path; a tree that is only a root leaf has depth 1.
int Ntx::depth() {
  Section s(*this, false);
  int d = 0;
  uint32_t off = hdr_.root;
  while (off) {
    if (++d > static_cast<int>(kMaxDepth)) corrupt("index pages form a loop");
    off = child(page(off), 0);
  }
  return d;
}

// Reports pages reached twice, leaves at unequal depths, branch pages other than the root with no
// key, and keys out of order. A fault that throws ends the check and is reported last; broken_ is
// reset, but the cache and cursor stamp stay dropped.
std::vector<std::string> Ntx::verify() {
  std::vector<std::string> problems;
  try {
    Section s(*this, false);
    std::set<uint32_t> seen;
    int leafDepth = -1;
    std::string last;
    bool haveLast = false;
    // Each item's subtree is visited before the item and the right subtree last, which is key
    // order, so last is always the previous key.
    std::function<void(uint32_t, int)> visit = [&](uint32_t off, int d) {
      if (d > static_cast<int>(kMaxDepth)) corrupt("index pages form a loop");
      if (!seen.insert(off).second) corrupt("page " + std::to_string(off) + " is reached twice");
      Node node = readNode(off);
      bool leaf = node.right == 0;
      if (leaf) {
        if (leafDepth < 0) leafDepth = d;
        else if (leafDepth != d) problems.push_back("leaf page " + std::to_string(off) + " at a different depth");
      } else if (node.items.empty() && off != hdr_.root) {
        problems.push_back("branch page " + std::to_string(off) + " holds no key");
      }
      for (const Item& it : node.items) {
        if (it.child) visit(it.child, d + 1);
        if (haveLast && compare(last, it.key) > 0) problems.push_back("keys out of order at record " + std::to_string(it.recno));
        last = it.key;
        haveLast = true;
      }
      if (node.right) visit(node.right, d + 1);
    };
    visit(hdr_.root, 1);
  } catch (const Error& e) {
    problems.push_back(e.record().description);
    broken_ = false;  // a check only reports; the caller decides to rebuild
  }
  return problems;
}

// ---- bulk build ----

void Ntx::build(const std::string& path, const NtxHeader& layout, const std::vector<Entry>& entries) {
  // Each key is cut or padded to the key size, then the flat overload does the work.
  size_t ks = layout.keySize;
  std::string keys;
  keys.reserve(entries.size() * ks);
  std::vector<uint32_t> recnos;
  recnos.reserve(entries.size());
  for (const Entry& e : entries) {
    std::string k = e.key.substr(0, ks);
    k.resize(ks, ' ');
    keys += k;
    recnos.push_back(e.recno);
  }
  build(path, layout, keys, recnos);
}

// Writes a new index file at path from a buffer of keySize bytes per record and the matching
// record numbers.
void Ntx::build(const std::string& path, const NtxHeader& layoutIn, const std::string& keys,
                const std::vector<uint32_t>& recnos) {
  NtxHeader layout = layoutIn;
  int ks = layout.keySize;
  // Builds allow keys of 1 to 250 bytes, narrower than the 256 that readers accept.
  if (ks < 1 || ks > 250) throwDb(kEgCreate, 1004, "Key size " + std::to_string(ks) + " is not possible", path);
  if (keys.size() != recnos.size() * static_cast<size_t>(ks))
    throwDb(kEgCreate, 1004, "Keys and records do not match", path);
  // A view whose entries[i].recno and entries[i].key.data() point into the caller's buffers
  // without copying keys.
  struct Flat {
    const std::string& keys;
    const std::vector<uint32_t>& recnos;
    size_t ks;
    size_t size() const { return recnos.size(); }
    struct E {
      uint32_t recno;
      struct K {
        const char* p;
        const char* data() const { return p; }
        char operator[](size_t i) const { return p[i]; }
      } key;
    };
    E operator[](size_t i) const { return {recnos[i], {keys.data() + i * ks}}; }
  } entries{keys, recnos, static_cast<size_t>(ks)};
  // Item size, keys per page and half page are derived from the key size; the caller's values are
  // overwritten.
  layout.itemSize = static_cast<uint16_t>(ks + 8);
  layout.maxKeys = static_cast<uint16_t>(ntxMaxKeys(ks));
  layout.halfPage = static_cast<uint16_t>(layout.maxKeys / 2);
  const size_t M = layout.maxKeys;
  const bool desc = layout.descending;
  // Sort on the first 16 key bytes as two numbers, then the rest; equal keys
  // keep the order they came in (record order).
  struct Item {
    // The first 16 key bytes as two big-endian words, bytes past the key size as zero, so
    // comparing the words equals comparing the bytes; a descending index inverts them.
    uint64_t head[2];
    uint32_t idx;
  };
  std::vector<Item> items(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    for (int w = 0; w < 2; ++w) {
      uint64_t h = 0;
      for (int b = 8 * w; b < 8 * w + 8; ++b)
        h = (h << 8) | (b < ks ? static_cast<unsigned char>(entries[i].key[static_cast<size_t>(b)]) : 0u);
      items[i].head[w] = desc ? ~h : h;
    }
    items[i].idx = i;
  }
  const size_t rest = ks > 16 ? static_cast<size_t>(ks) - 16 : 0;
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    if (rest) {
      int c = std::memcmp(entries[a.idx].key.data() + 16, entries[b.idx].key.data() + 16, rest);
      if (c != 0) return desc ? c > 0 : c < 0;
    }
    // Equal keys fall back to input position, keeping the sort stable.
    return a.idx < b.idx;
  });
  std::vector<uint32_t> order(entries.size());
  for (size_t i = 0; i < items.size(); ++i) order[i] = items[i].idx;
  // Frees the sort array before the pages are built.
  std::vector<Item>().swap(items);
  // Of each run of byte-equal keys only the first in input order is kept.
  if (layout.unique) {
    std::vector<uint32_t> u;
    for (uint32_t i : order)
      if (u.empty() || std::memcmp(entries[u.back()].key.data(), entries[i].key.data(), static_cast<size_t>(ks)) != 0)
        u.push_back(i);
    order.swap(u);
  }
  // Capacity of a subtree by height.
  std::vector<uint64_t> cap{0, M};
  while (cap.back() < order.size()) cap.push_back(M + (M + 1) * cap.back());
  size_t height = std::max<size_t>(1, cap.size() - 1);
  while (height > 1 && cap[height - 1] >= order.size()) --height;

  // The first page is kept for the header.
  std::string file(Ntx::kPage, '\0');
  const int base = static_cast<int>(2 * (M + 2));
  // Appends a page in writeNode's layout and returns its offset.
  auto newPage = [&](const std::vector<std::pair<uint32_t, uint32_t>>& items, uint32_t right) {
    // items: (child, index into entries)
    size_t off = file.size();
    file.resize(off + Ntx::kPage, '\0');
    auto* p = reinterpret_cast<unsigned char*>(file.data() + off);
    put16(p, static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i <= M; ++i) put16(p + 2 + 2 * i, static_cast<uint32_t>(base + i * layout.itemSize));
    for (size_t i = 0; i < items.size(); ++i) {
      unsigned char* s = p + base + i * layout.itemSize;
      put32(s, items[i].first);
      put32(s + 4, entries[items[i].second].recno);
      std::memcpy(s + 8, entries[items[i].second].key.data(), static_cast<size_t>(ks));
    }
    put32(p + base + items.size() * layout.itemSize, right);
    return static_cast<uint32_t>(off);
  };
  // Builds a subtree of height h over order[lo, hi) recursively; children are appended before
  // their parent, so the root is the last page.
  std::function<uint32_t(size_t, size_t, size_t)> make = [&](size_t lo, size_t hi, size_t h) -> uint32_t {
    size_t cnt = hi - lo;
    std::vector<std::pair<uint32_t, uint32_t>> items;
    if (h == 1) {
      for (size_t i = lo; i < hi; ++i) items.push_back({0, order[i]});
      return newPage(items, 0);
    }
    // Fewest children whose subtrees, plus one separator between each pair, can hold cnt keys.
    // E.g. cnt 100, cap 44: 145 / 45 = 3 children, 2 separators, 98 keys split 33, 33, 32.
    size_t c = static_cast<size_t>((cnt + 1 + cap[h - 1]) / (cap[h - 1] + 1));
    // At least two children, so every branch holds at least one separator.
    if (c < 2) c = 2;
    size_t childKeys = cnt - (c - 1);
    size_t q = childKeys / c, r = childKeys % c;
    size_t pos = lo;
    uint32_t right = 0;
    for (size_t k = 0; k < c; ++k) {
      size_t len = q + (k < r ? 1 : 0);
      uint32_t sub = make(pos, pos + len, h - 1);
      pos += len;
      // The key after each child but the last becomes a separator in this page.
      if (k + 1 < c) {
        items.push_back({sub, order[pos]});
        ++pos;
      } else {
        right = sub;
      }
    }
    return newPage(items, right);
  };
  uint32_t root = make(0, order.size(), height);

  // Keep counting updates when the file existed, so other stations drop their caches.
  uint16_t version = 1;
  {
    // The old file's version plus one, so stations holding its header in cache see a change; a
    // missing or unreadable file leaves version 1.
    OsFile old;
    try {
      if (old.open(path, false, OsFile::Share::Shared)) {
        unsigned char v[4];
        if (old.readAt(0, v, 4) == 4) version = static_cast<uint16_t>(get16(v + 2) + 1);
      }
    } catch (const Error&) {
    }
  }
  auto* h = reinterpret_cast<unsigned char*>(file.data());
  // Bit 0 of the type marks a FOR condition, as readFullHeader expects.
  uint16_t type = 6;
  if (!layout.forExpr.empty()) type |= 1;
  put16(h, type);
  put16(h + 2, version);
  put32(h + 4, root);
  // A freshly built file has no free pages.
  put32(h + 8, 0);
  put16(h + 12, layout.itemSize);
  put16(h + 14, static_cast<uint32_t>(ks));
  put16(h + 16, layout.keyDecimals);
  put16(h + 18, layout.maxKeys);
  put16(h + 20, layout.halfPage);
  // Expressions are cut to 255 bytes so the zero-filled 256-byte field keeps a terminating NUL;
  // the tag field is left empty.
  std::memcpy(h + 22, layout.keyExpr.data(), std::min<size_t>(layout.keyExpr.size(), 255));
  // Same offsets that readFullHeader reads the flags from.
  h[278] = layout.unique ? 1 : 0;
  h[280] = layout.descending ? 1 : 0;
  std::memcpy(h + 282, layout.forExpr.data(), std::min<size_t>(layout.forExpr.size(), 255));
  OsFile f;
  // The whole image is written in one call after the file is created.
  f.create(path);
  f.writeAt(0, file.data(), file.size());
  f.close();
}

}  // namespace korvan::xbase
