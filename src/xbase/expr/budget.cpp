#include "xbase/expr/budget.h"

#include "xbase/expr/internal.h"

namespace korvan::xbase::detail {
namespace {

struct State {
  int depth = 0;          // nesting levels in use
  int running = 0;        // evaluations open on this thread
  std::size_t bytes = 0;  // built by the outermost evaluation so far
};
thread_local State gState;

}  // namespace

int activeDepth() { return gState.depth; }

EvalScope::EvalScope(int depth) : depth_(depth) {
  if (gState.depth + depth > kMaxDepth) tooDeep();
  if (gState.running++ == 0) gState.bytes = 0;
  gState.depth += depth;
}

EvalScope::~EvalScope() {
  gState.depth -= depth_;
  --gState.running;
}

void charge(std::size_t bytes) {
  if (gState.running == 0) return;
  gState.bytes += bytes;
  if (gState.bytes > kMaxEvalBytes) outOfMemory();
}

void tooDeep() { throwError(kGenComplexity, 1450, "Expression too complex: nested too deeply", "expression"); }

void outOfMemory() {
  // Leave the count above the limit: a caller that catches the error (TYPE)
  // and goes on gets the same error at its next allocation.
  throwError(kGenMemory, 1451, "Memory low: the expression uses too much memory", "expression");
}

}  // namespace korvan::xbase::detail
