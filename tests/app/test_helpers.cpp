/*
 * Checks the application's small helper functions against tables of inputs and expected results.
 * It covers padded numbers, month names and Buddhist-era dates in code page 874, month bounds, a
 * rounded equality check that reports through a dialog, field splitting, clock text, discount
 * expressions and the deleted-row colour. Each table loop streams its case values after a failed
 * expectation, so the failing row can be found.
 */
#include "app/helpers.h"

#include <gtest/gtest.h>

#include "support/scripted_dialogs.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace std::chrono;

namespace {

// The fraction is dropped toward zero (7.9 gives 007, -7.9 gives -7). A longer number keeps only
// its rightmost width characters (123456 at 3 gives 456). A minus counts as a character with
// padding put before it (-5 at 3 gives 0-5). A width of zero or below gives an empty text.
TEST(Zero, FixedWidth) {
  struct Case {
    double value;
    int width;
    const char* text;
  } cases[] = {{7.9, 3, "007"},   {123456, 3, "456"}, {1234, 2, "34"}, {-5, 3, "0-5"}, {-7.9, 2, "-7"},
               {0, 2, "00"},      {5, 0, ""},         {5, -1, ""},     {-0.4, 2, "00"}, {12, 5, "00012"}};
  for (const Case& c : cases) EXPECT_EQ(ZERO(c.value, c.width), c.text) << c.value << " " << c.width;
}

// MONTHNAME returns code page 874 bytes, hence the conversion before comparing. Months outside
// 1..12 give an empty text. BCYEAR adds 543 to the year (2024 becomes 2567), pads the day to two
// digits, and gives an empty text for an invalid date.
TEST(Dates, MonthNamesAndBuddhistEra) {
  EXPECT_EQ(cp874::toUtf8(MONTHNAME(1)), "มกราคม");
  EXPECT_EQ(cp874::toUtf8(MONTHNAME(2)), "กุมภาพันธ์");
  EXPECT_EQ(cp874::toUtf8(MONTHNAME(12)), "ธันวาคม");
  EXPECT_EQ(MONTHNAME(0), "");
  EXPECT_EQ(MONTHNAME(13), "");
  EXPECT_EQ(cp874::toUtf8(BCYEAR(2024y / January / 5)), "วันที่  05  มกราคม  พ.ศ.2567");
  EXPECT_EQ(cp874::toUtf8(BCYEAR(2023y / November / 30)), "วันที่  30  พฤศจิกายน  พ.ศ.2566");
  EXPECT_EQ(BCYEAR(2023y / February / 30), "");
}

// The cases cover the leap rules: February of 2024 and 2000 ends on the 29th, and February of 2023
// and the century year 2100 ends on the 28th.
TEST(Dates, MonthBoundaries) {
  struct Case {
    year_month_day date, first, last;
  } cases[] = {
      {2024y / February / 10, 2024y / February / 1, 2024y / February / 29},
      {2023y / February / 28, 2023y / February / 1, 2023y / February / 28},
      {2023y / December / 15, 2023y / December / 1, 2023y / December / 31},
      {2100y / February / 1, 2100y / February / 1, 2100y / February / 28},
      {2000y / February / 29, 2000y / February / 1, 2000y / February / 29},
      {2024y / April / 30, 2024y / April / 1, 2024y / April / 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FIRSTDAY(c.date), c.first);
    EXPECT_EQ(LASTDAY(c.date), c.last);
  }
}

// EQCHECK is true and silent when the amounts agree at two decimals or when skipping is asked.
// Only a mismatch shows one Info message with the given text and a fixed caption.
TEST(Eqcheck, ComparesRoundedAmountsAndTellsOnce) {
  korvan::test::ScriptedDialogs d;
  const std::string msg = cp874::fromUtf8("ยอดไม่ตรงกัน");
  EXPECT_TRUE(EQCHECK(d, msg, 10.004, 10.0, false));   // equal at 2 decimals
  EXPECT_TRUE(EQCHECK(d, msg, 2.675, 2.68, false));    // program rounding, not binary
  EXPECT_TRUE(EQCHECK(d, msg, 1, 2, true));            // skipped
  EXPECT_TRUE(d.shown.empty());
  EXPECT_FALSE(EQCHECK(d, msg, 10.01, 10.0, false));
  ASSERT_EQ(d.shown.size(), 1u);
  EXPECT_EQ(d.shown[0].kind, MessageKind::Info);
  EXPECT_EQ(d.shown[0].text, msg);
  EXPECT_EQ(cp874::toUtf8(d.shown[0].caption), "  ส่วนตรวจสอบความถูกต้อง");
}

// Fields count from 1. Type N, in either case, converts the field's digits, sign and point up to
// where a number cannot go on. Type C returns the field untouched. A missing, empty or zeroth
// field gives 0.0 or an empty text.
TEST(Split, FieldsAsNumbersOrTexts) {
  struct Case {
    const char *text;
    int field;
    const char *sep, *type;
    SplitResult expected;
  } cases[] = {
      {"2.5, 3,x1", 1, ",", "N", 2.5},
      {"2.5, 3,x1", 2, ",", "N", 3.0},  // the blank is dropped
      {"2.5, 3,x1", 3, ",", "N", 1.0},  // the letter is dropped
      {"2.5", 4, ",", "N", 0.0},
      {"a;b", 2, ";", "C", std::string("b")},
      {"a; b ;c", 2, ";", "C", std::string(" b ")},  // texts keep their blanks
      {"a;b", 2, ";;", "C", std::string("")},        // a two-character separator finds nothing
      {"1;2", 2, ";;", "N", 0.0},
      {"1,,3", 2, ",", "N", 0.0},
      {"-1.5kg", 1, ",", "n", -1.5},
      {"1-2", 1, ",", "N", 1.0},  // conversion stops where the number cannot go on
      {"a,b", 0, ",", "C", std::string("")},
      {"", 1, ",", "C", std::string("")},
  };
  for (const Case& c : cases) EXPECT_EQ(SPLIT(c.text, c.field, c.sep, c.type), c.expected) << c.text << " " << c.field;
  EXPECT_EQ(SPLIT("4,5", 2), SplitResult(5.0));  // defaults: "," and numbers
}

// Fractions of a second are dropped and hours wrap at 24: 360061 seconds is 100 hours and 61
// seconds, shown as 00:01:01.
TEST(Sec2Time, HoursMinutesSeconds) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{3725, "01:02:05"}, {0, "00:00:00"}, {59.99, "00:00:59"}, {86399, "23:59:59"}, {360000 + 61, "00:01:01"}};
  for (const Case& c : cases) EXPECT_EQ(SEC2TIME(c.seconds), c.text) << c.seconds;
}

// A term ending in % takes that share of what remains after earlier terms; other terms are fixed
// amounts. The terms are summed, even across a minus. For example, 5+10% gives 5 + 99.5 = 104.5,
// and 10%5% gives 100 + 45. Text that is not a number gives 0.
TEST(Disc, DiscountTexts) {
  struct Case {
    double amount;
    const char* text;
    double discount;
  } cases[] = {{1000, "10%+5", 105},  {1000, "5+10%", 104.5}, {1000, "10%5%", 145}, {1000, "10", 10},
               {1000, "", 0},         {1000, "abc", 0},       {1000, "%", 0},       {1000, " 10% ", 100},
               {1000, "5-3", 8},      {999.99, "3.5%", 35},   {1000, "2.5.5", 2.5}};
  for (const Case& c : cases) EXPECT_NEAR(DISC(c.amount, c.text), c.discount, 1e-9) << c.amount << " " << c.text;
}

TEST(Selcolor, DeletedRowsAreRed) {
  EXPECT_EQ(SELCOLOR(true), 255);
  EXPECT_EQ(SELCOLOR(false), 0);
}

}  // namespace
