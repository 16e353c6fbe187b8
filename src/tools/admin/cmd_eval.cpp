// korvan-admin eval [--config CONFIG] [--open ALIAS=TABLE[:INDEX]]... 'EXPR':
// evaluate one expression and print its value, so that template authors can
// try their expressions without printing. With a configuration the text sees
// every setting by name; with tables it sees their fields as a template does.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/dialogs.h"
#include "app/helper_functions.h"
#include "app/setting_vars.h"
#include "app/settings.h"
#include "errors/error_handler.h"
#include "store/open_tables_report.h"
#include "tools/admin/commands.h"
#include "tools/admin/installation.h"
#include "xbase/db/bridge.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memvars.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {

namespace {

struct OpenArg {
  std::string alias, table, index;  // paths made absolute before any change of directory
};

constexpr const char* kUsage =
    "usage: korvan-admin eval [--config CONFIG] [--open ALIAS=TABLE[:INDEX]]... 'EXPR'\n";

// TABLE and INDEX name files (".DBF" / ".NTX" added when there is no
// extension), relative to the directory the command was started in.
std::string tableFile(const std::string& given, const char* ext) {
  std::filesystem::path p = std::filesystem::absolute(given);
  if (!p.has_extension()) p += ext;
  return p.string();
}

std::optional<OpenArg> parseOpen(const std::string& arg) {
  size_t eq = arg.find('=');
  if (eq == 0 || eq == std::string::npos || eq + 1 == arg.size()) return std::nullopt;
  OpenArg o;
  o.alias = arg.substr(0, eq);
  std::string rest = arg.substr(eq + 1);
  size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    o.index = rest.substr(colon + 1);
    rest.resize(colon);
    if (o.index.empty() || rest.empty()) return std::nullopt;
    o.index = tableFile(o.index, ".NTX");
  }
  o.table = tableFile(rest, ".DBF");
  return o;
}

}  // namespace

int cmdEval(const Args& args) {
  std::string text, config;
  bool haveText = false;
  std::vector<OpenArg> opens;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config" || a == "--open") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "korvan-admin eval: %s needs a value\n%s", a.c_str(), kUsage);
        return 2;
      }
      const std::string& v = args[++i];
      if (a == "--config") {
        config = v;
        continue;
      }
      std::optional<OpenArg> o = parseOpen(v);
      if (!o) {
        std::fprintf(stderr, "korvan-admin eval: --open wants ALIAS=TABLE[:INDEX], not '%s'\n", v.c_str());
        return 2;
      }
      opens.push_back(*o);
      continue;
    }
    if (haveText) {
      std::fprintf(stderr, "korvan-admin eval: one expression only (quote it): unexpected '%s'\n", a.c_str());
      return 2;
    }
    text = a;
    haveText = true;
  }
  if (!haveText) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }

  Settings settings;
  Runtime runtime;
  if (!config.empty()) {
    std::optional<std::string> file = enterConfigDirectory(config);
    if (!file || !readSettings(cp874::fromUtf8(*file), settings)) {
      std::fprintf(stderr, "korvan-admin eval: cannot read the configuration %s\n", config.c_str());
      return 1;
    }
    runtime.VARFILE = cp874::fromUtf8(*file);
  }

  // An error goes to the handler while the tables are open, so that
  // Error.log shows them.
  xbase::Workspace ws;
  store::OpenTablesInErrorLog reported(ws);
  return guarded([&]() -> int {
    int area = 0;
    for (const OpenArg& o : opens) {
      ws.selectArea(++area);
      xbase::WorkArea* w = ws.open(xbase::findFileNoCase(o.table), o.alias, false);
      if (!w) {
        std::fprintf(stderr, "korvan-admin eval: %s is held exclusively by another program\n", o.table.c_str());
        return 1;
      }
      if (!o.index.empty()) w->addIndex(o.index);
      w->goTop();
    }
    ws.selectArea(1);

    StderrDialogs dialogs;
    xbase::FunctionRegistry functions;
    registerHelperFunctions(functions, dialogs);
    xbase::Memvars vars;
    xbase::Memvars::Scope scope(vars);
    bindSettings(scope, settings, runtime);
    xbase::WorkspaceFields fields(ws);
    xbase::Context ctx;
    ctx.memvars = &vars;
    ctx.functions = &functions;
    ctx.fields = &fields;
    // The command line is UTF-8; the language works on code page 874 bytes.
    const xbase::Value v = xbase::evaluate(cp874::fromUtf8(text), ctx);
    std::printf("%s\n", cp874::toUtf8(xbase::displayText(v, ctx.dates)).c_str());
    return 0;
  }, 1);
}

}  // namespace korvan::admin
