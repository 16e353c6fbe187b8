#include "tools/admin/installation.h"

#include <strings.h>

#include <fstream>
#include <stdexcept>

#include "xbase/db/path.h"

namespace korvan::admin {

namespace {

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

InstallDirs readInstallDirs(const std::string& configPath) {
  std::ifstream in(configPath);
  if (!in) throw std::runtime_error("cannot read " + configPath);
  std::string base = ".";
  size_t slash = configPath.find_last_of('/');
  if (slash != std::string::npos) base = configPath.substr(0, slash);
  InstallDirs d;
  std::string section, line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = trim(line.substr(1, line.find(']') - 1));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || strcasecmp(section.c_str(), "Path") != 0) continue;
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (strcasecmp(key.c_str(), "Table") == 0) d.table = value;
    if (strcasecmp(key.c_str(), "Exe") == 0) d.exe = value;
  }
  auto map = [&](std::string v) {
    if (v.empty()) v = ".\\";
    std::string p = xbase::mapConfiguredPath(v, base);
    if (p.back() != '/') p += '/';
    return p;
  };
  d.table = map(d.table);
  d.exe = map(d.exe);
  return d;
}

}  // namespace korvan::admin
