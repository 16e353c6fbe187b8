#pragma once
// A whole run on the fake plant: settings with short times, an order of
// 2.5 m3 on a 1 m3 mixer, the in-memory tables and a recording observer.
#include <functional>
#include <memory>
#include <vector>

#include "batching/engine.h"
#include "batching/fake_plant.h"
#include "xbase/text/cp874.h"

namespace korvan::batching::testing {

class Recorder final : public RunObserver {
 public:
  std::array<std::vector<std::string>, 6> lines;  // message history per line 1..5
  std::vector<std::string> comm;
  std::vector<double> waterAdjusts;
  std::vector<std::pair<std::string, std::string>> asked, stopped;
  bool answer = false;
  int ended = 0;

  void message(int line, const std::string& text) override { lines[static_cast<std::size_t>(line)].push_back(text); }
  void commStatus(const std::string& s) override { comm.push_back(s); }
  void waterAdjust(double v) override { waterAdjusts.push_back(v); }
  void runEnded() override { ++ended; }
  bool ask(const std::string& t, const std::string& title) override {
    asked.emplace_back(t, title);
    return answer;
  }
  void stop(const std::string& t, const std::string& title) override { stopped.emplace_back(t, title); }
  std::vector<std::string> deviations;
  void deviation(const std::string& text) override { deviations.push_back(text); }
  bool saw(int line, const std::string& text) const {
    for (const auto& m : lines[static_cast<std::size_t>(line)])
      if (m == text) return true;
    return false;
  }
  const std::string& last(int line) const { return lines[static_cast<std::size_t>(line)].back(); }
};

struct Rig {
  Settings set;
  Runtime rt;
  FakeClock clock;
  MemoryRunRecords rec;
  Recorder obs;
  std::unique_ptr<FakePlant> plant;
  std::unique_ptr<Engine> eng;
  double dt = 0.5;  // seconds per tick

  explicit Rig(const std::string& type = "11111") {
    set.VMIXTYPE = type;
    set.VMIXCAP = 1;
    set.VMINAGG = 10;
    set.VMINCMT = 5;
    set.VMINWAT = 5;
    set.VMINADD = 0.5;
    set.VWSTAGG = set.VWSTCMT = set.VWSTWAT = set.VWSTADD = 1;
    set.VDLYAGG = 2;
    set.VMIXTM1 = 2;
    set.VMIXTM2 = 1;
    set.VMIXTM3 = 3;
    set.VMIXTM4 = 4;
    set.VFLASH = 1;
    set.VFLOWRATE = 20;
    set.VCMPWT1 = 20;  // fast feed stops 20 kg short, slow feed 2 kg short
    set.VCMPWT2 = 2;
    set.CAUTOADJ = "N";
    set.CMACHINE = "1";
    rt.CTRUSTEE = "6";
    rec.order.INDENT = "202612150360012";
    rec.order.LINK = "LINKMARK            ";
    rec.order.QTY = 2.5;
    rec.order.MIX_TIME = 4;
    rec.order.F.AGG = {0, 800 * 2.5, 1000 * 2.5, 0, 0};
    rec.order.F.CEM = {0, 300 * 2.5, 0, 0, 0};
    rec.order.F.WAT = 180 * 2.5;
    rec.order.F.ADD = {0, 3 * 2.5, 0, 0, 0};
  }

  // Changes to the plant before the run opens (its indicators' decimals).
  std::function<void(FakePlant&)> tune;

  Engine::Opened start(bool lRun = true) {
    plant = std::make_unique<FakePlant>(rt, set.VMIXTYPE);
    plant->inflight[3] = 2;  // the water still falling when the valve shuts
    if (tune) tune(*plant);
    eng = std::make_unique<Engine>(set, rt, *plant, clock, obs, &rec);
    return eng->open(lRun);
  }
  RunState& s() { return eng->state(); }
  void tick() {
    clock.advance(dt);
    eng->tick();
  }
  // Ticks until the condition holds; false when it did not within `limit` ticks.
  bool until(const std::function<bool()>& cond, int limit = 5000) {
    for (int i = 0; i < limit; ++i) {
      if (cond()) return true;
      tick();
    }
    return cond();
  }
  bool runToEnd(int limit = 20000) { return until([&] { return eng->ended(); }, limit); }
  bool out(int n) const { return image::outputOn(rt.COUT, n); }
};

inline std::string th(const char* utf8) { return cp874::fromUtf8(utf8); }

}  // namespace korvan::batching::testing
