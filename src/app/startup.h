#pragma once
// The program's start-up and shut-down (MAIN). The steps that need the device
// link, the table store, fonts, the login and the main window are hooks, so
// the sequence runs the same in the program, in tools and in tests.
#include <functional>
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "app/settings.h"
#include "platform/env.h"

namespace korvan {

inline constexpr const char* kDefaultConfigPath = ".\\korvan.ini";
inline constexpr const char* kDateFormat = "dd/mm/yyyy";
inline constexpr int kDateEpoch = 1970;  // two-digit years fall in 1970..2069
inline constexpr long kMinOpenFiles = 100;

struct StartupHooks {
  // The operating system (the open-files limit of step 2); nullptr: the
  // system the program runs on.
  platform::Env* env = nullptr;
  // Step 2: dates are shown and typed as kDateFormat, two-digit years from kDateEpoch.
  std::function<void(const std::string& format, int epoch)> setDateFormat;
  // Step 9: the output reset (opens the port itself, sends all-off, closes it;
  // silent when the port cannot be opened).
  std::function<void(Settings&, Runtime&)> outputReset;
  // Steps 10 and 14: close every open table and index.
  std::function<void()> closeAllTables;
  // Step 11: window icon, background, cursor, fonts OFONT0..6 and pens OPEN1..3.
  std::function<void(const Settings&)> createResources;
  // Step 12: the login; true when it identified a user (CUSER, CTRUSTEE set).
  std::function<bool(Settings&, Runtime&)> login;
  // Step 13: the main window, shown maximized; returns when it has closed.
  std::function<void(Settings&, Runtime&)> mainWindow;
  // Step 14, after the tables are closed: discard global state.
  std::function<void()> shutdown;
};

struct StartupResult {
  bool configWriteFailed = false;
};

// Steps 1 to 8 and 10 of the start-up: configuration path, date form and file
// handles, settings read with defaults and written back, clamps, CCOMMSTAT,
// SAVEINI when the file is still missing, images reset, CUSER := "". Runs the
// hooks of steps 9 and 10 at their places. `configPath` is the first
// command-line argument in code page 874, nullopt when there is none.
StartupResult startUp(const std::optional<std::string>& configPath, Settings& s, Runtime& rt, Dialogs& dialogs,
                      const StartupHooks& hooks);

// The whole entry: startUp, then steps 11 to 14 through the hooks. Returns the
// process exit code: 0, since a cancelled login ends the program normally
// and errors end it through the error handler.
int MAIN(const std::optional<std::string>& configPath, Settings& s, Runtime& rt, Dialogs& dialogs,
         const StartupHooks& hooks);

}  // namespace korvan
