// Faulty texts: an error naming what and where, never a crash or a hang.
#include <gtest/gtest.h>

#include "support.h"

using namespace korvan::xbase;
using korvan::xbase::test::Env;

namespace {
// One faulty text, the general and sub codes its error record must carry, and a fragment its
// description must contain.
struct ErrCase {
  const char* expr;
  int genCode;
  int subCode;
  const char* where;  // expected in the description
};
}  // namespace

TEST(ExprErrors, DescriptionNamesWhatAndWhere) {
  // Positions count characters from 1. In "1 +" the end of text is position 4, one past the last
  // character. Operator faults point at the operator: '-' in "'a'-1" is the fourth character. The
  // last case is a literal of 343 digits, beyond the range of a double.
  const ErrCase cases[] = {
      {"1 +", 7, 1449, "end of text at position 4"},
      {"(1+2", 7, 1449, "missing ')' at position 5"},
      {"1+2)", 7, 1449, "')' at position 4"},
      {"'abc", 7, 1449, "unterminated string at position 1"},
      {"1 ? 2", 7, 1449, "'?' at position 3"},
      {"\xff", 7, 1449, "byte 0xFF at position 1"},
      {"a->", 7, 1449, "position 4"},
      {".X.", 7, 1449, "position 1"},
      {"1 := 2", 7, 1449, "cannot assign"},
      {"IIF(.T.)", 7, 1449, "IIF"},
      {"f(1", 7, 1449, "missing ')'"},
      {"NOSUCH", 14, 1003, "NOSUCH at position 1"},
      {"1 + NOFUNC(1)", 12, 1001, "NOFUNC at position 5"},
      {"1+'a'", 1, 1081, "at position 2"},
      {"'a'-1", 1, 1082, "at position 4"},
      {"'a'*2", 1, 1083, "at position 4"},
      {"DATE()+DATE()", 1, 1081, "at position 7"},
      {"1 = 'a'", 1, 1071, "at position 3"},
      {"-'a'", 1, 1080, "at position 1"},
      {"!1", 1, 1077, "at position 1"},
      {"1 .AND. .T.", 1, 1078, "at position 1"},
      {"IIF(1, 2, 3)", 1, 1066, "at position 1"},
      {"SUBSTR(1, 2)", 1, 1099, "SUBSTR at position 1"},
      {"LEFT('abc')", 1, 1099, "LEFT"},
      {"DTOS(5)", 1, 1099, "DTOS"},
      {"{1,2}[3]", 2, 1132, "at position 7"},
      {"(A := {1, {2}}, A[2][1] := A)", 1, 1069, "cannot contain itself at position 25"},
      {"LEN('a')[1]", 1, 1068, "array access"},
      {"REPLICATE('x', 2000000)", 3, 1209, "String overflow"},
      {"SPACE(10**15)", 3, 1209, "String overflow"},
      {"1"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000",
       7, 1449, "number too large at position 1"},
  };
  Env env;
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.expr);
    try {
      env.run(c.expr);
      ADD_FAILURE() << "no error";
    } catch (const korvan::Error& e) {
      EXPECT_EQ(e.record().genCode, c.genCode) << e.what();
      // subCode is optional; value_or(0) turns a missing one into a failure, because every
      // expected sub code is non-zero.
      EXPECT_EQ(e.record().subCode.value_or(0), c.subCode) << e.what();
      EXPECT_EQ(e.record().subsystem, "BASE");
      EXPECT_NE(e.record().description.find(c.where), std::string::npos) << e.what();
    }
  }
}

TEST(ExprErrors, ArgumentErrorsCarryTheOperands) {
  Env env;
  try {
    env.run("1 + 'x'");
    FAIL();
  } catch (const korvan::Error& e) {
    ASSERT_TRUE(e.record().args.has_value());
    ASSERT_EQ(e.record().args->size(), 2u);
    EXPECT_EQ((*e.record().args)[0].type, 'N');
    EXPECT_EQ((*e.record().args)[1].value, "x");
    EXPECT_EQ(e.record().operation, "+");
  }
}

TEST(ExprErrors, HugeAndDeepTextsFailCleanlyOrWork) {
  Env env;
  // 10,000 nested parentheses: refused, not a stack overflow.
  const std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
  try {
    // Only compile is called, so the depth limit must act while parsing, before anything is
    // evaluated.
    Expr::compile(deep);
    FAIL();
  } catch (const korvan::Error& e) {
    EXPECT_NE(e.record().description.find("nested too deeply"), std::string::npos);
  }
  // Long runs of prefix operators and of opening subscripts must also end in an error rather than
  // a crash.
  EXPECT_THROW(Expr::compile(std::string(10000, '-') + "1"), korvan::Error);
  EXPECT_THROW(Expr::compile(std::string(10000, '!') + ".T."), korvan::Error);
  EXPECT_THROW(Expr::compile("A" + std::string(10000, '[') + "1"), korvan::Error);
  // Moderate nesting is fine.
  const std::string ok = std::string(50, '(') + "1" + std::string(50, ')');
  EXPECT_EQ(env.run(ok), "N:1");
  // A 1 MB sum is one flat chain: it evaluates.
  std::string sum = "1";
  while (sum.size() < (1u << 20)) sum += "+1";
  // The text is "1" followed by k copies of "+1", so its size is 2k+1 and the sum is k+1. That
  // equals size/2 + 1 with integer division: "1+1+1" has size 5, and 5/2 + 1 = 3.
  EXPECT_EQ(evaluate(sum, env.ctx).num(), static_cast<double>(sum.size() / 2 + 1));
  // A 1 MB string literal, and 1 MB of garbage.
  EXPECT_EQ(evaluate("LEN('" + std::string(1 << 20, 'x') + "')", env.ctx).num(), 1 << 20);
  EXPECT_THROW(Expr::compile(std::string(1 << 20, '\x01')), korvan::Error);
  // Concatenation that would grow past the limit stops with an error.
  env.scope.bind("BIG", Value::character(std::string(600000, 'x')));
  EXPECT_THROW(env.run("BIG + BIG"), korvan::Error);
}

TEST(ExprErrors, AssignmentWithoutGlobals) {
  // Without ctx.memvars, both reading and assigning a name throw, while a text that uses no names
  // still evaluates.
  Context ctx;  // no Memvars at all
  EXPECT_THROW(evaluate("X := 1", ctx), korvan::Error);
  EXPECT_THROW(evaluate("X", ctx), korvan::Error);
  EXPECT_EQ(evaluate("1+1", ctx).num(), 2);
}
