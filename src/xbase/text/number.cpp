#include "xbase/text/number.h"

#include <charconv>
#include <string>

namespace korvan {

double leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t start = i;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  std::string number(text.substr(start, i - start));
  if (number.front() == '.') number.insert(number.begin(), '0');
  double v = 0;
  std::from_chars(number.data(), number.data() + number.size(), v);
  return negative ? -v : v;
}

}  // namespace korvan
