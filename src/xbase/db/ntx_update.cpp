// NTX maintenance: inserting and removing entries.
#include <algorithm>
#include <cstring>

#include "xbase/db/errors.h"
#include "xbase/db/le.h"
#include "xbase/db/ntx.h"
#include "xbase/db/ntx_format.h"
#include "xbase/db/ntx_section.h"

namespace korvan::xbase {

using le::put32;
using ntxfmt::PageLayout;
using ntxlimits::kMaxDepth;

// Adds the pair under a write section; the key is cut or space-padded to exactly keySize bytes, so
// "AB" with keySize 4 becomes "AB  ". Afterwards the cursor entry is put back and its page stack
// marked stale, because splits may have moved or freed the pages it named.
void Ntx::insert(std::string_view keyIn, uint32_t recno) {
  Section s(*this, Section::Write);
  std::string key(keyIn.substr(0, hdr_.keySize));
  key.resize(hdr_.keySize, ' ');
  Entry saved = cur_;
  if (hdr_.unique) {
    // lowerBound moves cur_, which is why saved is restored on this path too; the equality test is
    // on the padded key.
    bool ok = lowerBound(key);
    if (ok && compare(cur_.key, key) == 0) {
      cur_ = saved;
      stackValid_ = false;
      // A duplicate on a unique index is skipped silently: nothing changed, and the section is
      // still closed as a finished write.
      s.done();
      return;
    }
  }
  // Descend to the leaf, after every equal key.
  std::vector<Frame> path;
  uint32_t off = hdr_.root;
  for (;;) {
    // More frames than kMaxDepth can only come from child links that lead back to a page already
    // on the path.
    if (path.size() > kMaxDepth) corrupt("index pages form a loop");
    Page& p = page(off);
    int lo = 0, hi = n(p);
    // Upper-bound search: lo ends at the first key strictly greater, so with keys A,B,B,C and key
    // B it ends at 3, after every equal key.
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compare(itemKey(p, mid), key) <= 0) lo = mid + 1;
      else hi = mid;
    }
    path.push_back({off, lo});
    uint32_t c = child(p, lo);
    // A zero child marks a leaf; its frame, the last on the path, holds the insert position.
    if (!c) break;
    off = c;
  }
  // A full page is not rewritten: its halves go to two new pages and the page
  // above takes the middle key, pointing at them. Only the page that finally
  // takes a key without splitting (or the header, when the root splits) is
  // written in place, after the new pages, so a writer dying at any write
  // leaves the old tree whole. The split pages are given back at the end.
  const PageLayout L = ntxfmt::layoutOf(hdr_);
  Item item{0, recno, key};
  uint32_t newRight = 0;  // when item is a middle key: the page now holding the upper half
  std::vector<uint32_t> replaced;
  size_t level = path.size() - 1;
  int pos = path[level].i;
  for (;;) {
    uint32_t poff = path[level].page;
    Page& p = page(poff);
    int cnt = n(p);
    if (cnt < hdr_.maxKeys) {
      // In place: take the first free slot and move offset-table entries.
      int freeSlot = entry(p, cnt + 1);
      if (!L.slotFits(freeSlot)) corrupt("page " + std::to_string(poff) + " has a free slot outside the page");
      for (int j = 0; j <= cnt; ++j)
        if (entry(p, j) == freeSlot) corrupt("page " + std::to_string(poff) + " uses a slot twice");
      // Shifts from the top down so that no entry is overwritten before it has moved.
      for (int j = cnt + 1; j > pos; --j) PageLayout::setEntry(p.d.data(), j, entry(p, j - 1));
      PageLayout::setEntry(p.d.data(), pos, freeSlot);
      unsigned char* sl = p.d.data() + freeSlot;
      // Item slot layout: child at 0, recno at 4, key at 8.
      put32(sl, item.child);
      put32(sl + 4, item.recno);
      std::memcpy(sl + 8, item.key.data(), hdr_.keySize);
      // The entry after it pointed at the page that split: now its upper half.
      if (newRight) put32(p.d.data() + entry(p, pos + 1), newRight);
      PageLayout::setCount(p.d.data(), cnt + 1);
      markDirty(poff, static_cast<int>(level));
      break;
    }
    Node node = readNode(poff);
    // The link that led to the split page, either item pos or the right link when pos is past the
    // last item, now names the upper half; the new item, whose child is the lower half, goes in
    // front of it.
    if (newRight) (static_cast<size_t>(pos) < node.items.size() ? node.items[static_cast<size_t>(pos)].child : node.right) = newRight;
    node.items.insert(node.items.begin() + pos, item);
    // With 5 items, mid is 2: items 0-1 go left, item 2 moves up, items 3-4 go right, and left's
    // right link is item 2's old child.
    size_t mid = node.items.size() / 2;
    Node left, right;
    left.items.assign(node.items.begin(), node.items.begin() + static_cast<long>(mid));
    left.right = node.items[mid].child;
    right.items.assign(node.items.begin() + static_cast<long>(mid) + 1, node.items.end());
    right.right = node.right;
    Item sep = node.items[mid];
    uint32_t leftOff = allocPage();
    uint32_t rightOff = allocPage();
    writeNode(leftOff, left, static_cast<int>(level));
    writeNode(rightOff, right, static_cast<int>(level));
    replaced.push_back(poff);
    sep.child = leftOff;
    newRight = rightOff;
    // A split root gets a new root holding one key; the old root is freed with the other split
    // pages.
    if (level == 0) {
      uint32_t rootOff = allocPage();
      Node root;
      root.items.push_back(sep);
      root.right = rightOff;
      writeNode(rootOff, root, 0);
      hdr_.root = rootOff;
      break;
    }
    --level;
    pos = path[level].i;
    item = sep;
  }
  // Given back only now: a page taken above must never be one of them.
  for (uint32_t old : replaced) freePage(old);
  flush();
  s.done();
  // Restores the cursor entry; the stack is marked stale because its offsets may name pages freed
  // above.
  cur_ = saved;
  stackValid_ = false;
}

// Returns false and changes nothing when the key and recno pair is absent; otherwise stack_ holds
// the path to the found entry.
bool Ntx::remove(std::string_view keyIn, uint32_t recno) {
  Section s(*this, Section::Write);
  Entry saved = cur_;
  if (!locateInside(keyIn, recno)) {
    cur_ = saved;
    stackValid_ = false;
    s.done();
    return false;
  }
  std::vector<Frame> path = stack_;
  {
    Frame top = path.back();
    size_t topLevel = path.size() - 1;
    Page& p = page(top.page);
    uint32_t c = child(p, top.i);
    if (c) {
      // Interior key: replace it by its predecessor, then remove that from its leaf.
      uint32_t off = c;
      // Walks right links down to the rightmost leaf of the left subtree; its last item is the
      // predecessor.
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
      // Only recno and key are copied: the inner item keeps its own child pointer.
      put32(slot + 4, itemRecno(leaf, path.back().i));
      std::memcpy(slot + 8, itemKey(leaf, path.back().i).data(), hdr_.keySize);
      markDirty(top.page, static_cast<int>(topLevel));
    }
  }
  {
    Frame f = path.back();
    Page& p = page(f.page);
    int cnt = n(p);
    int gone = entry(p, f.i);
    for (int j = f.i; j < cnt; ++j) PageLayout::setEntry(p.d.data(), j, entry(p, j + 1));
    // The freed slot offset is parked at position cnt, which is exactly entry(p, newCount + 1),
    // the free slot that insert takes next.
    PageLayout::setEntry(p.d.data(), cnt, gone);
    PageLayout::setCount(p.d.data(), cnt - 1);
    markDirty(f.page, static_cast<int>(path.size() - 1));
  }
  // Rebalance upwards.
  size_t level = path.size() - 1;
  for (;;) {
    uint32_t off = path[level].page;
    Page& p = page(off);
    int cnt = n(p);
    if (level == 0) {
      // An empty root with a child hands the root to that child; an empty leaf root stays as the
      // empty tree.
      if (cnt == 0 && child(p, 0) != 0) {
        hdr_.root = child(p, 0);
        freePage(off);
      }
      break;
    }
    // A page still holding at least halfPage keys ends the rebalance.
    if (cnt >= hdr_.halfPage) break;
    uint32_t parentOff = path[level - 1].page;
    // j is the parent index that was descended through; j equal to the item count means the right
    // link.
    size_t j = static_cast<size_t>(path[level - 1].i);
    Node q = readNode(parentOff);
    auto childAt = [&](size_t k) { return k < q.items.size() ? q.items[k].child : q.right; };
    Node pn = readNode(off);
    if (j > 0) {
      uint32_t soff = childAt(j - 1);
      Node sn = readNode(soff);
      // Borrowing from the left sibling rotates right: the separator moves down to the front of
      // this page, taking the sibling's right link as its child, and the sibling's last key
      // replaces it in the parent.
      if (sn.items.size() > hdr_.halfPage) {
        Item& sep = q.items[j - 1];
        pn.items.insert(pn.items.begin(), Item{sn.right, sep.recno, sep.key});
        sep.recno = sn.items.back().recno;
        sep.key = sn.items.back().key;
        sn.right = sn.items.back().child;
        sn.items.pop_back();
        writeNode(soff, sn, static_cast<int>(level));
        writeNode(off, pn, static_cast<int>(level));
        writeNode(parentOff, q, static_cast<int>(level) - 1);
        break;
      }
    }
    // A right sibling exists only when j is not the right link; it rotates left, the mirror of the
    // branch above.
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
        writeNode(soff, sn, static_cast<int>(level));
        writeNode(off, pn, static_cast<int>(level));
        writeNode(parentOff, q, static_cast<int>(level) - 1);
        break;
      }
    }
    // Merge into the left sibling: separator j-1 comes down, this page's items follow, and the
    // parent entry that led here (now at j-1 after the erase, or the right link) is pointed at the
    // sibling.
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
      if (j - 1 < q.items.size()) q.items[j - 1].child = soff;
      else q.right = soff;
      writeNode(soff, sn, static_cast<int>(level));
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
      writeNode(off, pn, static_cast<int>(level));
      freePage(soff);
    }
    writeNode(parentOff, q, static_cast<int>(level) - 1);
    // The parent lost a key, so the check repeats one level up.
    --level;
  }
  flush();
  s.done();
  cur_ = saved;
  stackValid_ = false;
  return true;
}

// Flushes under the exclusive lock and commits, with no change to the tree.
void Ntx::markChanged() {
  Section s(*this, Section::Write);
  flush();
  s.done();
}

}  // namespace korvan::xbase
