// A tick's own work, device exchanges excluded: the link answers at once.
#include <benchmark/benchmark.h>

#include <memory>

#include "batching/engine.h"
#include "batching/images.h"

namespace {

using namespace korvan;
using namespace korvan::batching;

// Both the time of day and the monotonic time read the same `t`, which only `tickRun` advances
// (0.25 a tick), so the engine's timers expire after a fixed number of ticks whatever the tick
// costs.
class InstantClock final : public Clock {
 public:
  double t = 0;
  double timeOfDay() const override { return t; }
  double monotonic() const override { return t; }
};

// Answers every exchange at once; scales jump to their set point and empty
// while discharging, the skip and gates move at once.
class InstantPlant final : public PlantIO {
 public:
  InstantPlant(Runtime& rt, char aggType) : rt_(rt), type_(aggType) {}
  // Indexed 1..4 by scale or bin, element 0 unused; `w` and `agg` are what the scales report, `sp`
  // and `aggSp` the last set points sent.
  std::array<double, 5> w{}, sp{}, agg{}, aggSp{};
  bool INITCOMM() override { return true; }
  void CLOSECOMM() override {}
  // Each exchange first raises every weight to its set point (never lowers it), then empties the
  // scales whose outputs are on, so a scale being discharged reads 0 in the same exchange.
  bool exchangeOutputs() override {
    auto on = [&](int n) { return image::outputOn(rt_.COUT, n); };
    for (int i = 1; i <= 4; ++i)
      if (sp[i] > w[i]) w[i] = sp[i];
    for (int n = 1; n <= 4; ++n)
      if (aggSp[n] > agg[n]) agg[n] = aggSp[n];
    // Only mix types whose first character is not '2', '4' or '6' have the skip; it latches up on
    // output 3 and down on output 1.
    const bool skip = type_ != '2' && type_ != '4' && type_ != '6';
    if (skip && on(3)) skipUp_ = true;
    if (on(1)) skipUp_ = false;
    if (skipUp_ || (type_ == '2' && on(1)) || ((type_ == '3' || type_ == '5') && on(2))) w[1] = 0;
    if (on(4)) w[2] = 0;
    if (on(5)) w[3] = 0;
    if (on(6)) w[4] = 0;
    if (on(2)) agg = {};
    // The gate latches open on output 8 or 9 and stays open until output 10.
    if (on(8) || on(9)) gateOpen_ = true;
    if (on(10)) gateOpen_ = false;
    std::string c = "00000000";
    // Input n goes to character 8 - n, so input 1 is the last character and input 7 the second;
    // input 8 stays '0'.
    auto put = [&](int n, bool v) { c[static_cast<std::size_t>(8 - n)] = v ? '1' : '0'; };
    put(1, !skipUp_);
    put(2, skipUp_ || type_ == '2' || type_ == '4');
    // Inputs 3 to 6 read '1' exactly while outputs 1, 4, 5 and 6 are off.
    put(3, !on(1));
    put(4, !on(4));
    put(5, !on(5));
    put(6, !on(6));
    put(7, !gateOpen_);
    rt_.CINP = c;
    return true;
  }
  // The runtime arrays are 0-based and the plant's 1-based, hence `i - 1`.
  bool READW(int i) override {
    rt_.NWEIGHT[static_cast<std::size_t>(i - 1)] = w[static_cast<std::size_t>(i)];
    return true;
  }
  bool READW2(int n) override {
    rt_.AGWEIGHT[static_cast<std::size_t>(n - 1)] = agg[static_cast<std::size_t>(n)];
    return true;
  }
  // Only stores the value; the weight jumps to it at the next `exchangeOutputs`.
  bool SETPOINT(int i, int, double v) override {
    sp[static_cast<std::size_t>(i)] = v;
    return true;
  }
  bool SETPOINT2(int n, double v) override {
    aggSp[static_cast<std::size_t>(n)] = v;
    return true;
  }
  bool setMode(int, int) override { return true; }
  bool setMode2(int, int) override { return true; }
  bool sendSwitches(int) override { return true; }
  bool sendSwitches2(int) override { return true; }
  // With `store` the runtime reading is cleared as well; otherwise it keeps its value until the
  // next `READW`.
  bool zero(int i, bool store) override {
    w[static_cast<std::size_t>(i)] = 0;
    if (store) rt_.NWEIGHT[static_cast<std::size_t>(i - 1)] = 0;
    return true;
  }

 private:
  Runtime& rt_;
  char type_;
  bool skipUp_ = false, gateOpen_ = false;
};

// One order of 50 batches on one plant type; `restart` replays the same order.
struct Run {
  Settings set;
  Runtime rt;
  InstantClock clock;
  MemoryRunRecords rec;
  RunObserver obs;
  std::unique_ptr<InstantPlant> plant;
  std::unique_ptr<Engine> eng;

  explicit Run(const char* type) {
    set.VMIXTYPE = type;
    set.VMINAGG = set.VMINCMT = set.VMINWAT = set.VMINADD = 1;
    set.VWSTAGG = set.VWSTCMT = set.VWSTWAT = set.VWSTADD = 1;
    set.VDLYAGG = set.VMIXTM1 = set.VMIXTM3 = 1;
    set.VCMPWT1 = 1;
    set.VCMPWT2 = 1;
    rec.order.INDENT = "202612150360012";
    rec.order.QTY = 50;
    rec.order.MIX_TIME = 2;
    rec.order.F.AGG = {0, 40000, 50000, 10000, 5000};
    rec.order.F.CEM = {0, 15000, 2000, 0, 0};
    rec.order.F.WAT = 9000;
    rec.order.F.ADD = {0, 150, 50, 0, 0};
    // Called last, so the engine is built after the settings and the order are in place.
    restart();
  }
  // Clears the detail records and the mixed count so the order starts from zero, and builds a
  // fresh plant so that latched skip, gate and weight state does not carry into the next run.
  void restart() {
    rec.detail.clear();
    rec.order.MIXED = 0;
    plant = std::make_unique<InstantPlant>(rt, set.VMIXTYPE[0]);
    eng = std::make_unique<Engine>(set, rt, *plant, clock, obs, &rec);
    eng->open(true);
  }
};

// Each iteration advances the clock by 0.25 and ticks once; the restart after an order ends runs
// with timing paused, so only ticks are measured.
void tickRun(benchmark::State& state, const char* type) {
  Run run(type);
  double runs = 0;
  for (auto _ : state) {
    run.clock.t += 0.25;
    run.eng->tick();
    if (run.eng->ended()) {
      state.PauseTiming();
      runs += 1;
      run.restart();
      state.ResumeTiming();
    }
  }
  state.counters["runs"] = runs;  // whole orders of 50 batches completed
}

void BM_TickRun11111(benchmark::State& s) { tickRun(s, "11111"); }
void BM_TickRun21222(benchmark::State& s) { tickRun(s, "21222"); }
void BM_TickRun41116(benchmark::State& s) { tickRun(s, "41116"); }
void BM_TickRun71317(benchmark::State& s) { tickRun(s, "71317"); }
BENCHMARK(BM_TickRun11111);
BENCHMARK(BM_TickRun21222);
BENCHMARK(BM_TickRun41116);
BENCHMARK(BM_TickRun71317);

// The engine is rebuilt with no run records and opened with `false`, and there is no check for
// `ended`: every iteration ticks the same engine.
void BM_TickManual(benchmark::State& state) {
  Run run("11111");
  run.eng->close();
  run.plant = std::make_unique<InstantPlant>(run.rt, '1');
  run.eng = std::make_unique<Engine>(run.set, run.rt, *run.plant, run.clock, run.obs, nullptr);
  run.eng->open(false);
  for (auto _ : state) run.eng->tick();
}
BENCHMARK(BM_TickManual);

}  // namespace
