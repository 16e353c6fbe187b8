#include <gtest/gtest.h>

#include <cmath>

#include "xbase/error.h"
#include "xbase/text/cp874.h"
#include "xbase/text/number.h"

using namespace korvan;

TEST(Cp874, ThaiBlockAndWindowsExtrasRoundTrip) {
  // ก = 0xA1, ฿ = 0xDF, ๛ = 0xFB, – = 0x96 (a Windows-874 byte TIS-620 lacks).
  const std::string bytes = "\xA1\xDF\xFB\x96 A";
  EXPECT_EQ(cp874::toUtf8(bytes), "ก฿๛– A");
  EXPECT_EQ(cp874::fromUtf8("ก฿๛– A"), bytes);
  EXPECT_EQ(TH("สมชาย"), std::string("\xCA\xC1\xAA\xD2\xC2"));
}

TEST(Cp874, UndefinedBytesAndUnmappableCharactersAreReplaced) {
  EXPECT_EQ(cp874::toUtf8("a\xDB" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(cp874::fromUtf8("a€b日c"), "a\x80" "b?c");
}

TEST(ErrorMessage, BuildsFromTheRecord) {
  ErrorRecord r;
  r.subsystem = "BASE";
  r.subCode = 1003;
  r.description = "Variable does not exist";
  r.operation = "XYZ";
  EXPECT_EQ(ERRORMESSAGE(r), "Error BASE/1003  Variable does not exist: XYZ");
  ErrorRecord w;
  w.severity = 1;
  w.osCode = 32;
  w.fileName = "DATA.DBF";
  EXPECT_EQ(ERRORMESSAGE(w), "(DOS Error 32) ???/???: DATA.DBF");
  w.osCode = 0;
  EXPECT_EQ(ERRORMESSAGE(w), "Warning ???/???: DATA.DBF");
}

TEST(Numbers, RoundingDecidesOnTheDecimalDigits) {
  struct Case {
    double x;
    int decimals;
    double want;
  } cases[] = {
      {2.675, 2, 2.68},  // held as 2.67499999...
      {-2.675, 2, -2.68},
      {1.005, 2, 1.01},
      {1.0049, 2, 1.0},
      {0.5, 0, 1},
      {-0.5, 0, -1},
      {0.49999, 0, 0},
      {0.05, 0, 0},
      {3.5 * 1783.45, 2, 6242.08},    // a quantity times a price
      {7.5 * 1850.33, 2, 13877.48},   // 13877.474999999999 in binary
      {0.5 * 100.35, 2, 50.18},
      {1000000000.1234, 4, 1000000000.1234},
      {1000000000.1234, 3, 1000000000.123},
      {4999999999999.4, 0, 4999999999999},
      {4999999999999.5, 0, 5000000000000},
      {1234.5, -2, 1200},
      {1250, -2, 1300},
      {999.995, 2, 1000},
      {0.1 + 0.2, 2, 0.3},
      {1e300, 2, 1e300},
      {-0.001, 2, 0},
      {123.456, 400, 123.456},
      {123.456, -400, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(roundDecimal(c.x, c.decimals), c.want) << c.x << " to " << c.decimals;
  EXPECT_TRUE(std::isnan(roundDecimal(NAN, 2)));
}

TEST(Numbers, OneFormatterAndOneReader) {
  EXPECT_EQ(formatFixed(12.5, 8, 2), "   12.50");
  EXPECT_EQ(formatFixed(-3.25, 8, 2), "   -3.25");
  EXPECT_EQ(formatFixed(-0.001, 6, 2), "  0.00");  // no "-0.00"
  EXPECT_EQ(formatFixed(1000000000.1234, 16, 4), " 1000000000.1234");
  EXPECT_EQ(formatFixed(123456.0, 8, 2), "********");
  EXPECT_EQ(formatFixed(INFINITY, 4, 0), "****");
  EXPECT_EQ(formatFixed(1, 0, 0), "");
  EXPECT_EQ(fixedText(2.675, 2), "2.68");
  EXPECT_EQ(fixedText(1e20, 0), "100000000000000000000");
  struct Read {
    const char* text;
    double want;
  } reads[] = {{"   12.50", 12.5}, {"-3.25", -3.25}, {"+.5", 0.5}, {"2.5abc", 2.5}, {"1e5", 1},
               {"abc", 0},       {"", 0},          {"  -", 0},    {"12,50", 12}, {"5.", 5}};
  for (const Read& r : reads) EXPECT_EQ(leadingNumber(r.text), r.want) << r.text;
}
