/*
 * Implements the table-free helpers declared in helpers.h over plain values. Texts are code page
 * 874 bytes, and the Thai names are converted from UTF-8. Several helpers build on one another:
 * BCYEAR and SEC2TIME format through ZERO and MONTHNAME, EQCHECK and DISC round through XROUND,
 * and SPLIT and DISC convert text through leadingNumber. No state is kept beyond the month-name
 * table, which is built once.
 */
#include "app/helpers.h"

#include "xbase/text/number.h"

#include <array>
#include <charconv>
#include <cmath>

#include "app/amounts.h"
#include "xbase/text/cp874.h"

namespace korvan {

std::string ZERO(double nValue, int nWidth) {
  if (nWidth <= 0) return {};
  // NaN and infinities count as 0, so only finite digits are ever formatted.
  const double whole = std::isfinite(nValue) ? std::trunc(nValue) : 0;
  // Putting nWidth zeros in front guarantees at least nWidth characters, so the substr never
  // underflows: ZERO(42, 5) builds "0000042" and keeps "00042".
  std::string s = std::string(std::size_t(nWidth), '0') + fixedText(whole, 0);
  return s.substr(s.size() - std::size_t(nWidth));
}

int SELCOLOR(bool lDeleted) { return lDeleted ? 255 : 0; }

std::string MONTHNAME(int nMonth) {
  static const char* const names[12] = {"มกราคม", "กุมภาพันธ์", "มีนาคม", "เมษายน", "พฤษภาคม", "มิถุนายน",
                                        "กรกฎาคม", "สิงหาคม", "กันยายน", "ตุลาคม", "พฤศจิกายน", "ธันวาคม"};
  // The names are converted to code page 874 once, on the first call; later calls return the
  // cached bytes.
  static const auto table = [] {
    std::array<std::string, 12> t;
    for (int i = 0; i < 12; ++i) t[std::size_t(i)] = cp874::fromUtf8(names[i]);
    return t;
  }();
  if (nMonth < 1 || nMonth > 12) return {};
  return table[std::size_t(nMonth - 1)];
}

std::string BCYEAR(Date dDate) {
  if (!dDate.ok()) return {};
  const int day = int(unsigned(dDate.day()));
  const int month = int(unsigned(dDate.month()));
  const int year = int(dDate.year());
  // The Buddhist-era year is the Gregorian year plus 543, so 2024 becomes 2567.
  return TH("วันที่  ") + ZERO(day, 2) + "  " + MONTHNAME(month) + TH("  พ.ศ.") + ZERO(year + 543, 4);
}

Date FIRSTDAY(Date dDate) {
  if (!dDate.ok()) return dDate;
  return dDate.year() / dDate.month() / std::chrono::day{1};
}

Date LASTDAY(Date dDate) {
  if (!dDate.ok()) return dDate;
  // std::chrono::last resolves the month's length, leap Februaries included: 2024-02-10 gives
  // 2024-02-29.
  return Date{dDate.year() / dDate.month() / std::chrono::last};
}

bool EQCHECK(Dialogs& dialogs, const std::string& cMessage, double nFirst, double nSecond, bool lSkip) {
  // Both amounts are rounded first, so differences below half a hundredth, such as 10.004 against
  // 10.001, raise no box.
  if (XROUND(nFirst, 2) != XROUND(nSecond, 2) && !lSkip) {
    dialogs.info(cMessage, TH("  ส่วนตรวจสอบความถูกต้อง"));
    return false;
  }
  return true;
}


SplitResult SPLIT(std::string_view cText, int nField, std::string_view cSep, std::string_view cType) {
  const bool numeric = !cType.empty() && (cType[0] == 'N' || cType[0] == 'n');
  std::string field;
  // Any other separator length, or a field number below 1, leaves the field empty.
  if (cSep.size() == 1 && nField >= 1) {
    std::string text(cText);
    // Appending one separator closes the last field, so every field ends at a found separator:
    // "a,b" becomes "a,b," and field 2 is "b".
    text += cSep[0];
    std::size_t start = 0;
    for (int n = 1;; ++n) {
      std::size_t end = text.find(cSep[0], start);
      // When no separator is left, the text has fewer fields than nField and the field stays
      // empty.
      if (end == std::string::npos) break;
      if (n == nField) {
        field = text.substr(start, end - start);
        break;
      }
      start = end + 1;
    }
  }
  if (!numeric) return field;
  std::string kept;
  for (char c : field)
    if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-') kept += c;
  return leadingNumber(kept);
}

std::string SEC2TIME(double nSeconds) {
  const double hours = std::trunc(nSeconds / 3600);
  // Example: 3725 seconds gives hours 1 and rest 125, then minutes 2 and seconds 5.
  const double rest = nSeconds - hours * 3600;
  const double minutes = std::trunc(rest / 60);
  const double seconds = std::trunc(rest - minutes * 60);
  return ZERO(hours, 2) + ":" + ZERO(minutes, 2) + ":" + ZERO(seconds, 2);
}

double DISC(double nAmount, std::string_view cDiscount) {
  while (!cDiscount.empty() && (cDiscount.front() == ' ' || cDiscount.front() == '\t')) cDiscount.remove_prefix(1);
  while (!cDiscount.empty() && (cDiscount.back() == ' ' || cDiscount.back() == '\t')) cDiscount.remove_suffix(1);
  // r is what remains after each discount is taken; the result is how far r fell below nAmount.
  double r = nAmount;
  std::string buffer;
  for (char c : cDiscount) {
    if ((c >= '0' && c <= '9') || c == '.') {
      buffer += c;
    } else if (c == '%') {
      // The percentage applies to what remains so far. For "10%+5" on 1000, the 10% takes 100 and
      // then "+" takes 5, giving 105.
      r -= XROUND(r * leadingNumber(buffer) / 100, 2);
      buffer.clear();
    } else if (c == '+' || c == '-') {
      // A sign only ends an amount. Both '+' and '-' subtract, so "10-5" takes 15.
      r -= leadingNumber(buffer);
      buffer.clear();
    }
  }
  // A trailing number with no closing sign is still taken as an amount; after a closing '%' or
  // sign the buffer is already empty.
  r -= leadingNumber(buffer);
  return nAmount - r;
}

}  // namespace korvan
