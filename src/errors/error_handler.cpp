/*
 * Decides the fate of one run-time error. handle() settles divisions by zero and network refusals
 * silently. Otherwise it builds the report through errorLogLines, writes it and asks the dialog,
 * turning choices the record or the loop state forbid into Quit. ERRORSYS stores one process-wide
 * handler and the thread that installed it. reportError turns any std::exception into a record
 * through errorRecordOf, passes it to that handler and ends the program on Quit through the
 * replaceable gQuit. inDialog_ turns a second error during the dialog into Quit.
 */
#include "errors/error_handler.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

#include "errors/call_stack.h"

namespace korvan {
namespace {

ErrorHandler* gHandler = nullptr;
std::thread::id gHandlerThread;
// Until setQuitFunction replaces it, Quit ends the process through std::exit.
std::function<void(int)> gQuit = [](int code) { std::exit(code); };

std::string right3(int n) {
  std::string s = std::to_string(n);
  // Right-aligns to width 3 without cutting: 7 gives "  7", 1234 stays whole.
  return s.size() >= 3 ? s : std::string(3 - s.size(), ' ') + s;
}

}  // namespace

ErrorDialogRequest dialogRequest(const ErrorRecord& rec, std::vector<std::string> stackList) {
  ErrorDialogRequest r;
  r.errorText = ERRORMESSAGE(rec);
  r.message = "   Error description: " + r.errorText;
  r.stackList = std::move(stackList);
  if (rec.canRetry) r.buttons.push_back(ErrorAction::Retry);
  // defaultButton points at Quit: index 1 when Retry stands before it, else 0.
  r.defaultButton = r.buttons.size();
  r.buttons.push_back(ErrorAction::Quit);
  if (rec.canDefault) r.buttons.push_back(ErrorAction::Default);
  return r;
}

ErrorHandler::ErrorHandler(ErrorDialog& dialog, std::filesystem::path logFile, platform::Env& env)
    : dialog_(dialog), logFile_(std::move(logFile)), env_(env) {
  // The start stamp feeds the report's "Time from start".
  ctx_.started = env.monotonicNow();
  ctx_.programFile = env.programFile();
}

bool ErrorHandler::isNetworkRefusal(const ErrorRecord& rec) {
  // A record without canDefault is never settled silently, whatever its codes.
  if (!rec.canDefault) return false;
  return (rec.genCode == kErrOpen && (rec.osCode == 32 || rec.osCode == 5)) || rec.genCode == kErrAppendLock;
}

ErrorAction ErrorHandler::handle(const ErrorRecord& rec) {
  owner_.check("ErrorHandler::handle");
  // Settled silently: the failing operations and the table store rely on these.
  if (rec.genCode == kErrDivZero) return ErrorAction::Default;
  if (isNetworkRefusal(rec)) return ErrorAction::Default;
  // An error raised while the operator is being asked about another one.
  if (inDialog_) return ErrorAction::Quit;

  inDialog_ = true;
  // line tracks the step in progress, so the fallback stop text can say where the handler itself
  // failed.
  int line = __LINE__;
  ErrorAction action = ErrorAction::Quit;
  try {
    // A copy is used so the per-error clocks, machine facts and taken stack never stay in the
    // stored context.
    ErrorLogContext ctx = ctx_;
    ctx.now = env_.monotonicNow();
    ctx.wallClock = env_.wallNow();
    if (ctx.systemFacts) ctx.machine = env_.systemFacts();
    // The program's frames at the error, unless the program gave a stack itself.
    if (ctx.callStack.empty()) ctx.callStack = takeCallStack();
    line = __LINE__;
    std::vector<std::string> report = errorLogLines(rec, ctx);
    line = __LINE__;
    writeErrorLog(logFile_, report);  // a report that cannot be written is no reason to stop
    line = __LINE__;
    action = dialog_.ask(dialogRequest(rec, stackLines(ctx)));
    // Retry needs both a retryable record and a running message loop; otherwise it becomes Quit.
    if (action == ErrorAction::Retry && !(rec.canRetry && loopRunning_)) action = ErrorAction::Quit;
    if (action == ErrorAction::Default && !rec.canDefault) action = ErrorAction::Quit;
  } catch (const std::exception& e) {
    const Error* err = dynamic_cast<const Error*>(&e);
    // The text ends like "... from Errorsys, line:" followed by the step's line, padded to three
    // places.
    std::string text = (err ? ERRORMESSAGE(err->record()) : std::string(e.what())) + " from Errorsys, line:" + right3(line);
    // The fallback box is itself guarded, so nothing escapes handle() and inDialog_ is still
    // cleared below.
    try {
      dialog_.fallbackStop(text);
    } catch (...) {
    }
    action = ErrorAction::Quit;
  } catch (...) {
    try {
      dialog_.fallbackStop("Unknown error from Errorsys, line:" + right3(line));
    } catch (...) {
    }
    action = ErrorAction::Quit;
  }
  // Cleared on every path so the next error can show the dialog again.
  inDialog_ = false;
  return action;
}

void ERRORSYS(ErrorHandler* handler) {
  gHandler = handler;
  gHandlerThread = std::this_thread::get_id();
}
ErrorHandler* installedErrorHandler() { return gHandler; }

void setQuitFunction(std::function<void(int)> quit) { gQuit = std::move(quit); }
void quitProgram(int code) {
  // With no handler installed, any thread may quit.
  if (gHandler && gHandlerThread != std::this_thread::get_id())
    throw std::logic_error("quitProgram: called from a thread other than the error handler's");
  gQuit(code);
}

ErrorRecord errorRecordOf(const std::exception& e) {
  if (auto* err = dynamic_cast<const Error*>(&e)) return err->record();
  ErrorRecord rec;
  rec.subsystem = "C++";
  rec.description = e.what();
  // General codes as the run time gives them: 2 bound error, 11 out of memory.
  if (dynamic_cast<const std::out_of_range*>(&e)) {
    rec.genCode = 2;
    rec.subCode = 2;
  } else if (dynamic_cast<const std::bad_alloc*>(&e)) {
    rec.genCode = 11;
    rec.subCode = 11;
  } else if (auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    rec.osCode = fs->code().value();
    rec.fileName = fs->path1().string();
  }
  return rec;
}

ErrorAction reportError(const std::exception& e) {
  ErrorHandler* h = installedErrorHandler();
  if (!h) return ErrorAction::Quit;
  ErrorAction a = h->handle(errorRecordOf(e));
  // When the quit function returns, as in tests, Quit is still returned to the caller.
  if (a == ErrorAction::Quit) quitProgram(1);
  return a;
}

}  // namespace korvan
