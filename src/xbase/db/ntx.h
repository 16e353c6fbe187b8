#pragma once
// An NTX index file: 1024-byte pages of a classic B-tree (every key once, in a
// leaf or an interior page), page references as byte offsets, keys compared as
// bytes. One cursor per open index.
//
// Shared use: every operation re-reads the first 12 header bytes and drops
// every cached page when they changed. Writes, and reads that need a page from
// the disk, hold the index lock (1 byte at 1,000,000,000; shared to read,
// exclusive to write); a read served from cached pages under an unchanged
// header needs no lock, since a writer rewrites those 12 bytes (the update
// counter plus one) only after all its pages. Every offset read from the file
// is checked before use; a damaged index throws korvan::Error and is never
// written to afterwards.
//
// Crash order of a write: pages taken for the change are written first (no
// page of the tree on the disk names them yet), then pages changed in place
// from the leaves up, then the pages given back, the header last. A page that
// splits is not rewritten: both halves go to new pages, so that only the page
// taking the middle key (or the header, when the root splits) switches the
// tree from the old state to the new in one write. A writer that dies at any
// write of an insert leaves the old tree whole, or a damaged free-page list
// that verify() reports. A removal that merges pages changes up to three pages
// in place: dying between them leaves a key missing or twice, which the check
// against the table reports.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xbase/db/os_file.h"

namespace korvan::xbase {

struct NtxHeader {
  uint16_t type = 6;
  uint16_t version = 0;
  uint32_t root = 0;
  uint32_t freePage = 0;
  uint16_t itemSize = 0;
  uint16_t keySize = 0;
  uint16_t keyDecimals = 0;
  uint16_t maxKeys = 0;
  uint16_t halfPage = 0;
  std::string keyExpr;
  std::string forExpr;
  bool unique = false;
  bool descending = false;
  std::string tag;
};

// Keys per page for a key size, by the format's rule.
int ntxMaxKeys(int keySize);

class Ntx {
 public:
  static constexpr uint32_t kPage = 1024;
  static constexpr uint64_t kLockOffset = 1000000000ULL;

  struct Entry {
    std::string key;
    uint32_t recno = 0;
  };

  // Opens an index; nullptr when the share mode is refused.
  static std::unique_ptr<Ntx> open(const std::string& path, bool exclusive, bool readOnly);
  // Writes a complete index file from entries in the order they were produced
  // (record order): sorts them (equal keys keep that order), applies UNIQUE,
  // and lays the tree out. An existing file's update counter goes on counting.
  static void build(const std::string& path, const NtxHeader& layout, const std::vector<Entry>& entries);
  // The same from keys laid end to end (keySize bytes each) and their records.
  static void build(const std::string& path, const NtxHeader& layout, const std::string& keys,
                    const std::vector<uint32_t>& recnos);

  const NtxHeader& header() const { return hdr_; }
  const std::string& path() const { return file_.path(); }
  bool readOnly() const { return readOnly_; }
  void setReadOnly() { readOnly_ = true; }

  // Cursor. Each returns true when positioned on a key, false at an end.
  bool goTop();
  bool goBottom();
  bool next();
  bool prev();
  // First key >= value in index order; value compares over its own length
  // (prefix). `found` tells whether that key begins with value.
  bool seek(std::string_view value, bool& found);
  // Positions on the entry (key, recno); false when it is not in the index.
  bool locate(std::string_view key, uint32_t recno);
  bool positioned() const { return !cur_.key.empty() || cur_.recno != 0; }
  uint32_t recno() const { return cur_.recno; }
  const std::string& key() const { return cur_.key; }
  void invalidateCursor();

  // Maintenance (exclusive index lock inside).
  void insert(std::string_view key, uint32_t recno);
  bool remove(std::string_view key, uint32_t recno);
  // Rewrites the header with the update counter plus one, so that other
  // stations drop their cached pages (after a write that failed part way,
  // whose pages may have landed without the header).
  void markChanged();

  // Keeps the index's read lock over several operations so that they see one
  // state of the index (writers wait meanwhile). Writing through the index
  // while it is held throws.
  class ReadHold {
   public:
    explicit ReadHold(Ntx& n);
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

   private:
    Ntx& n_;
    bool locked_ = false;
    bool owns_ = false;
  };

  // Every entry in index order (for checks and dumps).
  void walk(const std::function<void(const Entry&)>& fn);
  // Structure check: every page reached once, keys in order, depth equal,
  // and the free-page list inside the file, without loops and naming no page
  // of the tree. Returns problems found (empty = sound).
  std::vector<std::string> verify();
  int depth();

  int compare(std::string_view a, std::string_view b) const;  // index order

 private:
  struct Page {
    std::array<unsigned char, kPage> d;
    bool dirty = false;
    bool free = false;  // put on the free list by us: allocation may take it
    int depth = 0;      // level in the tree (root 0) of a page changed in place
  };
  struct Frame {
    uint32_t page;
    int i;
  };
  struct Item {
    uint32_t child;
    uint32_t recno;
    std::string key;
  };
  struct Node {
    std::vector<Item> items;
    uint32_t right = 0;
  };
  class Section;
  struct Restart {};  // a read without the lock met a change: do it again locked

  Ntx() = default;
  void readFullHeader();
  bool refreshHeader();  // true when the index changed since the last look
  bool readHead(std::array<unsigned char, 12>& h) const;  // bytes 0..11 as the file has them now
  void escalate();       // a read without the lock needs the disk: take the lock
  void checkOffset(uint32_t off, const char* what);
  Page& page(uint32_t off);
  [[noreturn]] void corrupt(const std::string& why);
  template <class Op>
  bool reading(Op op);

  int n(const Page& p) const;
  int entry(const Page& p, int i) const;
  uint32_t child(const Page& p, int i) const;
  uint32_t itemRecno(const Page& p, int i) const;
  std::string_view itemKey(const Page& p, int i) const;
  Node readNode(uint32_t off);
  void writeNode(uint32_t off, const Node& node, int depth);
  void markDirty(uint32_t off, int depth);
  uint32_t allocPage();
  void freePage(uint32_t off);
  void writeHead(uint16_t version, uint32_t root, uint32_t freeHead);
  void flush();

  // Cursor helpers (inside a section).
  bool settleForward();
  bool settleBackward();
  void descendLeft(uint32_t off);
  void descendRight(uint32_t off);
  bool lowerBound(std::string_view value);
  bool restoreCursor();
  bool nextInside();
  bool prevInside();
  void captureCursor();
  bool locateInside(std::string_view key, uint32_t recno);

  OsFile file_;
  NtxHeader hdr_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool broken_ = false;
  bool headerRead_ = false;  // head12_ holds the header as last read or written
  bool reload_ = false;      // a write failed: take every header field from the disk again
  bool writing_ = false;     // inside a write section
  bool locked_ = false;      // the index lock is held by a section
  bool held_ = false;        // the index lock is held by a ReadHold
  bool lockless_ = false;    // inside a read that has not taken the lock (header unchanged)
  std::array<unsigned char, 12> head12_{};
  const unsigned char* mappedHead_ = nullptr;  // the header as the file has it now, when mapped
  uint64_t fileEnd_ = 0;
  bool endChecked_ = false;  // fileEnd_ read from the file in this write
  std::unordered_map<uint32_t, Page> cache_;
  // Within one write: pages taken (from the free list or the end of the file),
  // pages given back, pages changed, and the free list's head once the pages were taken.
  std::vector<uint32_t> fresh_, freed_, dirty_;
  uint32_t listHead_ = 0;
  bool listTaken_ = false;
  std::vector<Frame> stack_;
  std::array<unsigned char, 12> stackHead_{};
  bool stackValid_ = false;
  Entry cur_;
};

}  // namespace korvan::xbase
