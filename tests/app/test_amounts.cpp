#include "app/amounts.h"

#include <gtest/gtest.h>

#include "xbase/text/cp874.h"

using namespace korvan;

namespace {

TEST(Baht, AmountsInWords) {
  struct Case {
    double amount;
    const char* words;  // UTF-8 here; BAHT gives code page 874
  } cases[] = {
      {0, ""},
      {-5, ""},
      {0.001, ""},  // nothing left after rounding to satang
      {1, "(หนึ่งบาทถ้วน)"},
      {10, "(สิบบาทถ้วน)"},
      {11, "(สิบเอ็ดบาทถ้วน)"},
      {21, "(ยี่สิบเอ็ดบาทถ้วน)"},
      {101, "(หนึ่งร้อยหนึ่งบาทถ้วน)"},
      {0.25, "(ยี่สิบห้าสตางค์)"},
      {0.01, "(หนึ่งสตางค์)"},
      {0.11, "(สิบเอ็ดสตางค์)"},
      {1.01, "(หนึ่งบาทหนึ่งสตางค์)"},
      {100.5, "(หนึ่งร้อยบาทห้าสิบสตางค์)"},
      {25000, "(สองหมื่นห้าพันบาทถ้วน)"},
      {1000000, "(หนึ่งล้านบาทถ้วน)"},
      {11000000, "(สิบเอ็ดล้านบาทถ้วน)"},
      {20000000, "(ยี่สิบล้านบาทถ้วน)"},
      {21000000, "(ยี่สิบเอ็ดล้านบาทถ้วน)"},
      {101000000, "(หนึ่งร้อยหนึ่งล้านบาทถ้วน)"},
      {100000000, "(หนึ่งร้อยล้านบาทถ้วน)"},
      {999999999.99, "(เก้าร้อยเก้าสิบเก้าล้านเก้าแสนเก้าหมื่นเก้าพันเก้าร้อยเก้าสิบเก้าบาทเก้าสิบเก้าสตางค์)"},
      {1234567.89, "(หนึ่งล้านสองแสนสามหมื่นสี่พันห้าร้อยหกสิบเจ็ดบาทแปดสิบเก้าสตางค์)"},
      {0.999, "(หนึ่งบาทถ้วน)"},  // the words and the "baht" test agree on the rounded amount
      {1000000000, ""},        // beyond the nine baht digits
  };
  for (const Case& c : cases) EXPECT_EQ(cp874::toUtf8(BAHT(c.amount)), c.words) << c.amount;
}

// A quantity times a price of two 2-decimal fields often lands a hair below a
// half satang in binary; the words must say what TRANSFORM and XROUND print.
TEST(Baht, WordsRoundAsTheFiguresDo) {
  struct Case {
    double amount, shown;
  } cases[] = {{3.5 * 1783.45, 6242.08}, {7.5 * 1850.33, 13877.48}, {0.5 * 100.35, 50.18},
               {2.675, 2.68},            {1.005, 1.01},              {0.285, 0.29}};
  for (const Case& c : cases) {
    EXPECT_EQ(XROUND(c.amount, 2), c.shown) << c.amount;
    EXPECT_EQ(BAHT(c.amount), BAHT(c.shown)) << c.amount;
  }
  EXPECT_EQ(cp874::toUtf8(BAHT(3.5 * 1783.45)), "(หกพันสองร้อยสี่สิบสองบาทแปดสตางค์)");
}

TEST(Stang, QuarterBands) {
  struct Case {
    double amount, expected;
  } cases[] = {{10.125, 10},  {10.13, 10.25}, {10.375, 10.25}, {10.376, 10.5}, {10.625, 10.5},
               {10.875, 10.75}, {10.9, 11},     {10, 10},        {0.01, 0},      {-3.3, -3.3}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(STANG(c.amount), c.expected) << c.amount;
}

TEST(Xround, HalfAwayFromZeroWithTolerance) {
  struct Case {
    double value;
    int decimals;
    double expected;
  } cases[] = {{2.675, 2, 2.68}, {-2.675, 2, -2.68}, {1.0049, 2, 1.00}, {0.5, 0, 1},   {-0.5, 0, -1},
               {1.005, 2, 1.01}, {0.285, 2, 0.29},   {1234.5, -2, 1200}, {0.1 + 0.2, 2, 0.3}, {-0.001, 2, 0},
               {1000000000.1234, 3, 1000000000.123}, {4999999999999.4, 0, 4999999999999},
               {2.675, 400, 2.675}, {2.675, -400, 0}};
  for (const Case& c : cases) EXPECT_EQ(XROUND(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
}

}  // namespace
