#pragma once
// The error report Error.log: every section with its heading, filled with what
// this program can tell about itself; what it cannot tell leaves the section
// with its heading only. Lines end in CR LF and the file ends with one 0x1A.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "xbase/error.h"

namespace korvan {

// One open work area as the table store describes it.
struct WorkAreaReport {
  int area = 0;
  bool selected = false;
  std::string alias, rddName;
  long recNo = 0, recCount = 0;
  bool bof = false, eof = false;
  struct Order {
    std::string key, name;
    bool controlling = false;
  };
  std::vector<Order> orders;  // index orders 1..15
  struct Relation {
    std::string expression, target;
  };
  std::vector<Relation> relations;  // 1..8
};

// What the report says about the program and the moment. Providers left empty
// leave their section with its heading only.
struct ErrorLogContext {
  std::filesystem::path programFile;                      // default: the running program
  std::chrono::steady_clock::time_point started;          // start of the program
  std::chrono::steady_clock::time_point now;              // default: now
  std::chrono::system_clock::time_point wallClock;        // default: now
  std::vector<std::string> callStack;                     // "module => function(line)", innermost first
  std::function<std::vector<std::string>()> windowTitles; // top-level window titles
  std::vector<std::string> rddNames{"DBFNTX"};            // table drivers
  std::function<std::vector<WorkAreaReport>()> workAreas; // open tables
  bool systemFacts = true;  // CPU, memory, versions from this system (off in tests)
  platform::SystemFacts machine;  // those facts; the handler fills them in from its Env
};

// The report's lines, without line ends.
std::vector<std::string> errorLogLines(const ErrorRecord& rec, const ErrorLogContext& ctx);
// The "   Called from: ..." lines of the call-stack section.
std::vector<std::string> stackLines(const ErrorLogContext& ctx);
// Replaces `file` with the lines in CR LF and a trailing 0x1A. False when the
// file could not be written.
bool writeErrorLog(const std::filesystem::path& file, const std::vector<std::string>& lines);

// "1,234,567" right-aligned in `width` characters (longer numbers are not cut).
std::string thousands(long long n, std::size_t width);

}  // namespace korvan
