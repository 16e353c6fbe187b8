// The engine's quick ways against their plain forms: the bulk build of an
// index against the layout rules written out plainly, records read through a
// mapping against what another process writes, and keys copied from the
// record against the compiled key expression.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>

#include "db_test_util.h"
#include "xbase/db/bridge.h"
#include "xbase/db/dbf.h"
#include "xbase/db/key.h"
#include "xbase/db/le.h"
#include "xbase/db/ntx.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memvars.h"

using namespace korvan::xbase;
using dbtest::TempDir;

namespace {

// ---- the bulk build, written out plainly ----------------------------------

// The file a bulk build lays out: entries sorted by key bytes (descending
// when asked), equal keys in the order given, only the first of each key
// when UNIQUE; subtrees filled as evenly as the capacity per height allows;
// pages in the order they are finished, children before their parent, from
// offset 1024; the header page last written, first in the file.
std::string plainBuild(const NtxHeader& h, std::vector<Ntx::Entry> e, uint16_t version) {
  const size_t ks = h.keySize;
  for (auto& x : e) {
    x.key = x.key.substr(0, ks);
    x.key.resize(ks, ' ');
  }
  std::stable_sort(e.begin(), e.end(), [&](const Ntx::Entry& a, const Ntx::Entry& b) {
    return h.descending ? a.key > b.key : a.key < b.key;
  });
  if (h.unique)
    e.erase(std::unique(e.begin(), e.end(), [](const Ntx::Entry& a, const Ntx::Entry& b) { return a.key == b.key; }),
            e.end());
  const size_t M = static_cast<size_t>(ntxMaxKeys(static_cast<int>(ks)));
  const size_t item = ks + 8;
  std::vector<uint64_t> cap{0, M};
  while (cap.back() < e.size()) cap.push_back(M + (M + 1) * cap.back());
  size_t height = std::max<size_t>(1, cap.size() - 1);
  while (height > 1 && cap[height - 1] >= e.size()) --height;
  std::string file(1024, '\0');
  auto page = [&](const std::vector<std::pair<uint32_t, size_t>>& items, uint32_t right) {
    std::string p(1024, '\0');
    auto* u = reinterpret_cast<unsigned char*>(p.data());
    const size_t start = 2 * (M + 2);
    le::put16(u, static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i <= M; ++i) le::put16(u + 2 + 2 * i, static_cast<uint32_t>(start + i * item));
    for (size_t i = 0; i < items.size(); ++i) {
      unsigned char* s = u + start + i * item;
      le::put32(s, items[i].first);
      le::put32(s + 4, e[items[i].second].recno);
      std::copy(e[items[i].second].key.begin(), e[items[i].second].key.end(), s + 8);
    }
    le::put32(u + start + items.size() * item, right);
    const auto off = static_cast<uint32_t>(file.size());
    file += p;
    return off;
  };
  std::function<uint32_t(size_t, size_t, size_t)> make = [&](size_t lo, size_t hi, size_t ht) -> uint32_t {
    std::vector<std::pair<uint32_t, size_t>> items;
    if (ht == 1) {
      for (size_t i = lo; i < hi; ++i) items.push_back({0, i});
      return page(items, 0);
    }
    const size_t cnt = hi - lo;
    size_t c = std::max<size_t>(2, (cnt + 1 + cap[ht - 1]) / (cap[ht - 1] + 1));
    const size_t childKeys = cnt - (c - 1), q = childKeys / c, r = childKeys % c;
    size_t pos = lo;
    uint32_t right = 0;
    for (size_t k = 0; k < c; ++k) {
      const size_t len = q + (k < r ? 1 : 0);
      const uint32_t sub = make(pos, pos + len, ht - 1);
      pos += len;
      if (k + 1 < c) items.push_back({sub, pos++});
      else right = sub;
    }
    return page(items, right);
  };
  const uint32_t root = make(0, e.size(), height);
  auto* u = reinterpret_cast<unsigned char*>(file.data());
  le::put16(u, h.forExpr.empty() ? 6 : 7);
  le::put16(u + 2, version);
  le::put32(u + 4, root);
  le::put16(u + 12, static_cast<uint32_t>(item));
  le::put16(u + 14, static_cast<uint32_t>(ks));
  le::put16(u + 16, h.keyDecimals);
  le::put16(u + 18, static_cast<uint32_t>(M));
  le::put16(u + 20, static_cast<uint32_t>(M / 2));
  std::copy(h.keyExpr.begin(), h.keyExpr.end(), u + 22);
  u[278] = h.unique ? 1 : 0;
  u[280] = h.descending ? 1 : 0;
  std::copy(h.forExpr.begin(), h.forExpr.end(), u + 282);
  std::copy(h.tag.begin(), h.tag.end(), u + 538);
  return file;
}

}  // namespace

// Sizes around the page and level boundaries, keys shorter and longer than
// what the sort compares at once, equal keys that differ only at their end,
// both directions, UNIQUE and a FOR text: the file is the plain layout's,
// byte for byte, and a rebuild counts the update on.
TEST(Build, FileIsTheLayoutRulesByteForByte) {
  TempDir d;
  std::mt19937 rng(11);
  struct Case {
    int keySize;
    size_t count;
    int distinct;  // distinct values (few: many equal keys)
    bool descending, unique;
    const char* forExpr;
  };
  const Case cases[] = {
      {3, 0, 10, false, false, ""},      {3, 1, 10, false, false, ""},       {17, 46, 1000, false, false, ""},
      {17, 47, 1000, false, false, ""},  {17, 2300, 1000, false, false, ""}, {17, 70000, 30000, false, false, ""},
      {3, 5000, 40, true, false, ""},    {3, 5000, 40, false, true, ""},     {31, 20000, 500, false, false, "OK"},
      {31, 20000, 500, true, true, ""},  {40, 3000, 3000, false, false, ""}, {100, 900, 50, true, false, ""},
      {250, 300, 300, false, false, ""}, {8, 100000, 100000, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key size " + std::to_string(c.keySize) + ", " + std::to_string(c.count) + " keys");
    NtxHeader h;
    h.keyExpr = "KEY";
    h.keySize = static_cast<uint16_t>(c.keySize);
    h.descending = c.descending;
    h.unique = c.unique;
    h.forExpr = c.forExpr;
    h.tag = "T";
    std::vector<Ntx::Entry> e;
    for (size_t i = 0; i < c.count; ++i) {
      // The same head for every key; keys differ at their end and beyond
      // the head the sort compares at once (24 bytes).
      std::string k(static_cast<size_t>(c.keySize), 'A');
      const std::string v = std::to_string(rng() % static_cast<unsigned>(c.distinct));
      for (size_t j = 0; j < v.size() && j < k.size(); ++j) k[k.size() - 1 - j] = v[v.size() - 1 - j];
      if (i % 7 == 0) k[0] = static_cast<char>(0xA1 + i % 50);  // Thai bytes sort above ASCII
      if (i % 13 == 0) k.resize(k.size() / 2);                  // short: padded with blanks
      e.push_back({k, static_cast<uint32_t>(i + 1)});
    }
    const std::string p = d.file("B.NTX");
    std::filesystem::remove(p);
    Ntx::build(p, h, e);
    EXPECT_TRUE(dbtest::readAll(p) == plainBuild(h, e, 1)) << "first build differs";
    Ntx::build(p, h, e);
    EXPECT_TRUE(dbtest::readAll(p) == plainBuild(h, e, 2)) << "rebuild differs";
    auto n = Ntx::open(p, true, true);
    EXPECT_TRUE(n->verify().empty());
  }
}

// ---- records read through a mapping ----------------------------------------

namespace {

// A shared table of `n` records CODE "R<n>" with an index on CODE.
void makeCoded(const std::string& dbf, const std::string& ntx, int n) {
  Table::create(dbf, {{"CODE", 'C', 8, 0}, {"NUM", 'N', 8, 0}});
  auto a = WorkArea::open(dbf, "T", true);
  for (int i = 1; i <= n; ++i) {
    a->append(false);
    char code[16];
    std::snprintf(code, sizeof code, "R%04d", i);
    a->table().setText(0, code);
    a->table().setNumber(1, i);
    a->commit();
  }
  a->createIndex(ntx, "CODE");
}

}  // namespace

// Another handle (a station of its own to the locks) and another process
// change records that the reader has read before, ahead of it and behind it,
// and make the table longer: every move reads what the file holds now.
TEST(MappedReads, EveryMoveSeesWhatAnotherStationWroteLast) {
  TempDir d;
  const std::string dbf = d.file("M.DBF"), ntx = d.file("M.NTX");
  makeCoded(dbf, ntx, 3000);
  auto reader = WorkArea::open(dbf, "R", false);
  reader->addIndex(ntx);
  ASSERT_TRUE(reader->table().file().readsMapped()) << "the test directory is not on a local file system";
  auto writer = WorkArea::open(dbf, "W", false);
  writer->addIndex(ntx);
  // The reader walks the whole table once, so every page has been read.
  long n = 0;
  for (reader->goTop(); !reader->eof(); reader->skip()) ++n;
  ASSERT_EQ(n, 3000);
  reader->goTo(10);
  // Ahead of the reader and behind it, in its own handle.
  for (uint32_t r : {11u, 9u, 2999u}) {
    writer->goTo(r);
    ASSERT_TRUE(writer->lockRecord());
    writer->table().setNumber(1, 10000 + r);
    writer->unlockAll();
  }
  reader->skip();
  EXPECT_EQ(reader->table().number(1), 10011);
  reader->skip(-2);
  EXPECT_EQ(reader->table().number(1), 10009);
  reader->goTo(2999);
  EXPECT_EQ(reader->table().number(1), 12999);
  // In another process: a change and 500 appended records (the file grows
  // past what the reader has seen of it).
  pid_t p = fork();
  ASSERT_GE(p, 0);
  if (p == 0) {
    int rc = 1;
    try {
      auto w = WorkArea::open(dbf, "W", false);
      w->addIndex(ntx);
      w->goTo(2999);
      while (!w->lockRecord()) lockPause();
      w->table().setNumber(1, 22999);
      w->unlockAll();
      for (int i = 0; i < 500; ++i) {
        while (w->append(false) == 0) lockPause();
        w->table().setText(0, "S" + std::to_string(i));
        w->table().setNumber(1, 3001 + i);
        w->unlockAll();
      }
      rc = 0;
    } catch (...) {
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(p, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  reader->refresh();
  EXPECT_EQ(reader->table().number(1), 22999);
  EXPECT_EQ(reader->recCount(), 3500u);
  reader->goTo(3500);
  EXPECT_FALSE(reader->eof());
  EXPECT_EQ(reader->table().number(1), 3500);
  EXPECT_TRUE(reader->seek("S499"));
  EXPECT_EQ(reader->recno(), 3500u);
  reader->goTo(3501);
  EXPECT_TRUE(reader->eof());
}

// A program that ignores share modes cuts the table short while it is read
// through the mapping: reading what is gone is no crash. It reads as past
// the end, and what is still there reads right.
TEST(MappedReads, ATableCutShortUnderTheReaderIsNoCrash) {
  TempDir d;
  const std::string dbf = d.file("C.DBF"), ntx = d.file("C.NTX");
  makeCoded(dbf, ntx, 20000);  // 20,000 x 17 bytes: many pages
  auto reader = WorkArea::open(dbf, "R", false);
  ASSERT_TRUE(reader->table().file().readsMapped()) << "the test directory is not on a local file system";
  reader->goTo(19999);
  ASSERT_EQ(reader->table().number(1), 19999);
  const uint64_t keep = static_cast<uint64_t>(reader->table().headerLen()) + 100 * 17;
  ASSERT_EQ(truncate(dbf.c_str(), static_cast<off_t>(keep)), 0);
  reader->goTo(19998);  // its page is gone: the read does not crash
  EXPECT_TRUE(reader->eof());
  reader->goTo(50);
  EXPECT_FALSE(reader->eof());
  EXPECT_EQ(reader->table().number(1), 50);
  EXPECT_EQ(reader->recCount(), 100u);
  reader->goTo(101);
  EXPECT_TRUE(reader->eof());
}

// Alone with the table: what this program writes, packs and zaps is what the
// next read gives.
TEST(MappedReads, OwnWritesPackAndZapAreReadBack) {
  TempDir d;
  const std::string dbf = d.file("O.DBF"), ntx = d.file("O.NTX");
  makeCoded(dbf, ntx, 200);
  auto a = WorkArea::open(dbf, "A", true);
  a->addIndex(ntx);
  for (uint32_t r = 1; r <= 200; r += 2) {
    a->goTo(r);
    a->deleteRecord();
  }
  a->goTo(2);
  a->table().setNumber(1, 7777);
  a->commit();
  a->pack();
  EXPECT_EQ(a->recCount(), 100u);
  a->goTo(1);
  EXPECT_EQ(a->table().number(1), 7777);
  a->goTo(100);
  EXPECT_EQ(a->table().number(1), 200);
  a->goTo(101);
  EXPECT_TRUE(a->eof());
  a->table().zap();
  a->goTo(1);
  EXPECT_TRUE(a->eof());
  a->append(false);
  a->table().setText(0, "NEW");
  a->commit();
  a->goTo(1);
  EXPECT_EQ(a->table().text(0), "NEW     ");
}

// ---- keys copied from the record -------------------------------------------

// Keys of text fields and dates joined by '+' are copied from the record;
// the same text after ""+ (which no copy serves) is evaluated by the
// language. Both give the same bytes for every record, odd dates included,
// and so do indexes built from them.
TEST(PlainKeys, CopiedKeysAreTheLanguagesKeys) {
  TempDir d;
  const std::string dbf = d.file("T.DBF");
  Table::create(dbf, {{"CODE", 'C', 6, 0},
                      {"QTY", 'N', 8, 2},
                      {"DDATE", 'D', 8, 0},
                      {"NAME", 'C', 20, 0},
                      {"MEMO", 'M', 10, 0},
                      {"OK", 'L', 1, 0}});
  auto a = WorkArea::open(dbf, "T", true);
  const char* dates[] = {"20240229", "20230229", "00010101", "99991231", "        ", "2024 1 1", "20241301",
                         "ABCDEFGH", "20240100", "20240431", "19991231", "00000000"};
  std::mt19937 rng(5);
  for (int i = 0; i < 600; ++i) {
    a->append(false);
    Table& t = a->table();
    std::string code = std::to_string(rng() % 1000);
    if (i % 5 == 0) code = "\xA1\xE0" + code;  // Thai bytes
    t.setText(0, i % 17 == 0 ? std::string() : code);
    t.setNumber(1, static_cast<double>(rng() % 100000) / 100);
    // Dates go in as raw bytes: another program may have written anything.
    t.setRaw(2, dates[static_cast<size_t>(i) % std::size(dates)]);
    t.setText(3, "name " + std::to_string(rng() % 50));
    t.setRaw(4, i % 3 ? "        12" : "");
    t.setLogical(5, i % 2);
    a->commit();
  }
  struct Pair {
    const char* plain;
    const char* general;  // the same key that only the language evaluates
  };
  const Pair pairs[] = {
      {"code", "''+code"},
      {"CODE+NAME", "''+CODE+NAME"},
      {"dtos(ddate)", "''+dtos(ddate)"},
      {"DTOS(DDATE)+CODE+NAME", "''+DTOS(DDATE)+CODE+NAME"},
      {"ddate", "ddate+0"},
      {"T->CODE+FIELD->NAME+t->memo", "''+T->CODE+FIELD->NAME+t->memo"},
      {"name+dtos(ddate)", "''+name+dtos(ddate)"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.plain);
    auto plain = keyCompiler().compileKey(p.plain, a->table());
    auto general = keyCompiler().compileKey(p.general, a->table());
    ASSERT_EQ(plain->type(), general->type());
    ASSERT_EQ(plain->keySize(), general->keySize());
    for (uint32_t r = 1; r <= a->recCount(); ++r) {
      a->goTo(r);
      const std::string want = general->key(a->table());
      ASSERT_EQ(dbtest::hex(plain->key(a->table())), dbtest::hex(want)) << "record " << r;
      std::string appended = "x";
      plain->appendKey(a->table(), appended);
      ASSERT_EQ(appended, "x" + want) << "record " << r;
    }
    a->createIndex(d.file("P.NTX"), p.plain);
    a->createIndex(d.file("G.NTX"), p.general);
    EXPECT_TRUE(dbtest::readAll(d.file("P.NTX")).substr(1024) == dbtest::readAll(d.file("G.NTX")).substr(1024));
    a->closeIndexes();
  }
}

// Fields joined by '+' in any expression (a relation, a report line) are
// built straight from the fields while they are texts and dates under the
// built-in DTOS; otherwise the text is what the general evaluation makes of
// it: numbers added, a global's value, another DTOS, an error.
TEST(PlainKeys, JoinedFieldsEvaluateAsAnyChain) {
  TempDir d;
  Table::create(d.file("ORD.DBF"), {{"INDENT", 'C', 4, 0}, {"BATCH", 'C', 2, 0}, {"QTY", 'N', 6, 1}, {"D", 'D', 8, 0}});
  Table::create(d.file("ALT.DBF"), {{"INDENT", 'N', 4, 0}, {"BATCH", 'C', 2, 0}});
  Workspace ws;
  WorkArea* ord = ws.open(d.file("ORD.DBF"), "Ord", false);
  for (const char* date : {"20240131", "20240230"}) {
    ord->append(false);
    ord->table().setText(0, "B001");
    ord->table().setText(1, "7");
    ord->table().setNumber(2, 2.5);
    ord->table().setRaw(3, date);
    ord->unlockAll();
  }
  ws.selectArea(2);
  WorkArea* alt = ws.open(d.file("ALT.DBF"), "Alt", false);
  alt->append(false);
  alt->table().setNumber(0, 12);
  alt->table().setText(1, "X");
  alt->unlockAll();
  WorkspaceFields fields(ws);
  Memvars vars;
  Memvars::Scope scope(vars);
  scope.bind("SHIFT", Value::character("N"));
  FunctionRegistry own;  // a program's own DTOS in place of the built-in
  own.registerFunction("DTOS", [](Args) { return Value::character("D"); });
  Context ctx;
  ctx.fields = &fields;
  ctx.memvars = &vars;
  auto show = [&](const Expr& e) { return displayText(e.eval(ctx), ctx.dates); };
  ws.select("ord");
  ord->goTo(1);
  const Expr join = Expr::compile("INDENT+BATCH+DTOS(D)");
  EXPECT_EQ(show(join), "B0017 20240131");
  EXPECT_EQ(show(join), show(Expr::compile("''+INDENT+BATCH+DTOS(D)")));
  ord->goTo(2);  // not a valid date: the empty date's text
  EXPECT_EQ(show(join), "B0017         ");
  ord->skip();  // past the end: blank fields
  EXPECT_EQ(show(join), std::string(14, ' '));
  ctx.functions = &own;
  ord->goTo(1);
  EXPECT_EQ(show(join), "B0017 D");
  ctx.functions = nullptr;
  EXPECT_EQ(show(Expr::compile("QTY+QTY")), "5.0");
  EXPECT_EQ(show(Expr::compile("SHIFT+INDENT")), "NB001");
  // One compiled text in another area, where INDENT is a number.
  const Expr again = Expr::compile("INDENT+BATCH");
  EXPECT_EQ(show(again), "B0017 ");
  ws.select("alt");
  EXPECT_THROW(again.eval(ctx), korvan::Error);
  EXPECT_EQ(show(Expr::compile("INDENT+INDENT")), "24");
  ws.select("ord");
  EXPECT_EQ(show(again), "B0017 ");
}
