// Table engine behaviour: tables, index maintenance against a model, damaged
// files, locks, paths, work areas and relations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "db_test_util.h"
#include "xbase/db/dbf.h"
#include "xbase/db/errors.h"
#include "xbase/db/key.h"
#include "xbase/db/ntx.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"

using namespace korvan::xbase;
using dbtest::TempDir;

namespace {

// Five fields covering the C, N, D and L types, plus a C field wider than 255 so that its width
// needs two bytes in the descriptor.
const std::vector<FieldDef> kLayout = {
    {"CODE", 'C', 6, 0}, {"QTY", 'N', 8, 2}, {"DDATE", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'C', 300, 0}};

// Collects every entry in the order walk visits them, so tests can compare the whole index against
// an expected sequence in one go.
std::vector<Ntx::Entry> entries(Ntx& n) {
  std::vector<Ntx::Entry> v;
  n.walk([&](const Ntx::Entry& e) { v.push_back(e); });
  return v;
}

}  // namespace

TEST(Table, CreateWriteReadBackAndPack) {
  TempDir d;
  std::string p = d.file("T.DBF");
  Table::create(p, kLayout);
  {
    auto t = Table::open(p, Table::Mode::Exclusive);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->languageDriver(), 0x7C);
    // 32 bytes of file header, 32 bytes per field descriptor for five fields, then 2 more bytes,
    // giving 194.
    EXPECT_EQ(t->headerLen(), 32 + 32 * 5 + 2);
    EXPECT_EQ(t->field(4).width, 300);
    for (int i = 1; i <= 5; ++i) {
      // appendBlank returns the new record number, so the five appends must yield 1 through 5 in
      // turn.
      ASSERT_EQ(t->appendBlank(false), static_cast<uint32_t>(i));
      t->setText(0, "R" + std::to_string(i));
      t->setNumber(1, i == 2 ? -3.25 : 12.5 * i);
      t->setDate(2, "20240229");
      t->setLogical(3, i % 2 == 0);
      // Record 3 is marked deleted so that the pack below has exactly one record to drop.
      if (i == 3) t->setDeleted(true);
      t->commit();
    }
    t->load(2);
    EXPECT_EQ(t->text(1), "   -3.25");
    EXPECT_EQ(t->text(0), "R2    ");
    EXPECT_TRUE(t->logical(3));
    // 123456.00 needs nine characters against a width of 8, so the write must throw and leave the
    // field as it was.
    EXPECT_THROW(t->setNumber(1, 123456.0), korvan::Error);  // does not fit N(8,2)
    EXPECT_EQ(t->text(1), "   -3.25");
    // After the pack, record 3 is the former R4 and the count falls from 5 to 4.
    t->pack();
    EXPECT_EQ(t->recCount(), 4u);
    t->load(3);
    EXPECT_EQ(t->text(0), "R4    ");
  }
  std::string all = dbtest::readAll(p);
  // Each record is one deletion-flag byte plus the field widths (1+6+8+8+1+300 = 324), so 194 +
  // 4*324 + 1 end-mark byte = 1491.
  EXPECT_EQ(all.size(), static_cast<size_t>(194 + 4 * (1 + 6 + 8 + 8 + 1 + 300) + 1));
  EXPECT_EQ(all.back(), '\x1A');
  EXPECT_EQ(static_cast<unsigned char>(all[4]), 4);  // header count
  // The fifth descriptor starts at 32 + 4*32 = 160, and its width sits at offset 16; 300 is
  // 0x012C, so the low byte 0x2C goes there and the high byte 0x01 follows at offset 17.
  EXPECT_EQ(static_cast<unsigned char>(all[32 + 4 * 32 + 16]), 0x2C);  // C(300) low byte
  EXPECT_EQ(static_cast<unsigned char>(all[32 + 4 * 32 + 17]), 0x01);  // and high byte
}

// Each case checks the display text and the index key of one value, and then decodes the key back
// to the displayed value.
TEST(Table, NumbersFormatAndEncodeAsTheIndexWants) {
  struct Case {
    double v;
    int w, d;
    const char* text;
    const char* key;
  } cases[] = {
      {12.5, 8, 2, "   12.50", "00012.50"}, {0, 8, 2, "    0.00", "00000.00"},
      {-3.25, 8, 2, "   -3.25", ",,,,).*'"}, {-120.5, 8, 2, " -120.50", ",,+*,.',"},
      {-1499, 10, 0, "     -1499", ",,,,,,+(##"}, {2.675, 6, 2, "  2.68", "002.68"},
      {-0.001, 5, 2, " 0.00", "00.00"}, {1e9, 5, 0, "*****", "*****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 2.675 is expected to round to 2.68, -0.001 to show as 0.00 without a sign, and 1e9 in width
    // 5 to overflow into asterisks.
    EXPECT_EQ(formatNumber(c.v, c.w, c.d), c.text);
    // Non-negative keys are zero-padded digits, while negative keys use characters that sort below
    // '0', so every negative key orders before every non-negative one.
    EXPECT_EQ(encodeNumericKey(c.v, c.w, c.d), c.key);
    // Overflowed keys of asterisks carry no number, so they are not decoded.
    if (c.key[0] != '*') {
      EXPECT_DOUBLE_EQ(decodeNumericKey(c.key), std::stod(c.text));
    }
  }
}

// Each case damages one part of a valid two-field header and expects a corruption error that names
// the file and leaves it unchanged.
TEST(Table, DamagedTablesAreRefusedWithAClearError) {
  TempDir d;
  std::string good = d.file("G.DBF");
  // The valid table has a record length of 1 + 5 + 4 = 10, and its terminator sits at 32 + 2*32 =
  // 96.
  Table::create(good, {{"A", 'C', 5, 0}, {"B", 'N', 4, 0}});
  const std::string base = dbtest::readAll(good);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"truncated header", [](std::string& s) { s.resize(20); }},
      {"header longer than the file", [](std::string& s) { s[9] = 0x7F; }},
      {"record length lies", [](std::string& s) { s[10] = 30; }},
      {"no end of the field list", [](std::string& s) { s[96] = 'X'; s.resize(98); }},
      {"unknown signature", [](std::string& s) { s[0] = static_cast<char>(0xF5); }},
      {"bad field type", [](std::string& s) { s[32 + 11] = 'Q'; }},
      {"zero width", [](std::string& s) { s[32 + 16] = 0; }},
      {"numeric wider than it can be", [](std::string& s) { s[64 + 16] = 60; s[10] = 66; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh copy of the valid bytes, so the damage from one case never
    // carries into the next.
    std::string bad = base;
    c.damage(bad);
    std::string p = d.file("B.DBF");
    dbtest::writeAll(p, bad);
    try {
      Table::open(p, Table::Mode::Shared);
      ADD_FAILURE() << "opened";
    } catch (const korvan::Error& e) {
      EXPECT_EQ(e.record().genCode, kEgCorruption);
      EXPECT_FALSE(e.record().description.empty());
      EXPECT_EQ(e.record().fileName, p);
    }
    // Reading the file back proves that the failed open did not write to it.
    EXPECT_EQ(dbtest::readAll(p), bad);  // nothing written
  }
}

// A table with a one-byte header pad, a two-digit year and no end mark must still open and read
// its record.
TEST(Table, ReadsBothPaddingsBothYearsAndNoEndMark) {
  TempDir d;
  std::string p = d.file("P.DBF");
  Table::create(p, {{"A", 'C', 3, 0}});
  {
    auto t = Table::open(p, Table::Mode::Exclusive);
    t->appendBlank(false);
    t->setText(0, "abc");
    t->commit();
  }
  std::string s = dbtest::readAll(p);
  // One-byte padding (header 65), year stored as year % 100, no 0x1A.
  std::string one = s.substr(0, 65) + s.substr(66, 4);
  one[8] = 65;
  // A year byte of 24 must be reported as 2024.
  one[1] = 24;
  dbtest::writeAll(p, one);
  auto t = Table::open(p, Table::Mode::Shared);
  EXPECT_EQ(t->lastUpdateYear(), 2024);
  EXPECT_EQ(t->recCount(), 1u);
  t->load(1);
  EXPECT_EQ(t->text(0), "abc");
}

// Random inserts and deletes, checked after each round against a model: keys
// in order, duplicates in insertion order, the tree sound, freed pages reused.
TEST(Ntx, MaintenanceMatchesAModelThroughSplitsAndMerges) {
  TempDir d;
  std::string p = d.file("M.NTX");
  NtxHeader h;
  h.keyExpr = "K";
  // Large keys leave room for few entries per page, which forces frequent splits and merges.
  h.keySize = 40;  // few keys per page: many splits and merges
  Ntx::build(p, h, {});
  auto n = Ntx::open(p, false, false);
  // A fixed seed keeps the sequence of operations the same on every run.
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, uint32_t>> model;  // in index order
  uint32_t nextRec = 1;
  // Keys are five-digit numbers padded with spaces to the full 40-byte key size, so that they
  // compare the way the index stores them.
  auto key = [&](int v) {
    char b[41];
    std::snprintf(b, sizeof b, "%05d", v);
    std::string k = b;
    k.resize(40, ' ');
    return k;
  };
  uint64_t peakSize = 0;
  for (int round = 0; round < 6; ++round) {
    // Even rounds only insert; odd rounds insert one time in four and otherwise remove a random
    // entry, so the tree grows and then shrinks in turn.
    bool growing = round % 2 == 0;
    for (int i = 0; i < 400; ++i) {
      if (growing || model.empty() || rng() % 4 == 0) {
        std::string k = key(static_cast<int>(rng() % 300));
        uint32_t r = nextRec++;
        n->insert(k, r);
        // upper_bound places a new key after any equal keys already present, which models
        // duplicates kept in insertion order.
        auto at = std::upper_bound(model.begin(), model.end(), k,
                                   [](const std::string& a, const auto& b) { return a < b.first; });
        model.insert(at, {k, r});
      } else {
        size_t at = rng() % model.size();
        ASSERT_TRUE(n->remove(model[at].first, model[at].second));
        model.erase(model.begin() + static_cast<long>(at));
      }
    }
    auto got = entries(*n);
    ASSERT_EQ(got.size(), model.size()) << "round " << round;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].key, model[i].first);
      ASSERT_EQ(got[i].recno, model[i].second);
    }
    ASSERT_TRUE(n->verify().empty());
    // The largest file size seen is recorded, so that page reuse can be checked once the index has
    // been emptied.
    peakSize = std::max<uint64_t>(peakSize, std::filesystem::file_size(p));
  }
  // Removing a key that is not present must report failure rather than throw.
  EXPECT_FALSE(n->remove(key(999), 1));
  while (!model.empty()) {
    ASSERT_TRUE(n->remove(model.back().first, model.back().second));
    model.pop_back();
  }
  EXPECT_TRUE(entries(*n).empty());
  // With every entry removed, the tree must shrink back to a single level and keep its freed pages
  // on the free list.
  EXPECT_EQ(n->depth(), 1);
  EXPECT_TRUE(n->verify().empty());
  EXPECT_NE(n->header().freePage, 0u);
  // Freed pages are used again before the file grows.
  for (int i = 0; i < 400; ++i) n->insert(key(i), static_cast<uint32_t>(i + 1));
  // 400 fresh inserts must not make the file larger than its peak, which shows that freed pages
  // were reused.
  EXPECT_LE(std::filesystem::file_size(p), peakSize);
  EXPECT_TRUE(n->verify().empty());
}

TEST(Ntx, SeekAndWalkOnADescendingAndAUniqueIndex) {
  TempDir d;
  NtxHeader h;
  h.keyExpr = "K";
  h.keySize = 3;
  // Records 1 and 3 share a key, so the tests can check how equal keys are ordered.
  std::vector<Ntx::Entry> e = {{"BBB", 1}, {"AAA", 2}, {"BBB", 3}, {"CCC", 4}};
  h.descending = true;
  Ntx::build(d.file("D.NTX"), h, e);
  h.descending = false;
  h.unique = true;
  Ntx::build(d.file("U.NTX"), h, e);
  auto desc = Ntx::open(d.file("D.NTX"), false, false);
  std::vector<uint32_t> order;
  for (auto& x : entries(*desc)) order.push_back(x.recno);
  // In descending order CCC comes first, and the equal BBB keys stay in insertion order (1 then 3)
  // before AAA.
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 3, 2}));
  bool found;
  // A partial key matches on its prefix, so "B" finds the first BBB, which is record 1.
  ASSERT_TRUE(desc->seek("B", found));
  EXPECT_TRUE(found);
  EXPECT_EQ(desc->recno(), 1u);
  desc->insert("BBB", 5);  // after the equal keys
  desc->insert("ABC", 6);
  order.clear();
  for (auto& x : entries(*desc)) order.push_back(x.recno);
  // Record 5 goes after the existing BBB entries, and in descending order ABC falls between BBB
  // and AAA.
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 3, 5, 6, 2}));
  auto uniq = Ntx::open(d.file("U.NTX"), false, false);
  uniq->insert("AAA", 9);  // already there: not added
  order.clear();
  for (auto& x : entries(*uniq)) order.push_back(x.recno);
  // The unique build keeps only the first record of each key, so record 3 is dropped; the later
  // AAA insert is ignored as well.
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 4}));
}

TEST(Ntx, DamagedIndexesThrowAndAreNeverWritten) {
  TempDir d;
  std::string p = d.file("X.NTX");
  NtxHeader h;
  h.keyExpr = "K";
  h.keySize = 10;
  std::vector<Ntx::Entry> e;
  for (uint32_t i = 0; i < 300; ++i) e.push_back({"K" + std::to_string(1000 + i), i + 1});
  Ntx::build(p, h, e);
  const std::string base = dbtest::readAll(p);
  // The helpers write little-endian 16- and 32-bit values into the raw index bytes.
  auto set16 = [](std::string& s, size_t at, int v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  auto set32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  // Only the low 16 bits of the root offset in bytes 4 to 7 are read, which is enough for a file
  // this small.
  uint32_t root = static_cast<unsigned char>(base[4]) | static_cast<unsigned char>(base[5]) << 8;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"root outside the file", [&](std::string& s) { set32(s, 4, 1u << 30); }},
      {"root not on a page", [&](std::string& s) { set32(s, 4, root + 10); }},
      {"key count above the page maximum", [&](std::string& s) { set16(s, root, 200); }},
      {"item offset outside the page", [&](std::string& s) { set16(s, root + 2, 1020); }},
      {"child pointing at its own page", [&](std::string& s) {
         // The first item offset of the root page locates its first item, whose first four bytes
         // are overwritten with the root's own offset.
         int e0 = static_cast<unsigned char>(s[root + 2]) | static_cast<unsigned char>(s[root + 3]) << 8;
         set32(s, root + static_cast<size_t>(e0), root);
       }},
      {"key longer than a page", [&](std::string& s) { set16(s, 14, 600); set16(s, 12, 608); }},
      {"truncated file", [&](std::string& s) { s.resize(2048); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = base;
    c.damage(bad);
    dbtest::writeAll(p, bad);
    try {
      auto n = Ntx::open(p, false, false);
      bool f;
      // Open, seek, walk and insert are all run in turn, so the damage must be caught at whichever
      // step first touches it.
      n->seek("K1150", f);
      for (int i = 0; i < 400 && n->next();) ++i;
      n->insert("K0001", 999);
      ADD_FAILURE() << "no error";
    } catch (const korvan::Error& e) {
      EXPECT_EQ(e.record().genCode, kEgCorruption) << e.what();
    }
    EXPECT_EQ(dbtest::readAll(p), bad);
  }
}

// a and b are two opens of one file; each behaves like a separate station, and a record lock sits
// at kLockBase plus the record number.
TEST(Locks, ClipperOffsetsAndOwnLocksNeverOverlap) {
  TempDir d;
  std::string p = d.file("L.DBF");
  Table::create(p, {{"A", 'C', 2, 0}});
  auto a = Table::open(p, Table::Mode::Shared);
  auto b = Table::open(p, Table::Mode::Shared);
  for (int i = 0; i < 3; ++i) a->appendBlank(false);
  // The appends leave their new records locked, so the locks are released before the test begins.
  a->unlockAll();
  EXPECT_TRUE(a->lockRecord(2));
  EXPECT_TRUE(a->file().holds(kLockBase + 2, 1));
  EXPECT_FALSE(b->lockRecord(2));  // another open conflicts, like another station
  EXPECT_TRUE(b->lockRecord(3));
  // A file lock needs the whole lock range free, and b's own lock on record 3 already blocks it.
  EXPECT_FALSE(b->lockFile());     // records are held
  EXPECT_TRUE(b->lockRecord(3));
  b->unlockAll();
  EXPECT_FALSE(b->lockFile());     // a still holds record 2
  a->unlockAll();
  EXPECT_TRUE(b->lockFile());
  EXPECT_TRUE(b->file().holds(kFileLockStart, kFileLockLen));
  EXPECT_FALSE(a->lockRecord(1));
  // While b holds the file lock, a cannot lock the new record, so appendBlank returns 0.
  EXPECT_EQ(a->appendBlank(false), 0u);  // the new record's lock is refused
  // Our own overlapping lock through one open is refused, not merged.
  EXPECT_FALSE(b->file().lock(kLockBase + 5, 1, true));
  b->unlockAll();
  // A write without a lock is refused.
  a->load(1);
  // Record 1 is loaded without a lock, so the write must throw.
  EXPECT_THROW(a->setText(0, "X"), korvan::Error);
}

TEST(Locks, ExclusiveAndSharedOpensExcludeEachOther) {
  TempDir d;
  std::string p = d.file("E.DBF");
  Table::create(p, {{"A", 'C', 2, 0}});
  {
    auto ex = Table::open(p, Table::Mode::Exclusive);
    ASSERT_TRUE(ex);
    // While an exclusive open is live, open returns null rather than throwing.
    EXPECT_FALSE(Table::open(p, Table::Mode::Shared));
    EXPECT_FALSE(Table::open(p, Table::Mode::Exclusive));
  }
  auto sh = Table::open(p, Table::Mode::Shared);
  ASSERT_TRUE(sh);
  EXPECT_TRUE(Table::open(p, Table::Mode::Shared));
  // Any number of shared opens may coexist, but one of them is enough to refuse an exclusive open.
  EXPECT_FALSE(Table::open(p, Table::Mode::Exclusive));
}

TEST(Paths, ConfiguredPathsAndCaseInsensitiveNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {".\\WORK\\", "/inst/WORK/"}, {"..\\DATA\\", "/inst/../DATA/"}, {"TABLE\\", "/inst/TABLE/"},
      {"D:\\KORVAN\\", "/nonexistent/drive-D/KORVAN/"}, {"c:", "/nonexistent/drive-C/"},
      {"/srv/plant/", "/srv/plant/"}, {".\\", "/inst/"},
  };
  // Backslashes become slashes, relative paths are joined to the install directory, and drive
  // letters map to an upper-case drive-X folder under /nonexistent.
  for (const Case& c : cases) EXPECT_EQ(mapConfiguredPath(c.in, "/inst"), c.out) << c.in;
  TempDir d;
  std::filesystem::create_directory(d.path / "Table");
  Table::create(d.file("Table/Data.Dbf"), {{"A", 'C', 2, 0}});
  for (const char* name : {"TABLE/DATA.DBF", "table/data.dbf", "Table/Data.Dbf"})
    EXPECT_EQ(findFileNoCase(d.file(name)), d.file("Table/Data.Dbf")) << name;
  EXPECT_FALSE(fileExistsNoCase(d.file("TABLE/NONE.DBF")));
  // A path that matches nothing is returned unchanged.
  EXPECT_EQ(findFileNoCase(d.file("X/Y.DBF")), d.file("X/Y.DBF"));
}

class Areas : public ::testing::Test {
 protected:
  void SetUp() override {
    // ORD holds B001, A001 and C001 as records 1 to 3; DET holds A001/02, B001/01 and A001/01 as
    // records 1 to 3.
    Table::create(d.file("ORD.DBF"), {{"INDENT", 'C', 4, 0}, {"NAME", 'C', 5, 0}});
    Table::create(d.file("DET.DBF"), {{"INDENT", 'C', 4, 0}, {"BATCH", 'C', 2, 0}});
    auto o = WorkArea::open(d.file("ORD.DBF"), "o", true);
    for (const char* k : {"B001", "A001", "C001"}) {
      o->append(false);
      o->table().setText(0, k);
      o->commit();
    }
    auto t = WorkArea::open(d.file("DET.DBF"), "t", true);
    for (const char* k : {"A00102", "B00101", "A00101"}) {
      t->append(false);
      t->table().setText(0, std::string(k, 4));
      t->table().setText(1, std::string(k + 4, 2));
      t->commit();
    }
  }
  TempDir d;
};

TEST_F(Areas, AliasesOrdersBofEofAndIndexKeptOnChange) {
  Workspace ws;
  WorkArea* o = ws.open(d.file("ord.dbf"), "Data", false);
  ASSERT_TRUE(o);
  // Alias lookup ignores case, so reusing "data" for a second open must throw.
  EXPECT_EQ(ws.find("DATA"), o);
  EXPECT_THROW(ws.open(d.file("ORD.DBF"), "data", false), korvan::Error);
  o->createIndex(d.file("ORD.NTX"), "indent");
  std::vector<uint32_t> order;
  for (o->goTop(); !o->eof(); o->skip()) order.push_back(o->recno());
  // In INDENT order the records go A001, B001, C001, which are records 2, 1 and 3.
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 3}));
  // At the end of the file, recno reads one past the last record: 3 + 1 = 4.
  EXPECT_EQ(o->recno(), 4u);
  o->goTop();
  // Skipping back from the top sets bof and leaves the cursor on the first record in index order.
  o->skip(-1);
  EXPECT_TRUE(o->bof());
  EXPECT_EQ(o->recno(), 2u);
  EXPECT_FALSE(o->seek("Z"));
  EXPECT_TRUE(o->eof());
  EXPECT_TRUE(o->seek("B"));
  // Change the key under a lock: the index follows, the cursor follows the record.
  ASSERT_TRUE(o->lockRecord());
  o->table().setText(0, "0001");
  o->unlockAll();
  EXPECT_EQ(o->recno(), 1u);
  o->skip();
  EXPECT_EQ(o->recno(), 2u);
  order.clear();
  for (o->goTop(); !o->eof(); o->skip()) order.push_back(o->recno());
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));
  // Appends enter the index when written.
  ASSERT_NE(o->append(false), 0u);
  o->table().setText(0, "A000");
  o->unlockAll();
  EXPECT_TRUE(o->seek("A000"));
  EXPECT_EQ(o->recno(), 4u);
  // Orders are numbered from 1, so index(1) is the one created above.
  EXPECT_TRUE(o->index(1).ntx->verify().empty());
  // Deleted records stay visible.
  o->lockRecord();
  o->deleteRecord();
  o->unlockAll();
  EXPECT_TRUE(o->seek("A000"));
  EXPECT_TRUE(o->deleted());
}

// The child is ordered on INDENT+BATCH, so seeking a parent's INDENT lands on that parent's lowest
// BATCH.
TEST_F(Areas, RelationPositionsTheChildWheneverTheParentMoves) {
  Workspace ws;
  WorkArea* t = ws.open(d.file("DET.DBF"), "Detail", false);
  t->createIndex(d.file("DET.NTX"), "INDENT+BATCH");
  // Area 2 is selected before the open, so the parent opens there and stays the selected area.
  ws.selectArea(2);
  WorkArea* o = ws.open(d.file("ORD.DBF"), "Data", false);
  EXPECT_EQ(ws.selectedArea(), 2);
  o->createIndex(d.file("ORD.NTX"), "INDENT");
  o->setRelation(*t, "INDENT");
  struct Step {
    const char* seek;
    bool childEof;
    uint32_t childRec;
  } steps[] = {{"A001", false, 3}, {"B001", false, 2}, {"C001", true, 4}, {"Z", true, 4}};
  for (const Step& s : steps) {
    o->seek(s.seek);
    EXPECT_EQ(t->eof(), s.childEof) << s.seek;
    EXPECT_EQ(t->recno(), s.childRec) << s.seek;
  }
  o->goTop();
  EXPECT_EQ(t->recno(), 3u);
  ASSERT_TRUE(ws.select("detail"));
  EXPECT_EQ(ws.current(), t);
  ws.close("DETAIL");
  EXPECT_EQ(ws.find("Detail"), nullptr);
  // After the child area closes, moving the parent must not reach into it.
  o->skip();  // the relation went with the closed area
}

TEST(Locks, IndexMarkedForTheExtendedSchemeMovesTheTableLocks) {
  TempDir d;
  Table::create(d.file("X.DBF"), {{"A", 'C', 2, 0}});
  {
    auto a = WorkArea::open(d.file("X.DBF"), "x", true);
    a->append(false);
    a->createIndex(d.file("X.NTX"), "A");
  }
  std::string n = dbtest::readAll(d.file("X.NTX"));
  // Setting bit 0x10 in the index's first byte is the mark the test name refers to; after
  // reopening, both record and file locks must sit at kExtLockBase offsets.
  n[0] = static_cast<char>(n[0] | 0x10);
  dbtest::writeAll(d.file("X.NTX"), n);
  auto a = WorkArea::open(d.file("X.DBF"), "x", false);
  a->addIndex(d.file("X.NTX"));
  a->goTop();
  ASSERT_TRUE(a->lockRecord());
  EXPECT_TRUE(a->table().file().holds(kExtLockBase + 1, 1));
  a->unlockAll();
  ASSERT_TRUE(a->lockFile());
  EXPECT_TRUE(a->table().file().holds(kExtLockBase + 1, kExtFileLockLen));
}

// Files we write, read by readers that share no code with the engine: the
// table with python3-dbfread, the index with a walker written from the layout.
TEST(Interop, IndependentReadersSeeOurTablesAndIndexes) {
  // The test is skipped, not failed, when the external reader is not installed.
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbfread missing";
  TempDir d;
  Table::create(d.file("I.DBF"), {{"CODE", 'C', 12, 0}, {"NAME", 'C', 300, 0}, {"QTY", 'N', 8, 2}});
  std::vector<std::pair<std::string, uint32_t>> model;
  {
    auto a = WorkArea::open(d.file("I.DBF"), "i", false);
    a->createIndex(d.file("I.NTX"), "CODE");
    std::mt19937 rng(3);
    for (uint32_t r = 1; r <= 1500; ++r) {
      ASSERT_NE(a->append(false), 0u);
      // With 1500 records and 700 possible keys, many keys repeat, which exercises duplicates.
      a->table().setText(0, "K" + std::to_string(rng() % 700));
      a->table().setText(1, "\xA1\xD2\xC3 " + std::to_string(r));
      a->table().setNumber(2, (static_cast<int>(rng() % 2000) - 1000) / 4.0);
      a->unlockAll();
    }
    // Every third record gets a new key, which makes the index remove the old entry and insert the
    // new one.
    for (uint32_t r = 1; r <= 1500; r += 3) {  // change keys: removals and inserts
      a->goTo(r);
      ASSERT_TRUE(a->lockRecord());
      a->table().setText(0, "Z" + std::to_string(r % 50));
      a->unlockAll();
    }
    a->setOrder(1);
    // The engine's own ordered walk becomes the model that the external walker must reproduce line
    // for line.
    for (a->goTop(); !a->eof(); a->skip()) model.push_back({a->table().text(0), a->recno()});
  }
  std::string out = d.file("walk.txt");
  std::string cmd = "/usr/bin/python3 " + std::string(KORVAN_SOURCE_DIR) + "/tests/xbase/db/ntx_walk.py " +
                    d.file("I.NTX") + " > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::istringstream walked(dbtest::readAll(out));
  size_t i = 0;
  std::string prevKey;
  for (std::string line; std::getline(walked, line); ++i) {
    ASSERT_LT(i, model.size());
    // Each walker line is a record number, a tab, then the key in hex, which is compared against
    // the model key after hex encoding.
    uint32_t recno = static_cast<uint32_t>(std::stoul(line.substr(0, line.find('\t'))));
    std::string key = line.substr(line.find('\t') + 1);
    EXPECT_EQ(recno, model[i].second);
    EXPECT_EQ(key, dbtest::hex(model[i].first));
    EXPECT_LE(prevKey, key);
    prevKey = key;
  }
  EXPECT_EQ(i, 1500u);
  cmd = "/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1], encoding='cp874'); r=list(t); "
        "print(len(r), r[0]['NAME'], r[1]['QTY'] is not None, t.field_names)\" " + d.file("I.DBF") + " > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The reader must find all 1500 records, decode the first NAME through cp874, parse QTY, and
  // list the three fields in order.
  EXPECT_EQ(dbtest::readAll(out), "1500 การ 1 True ['CODE', 'NAME', 'QTY']\n");
}
