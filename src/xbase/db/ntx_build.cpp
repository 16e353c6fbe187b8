// NTX bulk build: a whole index file from sorted entries.
#include <algorithm>
#include <cstring>

#include "xbase/db/errors.h"
#include "xbase/db/le.h"
#include "xbase/db/ntx.h"
#include "xbase/db/ntx_format.h"

namespace korvan::xbase {

using le::get16;
using le::put32;

void Ntx::build(const std::string& path, const NtxHeader& layout, const std::vector<Entry>& entries) {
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

namespace {

// Sort item: the first 24 key bytes as three big-endian words (complemented
// for a descending index), and the entry's position in record order.
struct SortItem {
  uint64_t w[3];
  uint32_t idx;
};
constexpr size_t kSortHeadBytes = sizeof(SortItem::w);

uint64_t bigEndian(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Pages go to the file in the order they are finished, through one buffer.
class PageStream {
 public:
  explicit PageStream(OsFile& f) : f_(f), buf_(size_t{1} << 20, '\0') {}
  // The next page: its offset in the file and its bytes (to be filled now).
  unsigned char* next(uint32_t& off) {
    if (used_ == buf_.size()) flush();
    off = static_cast<uint32_t>(start_ + used_);
    unsigned char* p = reinterpret_cast<unsigned char*>(buf_.data()) + used_;
    used_ += Ntx::kPage;
    return p;
  }
  void flush() {
    if (used_) f_.writeAt(start_, buf_.data(), used_);
    start_ += used_;
    used_ = 0;
  }

 private:
  OsFile& f_;
  std::string buf_;
  uint64_t start_ = Ntx::kPage;  // page 0 is the header, written last
  size_t used_ = 0;
};

struct Layout {
  const char* keys;
  const std::vector<uint32_t>& recnos;
  const std::vector<uint32_t>& order;  // entries in index order
  const std::vector<uint64_t>& cap;    // keys a subtree of each height holds at most
  size_t ks;
  ntxfmt::PageLayout L;
  PageStream& out;

  // The subtree of order[lo, hi) of height h: children are finished before
  // their parent, and keys spread over the children as evenly as they fit.
  uint32_t make(size_t lo, size_t hi, size_t h) {
    uint32_t off;
    if (h == 1) {
      unsigned char* p = out.next(off);
      L.format(p);
      const size_t cnt = hi - lo;
      ntxfmt::PageLayout::setCount(p, static_cast<int>(cnt));
      for (size_t i = 0; i < cnt; ++i) L.putItem(p, static_cast<int>(i), 0, recnos[order[lo + i]], key(lo + i));
      put32(p + L.slot(static_cast<int>(cnt)), 0);
      return off;
    }
    const size_t cnt = hi - lo;
    size_t c = static_cast<size_t>((cnt + 1 + cap[h - 1]) / (cap[h - 1] + 1));
    if (c < 2) c = 2;
    const size_t childKeys = cnt - (c - 1);
    const size_t q = childKeys / c, r = childKeys % c;
    std::vector<std::pair<uint32_t, size_t>> items;  // (child, position in order)
    items.reserve(c);
    size_t pos = lo;
    uint32_t right = 0;
    for (size_t k = 0; k < c; ++k) {
      const size_t len = q + (k < r ? 1 : 0);
      const uint32_t sub = make(pos, pos + len, h - 1);
      pos += len;
      if (k + 1 < c) items.push_back({sub, pos++});
      else right = sub;
    }
    unsigned char* p = out.next(off);
    L.format(p);
    ntxfmt::PageLayout::setCount(p, static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
      L.putItem(p, static_cast<int>(i), items[i].first, recnos[order[items[i].second]], key(items[i].second));
    put32(p + L.slot(static_cast<int>(items.size())), right);
    return off;
  }
  const char* key(size_t at) const { return keys + static_cast<size_t>(order[at]) * ks; }
};

}  // namespace

void Ntx::build(const std::string& path, const NtxHeader& layoutIn, const std::string& keys,
                const std::vector<uint32_t>& recnos) {
  NtxHeader layout = layoutIn;
  const int ks = layout.keySize;
  if (ks < 1 || ks > 250) throwDb(kEgCreate, 1004, "Key size " + std::to_string(ks) + " is not possible", path);
  if (keys.size() != recnos.size() * static_cast<size_t>(ks))
    throwDb(kEgCreate, 1004, "Keys and records do not match", path);
  const size_t n = recnos.size();
  const size_t kz = static_cast<size_t>(ks);
  const auto* kp = reinterpret_cast<const unsigned char*>(keys.data());
  layout.itemSize = static_cast<uint16_t>(ks + 8);
  layout.maxKeys = static_cast<uint16_t>(ntxMaxKeys(ks));
  layout.halfPage = static_cast<uint16_t>(layout.maxKeys / 2);
  const size_t M = layout.maxKeys;
  const bool desc = layout.descending;
  // Sort on the first 24 key bytes as three numbers, then the rest; equal
  // keys keep the order they came in (record order).
  std::vector<uint32_t> order(n);
  {
    std::vector<SortItem> items(n);
    unsigned char head[kSortHeadBytes] = {};
    const size_t take = std::min(kz, kSortHeadBytes);
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(head, kp + i * kz, take);
      for (size_t w = 0; w < 3; ++w) {
        const uint64_t v = bigEndian(head + 8 * w);
        items[i].w[w] = desc ? ~v : v;
      }
      items[i].idx = static_cast<uint32_t>(i);
    }
    const size_t rest = kz > kSortHeadBytes ? kz - kSortHeadBytes : 0;
    std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
      if (a.w[0] != b.w[0]) return a.w[0] < b.w[0];
      if (a.w[1] != b.w[1]) return a.w[1] < b.w[1];
      if (a.w[2] != b.w[2]) return a.w[2] < b.w[2];
      if (rest) {
        const int c = std::memcmp(kp + a.idx * kz + kSortHeadBytes, kp + b.idx * kz + kSortHeadBytes, rest);
        if (c != 0) return desc ? c > 0 : c < 0;
      }
      return a.idx < b.idx;
    });
    for (size_t i = 0; i < n; ++i) order[i] = items[i].idx;
  }
  if (layout.unique) {
    size_t kept = 0;
    for (size_t i = 0; i < order.size(); ++i)
      if (kept == 0 || std::memcmp(kp + order[kept - 1] * kz, kp + order[i] * kz, kz) != 0) order[kept++] = order[i];
    order.resize(kept);
  }
  // Capacity of a subtree by height.
  std::vector<uint64_t> cap{0, M};
  while (cap.back() < order.size()) cap.push_back(M + (M + 1) * cap.back());
  size_t height = std::max<size_t>(1, cap.size() - 1);
  while (height > 1 && cap[height - 1] >= order.size()) --height;

  // Keep counting updates when the file existed, so other stations drop their caches.
  uint16_t version = 1;
  {
    OsFile old;
    try {
      if (old.open(path, false, OsFile::Share::Shared)) {
        unsigned char v[4];
        if (old.readAt(0, v, 4) == 4) version = static_cast<uint16_t>(get16(v + 2) + 1);
      }
    } catch (const Error&) {
      // No readable old file (absent, or not an index): the count starts at 1.
    }
  }
  OsFile f;
  f.create(path);
  PageStream out(f);
  Layout lay{keys.data(), recnos, order, cap, kz, ntxfmt::layoutOf(layout), out};
  const uint32_t root = lay.make(0, order.size(), height);
  out.flush();
  layout.type = static_cast<uint16_t>(layout.forExpr.empty() ? 6 : 7);
  layout.version = version;
  layout.root = root;
  layout.freePage = 0;
  unsigned char head[Ntx::kPage];
  ntxfmt::encodeHeader(layout, head, Ntx::kPage);
  f.writeAt(0, head, Ntx::kPage);
  f.close();
}

}  // namespace korvan::xbase
