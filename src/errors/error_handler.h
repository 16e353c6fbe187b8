#pragma once
// The run-time error handler. A failing operation throws korvan::Error; the
// handler at the event loop and at each tool's main decides: settle it
// silently with the default result (division by zero, a table open that the
// network refused, an append lock), or write Error.log and ask the operator
// to quit, retry or continue with the default result.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "errors/error_log.h"
#include "platform/env.h"
#include "platform/owner_thread.h"
#include "xbase/error.h"

namespace korvan {

enum class ErrorAction {
  Default,  // continue with the default result: 0 for a division by zero, else false
  Retry,    // repeat the failed operation
  Quit,     // end the program with exit code 1
};

// What the error dialog is asked to show.
struct ErrorDialogRequest {
  std::string message;                 // "   Error description: " + ERRORMESSAGE
  std::string errorText;               // ERRORMESSAGE alone
  std::vector<std::string> stackList;  // the call-stack lines of the report
  std::vector<ErrorAction> buttons;    // left to right: Retry Quit Default, or Quit and the other, or Quit
  std::size_t defaultButton = 0;       // index into buttons: always Quit
};

// The operator's side of the handler: the Qt dialog, or a script in tests.
class ErrorDialog {
 public:
  virtual ~ErrorDialog() = default;
  // Quit when the dialog is closed without a choice.
  virtual ErrorAction ask(const ErrorDialogRequest& request) = 0;
  // The fallback stop box (caption "Stop") for an error inside the handler.
  virtual void fallbackStop(const std::string& text) = 0;
};

// The buttons of the dialog for a record, in the order they stand.
ErrorDialogRequest dialogRequest(const ErrorRecord& rec, std::vector<std::string> stackList);

// Threads: the handler belongs to the thread that made it, the program's GUI
// thread, where its dialog can show; handle() from any other thread throws
// std::logic_error. A thread of the program's own (the batch run's ticks)
// hands its faults to the GUI thread and waits for the answer there.
class ErrorHandler {
 public:
  // `env` gives the clocks and the machine's facts for the report.
  ErrorHandler(ErrorDialog& dialog, std::filesystem::path logFile = "Error.log",
               platform::Env& env = platform::defaultEnv());

  // Decides on one error (steps: silent rules, re-entry guard, report, dialog).
  ErrorAction handle(const ErrorRecord& rec);

  // An open refused by sharing or access, or an append lock that failed,
  // when the operation can take a default: settled silently with Default,
  // and what the table store takes as "held elsewhere, try again".
  static bool isNetworkRefusal(const ErrorRecord& rec);

  // Retry is honoured only once the main window's message loop runs; before
  // that a Retry ends the program as Quit does.
  void setMessageLoopRunning(bool on) { loopRunning_ = on; }

  // What the report says about the program; set by the program at start-up.
  ErrorLogContext& context() { return ctx_; }

 private:
  ErrorDialog& dialog_;
  std::filesystem::path logFile_;
  platform::Env& env_;
  ErrorLogContext ctx_;
  platform::OwnerThread owner_;
  bool loopRunning_ = false;
  bool inDialog_ = false;
};

// The handler in force for the whole run (ERRORSYS installs it).
void ERRORSYS(ErrorHandler* handler);
ErrorHandler* installedErrorHandler();

// How Quit ends the program: std::exit by default; a tool may end by
// unwinding instead (its quit function throws), tests record the code.
// While a handler is installed, only the thread that installed it may quit.
void setQuitFunction(std::function<void(int)> quit);
void quitProgram(int code);

// The error record of a standard-library exception that escaped the program's
// own error type (an index past the end from .at(), memory exhausted, a
// filesystem failure): the handler reports it like any other error. It can be
// neither retried nor continued, since nothing says what the default would be.
ErrorRecord errorRecordOf(const std::exception& e);

// Hands one caught exception to the installed handler and returns its
// decision; Quit ends the program through quitProgram(1) first. Without a
// handler the decision is Quit and nothing else happens.
ErrorAction reportError(const std::exception& e);

// Runs `op` under the installed handler: an exception is decided on; Retry
// runs `op` again, Default gives `fallback`, Quit ends the program with exit
// code 1 (and gives `fallback` when the quit function returns, as in tests).
// Without a handler the exception propagates.
template <class Op, class T>
auto guarded(Op&& op, T fallback) -> decltype(op()) {
  for (;;) {
    try {
      return op();
    } catch (const std::exception& e) {
      if (!installedErrorHandler()) throw;
      switch (reportError(e)) {
        case ErrorAction::Retry:
          continue;
        case ErrorAction::Default:
        case ErrorAction::Quit:
          return fallback;
      }
    }
  }
}

}  // namespace korvan
