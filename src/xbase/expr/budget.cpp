#include "xbase/expr/budget.h"

#include "xbase/expr/internal.h"

namespace korvan::xbase::detail {
namespace {

// After the first excess an evaluation gets this much more, so that a TYPE
// that caught the error can still answer "U" and the text around it finish
// cheap work; after a second excess nothing more is granted.
constexpr std::size_t kReserve = std::size_t{64} << 10;

struct State {
  int depth = 0;                       // nesting levels in use
  int running = 0;                     // evaluations open on this thread
  std::size_t bytes = 0;               // built by the outermost evaluation so far
  std::size_t allowance = kMaxEvalBytes;
};
thread_local State gState;

}  // namespace

int activeDepth() { return gState.depth; }

EvalScope::EvalScope(int depth) : depth_(depth) {
  if (gState.depth + depth > kMaxDepth) tooDeep();
  if (gState.running == 0) {
    gState.bytes = 0;
    gState.allowance = kMaxEvalBytes;
  }
  ++gState.running;
  gState.depth += depth;
}

EvalScope::~EvalScope() {
  gState.depth -= depth_;
  --gState.running;
}

void charge(std::size_t bytes) {
  if (gState.running == 0) return;
  gState.bytes += bytes;
  if (gState.bytes <= gState.allowance) return;
  gState.bytes = gState.allowance;
  if (gState.allowance == kMaxEvalBytes) gState.allowance += kReserve;
  outOfMemory();
}

void checkAllowance() {
  if (gState.running != 0 && gState.bytes >= gState.allowance) outOfMemory();
}

void tooDeep() { throwError(kGenComplexity, 1450, "Expression too complex: nested too deeply", "expression"); }

void outOfMemory() {
  throwError(kGenMemory, 1451, "Memory low: the expression uses too much memory", "expression");
}

}  // namespace korvan::xbase::detail
