#pragma once
// The one error type of the program. A failing operation throws it carrying the
// error record the error handler decides on (quit, retry, or continue with the
// operation's default result).
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan {

// General codes the handler and its callers test.
enum GeneralCode : int {
  kErrDivZero = 5,
  kErrOpen = 21,
  kErrAppendLock = 40,
};

struct ErrorArg {
  char type = 'U';    // type letter: C N D L A U ...
  std::string value;  // the value as text
};

struct ErrorRecord {
  int genCode = 0;                 // general code: class of the error
  int osCode = 0;                  // operating-system error number, 0 when none
  std::string subsystem;           // empty = absent
  std::optional<int> subCode;      // number within the subsystem
  std::string description;         // empty = absent
  std::string fileName;            // the file involved, when there is one
  std::string operation;           // the operation involved, when there is one
  int severity = 2;                // 1 warning, 2 or more error
  std::optional<std::vector<ErrorArg>> args;
  bool canRetry = false;
  bool canDefault = false;
};

// "Error BASE/1003  description: file"
std::string ERRORMESSAGE(const ErrorRecord& rec);

class Error : public std::runtime_error {
 public:
  explicit Error(ErrorRecord rec);
  const ErrorRecord& record() const { return rec_; }

 private:
  ErrorRecord rec_;
};

}  // namespace korvan
