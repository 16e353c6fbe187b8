// A run's ticks over the device link against the simulator with line timing
// at 9600 baud: how much longer a tick takes than the wire time of the
// exchanges it makes. A whole order of 2.5 batches per iteration; the
// counters are per tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "batching/device_plant_io.h"
#include "batching/engine.h"
#include "devices/protocol.h"
#include "platform/serial_port.h"
#include "tools/plantsim/simulator.h"

using namespace korvan;
using namespace korvan::batching;

namespace {

// Counts the bytes on the line of every exchange passed through.
class CountingIO final : public PlantIO {
 public:
  // Holds both by reference, so the wrapped io and the runtime must outlive this object; rt is
  // read again at every output exchange, so the output frame's length follows whatever COUT holds
  // at that moment.
  CountingIO(PlantIO& io, const Runtime& rt) : io_(io), rt_(rt) {}
  // Running total of request and reply bytes since the last reset; the benchmark zeroes it before
  // each tick, so after engine.tick() it holds that tick's bytes on the line.
  long bytes = 0;

  bool INITCOMM() override { return io_.INITCOMM(); }
  void CLOSECOMM() override { io_.CLOSECOMM(); }
  bool exchangeOutputs() override {
    // The output frame is built here only to take its length, plus one fixed station reply, and is
    // counted before the wrapped exchange runs, so a failed exchange still adds its bytes.
    bytes += static_cast<long>(devices::outputFrame(0, rt_.COUT).size() + devices::kStationReplyLength);
    return io_.exchangeOutputs();
  }
  // The frame is built with address 0 only for its length; the wrapped call runs as the second
  // argument, before count, and its bytes are added whether it returns true or false.
  bool READW(int i) override { return count(devices::weightFrame(0), io_.READW(i)); }
  bool READW2(int n) override { return count(devices::weightFrame(0), io_.READW2(n)); }
  bool SETPOINT(int i, int p, double v) override {
    // A negative value is raised to zero only for the measuring frame; the wrapped SETPOINT still
    // receives v unchanged.
    return count(devices::setPointFrame(0, p, std::max(v, 0.0)), io_.SETPOINT(i, p, v));
  }
  bool SETPOINT2(int n, double v) override {
    // Measured as point 1 of the set-point frame, whatever n is.
    return count(devices::setPointFrame(0, 1, std::max(v, 0.0)), io_.SETPOINT2(n, v));
  }
  bool setMode(int i, int m) override { return count(devices::modeFrame(0, m, false), io_.setMode(i, m)); }
  // The only difference from setMode's measuring frame is the last argument, true here and false
  // there.
  bool setMode2(int n, int m) override { return count(devices::modeFrame(0, m, true), io_.setMode2(n, m)); }
  bool sendSwitches(int i) override { return count(devices::switchFrame(0, "00000000"), io_.sendSwitches(i)); }
  bool sendSwitches2(int n) override { return count(devices::switchFrame(0, "00000000"), io_.sendSwitches2(n)); }
  bool zero(int i, bool s) override { return count(devices::zeroFrame(0), io_.zero(i, s)); }
  // Passed through without counting, as it is not an exchange.
  int decimals(int dev) const override { return io_.decimals(dev); }

 private:
  // Adds the request's size plus the fixed indicator reply length and returns ok unchanged, so
  // every indicator call's cost is one frame plus one reply.
  bool count(const std::string& frame, bool ok) {
    bytes += static_cast<long>(frame.size() + devices::kIndicatorReplyLength);
    return ok;
  }
  PlantIO& io_;
  const Runtime& rt_;
};

// Hands the engine one order and discards every batch and order end it writes, so no storage
// enters the tick times.
class NullRecords final : public RunRecords {
 public:
  OrderRecord order;
  OrderRecord currentOrder() override { return order; }
  void writeBatch(const BatchRecord&, bool) override {}
  void writeOrderEnd(std::optional<int>, bool) override {}
};

// Arg 0 runs mix type 11111 and arg 1 runs 71317; the totals below build up across every tick of
// every iteration.
void BM_TickOverWireTime(benchmark::State& state) {
  const char* type = state.range(0) == 0 ? "11111" : "71317";
  double tickMs = 0, wireMs = 0, worstExtraMs = 0;
  long ticks = 0;
  for (auto _ : state) {
    Settings s;
    s.VMIXTYPE = type;
    s.CCPORT = "1,9600,N,8,1";
    s.CINDIC = "01234";
    s.CINDAGG = "5678";
    s.CMODEL = "QZ77";
    s.VRETRY = 1;
    s.VWAIT = 0.3;
    s.VMINAGG = 10;
    s.VMINCMT = s.VMINWAT = 5;
    s.VMINADD = 0.5;
    s.VWSTAGG = s.VWSTCMT = s.VWSTWAT = s.VWSTADD = 0.1;
    s.VDLYAGG = 0.2;
    s.VMIXTM1 = s.VMIXTM3 = s.VMIXTM4 = 0.2;
    s.VMIXTM2 = 0.1;
    s.VFLASH = 0.1;
    s.VFLOWRATE = 400;
    s.VCMPWT1 = 10;
    s.VCMPWT2 = 1;
    plantsim::SimOptions o;
    o.comm = s;
    o.wireTime = true;
    o.fast = 40;
    o.plant.feedRate = 400;
    o.plant.dischargeRate = 2000;
    o.plant.travelTime = 1;
    o.plant.inflight = 0.01;
    plantsim::Simulator sim(o);
    sim.start();
    // The simulator's device path is known only after start(), and it goes into s before the
    // DeviceLink below is built from s.
    s.commDevice = sim.devicePath();
    Runtime rt;
    auto port = platform::makeQtSerialPort();
    devices::DeviceLink link(s, rt, *port);
    DevicePlantIO io(link);
    CountingIO counted(io, rt);
    SystemClock clock;
    RunObserver quiet;
    NullRecords records;
    records.order.INDENT = "202612150360012";
    records.order.QTY = 2.5;
    records.order.MIX_TIME = 1;
    // Order totals for QTY 2.5: 2000 is 800 × 2.5, 750 is 300 × 2.5, 450 is 180 × 2.5 and 7.5 is 3
    // × 2.5.
    records.order.F.AGG = {0, 2000, 2500, 0, 0};
    records.order.F.CEM = {0, 750, 0, 0, 0};
    records.order.F.WAT = 450;
    records.order.F.ADD = {0, 7.5, 0, 0, 0};
    Engine engine(s, rt, counted, clock, quiet, &records);
    if (engine.open(true) != Engine::Opened::Running) {
      state.SkipWithError("the run did not open");
      break;
    }
    // Caps a run that never ends at 120 s of wall time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!engine.ended() && std::chrono::steady_clock::now() < limit) {
      counted.bytes = 0;
      const auto t0 = std::chrono::steady_clock::now();
      engine.tick();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      // Ten bits per byte at 9600 baud: 48 bytes give 48 × 10 / 9600 × 1000 = 50 ms.
      const double wire = static_cast<double>(counted.bytes) * 10.0 / 9600.0 * 1000.0;
      tickMs += ms;
      wireMs += wire;
      // A tick of 62 ms with 50 ms of wire time adds 12 ms here; the worst of these is kept.
      worstExtraMs = std::max(worstExtraMs, ms - wire);
      ++ticks;
      // The pause comes after the second clock reading, so it never enters tickMs.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!engine.ended()) {
      const RunState& r = engine.state();
      // Prints every hopper's batch counter and state, the link status and the simulator's status,
      // so a run that stalls shows where it stopped.
      std::fprintf(stderr, "stuck: agg %g/%d cem %g/%d wat %g/%d add %g/%d mix %g/%d comm %s\n%s", r.H1_BAT, r.HOP1_S,
                   r.H2_BAT, r.HOP2_S, r.WT_BAT, r.WAT_S, r.AD_BAT, r.ADD_S, r.MX_BAT, r.MIX_S, rt.CCOMMSTAT.c_str(),
                   sim.status().c_str());
      state.SkipWithError("the run did not end");
    }
    engine.close();
    sim.stop();
  }
  // At least 1, so that averages stay finite when no tick ran.
  const double n = static_cast<double>(std::max(ticks, 1L));
  state.counters["ticks"] = static_cast<double>(ticks);
  state.counters["tick_ms"] = tickMs / n;
  state.counters["wire_ms"] = wireMs / n;
  state.counters["extra_ms"] = (tickMs - wireMs) / n;
  state.counters["worst_extra_ms"] = worstExtraMs;
}

}  // namespace

BENCHMARK(BM_TickOverWireTime)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
