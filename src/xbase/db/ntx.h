#pragma once
// An NTX index file: 1024-byte pages of a classic B-tree (every key once, in a
// leaf or an interior page), page references as byte offsets, keys compared as
// bytes. One cursor per open index.
//
// Shared use: every operation takes the index lock (1 byte at 1,000,000,000;
// shared to read, exclusive to write), re-reads the first 12 header bytes and
// drops every cached page when they changed. A writer rewrites those 12 bytes
// with the update counter plus one after writing its pages. Every offset read
// from the file is checked before use; a damaged index throws korvan::Error and
// is never written to afterwards.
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

  // Every entry in index order (for checks and dumps).
  void walk(const std::function<void(const Entry&)>& fn);
  // Structure check: every page reached once, keys in order, depth equal.
  // Returns problems found (empty = sound).
  std::vector<std::string> verify();
  int depth();

  int compare(std::string_view a, std::string_view b) const;  // index order

 private:
  struct Page {
    std::array<unsigned char, kPage> d;
    bool dirty = false;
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

  Ntx() = default;
  void readFullHeader();
  bool refreshHeader();  // true when the index changed since the last look
  void checkOffset(uint32_t off, const char* what);
  Page& page(uint32_t off);
  [[noreturn]] void corrupt(const std::string& why);

  int n(const Page& p) const;
  int entry(const Page& p, int i) const;
  uint32_t child(const Page& p, int i) const;
  uint32_t itemRecno(const Page& p, int i) const;
  std::string_view itemKey(const Page& p, int i) const;
  Node readNode(uint32_t off);
  void writeNode(uint32_t off, const Node& node);
  uint32_t allocPage();
  void freePage(uint32_t off);
  void flush();

  // Cursor helpers (inside a section).
  bool settleForward();
  bool settleBackward();
  void descendLeft(uint32_t off);
  void descendRight(uint32_t off);
  bool lowerBound(std::string_view value, bool prefix);
  bool restoreCursor();
  void captureCursor();
  bool locateInside(std::string_view key, uint32_t recno);

  OsFile file_;
  NtxHeader hdr_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool broken_ = false;
  bool headerRead_ = false;  // head12_ holds the header as last read or written
  bool writing_ = false;     // inside a write section
  std::array<unsigned char, 12> head12_{};
  uint64_t fileEnd_ = 0;
  std::unordered_map<uint32_t, Page> cache_;
  std::vector<Frame> stack_;
  std::array<unsigned char, 12> stackHead_{};
  bool stackValid_ = false;
  Entry cur_;
};

}  // namespace korvan::xbase
