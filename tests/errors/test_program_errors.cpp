// An error in a program reaches Error.log in its current directory with the
// tables it had open, whatever kind of error it is.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

using korvan::test::readBytes;
using korvan::test::TempDir;

namespace {

struct AdminRun {
  int code = -1;
  std::string err, log;
};

// Runs korvan-admin in `dir` with `args` (quoted for the shell).
AdminRun admin(const TempDir& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.path().string() + "' && " KORVAN_BUILD_DIR "/korvan-admin " + args +
                          " >/dev/null 2>'" + (dir / "err").string() + "'";
  const int status = std::system(cmd.c_str());
  AdminRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = readBytes(dir / "err");
  r.log = readBytes(dir / "Error.log");
  return r;
}

void copyFixture(const TempDir& dir, const char* name) {
  std::filesystem::copy_file(std::filesystem::path(KORVAN_FIXTURES) / "xbase" / name, dir / name);
}

TEST(AdminErrors, ReachTheLogWithTheOpenTables) {
  struct Case {
    const char* what;
    const char* args;
    const char* description;  // the message, in the log and on standard error
    const char* area;         // the open table's line in "DataBases in use"
    const char* index;        // its index line
  } cases[] = {
      {"an expression error", "eval --open S=SHAPP.DBF:SHAPP.NTX 'S->NOSUCH'",
       "Error BASE/1003  Variable does not exist: S->NOSUCH", "  1: => S      ",
       "        => CODE                               SHAPP"},
      // A standard-library exception (a key that is no number) takes the same road.
      {"a standard exception", "dump CORNER.DBF --index TC_QTY.NTX --seek twelve", "Error C++/???  stod",
       "  1: => DUMP   ", "        => QTY                                TC_QTY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* f : {"SHAPP.DBF", "SHAPP.NTX", "CORNER.DBF", "TC_QTY.NTX"}) copyFixture(dir, f);
    AdminRun r = admin(dir, c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind(c.description, 0), 0u) << r.err;
    ASSERT_FALSE(r.log.empty()) << "no Error.log";
    EXPECT_NE(r.log.find("   Error description: " + std::string(c.description)), std::string::npos) << r.log;
    const auto tables = r.log.find("DataBases in use\r\n================\r\n");
    ASSERT_NE(tables, std::string::npos) << r.log;
    EXPECT_NE(r.log.find(c.area, tables), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(c.index, tables), std::string::npos) << r.log;
    EXPECT_EQ(r.log.back(), '\x1A');
  }
}

// Errors before any table is open are logged too; the tool ends with 1.
TEST(AdminErrors, WithoutOpenTables) {
  TempDir dir;
  AdminRun r = admin(dir, "dump NOSUCH.DBF");
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.err.empty());
  EXPECT_NE(r.log.find("   Error description: (DOS Error 2) DBFNTX/1001  Open error: NOSUCH.DBF"), std::string::npos)
      << r.log;
  const auto tables = r.log.find("DataBases in use\r\n================\r\n");
  ASSERT_NE(tables, std::string::npos);
  EXPECT_EQ(r.log.find("RddName:", tables), std::string::npos);
}

}  // namespace
