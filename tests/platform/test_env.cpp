// The operating system as the program sees it on Linux.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <filesystem>

using korvan::platform::defaultEnv;

namespace {

// Numbers 1, 2 and 9 give /dev/ttyS0, /dev/ttyS1 and /dev/ttyS8, one below the port number; 0, 10
// and -1 each expect an empty device name.
TEST(Env, ComPortsAreTheSerialDevices) {
  struct Case {
    int n;
    const char* device;
  } cases[] = {{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {9, "/dev/ttyS8"}, {0, ""}, {10, ""}, {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(defaultEnv().comPortDevice(c.n), c.device) << c.n;
}

TEST(Env, SleepingLastsAtLeastItsTime) {
  auto& env = defaultEnv();
  const auto start = env.monotonicNow();
  env.sleepFor(std::chrono::milliseconds(20));
  // Only a lower bound is checked, because a sleep may overrun its time but must never end early.
  EXPECT_GE(env.monotonicNow() - start, std::chrono::milliseconds(20));
}

TEST(Env, FactsOfThisMachine) {
  auto& env = defaultEnv();
  // The program file must name the running test binary itself.
  EXPECT_TRUE(std::filesystem::exists(env.programFile())) << env.programFile();
  EXPECT_EQ(env.programFile().filename(), "test_env");
  auto f = env.systemFacts();
  EXPECT_EQ(f.osName, "Linux");
  EXPECT_GT(f.osMajor, 0);
  EXPECT_GT(f.memoryKb, 0);
  EXPECT_LE(f.availableMemoryKb, f.memoryKb);
  EXPECT_GT(f.residentBytes, 0);
  EXPECT_GE(f.peakResidentBytes, f.residentBytes);
  // The result is compared with the number asked for, so it must report at least 100 open files.
  EXPECT_GE(env.ensureOpenFiles(100), 100);
}

}  // namespace
