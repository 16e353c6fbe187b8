#include "xbase/db/key.h"

#include "xbase/db/bridge.h"
#include "xbase/db/dbf.h"

namespace korvan::xbase {

std::string encodeCharKey(std::string_view value, int size) {
  std::string s(value.substr(0, static_cast<size_t>(size)));
  s.resize(static_cast<size_t>(size), ' ');
  return s;
}

std::string encodeNumericKey(double value, int size, int decimals) {
  std::string s = formatNumber(value, size, decimals);
  bool negative = s.find('-') != std::string::npos;
  for (char& c : s) {
    if (c == ' ' || c == '-') c = '0';
    if (negative && c >= '0' && c <= '9') c = static_cast<char>(0x2C - (c - '0'));
  }
  return s;
}

double decodeNumericKey(std::string_view key) {
  std::string s(key);
  bool negative = false;
  for (char c : s)
    if (c >= '#' && c <= ',') negative = true;
  if (!negative) return parseNumber(s);
  for (char& c : s)
    if (c >= '#' && c <= ',') c = static_cast<char>('0' + (0x2C - c));
  return -parseNumber(s);
}

namespace {
KeyCompiler* gCompiler = nullptr;
}  // namespace

KeyCompiler& keyCompiler() { return gCompiler ? *gCompiler : exprKeyCompiler(); }

void setKeyCompiler(KeyCompiler* compiler) { gCompiler = compiler; }

}  // namespace korvan::xbase
