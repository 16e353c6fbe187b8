#pragma once
// What one evaluation may use (not a public header). An evaluation is one
// outermost Expr::eval together with every text that TYPE and the macro
// operator compile and evaluate inside it: they share one nesting depth and
// one memory allowance, so that no text, however it was built, can exhaust
// the stack or the memory of the program. Beyond either, the evaluation
// stops with an ordinary error of the language.
#include <cstddef>

#include "xbase/expr/value.h"

namespace korvan::xbase::detail {

// Nesting levels (parentheses, calls, subscripts, unary operators, array
// literals, aliased expressions, macros) of all the texts an evaluation runs.
inline constexpr int kMaxDepth = 200;
// Bytes of texts, arrays and compiled trees one evaluation may build in all.
// A key, a template line or a configuration text needs a few kilobytes.
inline constexpr std::size_t kMaxEvalBytes = std::size_t{64} << 20;

// Nesting levels taken by the evaluations now running on this thread.
int activeDepth();

// Held by Expr::eval for the time a compiled text of `depth` levels runs;
// the outermost one opens a fresh memory allowance.
class EvalScope {
 public:
  explicit EvalScope(int depth);
  ~EvalScope();
  EvalScope(const EvalScope&) = delete;
  EvalScope& operator=(const EvalScope&) = delete;

 private:
  int depth_;
};

// Counts bytes an evaluation builds; nothing outside an evaluation.
void charge(std::size_t bytes);
inline void charge(const Value& v) {
  if (v.isCharacter()) charge(v.str().size());
}

// Before work that may allocate much (a function call): the memory error at
// once when the evaluation has nothing left.
void checkAllowance();

// What a job keeps of its evaluations (a value assigned to a global): counted
// against the job's allowance (JobAllowance, expr.h) while one is open.
void keepForJob(std::size_t bytes);
void keepForJob(const Value& v);

[[noreturn]] void tooDeep();
[[noreturn]] void outOfMemory();

}  // namespace korvan::xbase::detail
