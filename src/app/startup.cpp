#include "app/startup.h"

#include <sys/resource.h>

#include <filesystem>

#include "app/config.h"
#include "app/paths.h"

namespace korvan {

long ensureOpenFiles(long wanted) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < rlim_t(wanted)) {
    rlimit raised = lim;
    raised.rlim_cur = (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= rlim_t(wanted)) ? rlim_t(wanted) : lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? wanted : long(lim.rlim_cur);
}

StartupResult startUp(const std::optional<std::string>& configPath, Settings& s, Runtime& rt, Dialogs& dialogs,
                      const StartupHooks& hooks) {
  StartupResult result;
  // 1. The configuration path.
  rt.VARFILE = configPath ? *configPath : std::string(kDefaultConfigPath);
  // 2. Date form; file handles.
  if (hooks.setDateFormat) hooks.setDateFormat(kDateFormat, kDateEpoch);
  ensureOpenFiles(kMinOpenFiles);
  // 3-5. Every key with its default, the default write-back, conversions and clamps.
  LoadOutcome loaded = loadSettings(rt.VARFILE, s, dialogs);
  result.configWriteFailed = loaded.writeFailed;
  // 6.
  rt.CCOMMSTAT = "-------";
  // 7. A file still missing gets the saved settings; after a failed write-back
  // the same failure has already been shown once.
  auto path = mapWindowsPath(rt.VARFILE);
  std::error_code ec;
  if (!loaded.writeFailed && !loaded.readFailed && !(path && std::filesystem::exists(*path, ec)))
    result.configWriteFailed = !SAVEINI(rt.VARFILE, s, dialogs);
  // 8.
  rt.resetImages();
  // 9.
  if (hooks.outputReset) hooks.outputReset(s, rt);
  // 10.
  if (hooks.closeAllTables) hooks.closeAllTables();
  rt.CUSER.clear();
  return result;
}

int MAIN(const std::optional<std::string>& configPath, Settings& s, Runtime& rt, Dialogs& dialogs,
         const StartupHooks& hooks) {
  StartupResult started = startUp(configPath, s, rt, dialogs, hooks);
  // 11.
  if (hooks.createResources) hooks.createResources(s);
  // 12-13. No identified user: straight to shut-down.
  if (hooks.login && hooks.login(s, rt) && hooks.mainWindow) hooks.mainWindow(s, rt);
  // 14.
  if (hooks.closeAllTables) hooks.closeAllTables();
  if (hooks.shutdown) hooks.shutdown();
  return started.exitCode;
}

}  // namespace korvan
