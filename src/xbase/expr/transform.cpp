// TRANSFORM(value, picture): the pictures the reports and screens use.
//   "@!"            texts in upper case
//   "@Z"            a zero number as blanks
//   "@B"            the number's text left-aligned in its width
//   "999,999.99"    digit places (9 or #), the decimal point, thousands
//                   separators shown only between digits; asterisks in every
//                   digit place when the number does not fit
//   "99:99:99"      other characters stand as they are between the digits
#include <cctype>
#include <string>

#include "xbase/expr/expr.h"
#include "xbase/text/ascii.h"

namespace korvan::xbase {

namespace {

bool digitPlace(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

std::string numberPicture(const Value& v, const std::string& tpl) {
  if (tpl.empty()) return str(v);
  int places = 0, decimals = 0;
  bool point = false;
  for (char c : tpl) {
    if (digitPlace(c)) {
      ++places;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    }
  }
  const int width = places + (point ? 1 : 0);
  const std::string s = str(v, width, decimals);  // right-aligned, '*' when it does not fit
  std::string out;
  out.reserve(tpl.size());
  std::size_t j = 0;
  bool seenPoint = false;
  for (char c : tpl) {
    if (digitPlace(c) || (c == '.' && !seenPoint && point)) {
      if (c == '.') seenPoint = true;
      const char d = j < s.size() ? s[j++] : ' ';
      out += c == '.' ? '.' : d;  // the point stays even when the digits overflow
    } else if (c == ',') {
      const char last = out.empty() ? ' ' : out.back();
      if ((last >= '0' && last <= '9') || last == '*') {
        out += ',';
      } else if (last == '-') {
        out.back() = ' ';
        out += '-';
      } else {
        out += ' ';
      }
    } else {
      out += c;
    }
  }
  // '*' and '$' places fill the blanks in front of the number.
  const char fill = tpl.find('*') != std::string::npos ? '*' : tpl.find('$') != std::string::npos ? '$' : ' ';
  if (fill != ' ')
    for (char& c : out) {
      if (c != ' ') break;
      c = fill;
    }
  return out;
}

std::string textPicture(const std::string& value, const std::string& tpl, bool upper) {
  if (tpl.empty()) {
    std::string s = value;
    if (upper)
      for (char& c : s) c = upperAscii(c);
    return s;
  }
  std::string out;
  std::size_t k = 0;
  for (char c : tpl) {
    const char u = upperAscii(c);
    if (u == '9' || u == '#' || u == 'A' || u == 'N' || u == 'X' || u == 'L' || u == 'Y' || u == '!') {
      char ch = k < value.size() ? value[k] : ' ';
      ++k;
      if (upper || u == '!') ch = upperAscii(ch);
      out += ch;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string transform(const Value& v, std::string_view picture, const Context& ctx) {
  std::string flags, tpl(picture);
  if (!tpl.empty() && tpl[0] == '@') {
    const auto sp = tpl.find(' ');
    flags = tpl.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
    for (char& c : flags) c = upperAscii(c);
    tpl = sp == std::string::npos ? std::string() : tpl.substr(sp + 1);
  }
  const bool upper = flags.find('!') != std::string::npos;
  switch (v.type()) {
    case Type::Character:
      return textPicture(v.str(), tpl, upper);
    case Type::Numeric: {
      std::string s = numberPicture(v, tpl);
      if (flags.find('Z') != std::string::npos && v.num() == 0) s.assign(s.size(), ' ');
      if (flags.find('B') != std::string::npos) {  // left-aligned, same width
        const auto p = s.find_first_not_of(' ');
        if (p != std::string::npos && p > 0) s = s.substr(p) + std::string(p, ' ');
      }
      return s;
    }
    case Type::Date:
      return dtoc(v.day(), ctx.dates);
    case Type::Logical: {
      const bool yn = !tpl.empty() && upperAscii(tpl[0]) == 'Y';
      return std::string(1, v.boolean() ? (yn ? 'Y' : 'T') : (yn ? 'N' : 'F'));
    }
    default:
      break;
  }
  return {};
}

}  // namespace korvan::xbase
