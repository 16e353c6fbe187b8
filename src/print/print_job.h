#pragma once
// What the print jobs share: the program's settings, the open tables, the
// globals, the functions expression texts call, the operator's dialogs, and
// the page painter the caller chose (printer, preview or PDF).
#include <functional>
#include <string>

#include "app/dialogs.h"
#include "app/settings.h"
#include "platform/page_painter.h"
#include "xbase/db/workarea.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memvars.h"

namespace korvan::print {

struct PrintEnv {
  Settings& settings;
  Runtime& runtime;
  xbase::Workspace& ws;
  xbase::Memvars& vars;
  const xbase::FunctionRegistry* functions;  // the program's functions (BAHT, ZERO, ...); null: the global registry
  Dialogs& dialogs;
  int trustLevel = 0;            // CTRUSLEVEL of the logged-in user
  std::function<void()> beep;    // the three tones before a job; may be empty
};

// How a job ended.
enum class JobResult {
  Printed,   // the output was accepted
  Stopped,   // ended before printing (a message was shown, or nothing to do)
  Failed,    // the printer or file refused the output (reported in Thai)
};

// The message title of the ticket and batch list.
const std::string& documentTitle();

// Creates print fonts 1 to 6 and pens 1 to 3 from the settings.
void setUpFonts(PagePainter& painter, const Settings& s);

// A configured directory + file name as this system's path, found without
// regard to case; empty when the directory cannot be reached.
std::string configuredPath(const std::string& dir, const std::string& name);

// The per-user work table: CDRV4 + prefix + the user code without blanks + ".DBF".
std::string workTablePath(const PrintEnv& env, const std::string& prefix);

// A page head that leaves no room for records: the Thai message naming the template.
std::string noRoomMessage(const std::string& templateName);

}  // namespace korvan::print
