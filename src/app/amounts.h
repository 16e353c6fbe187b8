#pragma once
// Money amounts in baht (1 baht = 100 satang): in Thai words, to the quarter
// baht, and the program's rounding. Expression texts call them by these names.
#include <string>

namespace korvan {

// The amount in Thai words in parentheses, code page 874, as on invoices:
// BAHT(21) = "(ยี่สิบเอ็ดบาทถ้วน)", BAHT(100.5) = "(หนึ่งร้อยบาทห้าสิบสตางค์)".
// Empty when the amount rounded to satang is not above 0, and for amounts of
// one thousand million baht or more, which have no words in this form.
std::string BAHT(double nAmount);

// The fraction rounded to a quarter: up to .125 -> 0, to .375 -> .25, to .625
// -> .5, to .875 -> .75, above -> next whole baht (each boundary belongs to the
// lower band). A negative amount is returned unchanged.
double STANG(double nAmount);

// Rounded to nDecimals decimals, half away from zero on the value's decimal
// digits (roundDecimal), so that 2.675 (held as 2.67499..) gives 2.68:
// XROUND(-2.675, 2) = -2.68. BAHT, STR, TRANSFORM and numeric fields round alike.
double XROUND(double nValue, int nDecimals);

}  // namespace korvan
