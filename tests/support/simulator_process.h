#pragma once
// korvan-plantsim started as a program behind an installation's link, as
// ./demo.sh starts it; stopped (SIGTERM) when the object goes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korvan::test {

// The simulator's options for a quick plant: fast time, quick feeds and
// discharges, almost nothing in flight.
inline const std::vector<std::string> kQuickPlant = {"--fast",           "20",   "--feed-rate", "400",
                                                     "--discharge-rate", "2000", "--inflight",  "0.01"};

class SimulatorProcess {
 public:
  SimulatorProcess(const std::string& ini, const std::string& link, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"korvan-plantsim", "--config", ini, "--link", link};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
      ::execv(KORVAN_BUILD_DIR "/korvan-plantsim", argv.data());
      ::_exit(127);
    }
    // The link appears once the simulator listens on it.
    for (int i = 0; pid_ > 0 && i < 300 && ::access(link.c_str(), F_OK) != 0; ++i) ::usleep(10000);
    ready_ = pid_ > 0 && ::access(link.c_str(), F_OK) == 0;
  }
  ~SimulatorProcess() { stop(); }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  bool ready() const { return ready_; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace korvan::test
