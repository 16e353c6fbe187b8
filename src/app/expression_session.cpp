/*
 * Builds the environment expressions run in: the session's memory variables with the program's
 * settings bound and protected, a function table over the global registry plus the helper
 * functions, and contexts combining these with a caller's field source.
 */
#include "app/expression_session.h"

#include "app/helper_functions.h"
#include "app/setting_vars.h"

namespace korvan {

const char* ExpressionSession::protectedSettings() { return "a setting or the login of the program"; }

ExpressionSession::ExpressionSession(Settings& s, Runtime& rt, Dialogs& dialogs)
    : functions_(&xbase::FunctionRegistry::global()), program_(vars_) {
  program_.protect(protectedSettings());
  bindSettings(program_, s, rt);
  registerHelperFunctions(functions_, dialogs);
}

xbase::Context ExpressionSession::context(xbase::FieldSource* fields) {
  xbase::Context ctx;
  ctx.memvars = &vars_;
  ctx.fields = fields;
  ctx.functions = &functions_;
  return ctx;
}

}  // namespace korvan
