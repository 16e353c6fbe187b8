#pragma once
// Blanks at the ends of a text, one copy for the whole program. Table fields
// are padded with spaces (a tab in a field is data), so spaces are what goes
// by default; configuration values also lose tabs (kBlanks). They work on
// bytes, so code page 874 text is safe.
#include <string>
#include <string_view>

namespace korvan {

inline constexpr std::string_view kSpace = " ";
inline constexpr std::string_view kBlanks = " \t";

// Views into `s` without the characters of `chars` at the right end, the
// left end or both. The view lives as long as `s` does.
inline std::string_view trimRight(std::string_view s, std::string_view chars = kSpace) {
  const auto end = s.find_last_not_of(chars);
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}
inline std::string_view trimLeft(std::string_view s, std::string_view chars = kSpace) {
  const auto start = s.find_first_not_of(chars);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}
inline std::string_view trim(std::string_view s, std::string_view chars = kSpace) {
  return trimRight(trimLeft(s, chars), chars);
}

// The same as copies, for texts that are kept (a field read into a string).
inline std::string rtrimmed(std::string_view s) { return std::string(trimRight(s)); }
inline std::string trimmed(std::string_view s) { return std::string(trim(s)); }

}  // namespace korvan
