// Fields through the FieldSource interface, the work-area functions and index keys.
#include <gtest/gtest.h>

#include <map>

#include "support.h"
#include "xbase/expr/fields.h"
#include "xbase/text/ascii.h"

using namespace korvan::xbase;
using korvan::upperCase;
using korvan::xbase::test::Env;

namespace {

// Two work areas of in-memory records; counts how often names are resolved.
class FakeAreas : public FieldSource {
 public:
  // One fake work area. names and values are parallel vectors indexed by field number, and recno
  // is what RECNO() answers while this area is current.
  struct Area {
    std::string alias;
    std::vector<std::string> names;
    std::vector<Value> values;
    long recno = 1;
  };
  std::vector<Area> areas;
  int current = 0;
  // Returned as layoutVersion; raising it tells compiled expressions that names resolved earlier
  // may no longer hold.
  std::uint64_t version = 1;
  // Counts calls to resolve, so a test can show that a compiled expression keeps its resolved
  // names between evaluations.
  int resolves = 0;

  // With no alias the current area is searched. Otherwise aliases are compared upper-cased, the
  // last match wins, and NoAlias is returned when none matches. Stored field names are compared
  // with the upper-cased name, so they must already be upper case. On success out holds the area
  // index and field index.
  Resolve resolve(std::string_view alias, std::string_view name, FieldRef& out) override {
    ++resolves;
    int a = current;
    if (!alias.empty()) {
      a = -1;
      for (std::size_t i = 0; i < areas.size(); ++i)
        if (upperCase(areas[i].alias) == upperCase(alias)) a = static_cast<int>(i);
      if (a < 0) return Resolve::NoAlias;
    }
    const Area& area = areas[static_cast<std::size_t>(a)];
    for (std::size_t f = 0; f < area.names.size(); ++f)
      if (area.names[f] == upperCase(name)) {
        out = {a, static_cast<int>(f)};
        return Resolve::Ok;
      }
    return Resolve::NoField;
  }
  void read(const FieldRef& r, Value& out) override {
    out = areas[static_cast<std::size_t>(r.area)].values[static_cast<std::size_t>(r.field)];
  }
  std::uint64_t layoutVersion() const override { return version; }
  int currentArea() const override { return current; }
  // Only Found answers true, so EOF(), BOF() and DELETED() all read false on these areas.
  bool flag(Flag f) override { return f == Flag::Found; }
  // RecNo gives the current area's recno; every other count is 99, which is why RECCOUNT() and
  // LASTREC() agree.
  long count(Count c) override { return c == Count::RecNo ? areas[static_cast<std::size_t>(current)].recno : 99; }
  // Returns the previously current area for restoreArea. An unknown alias gives -1 and leaves
  // current unchanged.
  int selectArea(std::string_view alias) override {
    for (std::size_t i = 0; i < areas.size(); ++i)
      if (upperCase(areas[i].alias) == upperCase(alias)) {
        const int prev = current;
        current = static_cast<int>(i);
        return prev;
      }
    return -1;
  }
  void restoreArea(int previous) override { current = previous; }

};

// Area 0, "Data", is current with recno 7; area 1, "Detail", has recno 2. Both have a CODE field,
// so an alias decides which one is meant.
struct FieldEnv : Env {
  FakeAreas areas;
  FieldEnv() {
    areas.areas.push_back({"Data",
                           {"DOC_DATE", "DOC_TIME", "INDENT", "QTY", "CODE"},
                           {Value::date(dayNumber(2024, 1, 5)), Value::character("13:45:30"),
                            Value::character("202401054953025"), Value::number(12.5, 2, 8), Value::character("AB  ")},
                           7});
    areas.areas.push_back({"Detail", {"BATCH", "CODE"}, {Value::number(3, 0, 3), Value::character("XY  ")}, 2});
    ctx.fields = &areas;
  }
};

}  // namespace

TEST(ExprFields, NamesResolveToFieldsFirstThenGlobals) {
  FieldEnv env;
  // A global named CODE does not hide the field: a bare name finds the field first, and only M->
  // or MEMVAR-> reach the global.
  env.scope.bind("CODE", Value::character("global"));
  env.scope.bind("ONLYVAR", Value::number(1));
  EXPECT_EQ(env.run("DTOS(doc_date)+Doc_Time+INDENT"), "C:2024010513:45:30202401054953025");
  EXPECT_EQ(env.run("CODE"), "C:AB  ");
  EXPECT_EQ(env.run("M->CODE"), "C:global");
  EXPECT_EQ(env.run("MEMVAR->code"), "C:global");
  EXPECT_EQ(env.run("ONLYVAR"), "N:1");
  EXPECT_EQ(env.run("STR(QTY)"), "C:   12.50");  // the field's width and decimals
  EXPECT_EQ(env.run("detail->code + DATA->CODE"), "C:XY  AB  ");
  EXPECT_EQ(env.run("FIELD->CODE"), "C:AB  ");
  // RECNO() inside Detail->(...) is Detail's 2; after the area is restored, the bare RECNO() is
  // Data's 7, giving 9.
  EXPECT_EQ(env.run("Detail->(RECNO()) + RECNO()"), "N:9");
  EXPECT_EQ(env.areas.current, 0);  // restored after ALIAS->(...)
  EXPECT_EQ(env.run("detail->(CODE)"), "C:XY  ");
}

TEST(ExprFields, ResolvedOnceAndAgainWhenTheLayoutOrAreaChanges) {
  FieldEnv env;
  const Expr e = Expr::compile("CODE + DETAIL->CODE");
  for (int i = 0; i < 5; ++i) e.eval(env.ctx);
  // Two names, each resolved once on the first evaluation and reused for the other four.
  EXPECT_EQ(env.areas.resolves, 2);
  env.areas.current = 1;  // another area selected: the bare name now means its field
  // The cached bare name follows whichever area is current, so both halves now read Detail's CODE.
  EXPECT_EQ(e.eval(env.ctx).str(), "XY  XY  ");
  env.areas.current = 0;
  env.areas.version++;
  env.areas.areas[0].names[4] = "OTHER";  // table re-opened without CODE
  // After the version change the names are resolved again, CODE is no longer in area 0, and
  // evaluation throws.
  EXPECT_THROW(e.eval(env.ctx), korvan::Error);
}

TEST(ExprFields, WorkAreaFunctions) {
  FieldEnv env;
  EXPECT_EQ(env.run("RECNO()"), "N:7");
  EXPECT_EQ(env.run("RECCOUNT() = LASTREC()"), "L:.T.");
  EXPECT_EQ(env.run("FOUND() .AND. !EOF() .AND. !BOF() .AND. !DELETED()"), "L:.T.");
  Env none;  // no tables at all
  // With no FieldSource set, the work-area functions answer as for an empty table.
  EXPECT_EQ(none.run("EOF() .AND. BOF() .AND. !FOUND() .AND. RECNO() = 0"), "L:.T.");
}

TEST(ExprFields, UnknownAliasesAndFields) {
  FieldEnv env;
  struct Bad {
    const char* expr;
    int genCode;
  } cases[] = {
      {"NOAREA->CODE", 15}, {"DATA->NOFIELD", 14}, {"FIELD->NOFIELD", 14}, {"NOAREA->(1)", 15}, {"NOSUCH", 14}};
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.expr);
    try {
      env.run(c.expr);
      ADD_FAILURE() << "no error";
    } catch (const korvan::Error& e) {
      EXPECT_EQ(e.record().genCode, c.genCode) << e.what();
      EXPECT_NE(e.record().description.find("at position 1"), std::string::npos) << e.what();
    }
  }
  Env noTables;
  EXPECT_THROW(noTables.run("DATA->CODE"), korvan::Error);
}

TEST(IndexKeys, BytesAsTheIndexStoresThem) {
  struct KeyCase {
    Value v;
    int size, decimals;
    std::string want;
  } cases[] = {
      {Value::number(12.5), 8, 2, "00012.50"},     {Value::number(0), 8, 2, "00000.00"},
      {Value::number(-3.25), 8, 2, ",,,,).*'"},    {Value::number(-120.5), 8, 2, ",,+*,.',"},
      {Value::number(-1499), 10, 0, ",,,,,,+(##"}, {Value::character("AB"), 4, 0, "AB  "},
      {Value::character("ABCDEF"), 4, 0, "ABCD"},  {Value::date(dayNumber(2024, 1, 5)), 8, 0, "20240105"},
      {Value::date(0), 8, 0, "        "},          {Value::logical(true), 1, 0, "T"},
      {Value::logical(false), 1, 0, "F"},
  };
  // Texts are padded with spaces or cut to the key size, an empty date (day 0) gives eight spaces,
  // and logicals give one letter.
  for (const KeyCase& c : cases) EXPECT_EQ(indexKeyBytes(c.v, c.size, c.decimals), c.want) << c.want;
}

TEST(IndexKeys, ShapeFromTheFirstValue) {
  FieldEnv env;
  // The shape is taken from the first value computed: 4 characters of CODE plus 8 of DTOS make 12.
  KeyExpr composite("CODE + DTOS(DOC_DATE)");
  EXPECT_EQ(composite.bytes(env.ctx), "AB  20240105");
  EXPECT_EQ(composite.shape().size, 12);
  KeyExpr qty("QTY");
  EXPECT_EQ(qty.bytes(env.ctx), "00012.50");
  EXPECT_EQ(qty.shape().size, 8);
  EXPECT_EQ(qty.shape().decimals, 2);
  // A size given to KeyExpr overrides the inferred one, cutting "AB  " to its first two bytes.
  KeyExpr fixed("CODE", 2);  // the index's own key size wins
  EXPECT_EQ(fixed.bytes(env.ctx), "AB");
  EXPECT_EQ(inferKeyShape(Value::date(0)).size, 8);
  EXPECT_EQ(inferKeyShape(Value::logical(true)).size, 1);
  EXPECT_EQ(inferKeyShape(Value::number(1.5, 1)).size, 12);
}
