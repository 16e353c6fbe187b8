#include "xbase/text/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace korvan {

double roundDecimal(double x, int decimals) {
  if (!std::isfinite(x) || x == 0) return x;
  if (decimals > 400) return x;   // far beyond the digits any double holds
  if (decimals < -400) return 0;  // far beyond the largest double
  // The 15 significant digits of |x|: "d.dddddddddddddde+xx".
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific, 14);
  if (res.ec != std::errc()) return x;
  char digits[15];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 14);
  const char* e = std::find(sci, res.ptr, 'e');
  if (e == res.ptr) return x;
  const char* expText = e + 1;
  if (expText < res.ptr && *expText == '+') ++expText;
  int exponent = 0;
  std::from_chars(expText, res.ptr, exponent);
  // Digits in front of the rounding place; the place beyond the 15th digit
  // holds nothing to round.
  const int keep = exponent + decimals + 1;
  if (keep >= 15) return x;
  if (keep < 0) return 0;
  std::uint64_t n = 0;
  for (int i = 0; i < keep; ++i) n = n * 10 + static_cast<std::uint64_t>(digits[i] - '0');
  if (digits[keep] >= '5') ++n;
  if (n == 0) return 0;
  // n * 10^-decimals, read back as the nearest double.
  char text[48];
  char* const end = text + sizeof text;
  const auto mantissa = std::to_chars(text, end - 8, n);  // at most 16 digits
  if (mantissa.ec != std::errc()) return x;
  char* p = mantissa.ptr;
  *p = 'e';
  const auto exp10 = std::to_chars(p + 1, end, -decimals);
  double r = 0;
  if (exp10.ec != std::errc() || std::from_chars(text, exp10.ptr, r).ec != std::errc()) return x;
  return x < 0 ? -r : r;
}

std::string fixedText(double x, int decimals) {
  if (!std::isfinite(x)) return {};
  decimals = std::clamp(decimals, 0, 30);
  double r = roundDecimal(x, decimals);
  if (r == 0) r = 0;  // no "-0.00"
  char buf[400];      // 309 integer digits, a sign, a point and 30 decimals at most
  const auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return {};
  return std::string(buf, res.ptr);
}

std::string formatFixed(double x, int width, int decimals) {
  if (width <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  std::string s = fixedText(x, decimals);
  if (s.empty() || s.size() > w) return std::string(w, '*');
  s.insert(0, w - s.size(), ' ');
  return s;
}

std::size_t numberEnd(std::string_view text, std::size_t i, bool& digits) {
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return i;
}

double leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  const std::size_t start = i < text.size() && (text[i] == '+' || text[i] == '-') ? i + 1 : i;
  bool digits = false;
  i = numberEnd(text, i, digits);
  if (!digits) return 0;
  double v = 0;
  // Only digits and one point lie in [start, i): from_chars reads them all.
  std::from_chars(text.data() + start, text.data() + i, v);
  return negative ? -v : v;
}

}  // namespace korvan
