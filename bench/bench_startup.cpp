// The desktop program's start as a user sees it: from starting the program
// to its login dialog mapped on the X server, in pairs with a minimal Qt
// program that shows a login dialog of the same title (two labelled fields,
// two buttons). Also counted: windows mapped before the login (a window
// flashing up first), on a demo installation with the plant simulator
// behind its link. Needs an X server without a window manager (DISPLAY;
// Xvfb will do): xvfb-run -s '-screen 0 1280x1024x24' build/bench/bench_startup
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "users/users.h"
#include "xbase/text/cp874.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace kb = korvan::bench;

[[maybe_unused]] const bool kContext = kb::addLoadContext();

// The build directory: this program lives in its bench/ directory.
std::string buildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string() + "/"; }

// A demo installation as korvan-admin lays it out (pictures, sounds), with
// the plant simulator behind its link, as a plant's station answers the
// start's output reset.
const std::string& installation() {
  static const std::string dir = [] {
    const std::string d = kb::tempDir("korvan-bench-startup") + "/demo";
    const std::string cmd = buildDir() + "korvan-admin demo " + d + " --password bench > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    static pid_t sim = 0;
    const std::string exe = buildDir() + "korvan-plantsim", config = d + "/korvan.ini", link = d + "/plant-link";
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--config"), const_cast<char*>(config.c_str()),
                    const_cast<char*>("--link"), const_cast<char*>(link.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&sim, argv[0], &fa, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    std::atexit([] {
      kill(sim, SIGTERM);
      waitpid(sim, nullptr, 0);
    });
    for (int i = 0; i < 500 && !fs::exists(link); ++i) usleep(10000);
    return d + "/";
  }();
  return dir;
}

std::string windowName(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False), name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

struct Start {
  double loginMs = -1;        // the login dialog mapped
  int before = 0;             // windows mapped before it
  double firstOtherMs = -1;   // the first of those
};

// Starts `argv` in `cwd` and waits for a top-level window titled `title`.
Start timeStart(Display* d, const std::vector<std::string>& argv, const std::string& cwd, const std::string& title) {
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, True);  // nothing left over from the last run
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const double t0 = kb::wallSeconds();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return {};
  posix_spawn_file_actions_destroy(&fa);
  Start s;
  const int fd = ConnectionNumber(d);
  while (kb::wallSeconds() - t0 < 30) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != MapNotify || e.xmap.event != root) continue;
      const double ms = (kb::wallSeconds() - t0) * 1e3;
      if (windowName(d, e.xmap.window) == title) {
        s.loginMs = ms;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return s;
      }

      if (s.before++ == 0) s.firstOtherMs = ms;
    }
    fd_set r;
    FD_ZERO(&r);
    FD_SET(fd, &r);
    timeval tv{0, 100000};
    select(fd + 1, &r, nullptr, nullptr, &tv);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.empty() ? 0 : v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void BM_StartToLogin(benchmark::State& state) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const std::string dir = installation();
  const std::string title = korvan::cp874::toUtf8(korvan::users::LoginModel::title());
  const std::vector<std::string> korvan{buildDir() + "korvan", dir + "korvan.ini"};
  const std::vector<std::string> minimal{buildDir() + "bench/bench_min_login", title};
  std::vector<double> ours, plain, ratio, before, firstOther;
  for (auto _ : state) {
    const Start a = timeStart(d, korvan, dir, title);
    const Start b = timeStart(d, minimal, dir, title);
    if (a.loginMs < 0 || b.loginMs < 0) {
      state.SkipWithError("a login dialog never showed");
      break;
    }
    ours.push_back(a.loginMs);
    plain.push_back(b.loginMs);
    ratio.push_back(a.loginMs / b.loginMs);
    before.push_back(a.before);
    if (a.firstOtherMs >= 0) firstOther.push_back(a.loginMs - a.firstOtherMs);
    state.SetIterationTime(a.loginMs / 1e3);
  }
  XCloseDisplay(d);
  state.counters["korvan_ms"] = median(ours);
  state.counters["minimal_qt_ms"] = median(plain);
  state.counters["ratio"] = median(ratio);
  state.counters["windows_before_login"] = median(before);
  state.counters["other_window_ms_before_login"] = median(firstOther);
  kb::noteLoad(state);
}
BENCHMARK(BM_StartToLogin)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
