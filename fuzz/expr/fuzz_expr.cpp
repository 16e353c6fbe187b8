// Parses and evaluates arbitrary bytes as an expression: any outcome but a
// korvan::Error (or a value) is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xbase/error.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/memvars.h"

using namespace korvan::xbase;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Memvars vars;
  Memvars::Scope scope(vars);
  scope.bind("CTOT", Value::array(Array(30, Value::number(0))));
  scope.bind("NLINE", Value::number(3));
  scope.bind("CNAME", Value::character("ABC  "));
  Context ctx;
  ctx.memvars = &vars;
  ctx.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
  try {
    const Expr e = Expr::compile(text);
    e.eval(ctx);
    e.eval(ctx);  // a second run goes through the cached paths
  } catch (const korvan::Error&) {
  }
  return 0;
}
