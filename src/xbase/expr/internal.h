#pragma once
// Helpers shared by the files of the expression library (not a public header).
#include <cctype>
#include <string>
#include <string_view>

#include "xbase/error.h"
#include "xbase/text/ascii.h"

namespace korvan::xbase {

// General codes of the dialect's error records.
enum : int {
  kGenArg = 1,
  kGenBound = 2,
  kGenStrOverflow = 3,
  kGenZeroDiv = 5,
  kGenSyntax = 7,
  kGenComplexity = 8,
  kGenMemory = 11,
  kGenNoFunc = 12,
  kGenNoVar = 14,
  kGenNoAlias = 15,
};

// The longest text an operation may build; beyond it a string-overflow error.
inline constexpr std::size_t kMaxString = 1u << 20;

[[noreturn]] inline void throwError(int genCode, int subCode, std::string description, std::string operation) {
  ErrorRecord rec;
  rec.genCode = genCode;
  rec.subsystem = "BASE";
  rec.subCode = subCode;
  rec.description = std::move(description);
  rec.operation = std::move(operation);
  rec.canDefault = genCode == kGenZeroDiv;
  throw Error(std::move(rec));
}

inline void checkLength(std::size_t n, const char* operation) {
  if (n > kMaxString) throwError(kGenStrOverflow, 1209, "String overflow", operation);
}

}  // namespace korvan::xbase
