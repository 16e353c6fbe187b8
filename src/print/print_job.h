#pragma once
// What the print jobs share: the program's settings, the open tables, the
// globals, the functions expression texts call, the operator's dialogs, and
// the page painter the caller chose (printer, preview or PDF).
#include <functional>
#include <optional>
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

// The user code without blanks, as it names the per-user work files; nullopt
// when it is no plain name (a path, "..") and so may name no file.
std::optional<std::string> userFileName(const PrintEnv& env);

// The per-user work table: CDRV4 + prefix + the user code without blanks +
// ".DBF"; empty when the user code names no file.
std::string workTablePath(const PrintEnv& env, const std::string& prefix);

// A plain file name: no directory part, no "..", nothing a path is made of.
bool plainFileName(const std::string& name);

// True when `file` lies inside one of the installation's directories (the
// table, data and work directories and the configuration's own), links and
// ".." resolved: a job reads and writes nothing outside them.
bool insideInstallation(const PrintEnv& env, const std::string& file);

// A picture a job may read: an existing regular file (never a pipe or a
// device, whose reading would hang the job) inside the installation.
bool readablePicture(const PrintEnv& env, const std::string& file);

// A page head that leaves no room for records: the Thai message naming the template.
std::string noRoomMessage(const std::string& templateName);

}  // namespace korvan::print
