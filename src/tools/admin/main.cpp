// korvan-admin: command-line care of an installation.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "errors/error_handler.h"
#include "tools/admin/commands.h"
#include "xbase/text/cp874.h"

namespace {

using Args = std::vector<std::string>;

// One row per command: name is matched against argv[1], usage and help are printed by cmdHelp, and
// run gets the words after the command name.
struct Command {
  const char* name;
  const char* usage;
  const char* help;
  int (*run)(const Args& args);
};

// Declared ahead of the table because the table's first row points to it.
int cmdHelp(const Args&);

// The table's order is the order of the help listing, and main runs the first row whose name
// matches exactly.
const Command kCommands[] = {
    {"help", "help", "this list", cmdHelp},
    {"iotest", "iotest CONFIG [--wait S]", "poll indicators 1-8 and the control box once", korvan::admin::cmdIotest},
    {"eval", "eval [--config CONFIG] [--open ALIAS=TABLE[:INDEX]]... EXPR",
     "print EXPR's value; it sees CONFIG's settings and the --open tables (shared, on their first record in "
     "index order, the first selected); TABLE and INDEX are relative to the starting directory, then eval "
     "changes into CONFIG's directory",
     korvan::admin::cmdEval},
    {"run", "run CONFIG DOC_NO [--fast F] [--accept-small-doses]", "run the order with that document number on the "
     "configured port (in CONFIG's directory); --fast F: waits pass F times faster, against korvan-plantsim --fast F; "
     "--accept-small-doses: run doses below what their scale can weigh",
     korvan::admin::cmdRun},
    {"demo", "demo DIR --password PW", "lay out a demo installation in DIR for the plant simulator; its user "
     "ADMIN gets the demo-only password PW", korvan::admin::cmdDemo},
    {"dump", "dump TABLE.dbf [--index I.ntx] [--seek KEY] [--soft]", "a table as CSV (UTF-8)", korvan::admin::cmdDump},
    {"check", "check CONFIG", "every table against its index (run in CONFIG's directory: relative paths in it are "
     "relative to that directory)", korvan::admin::cmdCheck},
    {"reindex", "reindex CONFIG", "pack every table and rebuild its index (run in CONFIG's directory)",
     korvan::admin::cmdReindex},
    {"init", "init DIR",
     "an empty installation in DIR: korvan.ini with its defaults, every table and index, the counter; "
     "existing files are kept; when no user exists yet, the first administrator (code and password typed twice; "
     "lines from standard input when it is not a terminal)",
     korvan::admin::cmdInit},
    {"ticket", "ticket CONFIG DOC_NO --out FILE.pdf [--user CODE] [--reprint]",
     "the order's delivery ticket (template Ticket.txt) as a PDF, as a level-6 user prints it; a ticket printed "
     "before is written again only with --reprint; a PDF file is not a printer, so PRINTED is never raised",
     korvan::admin::cmdTicket},
    {"batchlist", "batchlist CONFIG DOC_NO --out FILE.pdf [--user CODE]",
     "the order's batch list (template Detail.txt) as a PDF", korvan::admin::cmdBatchlist},
    {"report", "report CONFIG CODE --out FILE.pdf [...]",
     "the report CODE (template CODE.txt) as a PDF with a progress line; selection: --code-from/--code-to, "
     "--formula-from/--formula-to, --site-from/--site-to, --doc-from/--doc-to, --date-from/--date-to "
     "(dd/mm/yyyy, default today), --eject (a new page for every group)",
     korvan::admin::cmdReport},
    {"backup", "backup CONFIG --from DATE --to DATE --name NAME [--yes]",
     "copy the orders and batch details of the date range (dd/mm/yyyy) to the backup directory as NAME1/NAME2",
     korvan::admin::cmdBackup},
    {"restore", "restore CONFIG --name NAME [--yes]",
     "read a copy back: adds the orders and details the tables lack, revives deleted ones, overwrites none",
     korvan::admin::cmdRestore},
    {"delete", "delete CONFIG --from DATE --to DATE [--yes]",
     "delete the orders and details of the date range and pack the tables (asks on a terminal; --yes otherwise)",
     korvan::admin::cmdDelete},
    {"sync", "sync CONFIG --to CONNINFO [--plant NAME] [--full] [--chunk ROWS]",
     "copy the orders and batch records into the group's PostgreSQL database (CONNINFO: a libpq connection "
     "string or URI, its password only from ~/.pgpass, PGPASSFILE, a service file or PGPASSWORD); NAME "
     "defaults to Misc/Plant; incremental, may be stopped anywhere; --full writes every record again. "
     "Exit status 0 done, 1 failed, 2 usage, 3 server unreachable or gone, 4 another sync of the plant runs",
     korvan::admin::cmdSync},
};

int cmdHelp(const Args&) {
  std::printf("usage: korvan-admin COMMAND [ARGS]\n\ncommands:\n");
  // The usage column is padded to 28 characters; a longer usage string pushes its help text
  // further right instead of being cut.
  for (const Command& c : kCommands) std::printf("  %-28s %s\n", c.usage, c.help);
  return 0;
}

// The error dialog of a terminal tool: nobody is there to choose, so the
// error is written to standard error and the tool quits (Error.log has the
// whole report).
class TerminalErrorDialog : public korvan::ErrorDialog {
 public:
  // Every error ends the tool: the text is converted from CP874 for the terminal and Quit is
  // always chosen.
  korvan::ErrorAction ask(const korvan::ErrorDialogRequest& request) override {
    std::fprintf(stderr, "%s\n", korvan::cp874::toUtf8(request.errorText).c_str());
    return korvan::ErrorAction::Quit;
  }
  void fallbackStop(const std::string& text) override {
    std::fprintf(stderr, "Stop: %s\n", korvan::cp874::toUtf8(text).c_str());
  }
};

// Quit unwinds to main, so that open tables are closed and written as at
// any other end of a command.
struct Quit {
  // The exit status main returns when it catches the Quit.
  int code;
};

}  // namespace

int main(int argc, char** argv) {
  // With no command, or with --help or -h, the list is printed and the exit status is 0.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return cmdHelp({});
  // The error handler is in force before any command runs. Error.log goes to
  // the current directory, which is the installation's for the commands
  // that take a CONFIG.
  TerminalErrorDialog dialog;
  // Installed before the table lookup, so an error in any command, including argument handling,
  // goes through this handler and the terminal dialog.
  korvan::ErrorHandler handler(dialog);
  korvan::ERRORSYS(&handler);
  // The quit function throws instead of ending the process, so destructors of open tables run
  // while the exception unwinds to the catch below.
  korvan::setQuitFunction([](int code) { throw Quit{code}; });

  // The program name and the command name are dropped; each command sees only its own arguments.
  Args args(argv + 2, argv + argc);
  try {
    for (const Command& c : kCommands)
      if (std::strcmp(argv[1], c.name) == 0) return korvan::guarded([&] { return c.run(args); }, 1);
  } catch (const Quit& q) {
    // A Quit's code becomes the exit status.
    return q.code;
  }
  std::fprintf(stderr, "korvan-admin: unknown command '%s' (see --help)\n", argv[1]);
  // An unknown command exits 2, the same status the sync command's help gives for a usage error.
  return 2;
}
