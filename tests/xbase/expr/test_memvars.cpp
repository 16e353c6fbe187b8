// Globals by name: bindings by value and by reference, scopes, arrays, assignment.
#include <gtest/gtest.h>

#include <array>

#include "support.h"

using namespace korvan::xbase;
using korvan::xbase::test::Env;

namespace {
// Plain C++ members bound by reference below; count and flag show an int and a bool bound as a
// numeric and a logical global.
struct FakeSettings {
  double VACTIVE = 100;
  double VDELAY = 0.2;
  std::string CHLINE = "Plant";
  int count = 3;
  bool flag = false;
};
}  // namespace

TEST(Memvars, ReferenceBindingsReadAndWriteTheVariable) {
  Env env;
  FakeSettings s;
  // A reference binding reads and writes the member itself, so a change made in C++ shows in the
  // next evaluation.
  env.scope.bindRef("VACTIVE", s.VACTIVE);
  env.scope.bindRef("VDELAY", s.VDELAY);
  env.scope.bindRef("CHLINE", s.CHLINE);
  env.scope.bindRef("NCOUNT", s.count);
  env.scope.bindRef("LFLAG", s.flag);
  EXPECT_EQ(env.run("VACTIVE + 1"), "N:101");
  EXPECT_EQ(env.run("VDELAY"), "N:0.2");
  EXPECT_EQ(env.run("chline + '!'"), "C:Plant!");
  s.CHLINE = "Other";
  EXPECT_EQ(env.run("CHLINE"), "C:Other");
  env.run("VACTIVE := 250");
  env.run("m->ChLine := 'New'");
  // 3 + 1.9 is 4.9, and the int member ends up holding 4.
  env.run("NCOUNT := NCOUNT + 1.9");
  env.run("LFLAG := .T.");
  EXPECT_EQ(s.VACTIVE, 250);
  EXPECT_EQ(s.CHLINE, "New");
  EXPECT_EQ(s.count, 4);
  EXPECT_TRUE(s.flag);
  // Names are found regardless of case, as "vactive" shows.
  EXPECT_EQ(env.vars.get("vactive").num(), 250);
  // A variable keeps its type: a text cannot go into a number.
  EXPECT_THROW(env.run("VACTIVE := 'x'"), korvan::Error);
  // The refused assignment leaves the member as it was.
  EXPECT_EQ(s.VACTIVE, 250);
}

TEST(Memvars, ScopesHideAndRestoreAndEndTheirNames) {
  Memvars vars;
  // A scope's bindings last as long as the scope; an inner binding of the same name hides the
  // outer one until the inner scope ends.
  Memvars::Scope run(vars);
  run.bind("NLINE", Value::number(1));
  {
    Memvars::Scope job(vars);
    job.bind("NLINE", Value::number(7));
    job.bind("CTOT", Value::array(30));
    EXPECT_EQ(vars.get("NLINE").num(), 7);
    EXPECT_TRUE(vars.has("ctot"));
  }
  EXPECT_EQ(vars.get("NLINE").num(), 1);
  EXPECT_FALSE(vars.has("CTOT"));
  // get on a name no scope binds returns NIL rather than throwing, while has reports false.
  EXPECT_TRUE(vars.get("CTOT").isNil());
}

TEST(Memvars, ScopesMayEndOutOfOrder) {
  Memvars vars;
  auto a = std::make_unique<Memvars::Scope>(vars);
  auto b = std::make_unique<Memvars::Scope>(vars);
  a->bind("X", Value::number(1));
  b->bind("X", Value::number(2));
  // Ending a removes only a's own X; b's binding stays visible, so scopes need not end in the
  // reverse order of their creation.
  a.reset();
  EXPECT_EQ(vars.get("X").num(), 2);
  b.reset();
  EXPECT_FALSE(vars.has("X"));
}

TEST(Memvars, AssigningANewNameCreatesItInTheInnermostScope) {
  Env env;
  {
    Memvars::Scope screen(env.vars);
    // The new name is created in screen, the innermost scope, and goes away with it.
    env.run("NEWVAR := 5");
    EXPECT_EQ(env.run("NEWVAR * 2"), "N:10");
  }
  EXPECT_FALSE(env.vars.has("NEWVAR"));
  // B := 3 yields 3, which is then assigned to A.
  EXPECT_EQ(env.run("A := B := 3"), "N:3");  // assignment is an expression, right to left
  EXPECT_EQ(env.run("A + B"), "N:6");
}

TEST(Memvars, SumArraysByElement) {
  Env env;
  env.scope.bind("CTOT", Value::array(Array(30, Value::number(0))));
  // Compiled once and evaluated twice: 0 + 2.5 + 2.5 gives 5. Subscripts run from 1 to 30, so both
  // 31 and 0 throw.
  const Expr add = Expr::compile("CTOT[5] := CTOT[5] + 2.5");
  add.eval(env.ctx);
  add.eval(env.ctx);
  EXPECT_EQ(env.run("CTOT[5]"), "N:5.0");
  EXPECT_EQ(env.run("CTOT[1]"), "N:0");
  EXPECT_THROW(env.run("CTOT[31]"), korvan::Error);
  EXPECT_THROW(env.run("CTOT[0] := 1"), korvan::Error);
}

TEST(Memvars, AccessorBindings) {
  Env env;
  std::array<double, 4> weights{10, 20, 30, 40};
  // The getter builds a new array on each read. After an element assignment, the setter receives
  // the array and copies up to four elements back into weights.
  env.scope.bindAccessor(
      "NWEIGHT",
      [&] {
        Array a;
        for (double w : weights) a.push_back(Value::number(w));
        return Value::array(std::move(a));
      },
      [&](const Value& v) {
        for (std::size_t i = 0; i < 4 && i < v.elements().size(); ++i) weights[i] = v.elements()[i].num();
      });
  // A binding given only a getter refuses assignment.
  env.scope.bindAccessor("READONLY", [] { return Value::character("r"); });
  EXPECT_EQ(env.run("NWEIGHT[2] + NWEIGHT[4]"), "N:60");
  env.run("NWEIGHT[3] := 33");
  EXPECT_EQ(weights[2], 33);
  EXPECT_EQ(env.run("READONLY"), "C:r");
  EXPECT_THROW(env.run("READONLY := 'x'"), korvan::Error);
}

TEST(Memvars, ArrayBindingsOverCppArrays) {
  Env env;
  std::array<double, 4> weights{10, 20, 30, 40};
  std::array<std::string, 2> switches{"0000", "0101"};
  // Element writes go straight into the C++ array and its element type is kept. Its size is fixed,
  // so index 5 fails, and assigning the whole name throws.
  env.scope.bindArrayRef("NWEIGHT", weights);
  env.scope.bindArrayRef("CIND", switches);
  EXPECT_EQ(env.run("NWEIGHT[2] + NWEIGHT[4]"), "N:60");
  EXPECT_EQ(env.run("SUBSTR(CIND[2], 2, 1)"), "C:1");
  env.run("NWEIGHT[3] := 33.5");
  env.run("M->CIND[1] := '1111'");
  EXPECT_EQ(weights[2], 33.5);
  EXPECT_EQ(switches[0], "1111");
  weights[0] = 7;  // the C++ side changes: the next read sees it
  EXPECT_EQ(env.run("NWEIGHT[1]"), "N:7");
  EXPECT_THROW(env.run("NWEIGHT[1] := 'x'"), korvan::Error);
  EXPECT_THROW(env.run("NWEIGHT := 5"), korvan::Error);
  EXPECT_THROW(env.run("NWEIGHT[5]"), korvan::Error);
  EXPECT_EQ(weights[0], 7);
}

// A protected scope's globals (the settings, the login, a screen's state) are
// read by texts, but no text assigns them, by any route; the program's own
// code still does, and names a text creates stay the text's.
TEST(Memvars, ProtectedGlobalsAreReadButNeverAssignedByTexts) {
  Env env;
  std::string user = "ADMIN", rights = "1111";
  std::array<double, 4> weights{1, 2, 3, 4};
  Value list = Value::array(2);
  Memvars::Scope program(env.vars);
  // The text passed to protect appears in the refusal, as in "is the login: ...".
  program.protect("the login");
  program.bindRef("CUSER", user);
  program.bindRef("CTRUSTEE", rights);
  program.bindArrayRef("NWEIGHT", weights);
  program.bindRef("CLIST", list);
  EXPECT_EQ(env.run("CUSER + M->CTRUSTEE"), "C:ADMIN1111");
  EXPECT_EQ(env.run("NWEIGHT[2]"), "N:2");
  // Each route must be refused: a direct assignment, M->, an element, an array value, inside a
  // list, through a macro and inside IIF.
  const char* attempts[] = {"CUSER := 'X'",      "m->ctrustee := '666666'", "NWEIGHT[1] := 9",
                            "CLIST[1] := 'x'",   "(1, CUSER := 'X', 2)",    "&(\"CTRUSTEE := '6'\")",
                            "IIF(.T., CTRUSTEE := '6', 0)"};
  for (const char* text : attempts) {
    try {
      env.run(text);
      ADD_FAILURE() << text << " was allowed";
    } catch (const korvan::Error& e) {
      EXPECT_NE(e.record().description.find("is the login: an expression may read it but not change it"),
                std::string::npos)
          << text << ": " << e.record().description;
    }
  }
  // None of the refused attempts changed the C++ values.
  EXPECT_EQ(user, "ADMIN");
  EXPECT_EQ(rights, "1111");
  EXPECT_EQ(weights[0], 1);
  EXPECT_TRUE(list.elements()[0].isNil());
  // A text's copy of a protected array is its own to change.
  EXPECT_EQ(env.run("(A := CLIST, A[1] := 'x', VALTYPE(CLIST[1]))"), "C:U");
  // The program's own code assigns as before.
  env.vars.assign("CUSER", Value::character("B"));
  EXPECT_EQ(user, "B");
  // A name a text creates is the text's, in whichever scope it lands.
  EXPECT_EQ(env.run("(NEWNAME := 1, NEWNAME := NEWNAME + 1)"), "N:2");
}
