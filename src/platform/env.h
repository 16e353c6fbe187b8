#pragma once
// The operating system as the program sees it, behind one small interface:
// clocks and sleeping, the facts the error report gives about the machine,
// the open-files limit and the device name of a COM port. The domain takes
// an Env& so that another system is one more implementation and tests can
// replace the clock or the machine (LevelDB's Env is the model).
#include <chrono>
#include <filesystem>
#include <string>

namespace korvan::platform {

// What the error report says about the machine and the process. Numbers the
// system does not give are 0, texts empty.
struct SystemFacts {
  std::string cpuName;
  long cpuMhz = 0;
  long long memoryKb = 0;           // physical memory
  long long availableMemoryKb = 0;  // of which still available
  std::string osName, osRelease;    // "Linux", "6.1.0-18-amd64"
  int osMajor = 0, osMinor = 0, osBuild = 0;
  long long residentBytes = 0, peakResidentBytes = 0;  // this process
};

class Env {
 public:
  virtual ~Env() = default;

  // A clock that never jumps: how long a wait has lasted.
  virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
  // Pauses the calling thread for at least `d`.
  virtual void sleepFor(std::chrono::nanoseconds d) = 0;
  // The wall clock: times of day, dates, stamps.
  virtual std::chrono::system_clock::time_point wallNow() const = 0;

  // The running program's file (for the error report); empty when unknown.
  virtual std::filesystem::path programFile() const = 0;
  virtual SystemFacts systemFacts() const = 0;

  // Raises the process's limit of open files to at least `wanted`, as far
  // as the system allows. Returns the limit in force (-1 when unknown).
  virtual long ensureOpenFiles(long wanted) = 0;

  // The device of COM port `n` (1..9): "/dev/ttyS0" for COM1 on Linux.
  // Empty when n is out of range.
  virtual std::string comPortDevice(int n) const = 0;
};

// The implementation for the system the program runs on; lives for the
// whole process.
Env& defaultEnv();

}  // namespace korvan::platform
