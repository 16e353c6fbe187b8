#pragma once
// Operators of the dialect on values (not a public header).
#include <cstdint>

#include "xbase/expr/value.h"

namespace korvan::xbase {

struct Context;

enum class Op : std::uint8_t {
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Pow,
  Eq,
  ExactEq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Contains,
};

const char* opName(Op op);
// a := a op b. Errors carry the position (0-based) in their description.
void applyBinary(Op op, Value& a, const Value& b, const Context& ctx, std::uint32_t pos);
// Text compare of the dialect: as far as the right side goes (an empty
// right side equals anything); a shorter left side sorts first.
int softCompare(const std::string& a, const std::string& b);

// "<what> at position N" with the position 1-based.
std::string at(const std::string& what, std::uint32_t pos);
[[noreturn]] void failAt(int genCode, int subCode, const std::string& what, const char* operation, std::uint32_t pos,
                         const Value* a = nullptr, const Value* b = nullptr);

}  // namespace korvan::xbase
