// The run screen's figures: the time to paint one tick's changes (lamps,
// weights, messages, link status) and how late ticks run while a run goes on
// against the plant simulator at 9600 baud with the line time of every byte.
// Run offscreen (QT_QPA_PLATFORM=offscreen) or under Xvfb.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "bench_support.h"
#include "support/qt_app.h"
#include "support/scripted_dialogs.h"
#include "batching/run_records.h"
#include "tools/plantsim/simulator.h"
#include "ui/run_screen.h"
#include "xbase/text/cp874.h"

namespace {

[[maybe_unused]] const bool kContext = korvan::bench::addLoadContext();

QApplication& app() { return korvan::test::qtApp(); }
// Questions answer No; what is shown is only recorded.
using Silent = korvan::test::ScriptedDialogs;

// A plant that answers everything at once: only the screen's own work counts.
class InstantPlant : public korvan::batching::PlantIO {
 public:
  bool INITCOMM() override { return true; }
  void CLOSECOMM() override {}
  bool exchangeOutputs() override { return true; }
  bool READW(int) override { return true; }
  bool READW2(int) override { return true; }
  bool SETPOINT(int, int, double) override { return true; }
  bool SETPOINT2(int, double) override { return true; }
  bool setMode(int, int) override { return true; }
  bool setMode2(int, int) override { return true; }
  bool sendSwitches(int) override { return true; }
  bool sendSwitches2(int) override { return true; }
  bool zero(int, bool) override { return true; }
};

// The screen over a line made in its tick thread.
class Line final : public korvan::ui::PlantLine {
 public:
  korvan::batching::PlantIO& io() override { return io_; }
  korvan::batching::Clock& clock() override { return clock_; }

 private:
  InstantPlant io_;
  korvan::batching::SystemClock clock_;
};

korvan::Settings plantSettings() {
  korvan::Settings s;
  s.VMIXTYPE = "11111";
  s.CCPORT = "1,9600,N,8,1";
  s.CINDIC = "01234";
  s.CINDAGG = "5678";
  s.CMODEL = "QZ77";
  s.VACTIVE = 100;
  s.VRETRY = 1;
  s.VWAIT = 0.5;
  return s;
}

// One tick's changes drawn and painted on the GUI thread. Arg 0: a typical
// tick of a run (two output lamps, one weight, one message line, the link
// status); arg 1: everything on the screen changes at once.
void BM_PaintOneTicksChanges(benchmark::State& state) {
  app();
  korvan::Settings s = plantSettings();
  s.VACTIVE = 1e7;  // the screen's own ticks stay out of the measurement
  korvan::Runtime rt;
  Silent dialogs;
  korvan::ui::RunScreen screen(s, rt, [](korvan::Dialogs&) { return std::make_unique<Line>(); }, nullptr, dialogs);
  screen.begin(false);
  QApplication::processEvents();
  const std::string texts[2] = {TH("ชั่งหิน Batch 1 น้ำหนัก 1,234 กก."), TH("รอผสม Batch 2")};
  const bool all = state.range(0) == 1;
  bool on = false;
  double kg = 1000;
  for (auto _ : state) {
    on = !on;
    kg += 7;
    if (all) {
      for (int n = 1; n <= 14; ++n) screen.outputLamp(n, on ^ (n & 1));
      screen.inputLamps(on ? "10101010" : "01010101");
      for (int i = 1; i <= 4; ++i) screen.weight(i, kg + i);
      for (int l = 1; l <= 5; ++l) screen.message(l, texts[on ? 0 : 1]);
    } else {
      screen.outputLamp(4, on);
      screen.outputLamp(13, !on);
      screen.weight(2, kg);
      screen.message(2, texts[on ? 0 : 1]);
    }
    screen.commStatus(on ? "-----" : "--2--");
    QApplication::processEvents();  // the event loop paints what changed
  }
  screen.reject();
}
BENCHMARK(BM_PaintOneTicksChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole run of 2.5 batches against the simulator at 9600 baud with the
// line time of every byte, the screen ticking every VACTIVE = 100 ms in its
// thread. Counters in milliseconds: a tick's length, how late ticks start,
// and the longest the GUI thread went without running its own timer.
void BM_RunTicksAt9600(benchmark::State& state) {
  app();
  korvan::Settings s = plantSettings();
  s.VMINAGG = 10;
  s.VMINCMT = 5;
  s.VMINWAT = 5;
  s.VMINADD = 0.5;
  s.VWSTAGG = s.VWSTCMT = s.VWSTWAT = s.VWSTADD = 0.2;
  s.VDLYAGG = 0.5;
  s.VMIXTM1 = s.VMIXTM2 = s.VMIXTM3 = s.VMIXTM4 = 0.5;
  s.VFLASH = 0.2;
  s.VCMPWT1 = 10;
  s.VCMPWT2 = 1;
  s.VWAT_ADJ = "10";
  korvan::plantsim::SimOptions o;
  o.comm = s;
  o.wireTime = true;
  o.plant.feedRate = 400;
  o.plant.dischargeRate = 2000;
  o.plant.travelTime = 1;
  o.plant.inflight = 0.01;
  o.fast = 10;
  korvan::Runtime rt;
  rt.CTRUSTEE = "6";
  Silent dialogs;
  for (auto _ : state) {
    korvan::plantsim::Simulator sim(o);
    sim.start();
    s.commDevice = sim.devicePath();
    korvan::batching::MemoryRunRecords records;
    records.order.INDENT = "202612150360012";
    records.order.LINK = std::string(20, ' ');
    records.order.QTY = 2.5;
    records.order.MIX_TIME = 1;
    records.order.F.AGG = {0, 800 * 2.5, 1000 * 2.5, 0, 0};
    records.order.F.CEM = {0, 300 * 2.5, 0, 0, 0};
    records.order.F.WAT = 180 * 2.5;
    records.order.F.ADD = {0, 3 * 2.5, 0, 0, 0};
    korvan::ui::RunScreen screen(
        s, rt, [&](korvan::Dialogs& d) { return korvan::ui::serialLine(s, rt, d); }, &records, dialogs);
    QElapsedTimer gui;
    qint64 guiWorst = 0;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      if (gui.isValid()) guiWorst = std::max(guiWorst, gui.elapsed());
      gui.start();
    });
    if (screen.begin(true) != korvan::batching::Engine::Opened::Running) {
      state.SkipWithError("the run did not open");
      break;
    }
    beat.start();
    QElapsedTimer t;
    t.start();
    const double cpu0 = korvan::bench::cpuSeconds();
    // Waits for events (the beat wakes it every 10 ms): a loop that spun
    // here would measure the ticks beside a busy core.
    while (screen.isVisible() && t.elapsed() < 180000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpu = korvan::bench::cpuSeconds() - cpu0;
    beat.stop();
    const auto& f = screen.tickFigures();
    const double n = static_cast<double>(std::max(1L, screen.ticks()));
    state.counters["completed"] = records.order.MIXED == 1 ? 1 : 0;
    state.counters["batches"] = static_cast<double>(records.detail.size());
    state.counters["seconds"] = static_cast<double>(t.elapsed()) / 1000;
    state.counters["ticks"] = n;
    state.counters["tick_ms_avg"] = f.lengthTotal / n;
    state.counters["tick_ms_worst"] = f.lengthWorst;
    state.counters["late_ms_avg"] = f.lateTotal / n;
    state.counters["late_ms_worst"] = f.lateWorst;
    state.counters["gui_gap_ms_worst"] = static_cast<double>(guiWorst);
    // The program's whole processor time during the run (every thread, the
    // simulator's included), against the seconds it took.
    state.counters["cpu_s"] = cpu;
    korvan::bench::noteLoad(state);
    if (screen.isVisible()) screen.reject();
    sim.stop();
  }
}
BENCHMARK(BM_RunTicksAt9600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
