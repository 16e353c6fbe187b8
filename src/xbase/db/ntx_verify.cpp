// NTX checks: walking every entry, the depth, the structure check.
#include <cstring>
#include <set>

#include "xbase/db/errors.h"
#include "xbase/db/le.h"
#include "xbase/db/ntx.h"
#include "xbase/db/ntx_format.h"
#include "xbase/db/ntx_section.h"

namespace korvan::xbase {

using ntxlimits::kMaxDepth;

// Calls fn on every entry in key order under a shared lock, driving the cursor stack; stack_ and
// cur_ are restored afterwards, leaving the caller's cursor where it was.
void Ntx::walk(const std::function<void(const Entry&)>& fn) {
  Section s(*this, Section::Read);
  std::vector<Frame> saved = stack_;
  Entry savedCur = cur_;
  stack_.clear();
  descendLeft(hdr_.root);
  bool ok = settleForward();
  while (ok) {
    fn(cur_);
    Frame& f = stack_.back();
    Page& p = page(f.page);
    // The subtree between entry i and the next is child i+1; f.i is advanced before descendLeft,
    // which pushes onto stack_ and may invalidate f.
    uint32_t c = child(p, f.i + 1);
    f.i += 1;
    if (c) descendLeft(c);
    ok = settleForward();
  }
  stack_ = saved;
  cur_ = savedCur;
}

// Counts pages down the leftmost path: 0 for an empty tree, 1 for a lone root.
int Ntx::depth() {
  Section s(*this, Section::Read);
  int d = 0;
  uint32_t off = hdr_.root;
  while (off) {
    if (++d > static_cast<int>(kMaxDepth)) corrupt("index pages form a loop");
    off = child(page(off), 0);
  }
  return d;
}

std::vector<std::string> Ntx::verify() {
  std::vector<std::string> problems;
  try {
    Section s(*this, Section::Read);
    std::set<uint32_t> seen;
    int leafDepth = -1;
    std::string last;
    bool haveLast = false;
    // Visits each item's child before its key and the right link last, so keys arrive in sorted
    // order and comparing consecutive keys checks the whole tree.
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
        // Equal neighbours pass; only a decrease is reported.
        if (haveLast && compare(last, it.key) > 0) problems.push_back("keys out of order at record " + std::to_string(it.recno));
        last = it.key;
        haveLast = true;
      }
      if (node.right) visit(node.right, d + 1);
    };
    visit(hdr_.root, 1);
    // The free-page list: inside the file, no loops, no page of the tree.
    // An allocation would otherwise hand a live page out again.
    const ntxfmt::PageLayout L = ntxfmt::layoutOf(hdr_);
    std::set<uint32_t> freeSeen;
    for (uint32_t f = hdr_.freePage; f;) {
      std::string at = "free page list: page " + std::to_string(f);
      // A free page must be page-aligned, past the first page and lie whole inside the file.
      if (f % kPage != 0 || f < kPage || static_cast<uint64_t>(f) + kPage > file_.size()) {
        problems.push_back(at + " is outside the file");
        break;
      }
      if (seen.count(f)) {
        problems.push_back(at + " is also in the tree");
        break;
      }
      if (!freeSeen.insert(f).second) {
        problems.push_back(at + " comes round again (the list loops)");
        break;
      }
      unsigned char d[kPage];
      if (file_.readAt(f, d, kPage) != kPage) {
        problems.push_back(at + " is truncated");
        break;
      }
      // The next-free link is stored at the start of the item slot named by offset-table entry 0.
      int e0 = ntxfmt::PageLayout::entry(d, 0);
      if (!L.slotFits(e0)) {
        problems.push_back(at + " has its link outside the page");
        break;
      }
      f = le::get32(d + e0);
    }
  } catch (const Error& e) {
    // An error thrown during the check is added after whatever was already found.
    problems.push_back(e.record().description);
    broken_ = false;  // a check only reports; the caller decides to rebuild
  }
  return problems;
}

}  // namespace korvan::xbase
