#pragma once
// Makes the table-free helpers and the amount functions callable by name from
// expression texts (templates, macros, report settings).
#include "app/dialogs.h"
#include "xbase/expr/functions.h"

namespace korvan {

// Registers ZERO, SELCOLOR, MONTHNAME, BCYEAR, FIRSTDAY, LASTDAY, EQCHECK,
// SPLIT, SEC2TIME, DISC, BAHT, STANG and XROUND. EQCHECK shows its message
// through `dialogs`, which must outlive the registry's use.
void registerHelperFunctions(xbase::FunctionRegistry& registry, Dialogs& dialogs);

}  // namespace korvan
