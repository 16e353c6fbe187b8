#pragma once
// Expressions of the xBase dialect: compiled once, evaluated many times.
//
//   Context ctx;                       // what an evaluation sees
//   ctx.memvars = &vars;               // globals by name (memvars.h)
//   ctx.fields = &workAreas;           // table fields (fields.h)
//   Expr key = Expr::compile("DTOS(DOC_DATE)+DOC_TIME+INDENT");
//   Value v = key.eval(ctx);
//
// Compiling or evaluating a faulty text throws korvan::Error (subsystem BASE)
// whose description names the fault and its position (1-based) in the text.
// A division by zero gives 0. An Expr may be evaluated against any Context,
// but not from two threads at once (it caches field handles).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr/value.h"

namespace korvan::xbase {

class FieldSource;
class FunctionRegistry;
class Memvars;

struct Context {
  Memvars* memvars = nullptr;                   // none: every name is unknown
  FieldSource* fields = nullptr;                // none: no table is open
  const FunctionRegistry* functions = nullptr;  // none: FunctionRegistry::global()
  DateSettings dates;                           // how DTOC/CTOD write and read dates
  int divisionDecimals = 2;                     // decimals of a quotient's text form
  // The wall clock of DATE(), TIME(), SECONDS(); empty = the system clock.
  std::function<std::chrono::system_clock::time_point()> clock;
};

namespace detail {
struct Program;
}

// One part of a text that only joins fields with '+'.
struct FieldPart {
  std::string alias;  // as written; empty when none (and for FIELD->)
  std::string name;
  bool dtos = false;  // inside DTOS()
};

class Expr {
 public:
  Expr() = default;  // evaluates to NIL
  static Expr compile(std::string_view text);
  Value eval(Context& ctx) const;
  const std::string& text() const;
  // The parts of a text that is one field, DTOS() of one, or such parts
  // joined by '+' (an index key such as INDENT+BATCH); empty for any other
  // text. Whether the names are fields is for the caller to decide.
  std::vector<FieldPart> fieldParts() const;

 private:
  std::shared_ptr<detail::Program> prog_;
};

// compile + eval, for one-off texts.
Value evaluate(std::string_view text, Context& ctx);

// The memory of a job that evaluates many texts one after another (a print
// job: a template's lines, record after record). Each evaluation has its own
// allowance, but what the job keeps from them outlives them: values its texts
// assign to globals, and what the job itself keeps of their results (texts
// it prints) and counts through keep(). While an allowance is open on this
// thread, all of it counts against one budget; beyond it the job stops with
// the memory error of the language, so that no template, however many lines
// and records it has, exhausts the program's memory.
class JobAllowance {
 public:
  static constexpr std::size_t kDefaultBytes = std::size_t{64} << 20;
  explicit JobAllowance(std::size_t bytes = kDefaultBytes);
  ~JobAllowance();
  JobAllowance(const JobAllowance&) = delete;
  JobAllowance& operator=(const JobAllowance&) = delete;

  // Counts `bytes` the job keeps (nothing when no allowance is open).
  static void keep(std::size_t bytes);
  // Bytes the innermost open job has kept so far.
  static std::size_t kept();

 private:
  std::size_t previousBytes_, previousLimit_;
  bool previousOpen_;
};

// An index key expression: its value as key bytes. The key's size and
// decimals are those of the index when given, else taken from the first
// value (inferKeyShape).
class KeyExpr {
 public:
  explicit KeyExpr(std::string_view text, int keySize = -1, int keyDecimals = 0);
  std::string bytes(Context& ctx);
  const KeyShape& shape() const { return shape_; }
  const Expr& expr() const { return expr_; }

 private:
  Expr expr_;
  KeyShape shape_;
  bool known_;
};

}  // namespace korvan::xbase
