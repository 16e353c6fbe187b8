// NTX cursor: top, bottom, next, previous, seek and locate.
#include <algorithm>
#include <cstring>

#include "xbase/db/errors.h"
#include "xbase/db/ntx.h"
#include "xbase/db/ntx_section.h"

namespace korvan::xbase {

using ntxlimits::kMaxDepth;

// A read first tries without the lock (header unchanged, pages cached); when
// it meets a change it starts again, locked. cur_ is only ever assigned from
// a page already read, so it still names the entry the read started from.
template <class Op>
bool Ntx::reading(Op op) {
  try {
    Section s(*this, Section::Optimistic);
    return op();
  } catch (const Restart&) {
    stackValid_ = false;
  }
  Section s(*this, Section::Read);
  return op();
}

void Ntx::invalidateCursor() {
  stack_.clear();
  stackValid_ = false;
  cur_ = Entry{};
}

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

bool Ntx::lowerBound(std::string_view value) {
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

void Ntx::captureCursor() {
  stackHead_ = head12_;
  stackValid_ = !stack_.empty();
}

bool Ntx::locateInside(std::string_view key, uint32_t recno) {
  std::string k = std::string(key.substr(0, hdr_.keySize));
  k.resize(hdr_.keySize, ' ');
  bool ok = lowerBound(k);
  while (ok && compare(cur_.key, k) == 0) {
    if (cur_.recno == recno) return true;
    Frame& f = stack_.back();
    Page& p = page(f.page);
    uint32_t c = child(p, f.i + 1);
    f.i += 1;
    if (c) descendLeft(c);
    ok = settleForward();
  }
  return false;
}

// Puts the stack back on the current entry after another writer changed the
// index. True when the cursor is on the same entry again; false when that
// entry is gone and the cursor now stands on the next one (or past the end).
bool Ntx::restoreCursor() {
  if (stackValid_ && stackHead_ == head12_ && !stack_.empty()) return true;
  Entry saved = cur_;
  try {
    if (locateInside(saved.key, saved.recno)) {
      captureCursor();
      return true;
    }
    lowerBound(saved.key);
  } catch (const Restart&) {
    cur_ = saved;  // the operation starts again from the same entry
    throw;
  }
  captureCursor();
  return false;
}

bool Ntx::goTop() {
  return reading([&] {
    stack_.clear();
    descendLeft(hdr_.root);
    bool ok = settleForward();
    captureCursor();
    return ok;
  });
}

bool Ntx::goBottom() {
  return reading([&] {
    stack_.clear();
    descendRight(hdr_.root);
    bool ok = settleBackward();
    captureCursor();
    return ok;
  });
}

bool Ntx::next() {
  if (!positioned()) return false;
  return reading([&] { return nextInside(); });
}

bool Ntx::nextInside() {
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

bool Ntx::prev() {
  if (!positioned()) return false;
  return reading([&] { return prevInside(); });
}

bool Ntx::prevInside() {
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
  uint32_t c = child(p, f.i);
  if (c) descendRight(c);
  else f.i -= 1;
  bool ok = settleBackward();
  captureCursor();
  return ok;
}

bool Ntx::seek(std::string_view value, bool& found) {
  return reading([&] {
    std::string_view v = value.substr(0, std::min<size_t>(value.size(), hdr_.keySize));
    bool ok = lowerBound(v);
    captureCursor();
    found = ok && std::memcmp(cur_.key.data(), v.data(), v.size()) == 0;
    return ok;
  });
}

bool Ntx::locate(std::string_view key, uint32_t recno) {
  return reading([&] {
    bool ok = locateInside(key, recno);
    captureCursor();
    return ok;
  });
}

}  // namespace korvan::xbase
