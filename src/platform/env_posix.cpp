// Env on Linux: /proc, uname, getrlimit, /dev/ttyS.
#include <sys/resource.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/env.h"

namespace korvan::platform {
namespace {

// The value after the colon of the first "name : value" line of a /proc file.
std::string procField(const char* file, const std::string& name) {
  // When the file cannot be opened, getline fails at once and the empty result follows, so missing
  // facts read as 0 or empty.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Only the start of the line is compared, and the first match wins: on several processors
    // /proc/cpuinfo gives the first one's values.
    if (line.compare(0, name.size(), name) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto v = line.substr(colon + 1);
    v.erase(0, v.find_first_not_of(" \t"));
    return v;
  }
  return {};
}

// atoll stops at the first non-digit, so "16384256 kB" gives 16384256 and an empty text gives 0.
long long leadingInteger(const std::string& v) { return std::atoll(v.c_str()); }

class PosixEnv final : public Env {
 public:
  std::chrono::steady_clock::time_point monotonicNow() const override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }

  std::filesystem::path programFile() const override {
    std::error_code ec;
    // On failure `ec` is set and an empty path comes back, the "unknown" of the interface.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
  }

  SystemFacts systemFacts() const override {
    SystemFacts f;
    f.cpuName = procField("/proc/cpuinfo", "model name");
    f.cpuMhz = long(leadingInteger(procField("/proc/cpuinfo", "cpu MHz")));
    f.memoryKb = leadingInteger(procField("/proc/meminfo", "MemTotal"));
    f.availableMemoryKb = leadingInteger(procField("/proc/meminfo", "MemAvailable"));
    f.residentBytes = leadingInteger(procField("/proc/self/status", "VmRSS")) * 1024;
    f.peakResidentBytes = leadingInteger(procField("/proc/self/status", "VmHWM")) * 1024;
    utsname u{};
    if (::uname(&u) == 0) {
      f.osName = u.sysname;
      f.osRelease = u.release;
      // "6.1.0-18-amd64" gives 6, 1 and 0; parts sscanf cannot read stay 0.
      std::sscanf(u.release, "%d.%d.%d", &f.osMajor, &f.osMinor, &f.osBuild);
    }
    return f;
  }

  long ensureOpenFiles(long wanted) override {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < rlim_t(wanted)) {
      rlimit raised = lim;
      // Capped at the hard limit: wanting 4096 under a hard limit of 1024 asks for 1024.
      raised.rlim_cur =
          (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= rlim_t(wanted)) ? rlim_t(wanted) : lim.rlim_max;
      // When setrlimit fails, the old limit is what is reported.
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    // An unlimited limit is reported as `wanted`, since RLIM_INFINITY does not fit the number
    // asked for.
    return lim.rlim_cur == RLIM_INFINITY ? wanted : long(lim.rlim_cur);
  }

  std::string comPortDevice(int n) const override {
    if (n < 1 || n > 9) return {};
    // COM1 is ttyS0: the ports count from 0.
    return "/dev/ttyS" + std::to_string(n - 1);
  }
};

}  // namespace

Env& defaultEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace korvan::platform
