#pragma once
// Numbers as the program reads them from texts (settings, remarks, replies).
#include <string_view>

namespace korvan {

// The leading decimal number of a text: leading blanks skipped, an optional
// sign, digits and one decimal point; 0 when the text starts with no number
// ("2.5abc" -> 2.5, "abc" -> 0). Independent of the process locale.
double leadingNumber(std::string_view text);

}  // namespace korvan
