#pragma once
// Binds every global setting and the run-time state under its own name, so
// that macros, ticket and report templates read (and may assign) them.
#include "app/settings.h"
#include "xbase/expr/memvars.h"

namespace korvan {

// The bindings refer to `s` and `rt`: reading a name reads the member now.
// They last as long as `scope`.
void bindSettings(xbase::Memvars::Scope& scope, Settings& s, Runtime& rt);

}  // namespace korvan
