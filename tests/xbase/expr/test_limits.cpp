// What one evaluation may use: nesting of every form (parentheses, subscript
// chains, TYPE, macros, arrays inside arrays) and memory. Beyond either, an
// ordinary error of the language, never a crash; TYPE answers "U" or "UE".
#include <gtest/gtest.h>

#include <new>

#include "support.h"

using namespace korvan::xbase;
using korvan::xbase::test::Env;

namespace {

int genCodeOf(Env& env, const std::string& text) {
  try {
    env.run(text);
  } catch (const korvan::Error& e) {
    return e.record().genCode;
  }
  return 0;
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace

TEST(ExprLimits, SubscriptChainsCountAsNesting) {
  Env env;
  // 40,000 subscripts: one level each, so refused like 40,000 parentheses.
  const std::string chain = "{1}" + repeat("[1]", 40000);
  try {
    Expr::compile(chain);
    FAIL() << "a 40,000-deep subscript chain compiled";
  } catch (const korvan::Error& e) {
    EXPECT_NE(e.record().description.find("nested too deeply"), std::string::npos);
  }
  EXPECT_THROW(Expr::compile("A[" + repeat("1,", 40000) + "1]"), korvan::Error);
  // Through TYPE the text is built at run time: a syntax error, not a crash.
  EXPECT_EQ(env.run("TYPE('{1}' + REPLICATE('[1]', 40000))"), "C:UE");
  // Chains of ordinary length work.
  EXPECT_EQ(env.run("{{1, {2, 3}}}[1][2][2]"), "N:3");
  EXPECT_EQ(env.run("{1}" + repeat("[1]", 1) + " + {{{4}}}[1,1,1]"), "N:5");
}

TEST(ExprLimits, TextsRunInsideAnEvaluationShareItsDepth) {
  Env env;
  // TYPE of a text that calls TYPE on itself, and a macro that names itself.
  env.scope.bind("CSELF", Value::character("TYPE(CSELF)"));
  EXPECT_EQ(env.run("TYPE(CSELF)"), "C:C");
  env.scope.bind("CLOOP", Value::character("&CLOOP"));
  EXPECT_EQ(genCodeOf(env, "&CLOOP"), 7);  // nested too deeply
  // Parentheses inside a TYPE text count on top of the ones around the call.
  const std::string deep = std::string(60, '(') + "1" + std::string(60, ')');
  env.scope.bind("CDEEP", Value::character(deep));
  EXPECT_EQ(env.run("TYPE(CDEEP)"), "C:N");
  EXPECT_EQ(env.run(std::string(45, '(') + "TYPE(CDEEP)" + std::string(45, ')')), "C:UE");
}

TEST(ExprLimits, ArraysNestedMillionsDeepAreFreedWithoutRecursion) {
  Env env;
  env.scope.bind("X", Value());
  // One flat list of 100,000 assignments, each nesting X one level deeper.
  std::string text = "(" + repeat("X := {X}, ", 100000) + "LEN(X))";
  EXPECT_EQ(env.run(text), "N:1");
  // A stored text evaluated once per record nests as deep as there are records.
  const Expr nest = Expr::compile("X := {X}");
  for (int i = 0; i < 300000; ++i) nest.eval(env.ctx);
  env.run("X := NIL");  // frees 400,000 nested arrays
  EXPECT_EQ(env.run("VALTYPE(X)"), "C:U");
}

TEST(ExprLimits, MemoryOfOneEvaluationIsBounded) {
  Env env;
  // An array literal of 1 MB texts: 200 MB were built before.
  const std::string big = "{" + repeat("SPACE(1000000), ", 200) + "1}";
  EXPECT_EQ(genCodeOf(env, big), 11);
  // Globals assigned one after another hold their texts as well.
  EXPECT_EQ(genCodeOf(env, "(" + repeat("Y := SPACE(1000000) + 'x', ", 100) + "1)"), 11);
  // Arguments of one call.
  EXPECT_EQ(genCodeOf(env, "LEN(MAX(" + repeat("REPLICATE('ab', 500000), ", 100) + "1))"), 11);
  // TYPE catches it like any other run-time error.
  env.scope.bind("CBIG", Value::character(big));
  EXPECT_EQ(env.run("TYPE(CBIG)"), "C:U");
  // ... and the text around it may finish cheap work, but builds nothing large.
  EXPECT_EQ(env.run("TYPE(CBIG) + 'x'"), "C:Ux");
  EXPECT_EQ(genCodeOf(env, "TYPE(CBIG) + SPACE(100000)"), 11);
  EXPECT_EQ(genCodeOf(env, "TYPE(CBIG) + TYPE(CBIG) + TYPE('SPACE(100000)')"), 11);
  // Each evaluation has its own allowance: normal work goes on afterwards.
  EXPECT_EQ(env.run("LEN(SPACE(1000000) + SPACE(48000))"), "N:1048000");
  EXPECT_EQ(env.run("LEN({SPACE(1000000), SPACE(1000000)}[2])"), "N:1000000");
}

// Each evaluation has its own allowance, but what a job's texts keep in
// globals outlives them: while a job allowance is open, all of it counts
// together, and the job stops with the memory error when it keeps too much.
TEST(ExprLimits, AJobsAllowanceCountsWhatItsEvaluationsKeep) {
  Env env;
  {
    JobAllowance job(std::size_t{4} << 20);
    for (int i = 1; i <= 3; ++i) env.run("V" + std::to_string(i) + " := SPACE(1000000)");
    EXPECT_GE(JobAllowance::kept(), std::size_t{3000000});
    EXPECT_EQ(env.run("LEN(SPACE(1000000))"), "N:1000000") << "what is not kept is not counted";
    JobAllowance::keep(500000);  // what the job keeps itself (a text it prints)
    try {
      env.run("V4 := SPACE(1000000)");
      ADD_FAILURE() << "the job kept more than its allowance";
    } catch (const korvan::Error& e) {
      EXPECT_EQ(e.record().genCode, 11);
      EXPECT_NE(e.record().description.find("job"), std::string::npos);
    }
    EXPECT_FALSE(env.vars.has("V4"));
  }
  // No job, no job's count.
  EXPECT_EQ(env.run("LEN(V5 := SPACE(1000000))"), "N:1000000");
  EXPECT_EQ(JobAllowance::kept(), 0u);
}

TEST(ExprLimits, OutOfMemoryInAFunctionIsAnOrdinaryError) {
  Env env;
  FunctionRegistry fns;
  fns.registerFunction("GREEDY", [](Args) -> Value { throw std::bad_alloc(); });
  env.ctx.functions = &fns;
  try {
    env.run("1 + GREEDY()");
    FAIL() << "no error";
  } catch (const korvan::Error& e) {
    EXPECT_EQ(e.record().genCode, 11);
  }
  EXPECT_EQ(env.run("TYPE('GREEDY()')"), "C:U");
}

TEST(ExprMacro, NamesAndParenthesisedTexts) {
  Env env;
  env.scope.bind("CEXPR", Value::character("1+2"));
  env.scope.bind("CNAME", Value::character("NLINE"));
  env.scope.bind("NLINE", Value::number(7));
  env.scope.bind("CARR", Value::character("{10, 20}"));
  env.scope.bind("LA", Value::character(".T."));
  env.scope.bind("LB", Value::character(".F."));
  env.scope.bind("CKEY", Value::character("upper('ab') + 'c'"));
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"&CEXPR", "N:3"},
      {"&CEXPR * 2", "N:6"},  // the text is one operand, not pasted text
      {"&cexpr.", "N:3"},     // a period ends the name
      {"&CNAME + 1", "N:8"},
      {"&('1+' + '2')", "N:3"},
      {"&(CKEY)", "C:ABc"},
      {"&CARR[2]", "N:20"},
      {"&LA.AND.&LB", "L:.F."},
      {"&LA. .OR. &LB", "L:.T."},
      {"TYPE('&CEXPR')", "C:N"},
      {"TYPE('&CMISSING')", "C:U"},
      {"&('NEWVAR := 5') + NEWVAR", "N:10"},  // the same globals as the text around it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(env.run(c.expr), c.want);
  }
  // A macro in a compiled expression gives the text's current value each run.
  const Expr e = Expr::compile("&CEXPR");
  EXPECT_EQ(e.eval(env.ctx).num(), 3);
  env.vars.assign("CEXPR", Value::character("NLINE * 10"));
  EXPECT_EQ(e.eval(env.ctx).num(), 70);
}

TEST(ExprMacro, FaultsAreOrdinaryErrors) {
  Env env;
  env.scope.bind("NUM", Value::number(1));
  env.scope.bind("CBAD", Value::character("1 +"));
  EXPECT_EQ(genCodeOf(env, "&NUM"), 1);       // not a text
  EXPECT_EQ(genCodeOf(env, "&CBAD"), 7);      // its text does not compile
  EXPECT_EQ(genCodeOf(env, "&NOSUCH"), 14);   // no such variable
  EXPECT_THROW(Expr::compile("& NAME"), korvan::Error);
  EXPECT_THROW(Expr::compile("&"), korvan::Error);
  EXPECT_THROW(Expr::compile("&1"), korvan::Error);
  // The same depth and memory bounds as the text around it.
  EXPECT_EQ(genCodeOf(env, "&('{1}' + REPLICATE('[1]', 40000))"), 7);
  EXPECT_EQ(genCodeOf(env, "&('{' + REPLICATE('SPACE(1000000),', 100) + '1}')"), 11);
}
