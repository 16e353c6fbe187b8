#pragma once
// The one expression session of a program run: what every expression text
// of the program sees (the configuration's macro texts, the order screen's
// remark texts, ticket, batch-list and report templates).
//
//   - One set of globals: the settings and the login from the start; each
//     screen binds its state while it is open and each print job its job
//     state while it runs (Memvars scopes), so that a ticket printed from
//     the order screen reads CTOTAL, CCOMNAME, ... of the order shown.
//   - One registry of the program's functions (ZERO, SPLIT, DISC, BAHT, ...;
//     CONSEC and INDENT while the order screen has its tables open), above
//     the dialect's standard functions.
//
// The settings, the login and the device images are protected: texts read
// them, but an assignment made by a text is an error, so that no template or
// macro text changes who the user is or what the configuration says.
#include "app/dialogs.h"
#include "app/settings.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/fields.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memvars.h"

namespace korvan {

class ExpressionSession {
 public:
  // `s`, `rt` and `dialogs` must outlive the session (EQCHECK shows its
  // message through `dialogs`).
  ExpressionSession(Settings& s, Runtime& rt, Dialogs& dialogs);
  ExpressionSession(const ExpressionSession&) = delete;
  ExpressionSession& operator=(const ExpressionSession&) = delete;

  xbase::Memvars& vars() { return vars_; }
  xbase::FunctionRegistry& functions() { return functions_; }

  // A context for evaluating texts of the program: these globals and
  // functions, and `fields` for table fields (none: no table).
  xbase::Context context(xbase::FieldSource* fields = nullptr);

  // What the protected globals are called in the error of an assignment.
  static const char* protectedSettings();

 private:
  xbase::Memvars vars_;
  xbase::FunctionRegistry functions_;
  xbase::Memvars::Scope program_;
};

}  // namespace korvan
