// NTX bulk build: a whole index file from sorted entries.
#include <algorithm>
#include <cstring>
#include <functional>

#include "xbase/db/errors.h"
#include "xbase/db/le.h"
#include "xbase/db/ntx.h"
#include "xbase/db/ntx_format.h"

namespace korvan::xbase {

using le::get16;
using le::put16;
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

void Ntx::build(const std::string& path, const NtxHeader& layoutIn, const std::string& keys,
                const std::vector<uint32_t>& recnos) {
  NtxHeader layout = layoutIn;
  int ks = layout.keySize;
  if (ks < 1 || ks > 250) throwDb(kEgCreate, 1004, "Key size " + std::to_string(ks) + " is not possible", path);
  if (keys.size() != recnos.size() * static_cast<size_t>(ks))
    throwDb(kEgCreate, 1004, "Keys and records do not match", path);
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
  layout.itemSize = static_cast<uint16_t>(ks + 8);
  layout.maxKeys = static_cast<uint16_t>(ntxMaxKeys(ks));
  layout.halfPage = static_cast<uint16_t>(layout.maxKeys / 2);
  const size_t M = layout.maxKeys;
  const bool desc = layout.descending;
  // Sort on the first 16 key bytes as two numbers, then the rest; equal keys
  // keep the order they came in (record order).
  struct Item {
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
    return a.idx < b.idx;
  });
  std::vector<uint32_t> order(entries.size());
  for (size_t i = 0; i < items.size(); ++i) order[i] = items[i].idx;
  std::vector<Item>().swap(items);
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

  std::string file(Ntx::kPage, '\0');
  const ntxfmt::PageLayout L = ntxfmt::layoutOf(layout);
  auto newPage = [&](const std::vector<std::pair<uint32_t, uint32_t>>& items, uint32_t right) {
    // items: (child, index into entries)
    size_t off = file.size();
    file.resize(off + Ntx::kPage, '\0');
    auto* p = reinterpret_cast<unsigned char*>(file.data() + off);
    L.format(p);
    ntxfmt::PageLayout::setCount(p, static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
      L.putItem(p, static_cast<int>(i), items[i].first, entries[items[i].second].recno,
                entries[items[i].second].key.data());
    put32(p + L.slot(static_cast<int>(items.size())), right);
    return static_cast<uint32_t>(off);
  };
  std::function<uint32_t(size_t, size_t, size_t)> make = [&](size_t lo, size_t hi, size_t h) -> uint32_t {
    size_t cnt = hi - lo;
    std::vector<std::pair<uint32_t, uint32_t>> items;
    if (h == 1) {
      for (size_t i = lo; i < hi; ++i) items.push_back({0, order[i]});
      return newPage(items, 0);
    }
    size_t c = static_cast<size_t>((cnt + 1 + cap[h - 1]) / (cap[h - 1] + 1));
    if (c < 2) c = 2;
    size_t childKeys = cnt - (c - 1);
    size_t q = childKeys / c, r = childKeys % c;
    size_t pos = lo;
    uint32_t right = 0;
    for (size_t k = 0; k < c; ++k) {
      size_t len = q + (k < r ? 1 : 0);
      uint32_t sub = make(pos, pos + len, h - 1);
      pos += len;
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
  layout.type = static_cast<uint16_t>(layout.forExpr.empty() ? 6 : 7);
  layout.version = version;
  layout.root = root;
  layout.freePage = 0;
  ntxfmt::encodeHeader(layout, reinterpret_cast<unsigned char*>(file.data()), Ntx::kPage);
  OsFile f;
  f.create(path);
  f.writeAt(0, file.data(), file.size());
  f.close();
}

}  // namespace korvan::xbase
