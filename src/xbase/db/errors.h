#pragma once
// Errors of the table engine: every fault is a korvan::Error whose record names
// the file and says what was wrong, so the handler can show it and nothing is
// written after it.
#include <string>

#include "xbase/error.h"

namespace korvan::xbase {

// General codes of the runtime's error classes.
enum DbCode : int {
  kEgCreate = 20,
  kEgOpen = 21,
  kEgClose = 22,
  kEgRead = 23,
  kEgWrite = 24,
  kEgUnsupported = 30,
  kEgLimit = 31,
  kEgCorruption = 32,
  kEgDataType = 33,
  kEgDataWidth = 34,
  kEgNoTable = 35,
  kEgNoOrder = 36,
  kEgShared = 37,
  kEgUnlocked = 38,
  kEgReadOnly = 39,
  kEgAppendLock = 40,
  kEgLock = 41,
};

[[noreturn]] void throwDb(int genCode, int subCode, const std::string& description,
                          const std::string& fileName, int osCode = 0);

}  // namespace korvan::xbase
