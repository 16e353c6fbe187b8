#pragma once
// Case in names and keys: only ASCII letters have it (code page 874 Thai has
// none), whatever the C library's locale says about bytes above 127.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvan {

inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The one upper and lower case of a text in the program: never the C
// library's toupper, whose locale (Latin-1 on some PCs) would turn Thai
// bytes above 127 into other letters.
inline std::string upperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upperAscii(c);
  return r;
}
inline std::string lowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lowerAscii(c);
  return r;
}

// Equal without regard to the case of ASCII letters.
inline bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

// Hash and equality for maps keyed by names that ignore ASCII case; both
// take string views, so a lookup needs no copy of the name.
struct NoCaseHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    std::size_t h = 1469598103934665603ull;  // FNV-1a
    for (char c : s) h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 1099511628211ull;
    return h;
  }
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equalsNoCase(a, b); }
};

}  // namespace korvan
