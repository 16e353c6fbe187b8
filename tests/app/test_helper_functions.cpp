// The helpers as expression texts call them, and the settings as they read them.
#include <gtest/gtest.h>

#include "app/helper_functions.h"
#include "app/setting_vars.h"
#include "support/scripted_dialogs.h"
#include "xbase/error.h"
#include "xbase/expr/expr.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using xbase::Value;

namespace {

// Builds one expression context: the helpers are registered with dialogs for any messages, the
// settings are bound into vars, and ctx points at both. scope is declared after vars because
// members are initialised in declaration order and scope takes vars.
struct Rig {
  test::ScriptedDialogs dialogs;
  xbase::FunctionRegistry functions;
  xbase::Memvars vars;
  Settings settings;
  Runtime runtime;
  xbase::Memvars::Scope scope{vars};
  xbase::Context ctx;
  Rig() {
    registerHelperFunctions(functions, dialogs);
    bindSettings(scope, settings, runtime);
    ctx.functions = &functions;
    ctx.memvars = &vars;
  }
  // Evaluates the text and renders the result as displayed, using ctx.dates for date form, so
  // every case compares strings.
  std::string text(const std::string& expr) {
    return xbase::displayText(xbase::evaluate(expr, ctx), ctx.dates);
  }
};

}  // namespace

// ZERO(7.9, 3) gives "007": the number is cut to 7, not rounded, then zero-padded to 3. With width
// 2, 1234 keeps only its last two digits.
TEST(HelperFunctions, CallableByName) {
  Rig rig;
  struct Case {
    const char* expr;
    std::string expected;
  } cases[] = {
      {"ZERO(7.9, 3)", "007"},
      {"ZERO(1234, 2)", "34"},
      {"SEC2TIME(3725)", "01:02:05"},
      {"STR(XROUND(2.675, 2), 6, 2)", "  2.68"},
      {"STR(STANG(10.40), 6, 2)", " 10.50"},
      {"STR(DISC(1000, '10%+5'), 8, 2)", "  105.00"},
      {"STR(SPLIT('3,2.5,0,4', 2), 6, 2)", "  2.50"},
      {"SPLIT('a;b;c', 2, ';', 'C')", "b"},
      {"DTOC(FIRSTDAY(CTOD('15/02/2024')))", "01/02/2024"},
      {"DTOC(LASTDAY(CTOD('15/02/2024')))", "29/02/2024"},
      {"DTOC(LASTDAY(CTOD('')))", "  /  /    "},
      {"MONTHNAME(1)", cp874::fromUtf8("มกราคม")},
      {"BAHT(21)", cp874::fromUtf8("(ยี่สิบเอ็ดบาทถ้วน)")},
      {"BCYEAR(CTOD('05/01/2024'))", cp874::fromUtf8("วันที่  05  มกราคม  พ.ศ.2567")},
      {"SELCOLOR(.T.)", "255"},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.text(c.expr), c.expected) << c.expr;
}

TEST(HelperFunctions, WrongArgumentsRaiseTheRunTimeError) {
  Rig rig;
  for (const char* e : {"ZERO('x', 3)", "BAHT()", "FIRSTDAY(5)", "SPLIT(1, 2)"})
    EXPECT_THROW(rig.text(e), korvan::Error) << e;
}

// Widths are bounded as SPACE bounds them, and numbers far beyond any int
// are clamped before conversion (no 40 s, 4.6 GB ZERO; no undefined casts).
TEST(HelperFunctions, HugeWidthsAndCounts) {
  Rig rig;
  for (const char* e : {"ZERO(1, 2000000)", "ZERO(1, 10000000000)", "ZERO(1, 2000000000)", "SPACE(2000000)"}) {
    try {
      rig.text(e);
      ADD_FAILURE() << e << " gave no error";
    } catch (const korvan::Error& err) {
      EXPECT_EQ(err.record().genCode, 3) << e;  // string overflow
    }
  }
  // A negative count gives an empty string, a month out of range gives an empty name, and 12.9 is
  // cut to 12. Decimals of 0/0 act as 0 places, giving 3.000.
  struct Case {
    const char* expr;
    std::string expected;
  } cases[] = {
      {"LEN(ZERO(1, 1000000))", "1000000"},
      {"ZERO(1, -10000000000)", ""},
      {"MONTHNAME(10000000000)", ""},
      {"MONTHNAME(-10000000000)", ""},
      {"MONTHNAME(12.9)", cp874::fromUtf8("ธันวาคม")},
      {"STR(SPLIT('1,2', 10000000000), 4, 1)", " 0.0"},
      {"SPLIT('a,b', -10000000000, ',', 'C')", ""},
      {"STR(XROUND(2.675, 10000000000), 6, 3)", " 2.675"},
      {"STR(XROUND(2.675, -10000000000), 6, 3)", " 0.000"},
      {"STR(XROUND(2.675, 0/0), 6, 3)", " 3.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.text(c.expr), c.expected) << c.expr;
}

TEST(SettingVars, ReadAndAssignTheLiveSettings) {
  Rig rig;
  rig.settings.CHLINE = "ACME";
  rig.settings.VMIXCAP = 1.5;
  rig.runtime.NWEIGHT[2] = 180;
  // VMIXTYPE shows its initial 11111, since the rig sets no other value.
  EXPECT_EQ(rig.text("CHLINE + '/' + VMIXTYPE"), "ACME/11111");
  EXPECT_EQ(rig.text("STR(VMIXCAP * 2, 4, 1)"), " 3.0");
  // NWEIGHT[3] in the expression reads runtime.NWEIGHT[2]: expression arrays count from 1.
  EXPECT_EQ(rig.text("STR(NWEIGHT[3], 5)"), "  180");
  // CFONT0 is element 0 of CFONT but CPEN3 is element 2 of CPEN, so font names count from 0 and
  // pen names from 1. CIND[1] starts at "0000".
  EXPECT_EQ(rig.text("CFONT0 + CPEN3 + CIND[1]"), rig.settings.CFONT[0] + rig.settings.CPEN[2] + "0000");
  rig.text("VMIXCAP := 2");
  EXPECT_EQ(rig.settings.VMIXCAP, 2);
  EXPECT_THROW(rig.text("VMIXCAP := 'x'"), korvan::Error);
  // The clamps of the configuration hold for assignments too.
  rig.text("VACTIVE := 0");
  EXPECT_EQ(rig.settings.VACTIVE, 100);
  EXPECT_EQ(rig.text("STR(VACTIVE, 3)"), "100");
  rig.text("VWAIT := -1");
  EXPECT_EQ(rig.settings.VWAIT, 0.1);
}
