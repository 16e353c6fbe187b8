/*
 * Holds the shared setup for the admin commands that take a CONFIG. enterConfigDirectory makes the
 * configuration file's directory current and returns the file's absolute path. readInstallDirs
 * needs that order: it asserts it, then reads the settings and resolves the configured table and
 * program directories against the current directory. StderrDialogs turns the program's message
 * boxes into lines on standard error and answers every question No.
 */
#include "tools/admin/installation.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/config.h"
#include "app/paths.h"
#include "app/settings.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {

std::optional<std::string> enterConfigDirectory(const std::string& config) {
  std::error_code ec;
  // The path is made absolute before the chdir below, while it can still be resolved against the
  // starting directory.
  std::filesystem::path file = std::filesystem::absolute(config, ec);
  if (ec) return std::nullopt;
  std::filesystem::path dir = file.parent_path();
  // Only the directory is entered; whether the file exists is left to whoever reads it.
  if (::chdir(dir.c_str()) != 0) return std::nullopt;
  return file.string();
}

InstallDirs readInstallDirs(const std::string& configFile) {
  // Relative configured paths are read against the current directory.
  assert(std::filesystem::absolute(configFile).parent_path() == std::filesystem::current_path());
  Settings s;
  if (!readSettings(cp874::fromUtf8(configFile), s)) throw std::runtime_error("cannot read " + configFile);
  auto map = [](const std::string& configured) -> std::string {
    // An empty setting stands for the current directory. A setting that maps to no local path
    // gives an empty string, which the caller sees as a missing directory.
    std::optional<std::filesystem::path> p = mapWindowsPath(configured.empty() ? ".\\" : configured);
    if (!p) return {};
    std::string out = p->string();
    // The result always ends with '/', so names can be appended directly: "data" becomes "data/",
    // and an empty mapping becomes "./".
    if (out.empty()) out = "./";
    if (out.back() != '/') out += '/';
    return out;
  };
  InstallDirs d;
  d.table = map(s.CDRV1);
  d.exe = map(s.CDRV2);
  d.tableConfigured = cp874::toUtf8(s.CDRV1);
  d.exeConfigured = cp874::toUtf8(s.CDRV2);
  return d;
}

void StderrDialogs::message(MessageKind, const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", cp874::toUtf8(caption).c_str(), cp874::toUtf8(text).c_str());
}

bool StderrDialogs::askYesNo(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s (answered No)\n", cp874::toUtf8(caption).c_str(), cp874::toUtf8(text).c_str());
  return false;
}

}  // namespace korvan::admin
