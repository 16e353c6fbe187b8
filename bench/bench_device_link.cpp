// The device link over a pseudo-terminal against the simulator with line
// timing at 9600 baud: what one exchange costs beyond its bytes' wire time,
// and how much processor time a silent device's wait takes.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>

#include "devices/link.h"
#include "platform/serial_port.h"
#include "tools/plantsim/simulator.h"

using namespace korvan;

namespace {

// The simulator runs with wire timing, and the link uses the simulator's own comm settings and
// device path, with one retry and a wait of `VWAIT` seconds.
struct Rig {
  std::unique_ptr<plantsim::Simulator> sim;
  Settings settings;
  Runtime rt;
  std::unique_ptr<platform::SerialPort> port = platform::makeQtSerialPort();
  std::unique_ptr<devices::DeviceLink> link;

  explicit Rig(double wait) {
    plantsim::SimOptions o;
    o.comm.CCPORT = "1,9600,N,8,1";
    o.comm.CINDIC = "01234";
    o.comm.CINDAGG = "5678";
    o.comm.CMODEL = "QZ77";
    o.comm.VMIXTYPE = "11111";
    o.wireTime = true;
    sim = std::make_unique<plantsim::Simulator>(o);
    // The simulator is started before `INITCOMM` opens its device path; the destructor closes the
    // link before stopping it.
    sim->start();
    settings = o.comm;
    settings.commDevice = sim->devicePath();
    settings.VRETRY = 1;
    settings.VWAIT = wait;
    link = std::make_unique<devices::DeviceLink>(settings, rt, *port);
    link->INITCOMM();
  }
  ~Rig() {
    link->CLOSECOMM();
    sim->stop();
  }
};

// Sums the user and system time of the calling thread only.
double threadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 10 bits a character at 9600 baud.
double wireMs(int bytes) { return bytes * 10.0 / 9600.0 * 1000.0; }

// `ok` counts exchanges that returned true. `bytes` is the request plus reply length the caller
// states, for example 5 + 26 = 31 bytes → 31 × 10 / 9600 × 1000 ≈ 32.3 ms of wire time.
void exchange(benchmark::State& state, int cmd, int bytes) {
  Rig rig(0.5);
  int ok = 0;
  for (auto _ : state) ok += cmd == 1 ? rig.link->SERCOMM(1, 0) : rig.link->SERCOMM(2, 1, 0, 0, 1);
  state.counters["wire_ms"] = wireMs(bytes);
  state.counters["ok_ratio"] = static_cast<double>(ok) / static_cast<double>(state.iterations());
}

void BM_WeightReadExchange(benchmark::State& state) { exchange(state, 2, 5 + 26); }
void BM_OutputExchange(benchmark::State& state) { exchange(state, 1, 6 + 7); }

void BM_SilentDevice(benchmark::State& state) {
  Rig rig(0.5);
  // With indicator 2 silenced, each exchange addressed to it waits out the link's wait.
  // `cpu_percent` is the processor share of that wait, and `wait_s` the mean wall time per
  // exchange.
  rig.sim->command("fault ind2 silent");
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = threadCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rig.link->SERCOMM(2, 2, 0, 0, 1));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += threadCpuSeconds() - c0;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["wait_s"] = wall / static_cast<double>(state.iterations());
}

}  // namespace

// Real time is used because exchanges mostly wait on the port; iteration counts are fixed, and
// only 6 for the silent device since each call waits.
BENCHMARK(BM_WeightReadExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_OutputExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_SilentDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
