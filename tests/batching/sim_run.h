#pragma once
// A whole run against the plant simulator on a pseudo-terminal: the real
// device link, the real serial port, the monotonic clock, short settling and
// mixing times and a fast plant, so that an order of 2.5 batches takes a few
// seconds.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "batching/device_plant_io.h"
#include "batching/engine.h"
#include "batching/order_fixture.h"
#include "batching/rig.h"
#include "devices/link.h"
#include "platform/serial_port.h"
#include "tools/plantsim/simulator.h"

namespace korvan::batching::testing {

// Settings of a fast plant: exchanges answered within 0.15 s, short waits.
inline void fastRunSettings(Settings& s, const std::string& type) {
  s.VMIXTYPE = type;
  s.CCPORT = "1,9600,N,8,1";
  s.CINDIC = "01234";
  s.CINDAGG = "5678";
  s.CMODEL = "QZ77";
  s.VACTIVE = 100;
  s.VRETRY = 1;
  s.VWAIT = 0.15;
  s.VMIXCAP = 1;
  s.VMINAGG = 10;
  s.VMINCMT = 5;
  s.VMINWAT = 5;
  s.VMINADD = 0.5;
  s.VWSTAGG = s.VWSTCMT = s.VWSTWAT = s.VWSTADD = 0.1;
  s.VTIMAGG = s.VTIMCMT = s.VTIMWAT = s.VTIMADD = 0;
  s.VDLYAGG = 0.2;
  s.VDLYCMT = 0;
  s.VMIXTM1 = 0.2;
  s.VMIXTM2 = 0.1;
  s.VMIXTM3 = 0.2;
  s.VMIXTM4 = 0.2;
  s.VFLASH = 0.1;
  s.VFLOWRATE = 400;  // litres per second through the timed valve
  s.VCMPWT1 = 10;
  s.VCMPWT2 = 1;
  s.CAUTOADJ = "N";
  s.CMACHINE = "1";
  s.VWAT_ADJ = "10";
  // Type 4 feeds the next batch onto its delivery belt as the mixer's gate
  // opens: the belt (12 s of the plant, fastPlant) outlasts the discharge
  // (5 s and a few ticks), and runs on (VDLYAGG, 15 s) until it is empty.
  if (!type.empty() && type[0] == '4') s.VDLYAGG = 1.5;
}

// The plant behind the simulator: quick feeds, a small in-flight fall,
// indicators that show whole kilograms.
inline plantsim::SimOptions fastPlant(const Settings& s) {
  plantsim::SimOptions o;
  o.comm = s;
  o.plant.feedRate = 400;
  o.plant.dischargeRate = 2000;
  o.plant.travelTime = 1;
  o.plant.inflight = 0.01;
  o.plant.noise = 0.2;
  o.plant.decimals = {};  // every scale in whole kilograms
  o.fast = 40;
  if (!s.VMIXTYPE.empty() && s.VMIXTYPE[0] == '4') o.plant.beltTime = 12;
  return o;
}

struct SimRun {
  static constexpr const char* kDocNo = "0000042";
  Settings set;
  Runtime rt;
  // Waits pass four times faster than real time, so that the fixed pulses
  // of the routines (seconds long) take a fraction of that in a test. The
  // plant runs faster still.
  ScaledClock clock{4};
  MemoryRunRecords rec;  // the order to write; read back with stored()
  OrderFixture tables;
  std::unique_ptr<TableRunRecords> records;
  Recorder obs;
  std::unique_ptr<plantsim::Simulator> sim;
  std::unique_ptr<platform::SerialPort> port = platform::makeQtSerialPort();
  std::unique_ptr<devices::DeviceLink> link;
  std::unique_ptr<DevicePlantIO> io;
  std::unique_ptr<Engine> eng;

  explicit SimRun(const std::string& type = "11111") {
    fastRunSettings(set, type);
    rt.CTRUSTEE = "6";
    rec.order.INDENT = "202612150360012";
    rec.order.LINK = "LINKMARK            ";
    rec.order.QTY = 2.5;
    rec.order.MIX_TIME = 1;
    rec.order.F.AGG = {0, 800 * 2.5, 1000 * 2.5, 0, 0};
    rec.order.F.CEM = {0, 300 * 2.5, 0, 0, 0};
    rec.order.F.WAT = 180 * 2.5;
    rec.order.F.ADD = {0, 3 * 2.5, 0, 0, 0};
  }
  ~SimRun() {
    if (eng && eng->running()) eng->close();
    if (sim) sim->stop();
  }

  // Changes to the simulated plant before it starts.
  std::function<void(plantsim::SimOptions&)> tunePlant;

  // The order in new tables, opened as the order screen opens them.
  Engine::Opened start() {
    tables.configure(set);
    tables.create(rec.order, kDocNo, rec.order.MIX_TIME);
    if (!tables.open(set, kDocNo)) return Engine::Opened::Refused;
    records = std::make_unique<TableRunRecords>(tables.store);
    plantsim::SimOptions o = fastPlant(set);
    if (tunePlant) tunePlant(o);
    sim = std::make_unique<plantsim::Simulator>(o);
    sim->start();
    set.commDevice = sim->devicePath();
    link = std::make_unique<devices::DeviceLink>(set, rt, *port);
    io = std::make_unique<DevicePlantIO>(*link);
    eng = std::make_unique<Engine>(set, rt, *io, clock, obs, records.get());
    return eng->open(true);
  }

  // The pause between ticks. The screen waits VACTIVE ms (at least 100); the
  // engine measures its waits on the clock, not in ticks, so a shorter pause
  // only makes the run take fewer seconds.
  int gapMs = 20;

  // Ticks as the screen's timer does (a pause after the previous tick
  // ended) until the condition holds or `seconds` of wall time have passed.
  bool until(const std::function<bool()>& cond, double seconds = 60) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > stop) return false;
      eng->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    return true;
  }
  // Ticks for `seconds` of wall time, calling `each` after every tick.
  void tickFor(double seconds, const std::function<void()>& each) {
    until([&] {
      each();
      return false;
    }, seconds);
  }
  MemoryRunRecords stored() const { return OrderFixture::stored(set, kDocNo); }
  bool runToEnd(double seconds = 60) { return until([&] { return eng->ended(); }, seconds); }

  std::string where() const {
    const RunState& s = eng->state();
    return "agg " + std::to_string(s.H1_BAT) + "/" + std::to_string(s.HOP1_S) + " cem " +
           std::to_string(s.H2_BAT) + "/" + std::to_string(s.HOP2_S) + " wat " + std::to_string(s.WT_BAT) +
           "/" + std::to_string(s.WAT_S) + " add " + std::to_string(s.AD_BAT) + "/" +
           std::to_string(s.ADD_S) + " mix " + std::to_string(s.MX_BAT) + "/" + std::to_string(s.MIX_S) +
           " comm " + rt.CCOMMSTAT + "\n" + sim->status();
  }
};

}  // namespace korvan::batching::testing
