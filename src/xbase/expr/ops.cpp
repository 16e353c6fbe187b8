/*
 * Applies the dialect's binary operators to two values in place, leaving the result in the left
 * operand. applyBinary handles arithmetic and text operators by type pair. Relational operators go
 * through compare(), which gives -1, 0 or 1 for two values of the same type, and decide(), which
 * turns that sign into the logical result. Every refused pair ends in failAt, which throws an
 * error record with the operator's text, its sub-code, the 1-based position and the operands in
 * display form.
 */
#include "xbase/expr/ops.h"

#include <cmath>
#include <cstring>

#include "xbase/expr/expr.h"
#include "xbase/expr/internal.h"

namespace korvan::xbase {

const char* opName(Op op) {
  switch (op) {
    case Op::Add:
      return "+";
    case Op::Sub:
      return "-";
    case Op::Mul:
      return "*";
    case Op::Div:
      return "/";
    case Op::Mod:
      return "%";
    case Op::Pow:
      return "**";
    case Op::Eq:
      return "=";
    case Op::ExactEq:
      return "==";
    case Op::Ne:
      return "<>";
    case Op::Lt:
      return "<";
    case Op::Le:
      return "<=";
    case Op::Gt:
      return ">";
    case Op::Ge:
      return ">=";
    case Op::Contains:
      return "$";
  }
  return "?";
}

static int subCodeOf(Op op) {
  switch (op) {
    case Op::Add:
      return 1081;
    case Op::Sub:
      return 1082;
    case Op::Mul:
      return 1083;
    case Op::Div:
      return 1084;
    case Op::Mod:
      return 1085;
    case Op::Pow:
      return 1088;
    case Op::ExactEq:
      return 1070;
    case Op::Eq:
      return 1071;
    case Op::Ne:
      return 1072;
    case Op::Lt:
      return 1073;
    case Op::Le:
      return 1074;
    case Op::Gt:
      return 1075;
    case Op::Ge:
      return 1076;
    case Op::Contains:
      return 1109;
  }
  return 1000;
}

std::string at(const std::string& what, std::uint32_t pos) { return what + " at position " + std::to_string(pos + 1); }

// Describes one operand for an error record: its type letter and its display text under default
// date settings, cut to 64 characters.
static ErrorArg errorArg(const Value& v) {
  ErrorArg a;
  a.type = v.typeLetter();
  DateSettings ds;
  std::string t = displayText(v, ds);
  if (t.size() > 64) t.resize(64);
  a.value = std::move(t);
  return a;
}

// Builds the record and throws it. Only the division-by-zero general code marks the error as one
// that may be defaulted. Operand b is recorded only when a is given too.
void failAt(int genCode, int subCode, const std::string& what, const char* operation, std::uint32_t pos, const Value* a,
            const Value* b) {
  ErrorRecord rec;
  rec.genCode = genCode;
  rec.subsystem = "BASE";
  rec.subCode = subCode;
  rec.description = at(what, pos);
  rec.operation = operation;
  rec.canDefault = genCode == kGenZeroDiv;
  if (a) {
    rec.args.emplace();
    rec.args->push_back(errorArg(*a));
    if (b) rec.args->push_back(errorArg(*b));
  }
  throw Error(std::move(rec));
}

// Worked: ("ABC", "AB") compares the first 2 bytes and gives 0, so "ABC" = "AB" holds. ("AB",
// "ABC") finds the 2 shared bytes equal and gives -1. Bytes are compared with memcmp, as unsigned
// values.
int softCompare(const std::string& a, const std::string& b) {
  if (b.empty()) return 0;
  if (a.size() >= b.size()) return std::memcmp(a.data(), b.data(), b.size());
  const int c = a.empty() ? 0 : std::memcmp(a.data(), b.data(), a.size());
  return c != 0 ? c : -1;
}

static int sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Comparison result of two values of the same type; false when the types do not compare.
static bool compare(Op op, const Value& a, const Value& b, int& out) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::Character:
      // == on texts is exact, length and trailing blanks included; decide() only tests its result
      // against 0.
      if (op == Op::ExactEq) {
        out = a.str() == b.str() ? 0 : 1;
      } else {
        const int c = softCompare(a.str(), b.str());
        out = c < 0 ? -1 : c > 0 ? 1 : 0;
      }
      return true;
    case Type::Numeric:
      out = sign(a.num() - b.num());
      return true;
    case Type::Date:
      out = sign(static_cast<double>(a.day()) - b.day());
      return true;
    case Type::Logical:
      out = static_cast<int>(a.boolean()) - static_cast<int>(b.boolean());
      return true;
    default:
      return false;
  }
}

static bool decide(Op op, int c) {
  switch (op) {
    case Op::Eq:
    case Op::ExactEq:
      return c == 0;
    case Op::Ne:
      return c != 0;
    case Op::Lt:
      return c < 0;
    case Op::Le:
      return c <= 0;
    case Op::Gt:
      return c > 0;
    case Op::Ge:
      return c >= 0;
    default:
      return false;
  }
}

// n is truncated toward zero, so adding 2.9 days adds 2, and subtracting 2.9 (n = -2.9) subtracts
// 2.
static std::int32_t addDays(std::int32_t day, double n) {
  if (day == 0) return 0;  // the empty date stays empty
  const double r = static_cast<double>(day) + std::trunc(n);
  // Keep within the years 1..9999; beyond them the result is the empty date.
  if (!(r >= dayNumber(1, 1, 1) && r <= dayNumber(9999, 12, 31))) return 0;
  return static_cast<std::int32_t>(r);
}

// The result replaces a; b is only read. bad() throws through failAt with both operands, so
// nothing after a call to it runs for a refused pair.
void applyBinary(Op op, Value& a, const Value& b, const Context& ctx, std::uint32_t pos) {
  const Type ta = a.type(), tb = b.type();
  auto bad = [&]() { failAt(kGenArg, subCodeOf(op), "Argument error", opName(op), pos, &a, &b); };
  switch (op) {
    case Op::Add:
      if (ta == Type::Character && tb == Type::Character) {
        checkLength(a.str().size() + b.str().size(), "+");
        a.str().append(b.str());
      } else if (ta == Type::Numeric && tb == Type::Numeric) {
        a.setNumber(a.num() + b.num(), std::max(a.decimals(), b.decimals()));
      } else if (ta == Type::Date && tb == Type::Numeric) {
        a.setDate(addDays(a.day(), b.num()));
      } else if (ta == Type::Numeric && tb == Type::Date) {
        a.setDate(addDays(b.day(), a.num()));
      } else {
        bad();
      }
      return;
    case Op::Sub:
      if (ta == Type::Character && tb == Type::Character) {
        // The left side's trailing blanks move behind the right side.
        std::string& s = a.str();
        checkLength(s.size() + b.str().size(), "-");
        // Worked: "AB  " - "CD" keeps "AB", appends "CD" and then the 2 blanks, giving "ABCD  ".
        // An all-blank left side keeps nothing and moves every blank to the end.
        const std::size_t keep = s.find_last_not_of(' ') + 1;  // npos + 1 == 0
        const std::size_t blanks = s.size() - keep;
        s.resize(keep);
        s.append(b.str());
        s.append(blanks, ' ');
      } else if (ta == Type::Numeric && tb == Type::Numeric) {
        a.setNumber(a.num() - b.num(), std::max(a.decimals(), b.decimals()));
      } else if (ta == Type::Date && tb == Type::Numeric) {
        a.setDate(addDays(a.day(), -b.num()));
      } else if (ta == Type::Date && tb == Type::Date) {
        // Two dates give the days between them; if either is the empty date (day 0), the result is
        // 0.
        a.setNumber(a.day() == 0 || b.day() == 0 ? 0 : static_cast<double>(a.day()) - b.day());
      } else {
        bad();
      }
      return;
    case Op::Mul:
      if (ta != Type::Numeric || tb != Type::Numeric) bad();
      // Decimals add up, capped at 15: 1.5 * 2.25 has 1 + 2 = 3 decimals.
      a.setNumber(a.num() * b.num(), std::min(a.decimals() + b.decimals(), 15));
      return;
    case Op::Div:
      if (ta != Type::Numeric || tb != Type::Numeric) bad();
      // A division by zero gives 0, as the error handler's default does.
      a.setNumber(b.num() == 0 ? 0 : a.num() / b.num(), ctx.divisionDecimals);
      return;
    case Op::Mod:
      if (ta != Type::Numeric || tb != Type::Numeric) bad();
      // A zero divisor gives 0. Otherwise fmod keeps the sign of the left side, so -7 % 3 is -1.
      a.setNumber(b.num() == 0 ? 0 : std::fmod(a.num(), b.num()), std::max(a.decimals(), b.decimals()));
      return;
    case Op::Pow: {
      if (ta != Type::Numeric || tb != Type::Numeric) bad();
      double r = std::pow(a.num(), b.num());
      // A non-finite power, from overflow or from a negative base with a fractional exponent,
      // becomes 0.
      if (!std::isfinite(r)) r = 0;
      a.setNumber(r, ctx.divisionDecimals);
      return;
    }
    case Op::Contains:
      if (ta != Type::Character || tb != Type::Character) bad();
      // a $ b asks whether the left text occurs in the right one; an empty left text never does.
      a.setLogical(!a.str().empty() && b.str().find(a.str()) != std::string::npos);
      return;
    default:
      break;
  }
  // Relational operators.
  if (ta == Type::Nil || tb == Type::Nil) {
    if (op == Op::Eq || op == Op::ExactEq || op == Op::Ne) {
      const bool same = ta == tb;
      a.setLogical(op == Op::Ne ? !same : same);
      return;
    }
    bad();
  }
  // == on arrays tests identity: it is true only when both sides share the same element storage.
  // Any other relational operator on arrays fails in compare().
  if (ta == Type::Array && tb == Type::Array && op == Op::ExactEq) {
    a.setLogical(&a.elements() == &b.elements());
    return;
  }
  int c = 0;
  if (!compare(op, a, b, c)) bad();
  a.setLogical(decide(op, c));
}

}  // namespace korvan::xbase
