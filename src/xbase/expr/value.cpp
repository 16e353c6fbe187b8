/*
 * Implements the parts of the value type that are not inline: the VALTYPE letter, an array release
 * that does not recurse, conversions between day numbers and civil dates or texts, STR-style
 * number formatting and the display form. It also builds fixed-size index key bytes, and a key's
 * type, size and decimals, from a value. Dates flow through dayNumber and civilDate, and dtos,
 * dtoc, stod and ctod are built on these two. Number text comes from str, which displayText and
 * indexKeyBytes reuse.
 */
#include "xbase/expr/value.h"

#include <cctype>
#include <cmath>

#include "xbase/text/ascii.h"
#include "xbase/text/number.h"
#include "xbase/text/trim.h"

namespace korvan::xbase {

char Value::typeLetter() const {
  switch (type_) {
    case Type::Character:
      return 'C';
    case Type::Numeric:
      return 'N';
    case Type::Date:
      return 'D';
    case Type::Logical:
      return 'L';
    case Type::Array:
      return 'A';
    case Type::Nil:
      break;
  }
  return 'U';
}

void Value::ReleaseArray::operator()(Array* a) const {
  // The first release on this thread frees arrays one by one from a queue;
  // arrays freed meanwhile (the elements of the one being freed) join the
  // queue instead of being freed inside it.
  thread_local std::vector<Array*> queue;
  // `draining` marks an active loop. A nested call only queues its array and returns, so deleting
  // an array whose elements hold arrays never recurses.
  thread_local bool draining = false;
  queue.push_back(a);
  if (draining) return;
  draining = true;
  while (!queue.empty()) {
    Array* next = queue.back();
    queue.pop_back();
    delete next;
  }
  draining = false;
}

// ---- dates ----------------------------------------------------------------

static int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Leap years are those divisible by 4 but not by 100, or those divisible by 400.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

std::int32_t dayNumber(int y, int m, int d) {
  // Out-of-range parts give 0, which is also the empty date.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return 0;
  // Integer division truncates, so `a` is -1 for January and February and 0 otherwise. Those
  // months count as the end of the previous year.
  const long a = (m - 14) / 12;
  // For 2000-01-01 the terms are 2483334 + 336 - 51 + 1 - 32075, which gives 2451545.
  return static_cast<std::int32_t>((1461L * (y + 4800 + a)) / 4 + (367L * (m - 2 - 12 * a)) / 12 -
                                   (3L * ((y + 4900 + a) / 100)) / 4 + d - 32075);
}

Civil civilDate(std::int32_t jd) {
  // The empty date and negative numbers give year 0, and callers test for year 0.
  if (jd <= 0) return {};
  // This computes the inverse of dayNumber.
  long l = jd + 68569L;
  const long n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const long i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const long j = 80 * l / 2447;
  const int d = static_cast<int>(l - 2447 * j / 80);
  l = j / 11;
  const int m = static_cast<int>(j + 2 - 12 * l);
  const int y = static_cast<int>(100 * (n - 49) + i + l);
  return {y, m, d};
}

// The last `digits` decimal digits of a non-negative value, zero-padded.
static void putDigits(std::string& out, int value, int digits) {
  const std::size_t start = out.size();
  // The padding is written first and the digits overwrite it from the right. A negative digit
  // count writes nothing.
  out.append(static_cast<std::size_t>(std::max(digits, 0)), '0');
  // Only the last digits that fit are written: 7 with 2 digits gives "07", and 12345 with 4 digits
  // gives "2345".
  for (std::size_t i = out.size(); i > start && value > 0; value /= 10) out[--i] = static_cast<char>('0' + value % 10);
}

void appendDtos(std::string& out, std::int32_t jd) {
  const Civil c = civilDate(jd);
  if (c.year == 0) {
    out.append(8, ' ');
    return;
  }
  putDigits(out, c.year, 4);
  putDigits(out, c.month, 2);
  putDigits(out, c.day, 2);
}

std::string dtos(std::int32_t jd) {
  std::string s;
  s.reserve(8);
  appendDtos(s, jd);
  return s;
}

std::int32_t stod(std::string_view t) {
  // Only the first 8 characters are read. Anything after them is ignored.
  if (t.size() < 8) return 0;
  int v[3] = {0, 0, 0};
  const int len[3] = {4, 2, 2};
  std::size_t p = 0;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < len[k]; ++i, ++p) {
      // A blank or any other non-digit gives 0, which is the empty date.
      if (!std::isdigit(static_cast<unsigned char>(t[p]))) return 0;
      v[k] = v[k] * 10 + (t[p] - '0');
    }
  return dayNumber(v[0], v[1], v[2]);
}

std::string dtoc(std::int32_t jd, const DateSettings& s) {
  const Civil c = civilDate(jd);
  std::string out;
  const std::string& f = s.format;
  for (std::size_t i = 0; i < f.size();) {
    const char ch = lowerAscii(f[i]);
    if (ch != 'd' && ch != 'm' && ch != 'y') {
      out += f[i++];
      continue;
    }
    std::size_t n = 0;
    while (i + n < f.size() && lowerAscii(f[i + n]) == ch) ++n;
    i += n;
    // The empty date gives blanks as wide as each field, while separators stay in place.
    if (c.year == 0) {
      out.append(n, ' ');
      continue;
    }
    const int v = ch == 'd' ? c.day : ch == 'm' ? c.month : c.year;
    putDigits(out, v, static_cast<int>(n));
  }
  return out;
}

std::int32_t ctod(std::string_view text, const DateSettings& s) {
  // The order of day, month and year follows the picture; the numbers are the
  // runs of digits of the text in that order.
  char order[3];
  int count = 0;
  for (std::size_t i = 0; i < s.format.size() && count < 3; ++i) {
    const char ch = lowerAscii(s.format[i]);
    // Only the first letter of each run is recorded, so "dd/mm/yyyy" gives the order d, m, y.
    if ((ch == 'd' || ch == 'm' || ch == 'y') &&
        (i == 0 || lowerAscii(s.format[i - 1]) != ch))
      order[count++] = ch;
  }
  if (count != 3) return 0;
  long nums[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int k = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // A fourth run of digits makes the text invalid.
    if (k == 3) return 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Digits after the sixth are counted but not added, which keeps the number small.
      if (digits[k] < 6) nums[k] = nums[k] * 10 + (text[i] - '0');
      ++digits[k];
      ++i;
    }
    ++k;
  }
  if (k != 3) return 0;
  int d = 0, m = 0, y = 0, yDigits = 0;
  for (int i = 0; i < 3; ++i) {
    if (order[i] == 'd') d = static_cast<int>(nums[i]);
    if (order[i] == 'm') m = static_cast<int>(nums[i]);
    if (order[i] == 'y') y = static_cast<int>(nums[i]), yDigits = digits[i];
  }
  // With "dd/mm/yyyy" and epoch 1970, "5/3/24" gives 24 + 1900 = 1924. That is below 1970, so the
  // year becomes 2024.
  if (yDigits <= 2) {
    y += s.epoch / 100 * 100;
    if (y < s.epoch) y += 100;
  }
  return dayNumber(y, m, d);
}

// ---- numbers --------------------------------------------------------------

static int defaultWidth(const Value& n) {
  if (n.width() > 0) return n.width();
  return 10 + (n.decimals() > 0 ? n.decimals() + 1 : 0);
}

std::string str(const Value& n, int width, int decimals) {
  bool grow = false;
  if (width < 0) {
    // Only a number without its own width may grow past the default width instead of turning into
    // asterisks.
    grow = n.width() <= 0;
    width = defaultWidth(n);
    if (decimals < 0) decimals = n.decimals();
  }
  if (decimals < 0) decimals = 0;
  if (width > 255) width = 255;
  if (decimals > 30) decimals = 30;
  // The decimals must leave room for the point. Width 5 with 5 decimals becomes 3 decimals.
  if (decimals > 0 && decimals >= width) decimals = width > 1 ? width - 2 : 0;
  if (decimals < 0) decimals = 0;
  const double x = n.num();
  // Non-finite and huge values fill the width with asterisks.
  if (!std::isfinite(x) || std::fabs(x) >= 1e200) return std::string(static_cast<std::size_t>(width), '*');
  std::string s = fixedText(x, decimals);
  const auto w = static_cast<std::size_t>(width);
  if (s.size() > w) return grow ? s : std::string(w, '*');
  s.insert(0, w - s.size(), ' ');
  return s;
}

std::string displayText(const Value& v, const DateSettings& s) {
  switch (v.type()) {
    case Type::Character:
      return v.str();
    case Type::Numeric: {
      // Numbers take the default str form, with the leading blanks trimmed.
      return std::string(trimLeft(str(v)));
    }
    case Type::Date:
      return dtoc(v.day(), s);
    case Type::Logical:
      return v.boolean() ? ".T." : ".F.";
    case Type::Array:
      return "{...}";
    case Type::Nil:
      break;
  }
  return "NIL";
}

// ---- index keys -----------------------------------------------------------

std::string indexKeyBytes(const Value& v, int keySize, int keyDecimals) {
  if (keySize < 0) keySize = 0;
  const auto size = static_cast<std::size_t>(keySize);
  switch (v.type()) {
    case Type::Character: {
      std::string s = v.str().substr(0, size);
      s.resize(size, ' ');
      return s;
    }
    case Type::Numeric: {
      std::string s = str(v, keySize, keyDecimals);
      bool negative = false;
      for (char& c : s) {
        // Leading blanks and the minus sign become '0', so every number fills the key with digits.
        if (c == ' ') {
          c = '0';
        } else if (c == '-') {
          c = '0';
          negative = true;
        } else {
          break;
        }
      }
      if (negative)
        for (char& c : s)
          if (c >= '0' && c <= '9') c = static_cast<char>(0x2C - (c - '0'));
      return s;
    }
    case Type::Date: {
      std::string s = dtos(v.day());
      // The 8-character DTOS text is padded or cut to the key size.
      s.resize(size, ' ');
      return s;
    }
    case Type::Logical: {
      std::string s(1, v.boolean() ? 'T' : 'F');
      s.resize(size, ' ');
      return s;
    }
    default:
      break;
  }
  // NIL and arrays give an all-blank key.
  return std::string(size, ' ');
}

KeyShape inferKeyShape(const Value& v) {
  switch (v.type()) {
    case Type::Character:
      return {'C', static_cast<int>(v.str().size()), 0};
    case Type::Numeric:
      // A number with width 0 takes its default width, for example 13 with 2 decimals.
      return {'N', defaultWidth(v), v.decimals()};
    case Type::Date:
      return {'D', 8, 0};
    case Type::Logical:
      return {'L', 1, 0};
    default:
      break;
  }
  return {'U', 0, 0};
}

}  // namespace korvan::xbase
