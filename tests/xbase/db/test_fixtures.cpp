// The reference files written by a Clipper-compatible runtime must read exactly
// as expected.json says; indexes we build from the same tables must agree.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db_test_util.h"
#include "xbase/db/dbf.h"
#include "xbase/db/key.h"
#include "xbase/db/ntx.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

using namespace korvan::xbase;
using dbtest::fixture;
using dbtest::hex;
using json = nlohmann::json;

namespace {

// The expected facts are parsed from expected.json once, on the first call, into a function-local
// static; every later call returns that same object.
const json& expected() {
  static json j = json::parse(dbtest::readAll(fixture("expected.json")));
  return j;
}

// Both the counted records and the header's own count must equal the single "records" value. The
// update date is formatted as year-month-day with zero padding, so year 2024, month 3, day 5
// becomes "2024-03-05". Each entry of "fields" is a four-element array (name, type letter, width,
// decimals), compared in field order.
void checkDbfFacts(const Table& t, const json& e) {
  EXPECT_EQ(t.recCount(), e["records"].get<uint32_t>());
  EXPECT_EQ(t.headerCount(), e["records"].get<uint32_t>());
  EXPECT_EQ(t.headerLen(), e["header_len"].get<int>());
  EXPECT_EQ(t.recordLen(), e["record_len"].get<int>());
  EXPECT_EQ(t.languageDriver(), e["language_driver"].get<int>());
  EXPECT_EQ(t.fileSize(), e["file_size"].get<uint64_t>());
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.lastUpdateYear(), t.lastUpdateMonth(), t.lastUpdateDay());
  EXPECT_EQ(date, e["last_update"].get<std::string>());
  const json& fields = e["fields"];
  ASSERT_EQ(t.fieldCount(), static_cast<int>(fields.size()));
  for (int i = 0; i < t.fieldCount(); ++i) {
    EXPECT_EQ(t.field(i).name, fields[i][0].get<std::string>());
    EXPECT_EQ(std::string(1, t.field(i).type), fields[i][1].get<std::string>());
    EXPECT_EQ(t.field(i).width, fields[i][2].get<int>());
    EXPECT_EQ(t.field(i).decimals, fields[i][3].get<int>());
  }
}

void checkHeader(Ntx& n, const json& h) {
  const NtxHeader& x = n.header();
  // The expected type is stored as a hexadecimal string, so it is parsed in base 16 before the
  // comparison.
  EXPECT_EQ(x.type, std::stoi(h["type"].get<std::string>(), nullptr, 16));
  EXPECT_EQ(x.version, h["version"].get<int>());
  EXPECT_EQ(x.root, h["root"].get<uint32_t>());
  EXPECT_EQ(x.keyExpr, h["key_expr"].get<std::string>());
  EXPECT_EQ(x.keySize, h["key_size"].get<int>());
  EXPECT_EQ(x.keyDecimals, h["key_dec"].get<int>());
  EXPECT_EQ(x.maxKeys, h["max_keys"].get<int>());
  // The stored capacity must also equal what the engine computes from the key size, so a file from
  // the other writer and a file built here agree on page capacity.
  EXPECT_EQ(x.maxKeys, ntxMaxKeys(x.keySize));
  EXPECT_EQ(x.halfPage, h["half_page"].get<int>());
  EXPECT_EQ(x.unique, h["unique"].get<int>() != 0);
  EXPECT_EQ(x.descending, h["descending"].get<int>() != 0);
  EXPECT_EQ(x.forExpr, h["for_expr"].get<std::string>());
  EXPECT_EQ(n.depth(), h["depth"].get<int>());
}

// Entries are collected in the order the index's own walk visits them, which is the order the
// tests compare against.
std::vector<Ntx::Entry> walk(Ntx& n) {
  std::vector<Ntx::Entry> v;
  n.walk([&](const Ntx::Entry& e) { v.push_back(e); });
  return v;
}

}  // namespace

TEST(Fixtures, CornerTableReadsEveryValue) {
  auto t = Table::open(fixture("CORNER.DBF"), Table::Mode::ReadOnly);
  ASSERT_TRUE(t);
  const json& c = expected()["CORNER"];
  checkDbfFacts(*t, c["dbf"]);
  std::string all = dbtest::readAll(fixture("CORNER.DBF"));
  // The table file must end with the 0x1A end-of-file byte.
  EXPECT_EQ(all.back(), '\x1A');
  for (const json& r : c["records"]) {
    SCOPED_TRACE("record " + std::to_string(r["recno"].get<int>()));
    t->load(r["recno"].get<uint32_t>());
    EXPECT_EQ(t->deleted(), r["deleted"].get<bool>());
    EXPECT_EQ(hex(t->text(t->fieldIndex("CODE"))), r["CODE_cp874_hex"].get<std::string>());
    EXPECT_EQ(hex(t->text(t->fieldIndex("name"))), r["NAME_cp874_hex"].get<std::string>());
    int q = t->fieldIndex("QTY");
    EXPECT_EQ(t->text(q), r["QTY_text"].get<std::string>());
    // A null QTY in the JSON stands for a blank field: it must read as 0.0 and isBlank must report
    // it.
    EXPECT_DOUBLE_EQ(t->number(q), r["QTY"].is_null() ? 0.0 : r["QTY"].get<double>());
    EXPECT_EQ(t->isBlank(q), r["QTY"].is_null());
    EXPECT_EQ(t->dateText(t->fieldIndex("DDATE")), r["DDATE_text"].get<std::string>());
    int ok = t->fieldIndex("OK");
    // A null OK means the logical field is unset; it must then also read as false.
    EXPECT_EQ(t->logicalSet(ok), !r["OK"].is_null());
    EXPECT_EQ(t->logical(ok), r["OK"].is_null() ? false : r["OK"].get<bool>());
    std::string wide = t->text(t->fieldIndex("WIDE"));
    ASSERT_EQ(wide.size(), 300u);
    // The 300-byte WIDE field is trimmed of trailing blanks before the CP874-to-UTF-8 conversion.
    // When it is all blanks, find_last_not_of gives npos, npos + 1 wraps to 0, and the next line
    // keeps the result empty.
    std::string used = wide.substr(0, wide.find_last_not_of(' ') + 1);
    if (wide.find_last_not_of(' ') == std::string::npos) used.clear();
    EXPECT_EQ(korvan::cp874::toUtf8(used), r["WIDE"].get<std::string>());
  }
}

TEST(Fixtures, EveryIndexWalksBothWaysWithTheExpectedKeys) {
  struct Set {
    const char* group;
    const char* dbf;
  };
  for (const Set& s : {Set{"CORNER", "CORNER.DBF"}, Set{"BIG", "BIG.DBF"}}) {
    for (auto& [name, e] : expected()[s.group]["indexes"].items()) {
      SCOPED_TRACE(name);
      // A fresh work area is opened for each index, so only that one index is attached and it is
      // order 1.
      auto area = WorkArea::open(fixture(s.dbf), "T", false, true);
      ASSERT_TRUE(area);
      OpenIndex& ix = area->addIndex(fixture(name));
      checkHeader(*ix.ntx, e["header"]);
      std::vector<Ntx::Entry> entries = walk(*ix.ntx);
      std::vector<uint32_t> order;
      for (auto& en : entries) order.push_back(en.recno);
      // Only the small indexes list their full order and every key in hex. The large ones give
      // only the first and last five record numbers, the first and last keys, and a total of 3000
      // entries.
      if (e.contains("order")) {
        EXPECT_EQ(order, e["order"].get<std::vector<uint32_t>>());
        std::vector<std::string> keys;
        for (auto& en : entries) keys.push_back(hex(en.key));
        EXPECT_EQ(keys, e["keys_hex"].get<std::vector<std::string>>());
      } else {
        std::vector<uint32_t> first(order.begin(), order.begin() + 5), last(order.end() - 5, order.end());
        EXPECT_EQ(first, e["first5"].get<std::vector<uint32_t>>());
        EXPECT_EQ(last, e["last5"].get<std::vector<uint32_t>>());
        EXPECT_EQ(entries.front().key, e["first5_keys"][0].get<std::string>());
        EXPECT_EQ(entries.back().key, e["last5_keys"][4].get<std::string>());
        EXPECT_EQ(order.size(), 3000u);
      }
      EXPECT_TRUE(ix.ntx->verify().empty());
      // Our key function gives the stored key of every entry.
      ASSERT_TRUE(ix.key);
      // Each entry's record is loaded and its key is computed again with the compiled key
      // expression; the result must equal the stored key byte for byte.
      for (auto& en : entries) {
        area->table().load(en.recno);
        ASSERT_EQ(hex(ix.key->key(area->table())), hex(en.key)) << "record " << en.recno;
      }
      // Walking through the work area, forwards then backwards.
      std::vector<uint32_t> fwd, back;
      for (area->goTop(); !area->eof(); area->skip()) fwd.push_back(area->recno());
      EXPECT_EQ(fwd, order);
      // Walking backwards from the bottom and then reversing the list must give exactly the
      // forward order.
      for (area->goBottom(); !area->bof(); area->skip(-1)) back.push_back(area->recno());
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, order);
    }
  }
}

TEST(Fixtures, SeeksOnBigLandWhereTheWriterLanded) {
  auto area = WorkArea::open(fixture("BIG.DBF"), "BIG", false, true);
  ASSERT_TRUE(area);
  area->addIndex(fixture("BIG_K.NTX"));
  area->addIndex(fixture("BIG_N.NTX"));
  const json& idx = expected()["BIG"]["indexes"];
  for (int order : {1, 2}) {
    const json& seeks = idx[order == 1 ? "BIG_K.NTX" : "BIG_N.NTX"]["seeks"];
    area->setOrder(order);
    for (auto& [what, r] : seeks.items()) {
      SCOPED_TRACE(what);
      // A seek name is read as follows: a leading 'S' means a soft seek, and an 'N' right after it
      // means a numeric seek. The value is whatever follows the first ':'. For example, "SN:42"
      // gives soft = true, what[1] is 'N', and so seekNumber(42, true) is called.
      bool soft = what[0] == 'S';
      std::string v = what.substr(what.find(':') + 1);
      bool f = what[soft ? 1 : 0] == 'N' ? area->seekNumber(std::stod(v), soft) : area->seek(v, soft);
      EXPECT_EQ(f, r["found"].get<bool>());
      EXPECT_EQ(area->found(), f);
      EXPECT_EQ(area->eof(), r["eof"].get<bool>());
      EXPECT_EQ(area->recno(), r["recno"].get<uint32_t>());
    }
  }
}

// Two rows are appended through a shared work area into copies of SHPRE. The inner block ends the
// area's lifetime before the bytes are read. The resulting table and index must then match the
// writer's SHAPP files.
TEST(Fixtures, SharedAppendsGiveTheWritersFilesByteForByte) {
  dbtest::TempDir d;
  std::string dbf = dbtest::copyFixture(d, "SHPRE.DBF");
  std::string ntx = dbtest::copyFixture(d, "SHPRE.NTX");
  {
    auto area = WorkArea::open(dbf, "SH", false);
    ASSERT_TRUE(area);
    area->addIndex(ntx);
    Table& t = area->table();
    const json& pre = expected()["SHARED"]["SHPRE"];
    checkDbfFacts(t, pre["dbf"]);
    struct Row {
      const char* code;
      double qty;
    };
    for (Row row : {Row{"A200", 7}, Row{"B150", 8}}) {
      ASSERT_NE(area->append(false), 0u);
      t.setText(t.fieldIndex("CODE"), row.code);
      t.setNumber(t.fieldIndex("QTY"), row.qty);
      area->commit();
      area->unlockAll();
    }
  }
  std::string gotDbf = dbtest::readAll(dbf), wantDbf = dbtest::readAll(fixture("SHAPP.DBF"));
  ASSERT_EQ(gotDbf.size(), wantDbf.size());
  // Bytes 1 to 3 of the table header hold the last-update year, month and day. They are copied
  // over from the expected file, so the date of the run does not fail the comparison.
  gotDbf.replace(1, 3, wantDbf.substr(1, 3));  // today's date instead of the pinned one
  EXPECT_EQ(hex(gotDbf), hex(wantDbf));
  EXPECT_EQ(hex(dbtest::readAll(ntx)), hex(dbtest::readAll(fixture("SHAPP.NTX"))));
}

// Each CORNER index is rebuilt from scratch. Its layout takes the key size and decimals from the
// compiled key and the UNIQUE, descending and FOR settings from the JSON. Only records that pass
// the FOR condition are entered. Everything after the first 1024 bytes, which form the header
// page, must equal the writer's file.
TEST(Fixtures, IndexesWeBuildAgreeWithTheWriters) {
  dbtest::TempDir d;
  for (auto& [name, e] : expected()["CORNER"]["indexes"].items()) {
    SCOPED_TRACE(name);
    const json& h = e["header"];
    auto area = WorkArea::open(fixture("CORNER.DBF"), "C", false, true);
    OpenIndex probe;
    NtxHeader layout;
    layout.keyExpr = h["key_expr"].get<std::string>();
    auto key = keyCompiler().compileKey(layout.keyExpr, area->table());
    layout.keySize = static_cast<uint16_t>(key->keySize());
    layout.keyDecimals = static_cast<uint16_t>(key->keyDecimals());
    layout.unique = h["unique"].get<int>() != 0;
    layout.descending = h["descending"].get<int>() != 0;
    layout.forExpr = h["for_expr"].get<std::string>();
    // An empty FOR text leaves cond null, which lets every record through the test below.
    auto cond = layout.forExpr.empty() ? nullptr : keyCompiler().compileCondition(layout.forExpr, area->table());
    std::vector<Ntx::Entry> entries;
    for (uint32_t r = 1; r <= area->recCount(); ++r) {
      area->table().load(r);
      if (!cond || cond->test(area->table())) entries.push_back({key->key(area->table()), r});
    }
    std::string out = d.file(name);
    Ntx::build(out, layout, entries);
    auto n = Ntx::open(out, true, true);
    checkHeader(*n, h);
    std::vector<uint32_t> order;
    for (auto& en : walk(*n)) order.push_back(en.recno);
    EXPECT_EQ(order, e["order"].get<std::vector<uint32_t>>());
    // One-page indexes come out as the writer laid them out.
    std::string got = dbtest::readAll(out), want = dbtest::readAll(fixture(name));
    EXPECT_EQ(hex(got.substr(1024)), hex(want.substr(1024)));
  }
}

// Reindexing a copy of each big index must keep the walk's record order, raise the header version
// by exactly one and pass verify. The table is copied again, with overwrite, for each index.
TEST(Fixtures, BigIndexesRebuiltWalkTheSameOrder) {
  dbtest::TempDir d;
  for (const char* name : {"BIG_K.NTX", "BIG_N.NTX"}) {
    SCOPED_TRACE(name);
    std::string dbf = d.file("BIG.DBF");
    std::filesystem::copy_file(fixture("BIG.DBF"), dbf, std::filesystem::copy_options::overwrite_existing);
    std::string copy = dbtest::copyFixture(d, name);
    auto area = WorkArea::open(dbf, "B", true);
    area->addIndex(copy);
    std::vector<Ntx::Entry> before = walk(*area->index(1).ntx);
    uint16_t version = area->index(1).ntx->header().version;
    area->reindex();
    std::vector<Ntx::Entry> after = walk(*area->index(1).ntx);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(before[i].recno, after[i].recno);
    EXPECT_EQ(area->index(1).ntx->header().version, version + 1);
    EXPECT_TRUE(area->index(1).ntx->verify().empty());
  }
}
