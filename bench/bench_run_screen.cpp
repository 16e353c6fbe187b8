// The run screen's figures: the time to paint one tick's changes (lamps,
// weights, messages, link status) and how late ticks run while manual mode
// polls the plant simulator at 9600 baud with the line time of every byte.
// Run offscreen (QT_QPA_PLATFORM=offscreen) or under Xvfb.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "batching/device_plant_io.h"
#include "devices/link.h"
#include "platform/serial_port.h"
#include "tools/plantsim/simulator.h"
#include "ui/run_screen.h"
#include "xbase/text/cp874.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_run_screen";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

class Silent : public korvan::Dialogs {
 public:
  void message(korvan::MessageKind, const std::string&, const std::string&) override {}
  bool askYesNo(const std::string&, const std::string&) override { return false; }
};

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

// One tick's changes drawn and painted. Arg 0: a typical tick of a run (two
// output lamps, one weight, one message line, the link status); arg 1:
// everything on the screen changes at once.
void BM_PaintOneTicksChanges(benchmark::State& state) {
  app();
  korvan::Settings s = plantSettings();
  s.VACTIVE = 1e7;  // the screen's own timer stays out of the measurement
  korvan::Runtime rt;
  InstantPlant io;
  korvan::batching::SystemClock clock;
  Silent dialogs;
  korvan::ui::RunScreen screen(s, rt, io, clock, nullptr, dialogs);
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
    QApplication::processEvents();
  }
  screen.reject();
}
BENCHMARK(BM_PaintOneTicksChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Manual mode against the simulator at 9600 baud with wire time for five
// seconds: five exchanges a tick. Counters in milliseconds.
void BM_TickLatenessAt9600(benchmark::State& state) {
  app();
  korvan::Settings s = plantSettings();
  korvan::plantsim::SimOptions o;
  o.comm = s;
  o.wireTime = true;
  korvan::plantsim::Simulator sim(o);
  sim.start();
  s.commDevice = sim.devicePath();
  korvan::Runtime rt;
  auto port = korvan::platform::makeQtSerialPort();
  korvan::devices::DeviceLink link(s, rt, *port);
  korvan::batching::DevicePlantIO io(link);
  korvan::batching::SystemClock clock;
  Silent dialogs;
  for (auto _ : state) {
    korvan::ui::RunScreen screen(s, rt, io, clock, nullptr, dialogs);
    if (screen.begin(false) != korvan::batching::Engine::Opened::Running) {
      state.SkipWithError("port");
      break;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const auto& f = screen.tickFigures();
    const double n = static_cast<double>(std::max(1L, screen.ticks()));
    state.counters["ticks"] = n;
    state.counters["tick_ms_avg"] = f.lengthTotal / n;
    state.counters["tick_ms_worst"] = f.lengthWorst;
    state.counters["late_ms_avg"] = f.lateTotal / n;
    state.counters["late_ms_worst"] = f.lateWorst;
    screen.reject();
  }
  sim.stop();
}
BENCHMARK(BM_TickLatenessAt9600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
