#pragma once
// An Env for tests: a clock that moves only when told (sleeping moves it by
// the time slept), a wall clock set by the test, a machine described by the
// test, and a record of what was asked of the system.
#include <vector>

#include "platform/env.h"

namespace korvan::test {

class FakeEnv : public platform::Env {
 public:
  std::chrono::steady_clock::time_point monotonicNow() const override { return monotonic; }
  void sleepFor(std::chrono::nanoseconds d) override {
    slept.push_back(d);
    monotonic += d;
  }
  std::chrono::system_clock::time_point wallNow() const override { return wall; }
  std::filesystem::path programFile() const override { return program; }
  platform::SystemFacts systemFacts() const override { return facts; }
  long ensureOpenFiles(long wanted) override {
    openFilesAsked.push_back(wanted);
    return wanted;
  }
  std::string comPortDevice(int n) const override { return "/dev/fake" + std::to_string(n); }

  std::chrono::steady_clock::time_point monotonic{};
  std::chrono::system_clock::time_point wall{};
  std::filesystem::path program;
  platform::SystemFacts facts;
  std::vector<std::chrono::nanoseconds> slept;
  std::vector<long> openFilesAsked;
};

}  // namespace korvan::test
