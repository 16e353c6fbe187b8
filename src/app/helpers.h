#pragma once
// Small helpers that need no table: fixed-width numbers, Thai month names and
// Buddhist-era dates, month boundaries, amount checks, field splitting, times
// and discount texts. Expression texts call them by these names. Texts are
// code page 874 bytes; dates are std::chrono::year_month_day.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/dialogs.h"

namespace korvan {

using Date = std::chrono::year_month_day;

// The integer part of nValue (cut towards zero) in decimal, "0"-filled on the
// left to nWidth characters and cut to its rightmost nWidth characters:
// ZERO(7.9, 3) = "007", ZERO(1234, 2) = "34", ZERO(-5, 3) = "0-5".
std::string ZERO(double nValue, int nWidth);

// Row text colour of a browse: 255 (red, a Windows colour value) for a record
// marked deleted, else 0 (black).
int SELCOLOR(bool lDeleted);

// The Thai name of month 1..12 ("มกราคม" ...); empty for any other number.
std::string MONTHNAME(int nMonth);

// "วันที่  05  มกราคม  พ.ศ.2567" for 5 January 2024; empty for an invalid date.
std::string BCYEAR(Date dDate);

// The first and the last day of the date's month (an invalid date is returned
// unchanged).
Date FIRSTDAY(Date dDate);
Date LASTDAY(Date dDate);

// Compares two amounts rounded to 2 decimals (XROUND). When they differ and
// lSkip is false, shows cMessage in an information box titled
// "  ส่วนตรวจสอบความถูกต้อง" and gives false; otherwise true.
bool EQCHECK(Dialogs& dialogs, const std::string& cMessage, double nFirst, double nSecond, bool lSkip);

// Field nField (from 1) of cText split at the one-character separator cSep.
// cType beginning with "N"/"n": the field as a number (blanks and every
// character but digits, '.', '+', '-' dropped first; 0 when nothing converts);
// otherwise the field text as it is. A missing field, or a separator that is
// not one character, gives 0 or the empty text.
using SplitResult = std::variant<double, std::string>;
SplitResult SPLIT(std::string_view cText, int nField, std::string_view cSep = ",", std::string_view cType = "N");

// "hh:mm:ss" from seconds, each part through ZERO to 2 digits (hours of 100
// or more keep their last two digits): SEC2TIME(3725) = "01:02:05".
std::string SEC2TIME(double nSeconds);

// The total discount on nAmount described by a text such as "10%+5": each
// "%" takes that percentage of what remains (rounded to 2 decimals), each "+"
// or "-" and the end take the number before it as an amount; other characters
// are skipped. DISC(1000, "10%+5") = 105, DISC(1000, "5+10%") = 104.5.
double DISC(double nAmount, std::string_view cDiscount);


}  // namespace korvan
