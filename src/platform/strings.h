#pragma once
// Small text helpers shared by the configuration reader, the serial settings,
// the settings table and the tools: one copy of each. They work on bytes;
// only ASCII letters have case (code page 874 Thai has none).
#include <string>
#include <string_view>

#include "xbase/text/ascii.h"

namespace korvan {

inline constexpr std::string_view kBlanks = " \t";
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Without the characters of `chars` at either end, or at the right end only.
// Configuration values lose spaces and tabs; table fields are padded with
// spaces only (a tab in a field is data).
inline std::string_view trimRight(std::string_view s, std::string_view chars = kBlanks) {
  auto end = s.find_last_not_of(chars);
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}
inline std::string_view trim(std::string_view s, std::string_view chars = kBlanks) {
  auto start = s.find_first_not_of(chars);
  return start == std::string_view::npos ? std::string_view() : trimRight(s.substr(start), chars);
}

}  // namespace korvan
