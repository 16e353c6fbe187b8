#include "app/amounts.h"

#include <cmath>

#include "xbase/text/cp874.h"
#include "xbase/text/number.h"

namespace korvan {
namespace {

const std::string& digitWord(char d) {
  static const std::string words[10] = {"",           TH("หนึ่ง"), TH("สอง"), TH("สาม"), TH("สี่"),
                                        TH("ห้า"), TH("หก"),     TH("เจ็ด"), TH("แปด"), TH("เก้า")};
  return words[(d >= '0' && d <= '9') ? d - '0' : 0];
}

// Tens place: 2 -> ยี่สิบ, 1 -> สิบ, 3..9 -> word + สิบ, 0 or blank -> nothing.
std::string tens(char d) {
  if (d == '2') return TH("ยี่สิบ");
  if (d == '1') return TH("สิบ");
  if (d >= '3' && d <= '9') return digitWord(d) + TH("สิบ");
  return {};
}

// Two characters read as a number (blanks count as nothing).
int pairValue(char a, char b) {
  auto v = [](char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; };
  return v(a) * 10 + v(b);
}

}  // namespace

std::string BAHT(double nAmount) {
  if (!(nAmount > 0) || nAmount >= 999999999.995) return {};
  // Rounded as XROUND and TRANSFORM round, so that the words on a ticket say
  // the figure printed beside them.
  const std::string f = formatFixed(nAmount, 12, 2);  // 1-9 baht, 10 '.', 11-12 satang
  auto c = [&f](int pos) { return f[std::size_t(pos - 1)]; };
  // The tests for "one baht or more" use the amount as the words show it, so an
  // amount such as 0.999 reads as one baht exactly.
  const double shown = leadingNumber(f);
  if (!(shown > 0)) return {};

  std::string r = "(";
  if (c(1) >= '1' && c(1) <= '9') r += digitWord(c(1)) + TH("ร้อย");
  r += tens(c(2));
  if (c(3) == '0')
    r += TH("ล้าน");
  else if (c(3) == '1' && pairValue(c(2), c(3)) >= 10)
    r += TH("เอ็ดล้าน");
  else if (c(3) >= '1' && c(3) <= '9')
    r += digitWord(c(3)) + TH("ล้าน");
  const std::string* places[] = {&TH("แสน"), &TH("หมื่น"), &TH("พัน"), &TH("ร้อย")};
  for (int i = 0; i < 4; ++i)
    if (c(4 + i) >= '1' && c(4 + i) <= '9') r += digitWord(c(4 + i)) + *places[i];
  r += tens(c(8));
  if (c(9) == '1' && pairValue(c(8), c(9)) >= 10)
    r += TH("เอ็ด");
  else if (c(9) >= '1' && c(9) <= '9')
    r += digitWord(c(9));
  if (shown >= 1) r += TH("บาท");
  r += tens(c(11));
  if (c(12) == '1')
    r += pairValue(c(11), c(12)) >= 10 ? TH("เอ็ด") : TH("หนึ่ง");
  else if (c(12) >= '2' && c(12) <= '9')
    r += digitWord(c(12));
  if (pairValue(c(11), c(12)) > 0)
    r += TH("สตางค์)");
  else if (shown >= 1)
    r += TH("ถ้วน)");
  return r;
}

double STANG(double nAmount) {
  double whole = std::trunc(nAmount);
  double frac = nAmount - whole;
  if (frac > 0 && frac <= 0.125)
    frac = 0;
  else if (frac > 0.125 && frac <= 0.375)
    frac = 0.25;
  else if (frac > 0.375 && frac <= 0.625)
    frac = 0.5;
  else if (frac > 0.625 && frac <= 0.875)
    frac = 0.75;
  else if (frac > 0.875) {
    frac = 0;
    whole += 1;
  }
  return whole + frac;
}

double XROUND(double nValue, int nDecimals) {
  // Half away from zero on the decimal digits of the value, as every amount
  // of the program is rounded: 2.675 (held as 2.67499...) gives 2.68.
  const double r = roundDecimal(nValue, nDecimals);
  return r == 0 ? 0.0 : r;
}

}  // namespace korvan
