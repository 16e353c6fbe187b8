#pragma once
// The table directories of an installation, read from its configuration file
// ([Path] Table= and Exe=, Windows-form, relative to the file's directory).
#include <string>

namespace korvan::admin {

struct InstallDirs {
  std::string table;  // mapped, ending with '/'
  std::string exe;
};

// Throws std::runtime_error when the file cannot be read.
InstallDirs readInstallDirs(const std::string& configPath);

}  // namespace korvan::admin
