#pragma once
// Runs a shell command line and collects its standard output, for tests that
// drive the programs (korvan-admin, korvan-plantsim) as an installer would.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace korvan::test {

struct ShellResult {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string out;
};

inline ShellResult runShell(const std::string& command) {
  ShellResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace korvan::test
