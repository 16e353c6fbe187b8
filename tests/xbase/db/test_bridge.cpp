// Index keys, FOR conditions and relations evaluated by the expression
// language; work areas read from expression texts.
#include <gtest/gtest.h>

#include <set>

#include "db_test_util.h"
#include "xbase/db/bridge.h"
#include "xbase/error.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/memvars.h"

using namespace korvan::xbase;
using dbtest::fixture;
using dbtest::hex;
using dbtest::TempDir;

namespace {

void fill(WorkArea& a, int f, const std::string& v) {
  const Field& fd = a.table().field(f);
  if (fd.type == 'N')
    a.table().setNumber(f, std::stod(v));
  else if (fd.type == 'D')
    a.table().setDate(f, v);
  else
    a.table().setText(f, v);
}

// Appends one record per row (values in field order) and commits each.
void appendRows(WorkArea& a, const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows) {
    ASSERT_NE(a.append(false), 0u);
    for (size_t f = 0; f < row.size(); ++f) fill(a, static_cast<int>(f), row[f]);
    a.unlockAll();
  }
}

std::vector<uint32_t> indexOrder(WorkArea& a) {
  std::vector<uint32_t> v;
  for (a.goTop(); !a.eof(); a.skip()) v.push_back(a.recno());
  return v;
}

}  // namespace

TEST(Bridge, PlantKeyTextsGiveTheKeyBytesOfTheIndexFormat) {
  TempDir d;
  Table::create(d.file("DATA.DBF"), {{"DOC_DATE", 'D', 8, 0},
                                     {"DOC_TIME", 'C', 8, 0},
                                     {"INDENT", 'C', 6, 0},
                                     {"BATCH", 'C', 3, 0},
                                     {"NAME", 'C', 8, 0},
                                     {"QTY", 'N', 9, 2},
                                     {"OK", 'L', 1, 0}});
  auto a = WorkArea::open(d.file("DATA.DBF"), "Data", true);
  ASSERT_TRUE(a);
  appendRows(*a, {{"20240131", "08:15:00", "IN01", "7", "sand", "-12.5"}});
  a->lockRecord();
  a->table().setLogical(6, true);
  a->unlockAll();
  a->goTop();
  struct Case {
    const char* text;
    char type;
    int size, decimals;
    std::string key;
  } cases[] = {
      {"dtos(doc_date)+doc_time+indent", 'C', 22, 0, "2024013108:15:00IN01  "},
      {"indent+batch", 'C', 9, 0, "IN01  7  "},
      {"UPPER(NAME)", 'C', 8, 0, "SAND    "},
      {"STR(QTY,8,2)", 'C', 8, 0, "  -12.50"},
      {"Data->INDENT", 'C', 6, 0, "IN01  "},
      {"IIF(QTY > 0, 'P', 'N') + LEFT(NAME, 2)", 'C', 3, 0, "Nsa"},
      {"DOC_DATE", 'D', 8, 0, "20240131"},
      {"DOC_DATE + 1", 'D', 8, 0, "20240201"},
      {"OK", 'L', 1, 0, "T"},
      // Negative numbers are mapped to sort below the positives.
      {"QTY", 'N', 9, 2, ",,,,+*.',"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto k = keyCompiler().compileKey(c.text, a->table());
    EXPECT_EQ(k->type(), c.type);
    EXPECT_EQ(k->keySize(), c.size);
    EXPECT_EQ(k->keyDecimals(), c.decimals);
    EXPECT_EQ(k->key(a->table()), c.key);
  }
  // Texts that are no key of this table: a clear error at compile time.
  for (const char* bad : {"NOSUCH", "INDENT+QTY", "OTHER->INDENT", "LEFT(NAME", "TRIM(INDENT)", "NIL"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(keyCompiler().compileKey(bad, a->table()), korvan::Error);
  }
  // A FOR condition must be a logical the language can evaluate.
  auto cond = keyCompiler().compileCondition("qty < 0 .AND. 'an' $ NAME", a->table());
  ASSERT_TRUE(cond);
  EXPECT_TRUE(cond->test(a->table()));
  for (const char* bad : {"QTY", "QTY >", "NOSUCH > 0"})
    EXPECT_EQ(keyCompiler().compileCondition(bad, a->table()), nullptr) << bad;
}

// Every reference index opened shared, kept through changes and appends by
// the expression keys, and still agreeing with the table record by record.
TEST(Bridge, FixtureIndexesAreMaintainedThroughTheExpressionLanguage) {
  TempDir d;
  std::string dbf = dbtest::copyFixture(d, "CORNER.DBF");
  const std::vector<std::string> names = {"TC_CODE.NTX", "TC_QTY.NTX",  "TC_DATE.NTX", "TC_CDAT.NTX",
                                          "TC_DESC.NTX", "TC_UNIQ.NTX", "TC_FOR.NTX",  "TC_NAME.NTX"};
  Workspace ws;
  WorkArea* a = ws.open(dbf, "CORNER", false);
  ASSERT_TRUE(a);
  for (const std::string& n : names) {
    OpenIndex& ix = a->addIndex(dbtest::copyFixture(d, n));
    EXPECT_TRUE(ix.key && ix.maintainable) << n;
  }
  const int forOrder = 7;
  ASSERT_TRUE(a->index(forOrder).cond);
  Table& t = a->table();
  const int code = t.fieldIndex("CODE"), qty = t.fieldIndex("QTY"), date = t.fieldIndex("DDATE");
  // A record moves in every index; its FOR condition turns false.
  a->goTo(1);
  ASSERT_TRUE(a->lockRecord());
  t.setText(code, "ZZ9");
  t.setNumber(qty, -1);
  t.setDate(date, "19991231");
  a->unlockAll();
  // Appends: one the FOR index takes, one it leaves out, one on its edge.
  appendRows(*a, {{"AA1", "first", "5", "20240101"}, {"AA2", "second", "-3", "20240102"}, {"AA3", "third", "0"}});
  for (int n = 1; n <= a->indexCount(); ++n)
    EXPECT_EQ(a->checkIndex(n), std::vector<std::string>{}) << names[static_cast<size_t>(n) - 1];
  // The FOR index holds exactly the records with a positive quantity.
  std::set<uint32_t> want, got;
  for (uint32_t r = 1; r <= t.recCount(); ++r) {
    t.load(r);
    if (t.number(qty) > 0) want.insert(r);
  }
  a->setOrder(forOrder);
  for (uint32_t r : indexOrder(*a)) got.insert(r);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(got.count(13));
  EXPECT_FALSE(got.count(1));
  // The composite key finds the new and the moved records by code and date.
  a->setOrder(4);
  EXPECT_TRUE(a->seek("ZZ9       19991231"));
  EXPECT_EQ(a->recno(), 1u);
  EXPECT_TRUE(a->seek("AA2       20240102"));
  EXPECT_EQ(a->recno(), 14u);
  EXPECT_FALSE(a->seek("B100      20240131"));
}

TEST(Bridge, RelationPositionsTheChildThroughAnExpressionKey) {
  TempDir d;
  Table::create(d.file("ORD.DBF"), {{"INDENT", 'C', 4, 0}, {"DDATE", 'D', 8, 0}});
  Table::create(d.file("DET.DBF"), {{"DDATE", 'D', 8, 0}, {"INDENT", 'C', 4, 0}, {"BATCH", 'N', 3, 0}});
  Workspace ws;
  WorkArea* det = ws.open(d.file("DET.DBF"), "Detail", false);
  appendRows(*det, {{"20240102", "A001", "1"}, {"20240101", "B001", "1"}, {"20240101", "A001", "2"},
                    {"20240101", "A001", "1"}});
  det->createIndex(d.file("DET.NTX"), "DTOS(DDATE)+INDENT+STR(BATCH,3)");
  ws.selectArea(2);
  WorkArea* ord = ws.open(d.file("ORD.DBF"), "Data", false);
  appendRows(*ord, {{"a001", "20240101"}, {"b001", "20240103"}, {"a001", "20240102"}});
  ord->setRelation(*det, "DTOS(DDATE) + UPPER(INDENT)");
  struct Step {
    uint32_t parent;
    bool childEof;
    uint32_t childRec;
  } steps[] = {{1, false, 4}, {2, true, 5}, {3, false, 1}};
  for (const Step& s : steps) {
    ord->goTo(s.parent);
    EXPECT_EQ(det->eof(), s.childEof) << s.parent;
    EXPECT_EQ(det->recno(), s.childRec) << s.parent;
  }
}

TEST(Bridge, ExpressionsReadTheWorkAreas) {
  TempDir d;
  Table::create(d.file("ORD.DBF"), {{"INDENT", 'C', 4, 0}, {"QTY", 'N', 6, 1}});
  Table::create(d.file("DET.DBF"), {{"INDENT", 'C', 4, 0}, {"BATCH", 'C', 2, 0}});
  Table::create(d.file("ALT.DBF"), {{"QTY", 'C', 3, 0}, {"INDENT", 'C', 4, 0}});
  Workspace ws;
  WorkArea* ord = ws.open(d.file("ORD.DBF"), "Ord", false);
  appendRows(*ord, {{"A001", "1.5"}, {"B001", "2"}});
  ord->createIndex(d.file("ORD.NTX"), "INDENT");
  ws.selectArea(2);
  WorkArea* det = ws.open(d.file("DET.DBF"), "Det", false);
  appendRows(*det, {{"B001", "01"}});
  det->goTop();
  ord->seek("B001");

  WorkspaceFields fields(ws);
  Memvars vars;
  Memvars::Scope scope(vars);
  scope.bind("SHIFT", Value::character("N"));
  Context ctx;
  ctx.fields = &fields;
  ctx.memvars = &vars;
  auto text = [&](const char* e) { return displayText(evaluate(e, ctx), ctx.dates); };
  ws.select("det");
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"ORD->INDENT + BATCH", "B00101"},        // another area, then the selected one
      {"ord->QTY * 2", "4.0"},                  // the field's decimals carry on
      {"Ord->(RECNO()) + RECNO()", "3"},        // ALIAS->(expr) selects for the expression only
      {"ORD->(FOUND()) .AND. !FOUND()", ".T."},
      {"RECCOUNT()", "1"},
      {"SHIFT + INDENT", "NB001"},              // a global where no field has the name
      {"FIELD->BATCH", "01"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.expr), c.value) << c.expr;
  EXPECT_EQ(ws.current(), det);

  // Past the end: EOF() and the blank values of the fields.
  det->skip();
  EXPECT_EQ(text("EOF() .AND. EMPTY(INDENT) .AND. RECNO() = 2"), ".T.");
  EXPECT_THROW(evaluate("NOAREA->INDENT", ctx), korvan::Error);

  // A compiled text follows a table re-opened under its alias with another layout.
  Expr q = Expr::compile("ORD->QTY");
  EXPECT_EQ(displayText(q.eval(ctx), ctx.dates), "2.0");
  ws.close("ORD");
  EXPECT_THROW(q.eval(ctx), korvan::Error);
  ws.selectArea(1);
  WorkArea* alt = ws.open(d.file("ALT.DBF"), "ORD", false);
  appendRows(*alt, {{"xyz", "C001"}});
  alt->goTop();
  EXPECT_EQ(displayText(q.eval(ctx), ctx.dates), "xyz");
  // With no table in the selected area a name is a global again.
  ws.selectArea(5);
  EXPECT_EQ(text("SHIFT"), "N");
  EXPECT_EQ(text("EOF()"), ".T.");
}
