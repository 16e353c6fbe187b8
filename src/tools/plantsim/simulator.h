#pragma once
// korvan-plantsim's engine: a pseudo-terminal whose far end answers as the
// output/input station, indicators 1 to 4 and aggregate indicators 1 to 4 at
// their configured addresses, with the plant of plant.h behind them. Runs on
// a thread of its own (start/stop) or in the caller's thread (run), so tests
// can use it in-process.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "tools/plantsim/plant.h"

namespace korvan::plantsim {

// silent: the device hears and obeys but its replies are lost. deaf: the line
// to it is cut, it neither hears nor answers (a station keeps its outputs as
// they were). late: every reply comes lateDelay after its request, after the
// master has stopped waiting for it. restart: the device loses its power (an
// indicator its set point, mode and switches, the station its outputs) and
// stays off, as if deaf, until the fault is cleared.
enum class Fault { none, silent, shortReply, stray, pieces, garbage, babble, late, deaf, restart };

// "none", "silent", "short", "stray", "pieces", "garbage", "babble", "late",
// "deaf", "restart".
std::optional<Fault> faultFromName(const std::string& name);

// Device numbers: 0 the station, 1..4 indicators, 5..8 aggregate indicators.
// Names: "station", "ind1".."ind4", "agg1".."agg4".
std::optional<int> deviceFromName(const std::string& name);
std::string deviceName(int device);

struct SimOptions {
  // Comm/Port (speed), Comm/Indicator, Comm/AggInd, Comm/Model, Set/MixType.
  Settings comm;
  PlantOptions plant;
  double fast = 1;              // simulated seconds per real second
  bool wireTime = false;        // delay replies by the line time of the bytes
  double pieceDelay = 0.05;     // s between the pieces of a reply in pieces
  double lateDelay = 0.6;       // s a reply waits under the fault late
  std::string linkPath;         // symbolic link to the pty's device, when set
  std::string logPath;          // frame log, when set
  std::string controlPath;      // command FIFO, when set
  std::vector<std::pair<int, Fault>> faults;
};

class SimError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Simulator {
 public:
  // Opens the pty and checks the device addresses; throws SimError with a
  // clear message when two devices share an address or the pty cannot be made.
  explicit Simulator(SimOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  const std::string& devicePath() const { return slavePath_; }

  void start();            // runs the loop on a thread
  void stop();             // ends the loop, closes the pty (the device vanishes)
  void run();              // runs the loop here until stop() or a "quit" command
  void requestStop() { stopping_ = true; }

  // One command line, as the control FIFO takes them:
  //   fault DEVICE|all KIND       input N 0|1|auto      weight DEVICE KG
  //   corrupt DEVICE digit|point [N]  (the next N replies, default 1, reach
  //     the line with a weight digit or the decimals byte changed)
  //   status                      quit
  // Returns the answer text (status) or an error message; empty when done.
  std::string command(const std::string& line);

  // Thread-safe snapshots for tests.
  std::string status();
  double gross(int scale);
  // Kilograms delivered from the mixer, and of them those that left unmixed.
  double delivered();
  double deliveredUnmixed();
  std::uint16_t outputs();
  std::uint64_t framesReceived() const { return framesReceived_; }

  // Which device answers at an address byte 0..9 (-1: none).
  int deviceAt(int address) const { return byAddress_[static_cast<std::size_t>(address)]; }

 private:
  struct Chunk {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
    int device;
  };

  void loop();
  void step();
  void readMaster();
  void parseFrames();
  void answer(const std::string& frame);
  std::string indicatorReply(int device, std::uint8_t addr);
  void schedule(int device, std::string reply, std::size_t requestBytes);
  void corruptOnTheLine(int device, std::string& reply);
  void flushDue();
  std::vector<std::string> readControl();
  void log(const char* direction, int device, const std::string& bytes);
  double wireSeconds(std::size_t bytes) const;

  SimOptions o_;
  std::mutex mu_;
  Plant plant_;
  std::array<int, 10> byAddress_{};
  std::array<Fault, 9> faults_{};
  enum class Corruption { digit, point };
  std::array<std::pair<Corruption, int>, 9> corrupt_{};  // kind, replies still to corrupt
  int masterFd_ = -1, slaveFd_ = -1;
  int controlFd_ = -1, controlKeepFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::string slavePath_;
  std::string inBuf_, controlBuf_;
  std::deque<Chunk> outbox_;
  std::chrono::steady_clock::time_point last_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> framesReceived_{0};
  std::thread thread_;
  FILE* logFile_ = nullptr;
  std::mt19937 rng_;
  int bitsPerChar_ = 10;
  int baud_ = 9600;
};

}  // namespace korvan::plantsim
