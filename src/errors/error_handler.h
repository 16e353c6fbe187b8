#pragma once
// The run-time error handler. A failing operation throws korvan::Error; the
// handler at the event loop and at each tool's main decides: settle it
// silently with the default result (division by zero, a table open that the
// network refused, an append lock), or write Error.log and ask the operator
// to quit, retry or continue with the default result.
#include <functional>
#include <string>
#include <vector>

#include "errors/error_log.h"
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

class ErrorHandler {
 public:
  ErrorHandler(ErrorDialog& dialog, std::filesystem::path logFile = "Error.log");

  // Decides on one error (steps: silent rules, re-entry guard, report, dialog).
  ErrorAction handle(const ErrorRecord& rec);

  // Set when an open was refused by sharing or access, or an append lock
  // failed: the table store tests it after an open or append, and clears it.
  bool networkError() const { return networkError_; }
  void setNetworkError(bool on) { networkError_ = on; }

  // Retry is honoured only once the main window's message loop runs; before
  // that a Retry ends the program as Quit does.
  void setMessageLoopRunning(bool on) { loopRunning_ = on; }

  // What the report says about the program; set by the program at start-up.
  ErrorLogContext& context() { return ctx_; }

 private:
  ErrorDialog& dialog_;
  std::filesystem::path logFile_;
  ErrorLogContext ctx_;
  bool networkError_ = false;
  bool loopRunning_ = false;
  bool inDialog_ = false;
};

// The handler in force for the whole run (ERRORSYS installs it).
void ERRORSYS(ErrorHandler* handler);
ErrorHandler* installedErrorHandler();

// Runs `op` under the installed handler: a korvan::Error is decided on; Retry
// runs `op` again, Default gives `fallback`, Quit ends the process with exit
// code 1 (through `quit`, which tests replace). Without a handler the error
// propagates.
void setQuitFunction(std::function<void(int)> quit);
void quitProgram(int code);

template <class Op, class T>
auto guarded(Op&& op, T fallback) -> decltype(op()) {
  for (;;) {
    try {
      return op();
    } catch (const Error& e) {
      ErrorHandler* h = installedErrorHandler();
      if (!h) throw;
      switch (h->handle(e.record())) {
        case ErrorAction::Retry:
          continue;
        case ErrorAction::Default:
          return fallback;
        case ErrorAction::Quit:
          quitProgram(1);
          return fallback;
      }
    }
  }
}

}  // namespace korvan
