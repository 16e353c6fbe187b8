// The dialect's behaviour as tables of expression -> value ("type:text").
#include <gtest/gtest.h>

#include "support.h"
#include "xbase/text/cp874.h"

using namespace korvan::xbase;
using korvan::xbase::test::Env;

// One table row: the expression text, and the result it must give, written as a type letter, a
// colon and the shown value, e.g. "N:7" or "L:.T.".
struct Case {
  const char* expr;
  const char* want;
};

// All rows of a table run against one Env, so a variable that one row assigns is still there for
// later rows. EXPECT_EQ lets the remaining rows run after a mismatch.
static void runTable(std::initializer_list<Case> cases) {
  Env env;
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so the expression text is added to each failure message to
    // show which row failed.
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(env.run(c.expr), c.want);
  }
}

// Decimals follow the operation: integer + and * give no decimals, "1.5*2" keeps the operand's one
// decimal, and / and ** always show two ("10/4" gives 2.50). "(1, 2, 3)" evaluates each item and
// yields the last one.
TEST(ExprOperators, ArithmeticAndPrecedence) {
  runTable({
      {"1+2*3", "N:7"},
      {"(1+2)*3", "N:9"},
      {"2+3*4-6/2", "N:11.00"},
      {"10/4", "N:2.50"},
      {"10/0", "N:0.00"},  // division by zero gives 0
      {"7%0", "N:0"},
      {"7%3", "N:1"},
      {"-7%3", "N:-1"},
      {"1.5*2", "N:3.0"},
      {"1.25+1", "N:2.25"},
      {"2**3", "N:8.00"},
      {"2^3^2", "N:64.00"},  // left to right
      {"-2**2", "N:4.00"},   // the sign binds first
      {"- -3", "N:3"},
      {"+5", "N:5"},
      {"(1, 2, 3)", "N:3"},
      {".5+.25", "N:0.75"},
  });
}

// .Y. and .N. are accepted as true and false, in any case. With "IIF(.F., 1)" the false branch is
// missing, so the result is NIL.
TEST(ExprOperators, LogicalAndRelational) {
  runTable({
      {".T. .AND. .F. .OR. .T.", "L:.T."},
      {".t. .and. .y.", "L:.T."},
      {".N. .Or. .f.", "L:.F."},
      {"!.T. .OR. .T.", "L:.T."},
      {"!1=2", "L:.T."},  // .NOT. binds looser than comparisons
      {".NOT. .F. .AND. .F.", "L:.F."},
      {"1 < 2 .AND. 'a' $ 'cat'", "L:.T."},
      {".F. .AND. NOSUCH", "L:.F."},  // short circuit: the unknown name is never read
      {".T. .OR. NOSUCH", "L:.T."},
      {"1 = 1.0", "L:.T."},
      {"3 >= 4", "L:.F."},
      {".F. < .T.", "L:.T."},
      {"NIL == NIL", "L:.T."},
      {"NIL = 1", "L:.F."},
      {"NIL != 1", "L:.T."},
      {"iif(.n., 1, 2)", "N:2"},
      {"IF(2 > 1, 'yes', NOSUCH)", "C:yes"},  // only the chosen branch runs
      {"IIF(.F., 1)", "U:NIL"},
  });
}

// With '=', text is compared only over the length of the right side. So 'abc' = 'ab' and 'abc' =
// '' are true, but 'ab' = 'abc' is false. The operators !=, <> and # are the negation of '=', and
// '>' and '<' use the same prefix rule. Only '==' needs an exact match, including trailing spaces.
TEST(ExprOperators, TextComparisonGoesAsFarAsTheRightSide) {
  runTable({
      {"'abc' = 'ab'", "L:.T."},
      {"'ab' = 'abc'", "L:.F."},
      {"'abc' = ''", "L:.T."},
      {"'' = 'a'", "L:.F."},
      {"'abc' == 'ab'", "L:.F."},
      {"'abc' == 'abc'", "L:.T."},
      {"'ab ' == 'ab'", "L:.F."},
      {"'abc' != 'ab'", "L:.F."},
      {"'abc' <> 'abd'", "L:.T."},
      {"'abc' # 'abc'", "L:.F."},
      {"'abc' > 'ab'", "L:.F."},
      {"'ab' < 'abc'", "L:.T."},
      {"'B' > 'A'", "L:.T."},
      {"CHR(161) > 'z'", "L:.T."},  // bytes compare unsigned: Thai after ASCII
      {"'' $ 'abc'", "L:.F."},
      {"'bc' $ 'abcd'", "L:.T."},
  });
}

// '-' joins two texts and moves the left side's trailing spaces to the end. Dates here read
// day/month/year, so 5 Jan + 30 gives 4 Feb, and 1 Mar minus 1 Feb 2024 is 29 days because 2024 is
// a leap year. An impossible date such as 31/02 becomes the empty date, and adding days to an
// empty date leaves it empty.
TEST(ExprOperators, TextsAndDates) {
  runTable({
      {"'abc'+\"def\"+[ghi]", "C:abcdefghi"},
      {"'ab  '-'cd'", "C:abcd  "},
      {"'  '-'x'", "C:x  "},
      {"CTOD('05/01/2024')+30", "D:04/02/2024"},
      {"30+CTOD('05/01/2024')", "D:04/02/2024"},
      {"CTOD('01/03/2024')-1", "D:29/02/2024"},
      {"CTOD('01/03/2024')-CTOD('01/02/2024')", "N:29"},
      {"CTOD('05/01/2024') > CTOD('04/01/2024')", "L:.T."},
      {"CTOD('')", "D:  /  /    "},
      {"CTOD('')+5", "D:  /  /    "},
      {"CTOD('31/02/2024')", "D:  /  /    "},
      {"DTOS(CTOD('31/12/69'))", "C:20691231"},  // two-digit years: 1970..2069
      {"DTOS(CTOD('1/1/70'))", "C:19700101"},
      {"DTOS(CTOD(''))", "C:        "},
      {"STOD('20240229')", "D:29/02/2024"},
  });
}

// When a width is given and the number does not fit, the whole field is filled with stars.
// Rounding goes by decimal digits, half away from zero, so 2.675 gives 2.68 and -2.675 gives
// -2.68. A negative value that rounds to zero shows no minus sign. MOD takes the sign of the
// divisor (MOD(-7, 3) is 2), while '%' keeps the sign of the dividend ("-7%3" is -1).
TEST(ExprFunctions, Numbers) {
  runTable({
      {"STR(12.5)", "C:        12.5"},
      {"STR(7)", "C:         7"},
      {"STR(12345678901)", "C:12345678901"},
      {"STR(12.5, 5, 2)", "C:12.50"},
      {"STR(123456, 3)", "C:***"},
      {"STR(-5, 4)", "C:  -5"},
      {"STR(3.14159, 5)", "C:    3"},
      {"STR(2.675, 5, 2)", "C: 2.68"},
      {"STR(-2.675, 6, 2)", "C: -2.68"},
      {"STR(1/3, 6, 3)", "C: 0.333"},
      {"STR(-0.001, 5, 2)", "C: 0.00"},
      {"STRZERO(5, 4)", "C:0005"},
      {"STRZERO(-5, 4)", "C:-005"},
      {"STRZERO(12.5, 6, 1)", "C:0012.5"},
      {"VAL('  12.50abc')", "N:12.50"},
      {"VAL('-3')", "N:-3"},
      {"VAL('x')", "N:0"},
      {"INT(-3.7)", "N:-3"},
      {"ABS(-2.5)", "N:2.5"},
      {"ROUND(2.675, 2)", "N:2.68"},
      {"ROUND(-2.5, 0)", "N:-3"},
      {"ROUND(1250, -2)", "N:1300"},
      {"MOD(-7, 3)", "N:2"},
      {"MOD(7, -3)", "N:-2"},
      {"MOD(7, 0)", "N:0"},
      {"MAX(3, 5)", "N:5"},
      {"MIN(3, 5)", "N:3"},
      {"MAX(CTOD('01/01/2024'), CTOD('02/01/2024'))", "D:02/01/2024"},
  });
}

// ROUND, STR and TRANSFORM round alike, on the decimal digits of the value,
// at every magnitude: a correction for binary fractions that grows with the
// number gave ...1235 for 1000000000.1234 and 5000000000001 for 4999999999999.4.
TEST(ExprFunctions, RoundingAgreesAtEveryMagnitude) {
  // 3.5 * 1783.45 is 6242.075 in decimal, so ROUND, STR and TRANSFORM must all give .08. The last
  // row checks that rounding to 15 places removes the binary error of 0.1 + 0.2.
  runTable({
      {"STR(1000000000.1234, 16, 4)", "C: 1000000000.1234"},
      {"ROUND(4999999999999.4, 0)", "N:4999999999999"},
      {"ROUND(4999999999999.5, 0)", "N:5000000000000"},
      {"STR(4999999999999.4, 15)", "C:  4999999999999"},
      {"ROUND(1234.5, -2)", "N:1200"},
      {"ROUND(3.5 * 1783.45, 2)", "N:6242.08"},
      {"STR(3.5 * 1783.45, 10, 2)", "C:   6242.08"},
      {"TRANSFORM(3.5 * 1783.45, '999,999.99')", "C:  6,242.08"},
      {"TRANSFORM(7.5 * 1850.33, '999,999.99')", "C: 13,877.48"},
      {"TRANSFORM(0.5 * 100.35, '999,999.99')", "C:     50.18"},
      {"TRANSFORM(1000000000.1234, '9999999999.9999')", "C:1000000000.1234"},
      {"STR(ROUND(0.1 + 0.2, 15), 20, 15)", "C:   0.300000000000000"},
  });
}

// Each 9 in a picture is a digit place. A comma is shown only when a digit stands to its left (345
// gives "   345"). On overflow the digit places become stars but the separators stay. A text value
// is poured into the digit places in order. @Z blanks a zero, @B aligns left and @! makes letters
// upper case. An empty picture gives the default form, so 5 gives width ten.
TEST(ExprFunctions, Transform) {
  runTable({
      {"TRANSFORM(1234.5, '999,999.99')", "C:  1,234.50"},
      {"TRANSFORM(1234567.891, '999,999.99')", "C:***,***.**"},
      {"TRANSFORM(0.5, '999,999.99')", "C:      0.50"},
      {"TRANSFORM(12.5, '999.99')", "C: 12.50"},
      {"TRANSFORM(-12.5, '999.99')", "C:-12.50"},
      {"TRANSFORM(42, '9999')", "C:  42"},
      {"TRANSFORM(12345, '99,999')", "C:12,345"},
      {"TRANSFORM(345, '99,999')", "C:   345"},
      {"TRANSFORM(-1234, '99,999')", "C:-1,234"},
      {"TRANSFORM(-12, '99,999')", "C:   -12"},
      {"TRANSFORM(12.25, '999.9')", "C: 12.3"},
      {"TRANSFORM(123456, '99:99:99')", "C:12:34:56"},
      {"TRANSFORM(1234567, '99:99:99')", "C:**:**:**"},
      {"TRANSFORM('123456', '99:99:99')", "C:12:34:56"},
      {"TRANSFORM('abc', '@!')", "C:ABC"},
      {"TRANSFORM(0, '@Z 999.99')", "C:      "},
      {"TRANSFORM(5, '@Z 999.99')", "C:  5.00"},
      {"TRANSFORM(5, '')", "C:         5"},
      {"TRANSFORM(12, '@B 9999')", "C:12  "},
      {"TRANSFORM(12, '@B')", "C:12        "},
      {"TRANSFORM(-0.5, '999.99')", "C: -0.50"},
      {"TRANSFORM(CTOD('05/01/2024'), '')", "C:05/01/2024"},
      {"TRANSFORM(.T., '')", "C:T"},
  });
}

// A negative start in SUBSTR counts from the end, a start of 0 acts as 1, and a start past the end
// gives "". With an odd amount of padding, PADC puts the extra space on the right. PADL on a
// longer text keeps the left part. CHR(321) gives the same result as CHR(65), i.e. the code is
// taken modulo 256. STRTRAN's fourth and fifth arguments are the first occurrence to replace and
// how many, so 'aaaa' becomes 'abba'.
TEST(ExprFunctions, Texts) {
  runTable({
      {"SUBSTR('abcdef', 2, 3)", "C:bcd"},
      {"SUBSTR('abcdef', 2)", "C:bcdef"},
      {"SUBSTR('abcdef', -2)", "C:ef"},
      {"SUBSTR('abcdef', 0, 2)", "C:ab"},
      {"SUBSTR('abc', 5)", "C:"},
      {"SUBSTR('abc', 2, -1)", "C:"},
      {"LEFT('abc', 5)", "C:abc"},
      {"LEFT('abc', -1)", "C:"},
      {"RIGHT('abc', 2)", "C:bc"},
      {"RIGHT('abc', 9)", "C:abc"},
      {"AT('c', 'abcabc')", "N:3"},
      {"AT('', 'abc')", "N:0"},
      {"RAT('c', 'abcabc')", "N:6"},
      {"PADL('ab', 5, '*')", "C:***ab"},
      {"PADR(12, 4)", "C:12  "},
      {"PADC('ab', 6)", "C:  ab  "},
      {"PADC('ab', 5)", "C: ab  "},
      {"PADL('abcdef', 3)", "C:abc"},
      {"PADR(CTOD('05/01/2024'), 11, '.')", "C:05/01/2024."},
      {"REPLICATE('ab', 3)", "C:ababab"},
      {"REPLICATE('ab', -1)", "C:"},
      {"SPACE(3)+'x'", "C:   x"},
      {"LEN('abc')", "N:3"},
      {"LEN({1, 2})", "N:2"},
      {"UPPER('aBc1')", "C:ABC1"},
      {"LOWER('aBc1')", "C:abc1"},
      {"ALLTRIM('  a b  ')", "C:a b"},
      {"LTRIM('  a ')", "C:a "},
      {"RTRIM('  a ')", "C:  a"},
      {"TRIM('a  ')", "C:a"},
      {"ASC('A')", "N:65"},
      {"ASC('')", "N:0"},
      {"CHR(65)", "C:A"},
      {"CHR(321)", "C:A"},
      {"STRTRAN('a-b-c', '-', '+')", "C:a+b+c"},
      {"STRTRAN('a-b-c', '-')", "C:abc"},
      {"STRTRAN('aaaa', 'a', 'b', 2, 2)", "C:abba"},
      {"STUFF('abcdef', 2, 3, 'XY')", "C:aXYef"},
      {"STUFF('abc', 9, 0, 'Z')", "C:abcZ"},
      {"SUBS('abcd', 2, 2)", "C:bc"},  // a built-in called by its first four letters
      {"TRAN(5, '99')", "C: 5"},
  });
}

// These rows expect Env to supply a fixed clock of Friday 5 Jan 2024, 13:45:30.25. SECONDS is
// 13*3600 + 45*60 + 30.25 = 49530.25. DOW counts Sunday as 1, so Friday is 6. An empty date gives
// 0 and empty names.
TEST(ExprFunctions, DatesAndClock) {
  runTable({
      {"DATE()", "D:05/01/2024"},
      {"DTOS(DATE())", "C:20240105"},
      {"DTOC(DATE()+1)", "C:06/01/2024"},
      {"TIME()", "C:13:45:30"},
      {"SECONDS()", "N:49530.25"},
      {"DOW(DATE())", "N:6"},
      {"CDOW(DATE())", "C:Friday"},
      {"CMONTH(DATE())", "C:January"},
      {"DAY(DATE())", "N:5"},
      {"MONTH(DATE())", "N:1"},
      {"YEAR(DATE())", "N:2024"},
      {"YEAR(CTOD(''))", "N:0"},
      {"CDOW(CTOD(''))", "C:"},
      {"DOW(CTOD(''))", "N:0"},
  });
}

// TYPE reports "UE" for text that does not parse, "U" for an unknown name and "UI" for an unknown
// function. An array element can be indexed either as [2][1] or as [2, 2].
TEST(ExprFunctions, ValuesAndTypes) {
  runTable({
      {"EMPTY('  ')", "L:.T."},
      {"EMPTY(' x')", "L:.F."},
      {"EMPTY(0)", "L:.T."},
      {"EMPTY(CTOD(''))", "L:.T."},
      {"EMPTY(.F.)", "L:.T."},
      {"EMPTY(NIL)", "L:.T."},
      {"EMPTY({})", "L:.T."},
      {"VALTYPE(NIL)", "C:U"},
      {"VALTYPE({})", "C:A"},
      {"VALTYPE(DATE())", "C:D"},
      {"TYPE('1+')", "C:UE"},
      {"TYPE('NOSUCH')", "C:U"},
      {"TYPE('NOFUNC()')", "C:UI"},
      {"TYPE('CHR(65)')", "C:C"},
      {"(X := 'TYPE(X)', TYPE(X))", "C:C"},  // a text that asks its own type ends
      {"NIL", "U:NIL"},
      {"{1, 'a'}", "A:{...}"},
      {"{1, {2, 3}}[2][1]", "N:2"},
      {"{1, {2, 3}}[2, 2]", "N:3"},
  });
}

// Date settings live on env.ctx and apply to every run after the change.
TEST(ExprDates, FormatAndCenturyWindowAreSettings) {
  Env env;
  env.ctx.dates.format = "yyyy-mm-dd";
  // Epoch 1950 maps two-digit years into 1950..2049, so 49 becomes 2049 and 50 becomes 1950.
  env.ctx.dates.epoch = 1950;
  EXPECT_EQ(env.run("CTOD('49-12-31')"), "D:2049-12-31");
  EXPECT_EQ(env.run("CTOD('50-01-02')"), "D:1950-01-02");
  // An empty date keeps the separators of the current format and blanks the digits.
  EXPECT_EQ(env.run("DTOC(CTOD(''))"), "C:    -  -  ");
  env.ctx.dates.format = "mm/dd/yy";
  EXPECT_EQ(env.run("DTOC(STOD('20240105'))"), "C:01/05/24");
}

// Thai text is held as one byte per letter, so LEN of three letters is 3. UPPER leaves these bytes
// unchanged.
TEST(ExprValues, ThaiTextKeepsItsBytes) {
  Env env;
  const std::string thai = TH("ไทย");
  // evaluate returns a Value directly, so str() and num() are checked instead of the "type:text"
  // form.
  const Value v = evaluate("UPPER('" + thai + "') + SUBSTR('" + thai + "', 2, 1)", env.ctx);
  EXPECT_EQ(v.str(), thai + thai.substr(1, 1));
  EXPECT_EQ(evaluate("LEN('" + thai + "')", env.ctx).num(), 3);
}

// Assigning an array copies a reference: writing B[1] changes A[1].
TEST(ExprValues, ArraysAreSharedBetweenCopies) {
  Env env;
  env.scope.bind("A", Value::array(2));
  env.run("B := A");
  env.run("B[1] := 'x'");
  EXPECT_EQ(env.run("A[1]"), "C:x");
  // '==' is true here because A and B name the same array.
  EXPECT_EQ(env.run("A == B"), "L:.T.");
  EXPECT_EQ(env.run("A == {NIL, NIL}"), "L:.F.");
}

// An Expr is parsed once and then reads names at each eval, so the same compiled text gives 1*2 =
// 2 and later 21*2 = 42.
TEST(ExprCompile, CompiledOnceEvaluatesAgainstTheCurrentState) {
  Env env;
  double n = 1;
  // bindRef ties N to the C++ variable n, so assigning to n changes what N reads without
  // rebinding.
  env.scope.bindRef("N", n);
  const Expr e = Expr::compile("N * 2");
  EXPECT_EQ(e.eval(env.ctx).num(), 2);
  n = 21;
  EXPECT_EQ(e.eval(env.ctx).num(), 42);
  EXPECT_EQ(e.text(), "N * 2");
  // A default-constructed Expr evaluates to NIL.
  EXPECT_TRUE(Expr().eval(env.ctx).isNil());
}

// Registered names match in any case: "Twice" is found as twice and TWICE, and the first row also
// reaches the built-in LEN through reg.
TEST(ExprFunctions, RegisteredFunctionsByNameAnyCase) {
  Env env;
  FunctionRegistry reg;  // falls back to the built-ins
  // numArg takes argument 0 as a number and names TWICE in any argument error.
  reg.registerFunction("Twice", [](Args a) { return Value::number(numArg(a, 0, "TWICE") * 2); });
  env.ctx.functions = &reg;
  EXPECT_EQ(env.run("twice(LEN('abc'))"), "N:6");
  EXPECT_EQ(env.run("TWICE(1)+TWICE(2)"), "N:6");
  // Replacing a function is seen by an expression compiled before.
  const Expr e = Expr::compile("TWICE(5)");
  EXPECT_EQ(e.eval(env.ctx).num(), 10);
  // Registering an existing name replaces the function. The expression e compiled earlier now
  // gives 0, so the function is looked up at evaluation, not at compile.
  reg.registerFunction("TWICE", [](Args) { return Value::number(0); });
  EXPECT_EQ(e.eval(env.ctx).num(), 0);
  // No abbreviations for the program's own functions.
  EXPECT_THROW(env.run("TWIC(1)"), korvan::Error);
  // An argument error inside a registered function names the call and its place.
  reg.registerFunction("NEEDN", [](Args a) { return Value::number(numArg(a, 0, "NEEDN")); });
  // FAIL() is reached only if run does not throw.
  try {
    env.run("1 + NEEDN('x')");
    FAIL();
  } catch (const korvan::Error& err) {
    EXPECT_EQ(err.record().genCode, 1);
    EXPECT_EQ(err.record().operation, "NEEDN");
    // Position 5 is where NEEDN starts in "1 + NEEDN('x')", counting the first character as 1.
    EXPECT_NE(err.record().description.find("at position 5"), std::string::npos) << err.what();
  }
}
