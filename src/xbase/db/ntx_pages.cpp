// NTX header and page cache: opening, the lock per operation, reading pages,
// taking and giving back pages, and writing a change in crash-safe order.
#include <algorithm>
#include <cstring>

#include "xbase/db/errors.h"
#include "xbase/db/le.h"
#include "xbase/db/ntx.h"
#include "xbase/db/ntx_format.h"
#include "xbase/db/ntx_section.h"

namespace korvan::xbase {

using le::get16;
using le::get32;
using le::put16;
using le::put32;
using ntxfmt::kHeadBytes;
using ntxfmt::PageLayout;
using ntxlimits::kMaxCachedPages;

int ntxMaxKeys(int keySize) {
  int max = 1022 / (keySize + 10) - 1;
  if (max % 2 == 1 && max > 2) --max;
  return max;
}

// ---- header encoding ----

namespace ntxfmt {

void decodeHeader(const unsigned char* h, size_t len, NtxHeader& out) {
  out.type = get16(h);
  out.version = get16(h + 2);
  out.root = get32(h + 4);
  out.freePage = get32(h + 8);
  if (len < kMinHeaderBytes) return;
  out.itemSize = get16(h + 12);
  out.keySize = get16(h + 14);
  out.keyDecimals = get16(h + 16);
  out.maxKeys = get16(h + 18);
  out.halfPage = get16(h + 20);
  auto cstr = [&](size_t off, size_t max) {
    size_t n = 0;
    while (n < max && h[off + n]) ++n;
    return std::string(reinterpret_cast<const char*>(h + off), n);
  };
  out.keyExpr = cstr(22, 256);
  out.unique = h[278] != 0;
  out.descending = h[280] != 0;
  out.forExpr = (out.type & 1) ? cstr(282, 256) : std::string();
  out.tag = cstr(538, 12);
}

void encodeHeader(const NtxHeader& in, unsigned char* h, size_t len) {
  std::memset(h, 0, len);
  put16(h, in.type);
  put16(h + 2, in.version);
  put32(h + 4, in.root);
  put32(h + 8, in.freePage);
  if (len < kPage) return;
  put16(h + 12, in.itemSize);
  put16(h + 14, in.keySize);
  put16(h + 16, in.keyDecimals);
  put16(h + 18, in.maxKeys);
  put16(h + 20, in.halfPage);
  // 255 at most: the text keeps its terminating NUL.
  std::memcpy(h + 22, in.keyExpr.data(), std::min<size_t>(in.keyExpr.size(), 255));
  h[278] = in.unique ? 1 : 0;
  h[280] = in.descending ? 1 : 0;
  std::memcpy(h + 282, in.forExpr.data(), std::min<size_t>(in.forExpr.size(), 255));
  std::memcpy(h + 538, in.tag.data(), std::min<size_t>(in.tag.size(), 11));
}

}  // namespace ntxfmt

// ---- one operation ----

Ntx::Section::Section(Ntx& n, Kind kind) : n_(n), write_(kind == Write) {
  if (write_ && (n.readOnly_ || n.broken_))
    throwDb(n.broken_ ? kEgCorruption : kEgReadOnly, 1031,
            n.broken_ ? "Index is damaged; rebuild it before writing" : "Index is read-only", n.path());
  if (write_ && n.held_) throwDb(kEgLock, 1038, "Index is held for reading", n.path());
  if (kind == Optimistic && !n.exclusive_ && !n.held_ && n.headerRead_ && !n.reload_) {
    // Nobody changed the index since the last look: the cached pages are the
    // index as it stands, and a writer at work now has not yet rewritten the
    // header, so its half-written pages are never read from here.
    std::array<unsigned char, kHeadBytes> h{};
    if (n.readHead(h) && h == n.head12_) {
      n.lockless_ = true;
      return;
    }
  }
  if (!n.exclusive_ && !n.held_) {
    while (!n.file_.lock(kLockOffset, 1, write_)) lockPause();
    n.locked_ = true;
  }
  n.writing_ = write_;
  if (write_) {
    n.fresh_.clear();
    n.freed_.clear();
    n.dirty_.clear();
    n.listTaken_ = false;
  }
  try {
    n.refreshHeader();
  } catch (...) {
    n.writing_ = false;
    release();
    throw;
  }
  n.listHead_ = n.hdr_.freePage;
}

Ntx::Section::~Section() {
  if (write_ && !done_) {
    // Never keep half-made changes: the next operation reads the index as
    // the disk has it, header fields included.
    n_.cache_.clear();
    n_.dirty_.clear();
    n_.fresh_.clear();
    n_.freed_.clear();
    n_.headerRead_ = false;
    n_.reload_ = true;
  }
  n_.writing_ = false;
  n_.lockless_ = false;
  release();
}

void Ntx::Section::release() {
  if (n_.locked_ && !n_.held_) n_.file_.unlock(kLockOffset, 1);
  n_.locked_ = false;
}

Ntx::ReadHold::ReadHold(Ntx& n) : n_(n) {
  if (n.held_) return;  // an outer hold has the lock already
  if (!n.exclusive_) {
    while (!n.file_.lock(kLockOffset, 1, false)) lockPause();
    locked_ = true;
  }
  n.held_ = true;
  owns_ = true;
}

Ntx::ReadHold::~ReadHold() {
  if (!owns_) return;
  n_.held_ = false;
  if (locked_) n_.file_.unlock(kLockOffset, 1);
}

bool Ntx::readHead(std::array<unsigned char, ntxfmt::kHeadBytes>& h) const {
  if (mappedHead_) {
    std::memcpy(h.data(), mappedHead_, h.size());
    return true;
  }
  return file_.readAt(0, h.data(), h.size()) == h.size();
}

void Ntx::escalate() {
  while (!file_.lock(kLockOffset, 1, false)) lockPause();
  locked_ = true;
  lockless_ = false;
  std::array<unsigned char, kHeadBytes> h{};
  if (!readHead(h) || h != head12_) {
    refreshHeader();
    throw Restart{};
  }
}

void Ntx::corrupt(const std::string& why) {
  broken_ = true;
  cache_.clear();
  stackValid_ = false;
  throwDb(kEgCorruption, 1012, "Index is damaged: " + why, path());
}

std::unique_ptr<Ntx> Ntx::open(const std::string& path, bool exclusive, bool readOnly) {
  std::unique_ptr<Ntx> n(new Ntx());
  n->exclusive_ = exclusive;
  n->readOnly_ = readOnly;
  if (!n->file_.open(path, !readOnly, exclusive ? OsFile::Share::Exclusive : OsFile::Share::Shared)) return nullptr;
  if (!n->file_.writable()) n->readOnly_ = true;
  n->file_.mapReads();  // pages read from the disk cost a copy, not a system call
  {
    Section s(*n, Section::Read);
    n->readFullHeader();
  }
  // A shared reader looks at the header before every read: from memory when
  // the file system allows. Alone with the file, nothing needs looking at.
  if (!exclusive) n->mappedHead_ = n->file_.mapHead(kPage);
  return n;
}

void Ntx::readFullHeader() {
  unsigned char h[kPage];
  std::memset(h, 0, sizeof h);
  if (file_.readAt(0, h, kPage) < ntxfmt::kMinHeaderBytes) corrupt("header is truncated");
  ntxfmt::decodeHeader(h, kPage, hdr_);
  if (hdr_.type & 0x0200) corrupt("page-number (large file) indexes are not supported");
  if (hdr_.keySize < 1 || hdr_.keySize > 256) corrupt("key size " + std::to_string(hdr_.keySize));
  if (hdr_.itemSize != hdr_.keySize + 8) corrupt("item size does not match the key size");
  int max = hdr_.maxKeys;
  if (!ntxfmt::layoutOf(hdr_).fits()) corrupt("keys per page (" + std::to_string(max) + ") do not fit a page");
  if (hdr_.halfPage < 1 || hdr_.halfPage > max / 2 + 1) hdr_.halfPage = static_cast<uint16_t>(max / 2);
  if (hdr_.keyExpr.empty()) corrupt("no key expression");
}

bool Ntx::refreshHeader() {
  // Alone with the file (exclusive open) nothing changes behind our back.
  if (exclusive_ && headerRead_ && !reload_) {
    if (cache_.size() > kMaxCachedPages) cache_.clear();
    return false;
  }
  std::array<unsigned char, kHeadBytes> h{};
  if (!readHead(h)) corrupt("header is truncated");
  // A write asks for the file's size only when it needs it (a page taken at
  // the end, an offset beyond the end known): most writes change one page.
  if (!headerRead_) fileEnd_ = file_.size();
  endChecked_ = false;
  headerRead_ = true;
  bool changed = h != head12_ || reload_;
  reload_ = false;
  if (changed) {
    cache_.clear();
    head12_ = h;
    ntxfmt::decodeHeader(h.data(), h.size(), hdr_);
  } else if (cache_.size() > kMaxCachedPages) {
    cache_.clear();
  }
  checkOffset(hdr_.root, "root page");
  if (hdr_.freePage) checkOffset(hdr_.freePage, "free page");
  return changed;
}

void Ntx::checkOffset(uint32_t off, const char* what) {
  // Another station may have grown the file since we last asked its size.
  if (static_cast<uint64_t>(off) + kPage > fileEnd_ && !exclusive_ && !(writing_ && endChecked_)) {
    fileEnd_ = file_.size();
    endChecked_ = writing_;
  }
  if (off < kPage || off % kPage != 0 || static_cast<uint64_t>(off) + kPage > fileEnd_)
    corrupt(std::string(what) + " offset " + std::to_string(off) + " is outside the file");
}

Ntx::Page& Ntx::page(uint32_t off) {
  auto it = cache_.find(off);
  if (it != cache_.end()) return it->second;
  if (lockless_) escalate();
  checkOffset(off, "page");
  Page p;
  if (file_.readAt(off, p.d.data(), kPage) != kPage) corrupt("page " + std::to_string(off) + " is truncated");
  const PageLayout L = ntxfmt::layoutOf(hdr_);
  int cnt = PageLayout::count(p.d.data());
  if (cnt > L.maxKeys)
    corrupt("page " + std::to_string(off) + " holds " + std::to_string(cnt) + " keys, more than " +
            std::to_string(L.maxKeys));
  bool leaf = false;
  for (int i = 0; i <= cnt; ++i) {
    int e = PageLayout::entry(p.d.data(), i);
    if (!L.slotFits(e)) corrupt("page " + std::to_string(off) + " has an item offset outside the page");
    bool isLeaf = get32(p.d.data() + e) == 0;
    if (i == 0) leaf = isLeaf;
    else if (leaf != isLeaf) corrupt("page " + std::to_string(off) + " mixes leaf and branch items");
  }
  return cache_.emplace(off, p).first->second;
}

int Ntx::n(const Page& p) const { return PageLayout::count(p.d.data()); }
int Ntx::entry(const Page& p, int i) const { return PageLayout::entry(p.d.data(), i); }
uint32_t Ntx::child(const Page& p, int i) const { return get32(p.d.data() + entry(p, i)); }
uint32_t Ntx::itemRecno(const Page& p, int i) const { return get32(p.d.data() + entry(p, i) + 4); }
std::string_view Ntx::itemKey(const Page& p, int i) const {
  return std::string_view(reinterpret_cast<const char*>(p.d.data()) + entry(p, i) + 8, hdr_.keySize);
}

int Ntx::compare(std::string_view a, std::string_view b) const {
  size_t len = std::min({a.size(), b.size(), static_cast<size_t>(hdr_.keySize)});
  int c = std::memcmp(a.data(), b.data(), len);
  c = c < 0 ? -1 : c > 0 ? 1 : 0;
  return hdr_.descending ? -c : c;
}

Ntx::Node Ntx::readNode(uint32_t off) {
  Page& p = page(off);
  Node node;
  int cnt = n(p);
  node.items.reserve(static_cast<size_t>(cnt) + 1);
  for (int i = 0; i < cnt; ++i) node.items.push_back({child(p, i), itemRecno(p, i), std::string(itemKey(p, i))});
  node.right = child(p, cnt);
  return node;
}

void Ntx::markDirty(uint32_t off, int depth) {
  Page& p = cache_.at(off);
  if (!p.dirty) dirty_.push_back(off);
  p.dirty = true;
  p.depth = depth;
}

void Ntx::writeNode(uint32_t off, const Node& node, int depth) {
  const PageLayout L = ntxfmt::layoutOf(hdr_);
  if (static_cast<int>(node.items.size()) > L.maxKeys) corrupt("page overflow");
  Page& p = cache_[off];
  L.format(p.d.data());
  PageLayout::setCount(p.d.data(), static_cast<int>(node.items.size()));
  for (size_t i = 0; i < node.items.size(); ++i)
    L.putItem(p.d.data(), static_cast<int>(i), node.items[i].child, node.items[i].recno, node.items[i].key.data());
  put32(p.d.data() + L.slot(static_cast<int>(node.items.size())), node.right);
  p.free = false;
  if (!p.dirty) dirty_.push_back(off);
  p.dirty = true;
  p.depth = depth;
}

uint32_t Ntx::allocPage() {
  if (hdr_.freePage) {
    uint32_t off = hdr_.freePage;
    checkOffset(off, "free page");
    // A page of the tree, or one taken already in this change, is not free
    // whatever the list says: using it would overwrite live entries.
    auto it = cache_.find(off);
    if ((it != cache_.end() && !it->second.free) || off == hdr_.root ||
        std::find(fresh_.begin(), fresh_.end(), off) != fresh_.end())
      corrupt("free page list names page " + std::to_string(off) + ", which is in use");
    unsigned char d[kPage];
    const unsigned char* src = d;
    if (it != cache_.end()) src = it->second.d.data();
    else if (file_.readAt(off, d, kPage) != kPage) corrupt("free page is truncated");
    int e0 = PageLayout::entry(src, 0);
    if (!ntxfmt::layoutOf(hdr_).slotFits(e0)) corrupt("free page list is damaged at page " + std::to_string(off));
    uint32_t next = get32(src + e0);
    if (next == off) corrupt("free page list loops");
    if (next) checkOffset(next, "free page");
    hdr_.freePage = next;
    listHead_ = next;
    listTaken_ = true;
    fresh_.push_back(off);
    return off;
  }
  // The end as the file has it now: another station may have grown it.
  if (!exclusive_ && !endChecked_) {
    fileEnd_ = file_.size();
    endChecked_ = true;
  }
  uint64_t end = (fileEnd_ + kPage - 1) / kPage * kPage;
  if (end > 0xFFFFF000ULL) throwDb(kEgLimit, 1032, "Index file is full", path());
  fileEnd_ = end + kPage;
  fresh_.push_back(static_cast<uint32_t>(end));
  return static_cast<uint32_t>(end);
}

void Ntx::freePage(uint32_t off) {
  const PageLayout L = ntxfmt::layoutOf(hdr_);
  Page& p = cache_[off];
  L.format(p.d.data());
  put32(p.d.data() + L.slot(0), hdr_.freePage);  // the chain runs through item 0's child
  p.free = true;
  p.dirty = true;  // written with the freed pages, not in dirty_
  hdr_.freePage = off;
  freed_.push_back(off);
}

void Ntx::writeHead(uint16_t version, uint32_t root, uint32_t freeHead) {
  NtxHeader head;
  head.type = hdr_.type;
  head.version = version;
  head.root = root;
  head.freePage = freeHead;
  std::array<unsigned char, kHeadBytes> h{};
  ntxfmt::encodeHeader(head, h.data(), h.size());
  file_.writeAt(0, h.data(), h.size());
  head12_ = h;
}

void Ntx::flush() {
  auto has = [](const std::vector<uint32_t>& v, uint32_t off) { return std::find(v.begin(), v.end(), off) != v.end(); };
  auto write = [&](uint32_t off) {
    Page& p = cache_[off];
    file_.writeAt(off, p.d.data(), kPage);
    p.dirty = false;
  };
  NtxHeader disk;
  ntxfmt::decodeHeader(head12_.data(), kHeadBytes, disk);
  // 1. Pages taken for this change: nothing on the disk names them yet. Pages
  //    taken from the free list leave it first, so that the list never names
  //    a page holding entries.
  if (listTaken_) writeHead(disk.version, disk.root, listHead_);
  for (uint32_t off : fresh_)
    if (!has(freed_, off)) write(off);
  // 2. Pages changed in place, leaves first, parents after their children.
  std::vector<std::pair<int, uint32_t>> inPlace;
  for (uint32_t off : dirty_)
    if (!has(fresh_, off) && !has(freed_, off)) inPlace.push_back({-cache_[off].depth, off});
  std::sort(inPlace.begin(), inPlace.end());
  for (const auto& [depth, off] : inPlace) write(off);
  // 3. The root moved: the header names the new one before a page of the old
  //    tree is given back.
  if (!freed_.empty() && hdr_.root != disk.root) {
    NtxHeader now;
    ntxfmt::decodeHeader(head12_.data(), kHeadBytes, now);
    writeHead(now.version, hdr_.root, now.freePage);
  }
  // 4. Pages given back, no longer named by the tree.
  for (uint32_t off : freed_) write(off);
  // 5. The header: the change is complete.
  hdr_.version = static_cast<uint16_t>(disk.version + 1);
  writeHead(hdr_.version, hdr_.root, hdr_.freePage);
  fresh_.clear();
  freed_.clear();
  dirty_.clear();
  listTaken_ = false;
}

}  // namespace korvan::xbase
