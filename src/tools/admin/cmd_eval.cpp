// korvan-admin eval 'EXPR': evaluate one expression and print its value, so
// that template authors can try their expressions without printing.
#include <cstdio>

#include "tools/admin/commands.h"
#include "xbase/error.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/memvars.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {

int cmdEval(const Args& args) {
  std::string text;
  bool haveText = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config" || a == "--open") {
      std::fprintf(stderr,
                   "korvan-admin eval: %s is not yet available: opening tables needs the table engine, "
                   "which this build does not have\n",
                   a.c_str());
      return 1;
    }
    if (haveText) {
      std::fprintf(stderr, "korvan-admin eval: one expression only (quote it): unexpected '%s'\n", a.c_str());
      return 2;
    }
    text = a;
    haveText = true;
  }
  if (!haveText) {
    std::fprintf(stderr, "usage: korvan-admin eval [--config CONFIG --open ALIAS=TABLE[:INDEX]]... 'EXPR'\n");
    return 2;
  }
  try {
    xbase::Memvars vars;
    xbase::Memvars::Scope scope(vars);
    xbase::Context ctx;
    ctx.memvars = &vars;
    // The command line is UTF-8; the language works on code page 874 bytes.
    const xbase::Value v = xbase::evaluate(cp874::fromUtf8(text), ctx);
    std::printf("%s\n", cp874::toUtf8(xbase::displayText(v, ctx.dates)).c_str());
    return 0;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", cp874::toUtf8(e.what()).c_str());
    return 1;
  }
}

}  // namespace korvan::admin
