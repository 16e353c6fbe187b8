#pragma once
// Numbers as texts: the one rounding, the one formatter and the one reader
// of decimal numbers, for everything written to or read from tables, index
// keys, settings, templates and device frames. None of them follows the
// process locale: a Qt program sets the C library's locale from the
// environment, and under a comma-decimal language printf writes "12,50"
// where a table expects "12.50".
#include <string>
#include <string_view>

namespace korvan {

// x rounded half away from zero to `decimals` places (negative: to tens,
// hundreds...). The decision is made on the decimal digits of x as it is
// written (its shortest form, at most 15 significant digits, which every
// double of a decimal amount reproduces), not on its binary fraction: 2.675,
// stored as 2.67499999..., gives 2.68, and 3.5 * 1783.45 gives 6242.08.
// The result is the double nearest the rounded decimal.
double roundDecimal(double x, int decimals);

// x rounded by roundDecimal and written with `decimals` digits after a
// point ("-12.50"); empty when x is not finite. decimals is taken as 0..30.
std::string fixedText(double x, int decimals);

// fixedText right-aligned in `width` characters; `width` asterisks when it
// does not fit or x is not finite; empty when width <= 0.
std::string formatFixed(double x, int width, int decimals);

// The leading decimal number of a text: leading blanks skipped, an optional
// sign, digits and one decimal point; 0 when the text starts with no number
// ("2.5abc" -> 2.5, "abc" -> 0).
double leadingNumber(std::string_view text);

// Where the number that starts at text[from] ends: an optional sign, digits
// and one decimal point. `digits` tells whether there was a digit at all.
std::size_t numberEnd(std::string_view text, std::size_t from, bool& digits);

}  // namespace korvan
