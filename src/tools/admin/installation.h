#pragma once
// What the commands that take a CONFIG argument share: entering the
// installation's directory, its table directories, and message boxes on the
// terminal.
#include <optional>
#include <string>

#include "app/dialogs.h"

namespace korvan::admin {

// Relative configured paths are relative to the current directory, because
// the plant program is started in its installation directory. The tools do
// the same: they change into the configuration file's directory before they
// open anything. Returns the file's absolute path (UTF-8), or nullopt when
// its directory cannot be entered.
std::optional<std::string> enterConfigDirectory(const std::string& config);

struct InstallDirs {
  // This system's paths of [Path] Table= and Exe=, ending with '/'; empty when
  // the configured directory cannot be reached from here (a drive letter or a
  // network share): every table in it is then missing.
  std::string table, exe;
  std::string tableConfigured, exeConfigured;  // as the file writes them (UTF-8)
};

// Reads the configuration through the program's own reader (defaults for
// absent keys, nothing written). REQUIRES: the current directory is the
// file's (enterConfigDirectory() has run). Throws
// std::runtime_error when the file cannot be read.
InstallDirs readInstallDirs(const std::string& configFile);

// Message boxes of the tools: written to standard error in UTF-8; every
// question is answered No.
class StderrDialogs : public Dialogs {
 public:
  void message(MessageKind kind, const std::string& text, const std::string& caption) override;
  bool askYesNo(const std::string& text, const std::string& caption) override;
};

}  // namespace korvan::admin
