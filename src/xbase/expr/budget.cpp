#include "xbase/expr/budget.h"

#include "xbase/expr/expr.h"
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

namespace {
struct JobState {
  bool open = false;
  std::size_t bytes = 0;
  std::size_t limit = 0;
};
thread_local JobState gJob;
}  // namespace

void keepForJob(std::size_t bytes) {
  if (!gJob.open) return;
  gJob.bytes += bytes;
  if (gJob.bytes > gJob.limit)
    throwError(kGenMemory, 1452, "Memory low: the job keeps too much memory", "job");
}

void keepForJob(const Value& v) {
  if (v.isCharacter())
    keepForJob(v.str().size());
  else if (v.isArray())
    keepForJob(v.elements().size() * sizeof(Value));
}

void tooDeep() { throwError(kGenComplexity, 1450, "Expression too complex: nested too deeply", "expression"); }

void outOfMemory() {
  throwError(kGenMemory, 1451, "Memory low: the expression uses too much memory", "expression");
}

}  // namespace korvan::xbase::detail

namespace korvan::xbase {

JobAllowance::JobAllowance(std::size_t bytes)
    : previousBytes_(detail::gJob.bytes), previousLimit_(detail::gJob.limit), previousOpen_(detail::gJob.open) {
  detail::gJob = {true, 0, bytes};
}

JobAllowance::~JobAllowance() { detail::gJob = {previousOpen_, previousBytes_, previousLimit_}; }

void JobAllowance::keep(std::size_t bytes) { detail::keepForJob(bytes); }

std::size_t JobAllowance::kept() { return detail::gJob.bytes; }

}  // namespace korvan::xbase
