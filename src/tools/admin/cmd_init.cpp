// korvan-admin init DIR: an empty installation in DIR, made the way the
// program makes it: the configuration file with every key at its default
// (written by the program's own loader), then every table and index with the
// counter's single record. Nothing that exists already is overwritten.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/config.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/startup.h"
#include "platform/ini_file.h"
#include "store/layouts.h"
#include "tools/admin/commands.h"
#include "tools/admin/install_assets.h"
#include "tools/admin/installation.h"
#include "xbase/error.h"
#include "xbase/text/cp874.h"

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
    return 0;
  }
}
