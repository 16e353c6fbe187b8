#include "app/startup.h"

#include <filesystem>

#include "app/config.h"
#include "app/paths.h"

namespace korvan {

StartupResult startUp(const std::optional<std::string>& configPath, Settings& s, Runtime& rt, Dialogs& dialogs,
                      const StartupHooks& hooks) {
  StartupResult result;
  // The configuration path: the first argument or the default.
  rt.VARFILE = configPath ? *configPath : std::string(kDefaultConfigPath);
  // Dates as dd/mm/yyyy; enough file handles for every table and index.
  if (hooks.setDateFormat) hooks.setDateFormat(kDateFormat, kDateEpoch);
  (hooks.env ? *hooks.env : platform::defaultEnv()).ensureOpenFiles(kMinOpenFiles);
  // Every key with its default, the default write-back, conversions and clamps.
  LoadOutcome loaded = loadSettings(rt.VARFILE, s, dialogs);
  result.configWriteFailed = loaded.writeFailed;
  // Every device answered until an exchange says otherwise.
  rt.CCOMMSTAT = "-------";
  // A file still missing gets the saved settings; after a failed write-back
  // the same failure has already been shown once.
  auto path = mapWindowsPath(rt.VARFILE);
  std::error_code ec;
  if (!loaded.writeFailed && !loaded.readFailed && !(path && std::filesystem::exists(*path, ec)))
    result.configWriteFailed = !SAVEINI(rt.VARFILE, s, dialogs);
  // Images and weights back to zero, then the all-off frame to the plant.
  rt.resetImages();
  if (hooks.outputReset) hooks.outputReset(s, rt);
  // No table open and nobody logged in before the login.
  if (hooks.closeAllTables) hooks.closeAllTables();
  rt.CUSER.clear();
  return result;
}

int MAIN(const std::optional<std::string>& configPath, Settings& s, Runtime& rt, Dialogs& dialogs,
         const StartupHooks& hooks) {
  startUp(configPath, s, rt, dialogs, hooks);
  // Icon, cursor, fonts and pens.
  if (hooks.createResources) hooks.createResources(s);
  // The main window only for an identified user; otherwise straight to shut-down.
  if (hooks.login && hooks.login(s, rt) && hooks.mainWindow) hooks.mainWindow(s, rt);
  // Shut-down: every table closed, global state discarded.
  if (hooks.closeAllTables) hooks.closeAllTables();
  if (hooks.shutdown) hooks.shutdown();
  return 0;
}

}  // namespace korvan
