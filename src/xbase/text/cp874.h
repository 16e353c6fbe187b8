#pragma once
// Code page 874 (Windows-874) is the text of every table, index, template and
// configuration file. Inside the program a text is those bytes in a std::string,
// so widths, padding and key order behave as on disk; Unicode appears only at
// the Qt boundary and in file names.
#include <string>
#include <string_view>

namespace korvan::cp874 {

// UTF-8 -> code page 874. Characters the code page lacks become '?'.
std::string fromUtf8(std::string_view utf8);
// Code page 874 -> UTF-8. Bytes the code page leaves undefined become U+FFFD.
std::string toUtf8(std::string_view bytes);

}  // namespace korvan::cp874

// TH("ข้อความ"): a UTF-8 Thai literal of the source as code page 874 bytes,
// converted once per call site.
#define TH(utf8literal)                                                     \
  ([]() -> const std::string& {                                            \
    static const std::string converted = ::korvan::cp874::fromUtf8(utf8literal); \
    return converted;                                                      \
  }())
