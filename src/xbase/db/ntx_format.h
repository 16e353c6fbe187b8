#pragma once
// The NTX file layout, defined once: the header page and the index pages.
// Internal to the engine (ntx_*.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "xbase/db/le.h"
#include "xbase/db/ntx.h"

namespace korvan::xbase::ntxfmt {

constexpr uint32_t kPage = Ntx::kPage;

// Header page (offset 0), integers little-endian:
//
//   off  size  content
//     0     2  type: 0x0006; bit 0x0001 = has a FOR condition, 0x0008 partial,
//              0x0010 extended lock scheme, 0x0200 page numbers (refused)
//     2     2  update counter: +1 (mod 65536) with every change, by any writer
//     4     4  root page offset
//     8     4  first free page offset, 0 = none
//    12     2  item size = key size + 8
//    14     2  key size
//    16     2  key decimals (numeric keys)
//    18     2  max keys per page
//    20     2  half page = minimum fill
//    22   256  key expression, NUL-terminated and NUL-padded
//   278     1  unique flag
//   279     1  reserved
//   280     1  descending flag
//   281     1  reserved
//   282   256  FOR expression, NUL-terminated (type bit 0x0001)
//   538    12  tag name
//   550   474  unused, zeros
//
// Bytes 0..11 are what every station compares to notice a change; a writer
// rewrites only them, after its pages.
constexpr size_t kHeadBytes = 12;
constexpr size_t kMinHeaderBytes = 551;  // a shorter file cannot hold the header

// The first len bytes of a header: kHeadBytes (type up to first free) or a
// whole page (decoding needs at least kMinHeaderBytes; encoding writes zeros
// where nothing is stored).
void decodeHeader(const unsigned char* h, size_t len, NtxHeader& out);
void encodeHeader(const NtxHeader& in, unsigned char* h, size_t len);

// Index page (every page but the header), max = the header's max keys:
//
//   off          size          content
//     0          2             n = keys in this page
//     2          2*(max+1)     offset table: uint16 offsets of the item slots;
//                              entries 0..n-1 the keys in order, entry n the
//                              slot holding the right-most child, the rest free
//     2*(max+2)  (max+1)*item  item slots; on a fresh page slot i sits at
//                              itemStart() + i*item
//
// Item slot: +0 uint32 child page offset (0 in a leaf), +4 uint32 record
// number (1-based), +8 key bytes. The slot of entry n carries only a child.
// A free page is chained through the child of its entry 0; its n means
// nothing (other programs leave it as it was).
struct PageLayout {
  int maxKeys;
  int itemSize;

  int itemStart() const { return 2 * (maxKeys + 2); }
  int slot(int i) const { return itemStart() + i * itemSize; }
  // An item slot offset read from a page lies inside the slot area.
  bool slotFits(int off) const { return off >= itemStart() && off + itemSize <= static_cast<int>(kPage); }
  // The layout fits a page.
  bool fits() const { return maxKeys >= 2 && slot(maxKeys + 1) <= static_cast<int>(kPage); }

  static int count(const unsigned char* p) { return le::get16(p); }
  static void setCount(unsigned char* p, int n) { le::put16(p, static_cast<uint32_t>(n)); }
  static int entry(const unsigned char* p, int i) { return le::get16(p + 2 + 2 * i); }
  static void setEntry(unsigned char* p, int i, int off) { le::put16(p + 2 + 2 * i, static_cast<uint32_t>(off)); }
  // Clears a page to no keys with the offset table of a fresh page.
  void format(unsigned char* p) const {
    std::fill(p, p + kPage, static_cast<unsigned char>(0));
    for (int i = 0; i <= maxKeys; ++i) setEntry(p, i, slot(i));
  }
  // Writes item slot i of a freshly formatted page.
  void putItem(unsigned char* p, int i, uint32_t child, uint32_t recno, const char* key) const {
    unsigned char* s = p + slot(i);
    le::put32(s, child);
    le::put32(s + 4, recno);
    std::copy(key, key + (itemSize - 8), s + 8);
  }
};

inline PageLayout layoutOf(const NtxHeader& h) { return {h.maxKeys, h.itemSize}; }

}  // namespace korvan::xbase::ntxfmt
