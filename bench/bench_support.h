#pragma once
// What every benchmark program shares: a temporary directory that is really
// removed at exit, and the machine's load beside every figure (the machine is
// shared: a figure measured beside busy cores says so).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvan::bench {

// A fresh directory under /tmp named after `prefix`, removed when the program
// ends. The path is kept where exit never destroys it: the clean-up runs
// after static strings are gone.
inline const std::string& tempDir(const char* prefix) {
  static const std::string* dir = nullptr;
  if (!dir) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = new std::string(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    });
  }
  return *dir;
}

// The 1, 5 and 15 minute load averages as one text.
inline std::string loadText() {
  double l[3] = {0, 0, 0};
  if (getloadavg(l, 3) != 3) return "unknown";
  char b[64];
  std::snprintf(b, sizeof b, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return b;
}

// The one-minute load average now, as a counter of the benchmark.
inline void noteLoad(benchmark::State& state) {
  double l[1] = {0};
  if (getloadavg(l, 1) == 1) state.counters["load1"] = l[0];
}

// Put into the context line at the start of the run.
inline bool addLoadContext() {
  benchmark::AddCustomContext("load_avg_at_start", loadText());
  return true;
}

// Seconds of processor time this process has used (user + system).
inline double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor seconds of the calling thread (user + system): on a busy
// machine it moves far less than wall time with the share of a core a
// thread gets.
inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall seconds of a monotonic clock.
inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace korvan::bench
