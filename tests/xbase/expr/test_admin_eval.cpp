// korvan-admin eval, run as a program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Holds what one run of the program printed on each stream and how it ended; code stays -1 unless
// the shell exited normally and reported a status.
struct AdminRun {
  std::string out, err;
  int code = -1;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs korvan-admin with `args` (already quoted for the shell).
AdminRun admin(const std::string& args) {
  // The folder name carries this process's id, so two test processes running at once do not write
  // over each other's output files; it is removed again after every run.
  const auto dir = std::filesystem::temp_directory_path() / ("korvan_eval_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cmd = std::string(KORVAN_BUILD_DIR) + "/korvan-admin " + args + " >" + (dir / "out").string() +
                          " 2>" + (dir / "err").string();
  AdminRun r;
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code; a process ended by a signal gives -1, so
  // it can never pass as a clean 0.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(dir / "out");
  r.err = slurp(dir / "err");
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace

// Each argument is single-quoted for the shell, so the double quotes and brackets reach the
// evaluator untouched.
TEST(AdminEval, PrintsValuesInTheirTextForm) {
  struct Case {
    const char* arg;
    const char* want;
  } cases[] = {
      {"'1+1'", "2\n"},
      {"'10/4'", "2.50\n"},
      {"'STR(5)'", "         5\n"},
      {"'[ไทย]+\"ok\"'", "ไทยok\n"},
      {"'STOD([20240105])'", "05/01/2024\n"},
      {"'1=1'", ".T.\n"},
      {"'NIL'", "NIL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const AdminRun r = admin(std::string("eval ") + c.arg);
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
  }
}

TEST(AdminEval, ErrorsGoToStandardErrorWithExitCode1) {
  AdminRun r = admin("eval '1+'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error BASE/1449  Syntax error: unexpected end of text at position 3: 1+\n");
  // Two expressions are a usage fault with exit code 2, kept apart from code 1 for an expression
  // that fails.
  r = admin("eval '1' '2'");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("one expression only"), std::string::npos) << r.err;
}
