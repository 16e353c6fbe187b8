// korvan-admin init DIR: an empty installation in DIR, made the way the
// program makes it: the configuration file with every key at its default
// (written by the program's own loader), then every table and index with the
// counter's single record. Nothing that exists already is overwritten.
// When the employee table has no user yet, the first administrator is made:
// a code and a password typed twice (lines read from standard input when it
// is not a terminal), rights level 6 at every function. There is no built-in
// user or password.
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/config.h"
#include "app/paths.h"
#include "app/rights.h"
#include "app/settings.h"
#include "app/startup.h"
#include "platform/ini_file.h"
#include "store/layouts.h"
#include "tools/admin/commands.h"
#include "tools/admin/install_assets.h"
#include "tools/admin/installation.h"
#include "users/users.h"
#include "xbase/error.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace {

// One line from standard input; on a terminal the prompt is shown and a
// password is not echoed. nullopt at the end of the input.
std::optional<std::string> readLine(const char* prompt, bool secret) {
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  if (tty) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
  }
  termios saved{};
  const bool hide = tty && secret && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (hide) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The first administrator of a new installation. 0 when made, 1 when the
// entries were refused or ran out.
int firstAdministrator(const std::string& tableDir) {
  using namespace korvan;
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto code = readLine("administrator code (up to 10 characters): ", false);
    auto pass = code ? readLine("password (1 to 6 characters): ", true) : std::nullopt;
    auto again = pass ? readLine("password again: ", true) : std::nullopt;
    if (!again) {
      std::fprintf(stderr, "init: no first administrator given; run init again to make one\n");
      return 1;
    }
    const std::string c = upperCase(trimmed(cp874::fromUtf8(*code)));
    const std::string p = cp874::fromUtf8(*pass);
    const char* why = nullptr;
    if (c.empty() || c.size() > 10 || c.find(' ') != std::string::npos)
      why = "the code must be 1 to 10 characters without blanks";
    else if (trimmed(p).empty() || p.size() > users::kPasswordWidth)
      why = "the password must be 1 to 6 characters, not all blanks";
    else if (p != cp874::fromUtf8(*again))
      why = "the two passwords differ";
    if (!why) {
      if (!users::addUser(tableDir, c, TH("ผู้ดูแลระบบ"), p, std::string(users::kRightsWidth, '6'))) {
        std::fprintf(stderr, "init: the user %s exists already\n", cp874::toUtf8(c).c_str());
        return 1;
      }
      std::printf("administrator %s, rights level 6 at every function\n", cp874::toUtf8(c).c_str());
      return 0;
    }
    std::fprintf(stderr, "init: %s\n", why);
    if (!tty) return 1;
  }
  return 1;
}

}  // namespace

int korvan::admin::cmdInit(const Args& args) {
  if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
    std::fprintf(stderr, "usage: korvan-admin init DIR\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(args[0], ec);
  if (ec || ::chdir(args[0].c_str()) != 0) {
    std::fprintf(stderr, "init: cannot create or enter %s\n", args[0].c_str());
    return 1;
  }
  {
    // Failures other than the configuration's own reach the error handler at
    // the tool's main. The program's loader writes every key that is missing with its default.
    StderrDialogs dialogs;
    // The defaults' backup directory is a floppy drive, which this system
    // does not have: a new installation keeps its copies in BACKUP.
    const bool fresh = !std::filesystem::exists("korvan.ini");
    if (fresh) ini::writeKey("korvan.ini", "Path", "BackUp", ".\\BACKUP\\");
    Settings s;
    LoadOutcome loaded = loadSettings(kDefaultConfigPath, s, dialogs);
    if (loaded.readFailed || loaded.writeFailed) return 1;
    std::string config = std::filesystem::absolute("korvan.ini").string();
    if (fresh) std::printf("%s\n", config.c_str());
    InstallDirs dirs = readInstallDirs(config);
    if (dirs.table.empty() || dirs.exe.empty()) {
      std::fprintf(stderr, "init: the table directories of %s cannot be reached from this system\n", config.c_str());
      return 1;
    }
    for (const std::string& dir : {dirs.table, dirs.exe}) std::filesystem::create_directories(dir);
    // The per-user work tables live in the work directory; make it ready.
    if (auto work = mapWindowsPath(s.CDRV4)) std::filesystem::create_directories(*work, ec);
    if (auto backup = mapWindowsPath(s.CDRV3)) std::filesystem::create_directories(*backup, ec);
    for (const std::string& made : store::createInstallation(dirs.table, dirs.exe))
      std::printf("%s\n", std::filesystem::absolute(made).lexically_normal().c_str());
    for (const std::string& made : installAssets(dirs.table)) std::printf("%s\n", made.c_str());
    std::fflush(stdout);
    if (users::userCount(dirs.table) == 0) return firstAdministrator(dirs.table);
    return 0;
  }
}
