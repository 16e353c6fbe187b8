#pragma once
// A small in-process plant behind the PlantIO interface: scales that feed
// while a set point is active and empty while their discharge output is on,
// a skip and a mixer gate that take a few ticks to travel and report their
// limit switches, and switches for silent devices and held inputs. The plant
// moves one step at every output exchange, i.e. once per tick.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/settings.h"
#include "batching/clock.h"
#include "batching/images.h"
#include "batching/plant_io.h"

namespace korvan::batching::testing {

class FakeClock final : public Clock {
 public:
  double tod = 8 * 3600.0;  // time of day
  double mono = 1000.0;
  double timeOfDay() const override { return tod; }
  double monotonic() const override { return mono; }
  void advance(double dt) {
    mono += dt;
    tod += dt;
    if (tod >= 86400) tod -= 86400;
  }
};

struct Call {
  std::string op;  // "out", "read", "read2", "sp", "sp2", "mode", "mode2", "sw", "sw2", "zero", "open", "close"
  int dev = 0;
  int arg = 0;
  double value = 0;
  bool operator==(const Call&) const = default;
};

class FakePlant final : public PlantIO {
 public:
  FakePlant(Runtime& rt, std::string type) : rt_(rt), type_(std::move(type)) {}

  // physics
  std::array<double, 5> scale{};      // indicators 1..4
  std::array<double, 5> hopper{};     // aggregate indicators 1..4
  std::array<double, 5> feed{0, 100, 50, 40, 1};  // kg per tick while feeding
  std::array<double, 5> inflight{};   // kg that still fall after the set point is reached
  double hopperFeed = 100, hopperInflight = 0;
  std::array<double, 5> drain{0, 300, 150, 100, 2};  // kg per tick while discharging
  double hopperDrain = 300;
  int skipTravel = 3, skipPos = 0;  // 0 = down
  int gateTravel = 2, gateClosing = 0;
  bool gateOpen = false;
  bool lock = false;          // input 8
  bool feedReleased = true;   // input 2 of the belt plants
  std::map<int, bool> held;   // inputs forced to a value
  std::set<int> silent;       // 0 station, 1..4 indicators, 11..14 aggregate indicators
  std::set<int> failSetPoint2Once;  // aggregate indicators whose next SETPOINT2 fails
  bool portWorks = true;
  // Decimals each device shows (1..4 indicators, 5..8 aggregate indicators);
  // set points are held in its counts.
  std::array<int, 9> dec{};
  // Readings changed on the line: the next weight reads of indicator i (or
  // aggregate indicator 10 + n) give these instead of the scale.
  std::map<int, std::deque<double>> misreads;

  // record
  std::vector<Call> calls;
  std::string applied = std::string(16, '0');  // outputs as the plant last received them
  int ticks = 0;
  bool logReads = true;

  bool INITCOMM() override {
    calls.push_back({"open"});
    return portWorks;
  }
  void CLOSECOMM() override { calls.push_back({"close"}); }

  bool exchangeOutputs() override {
    calls.push_back({"out", 0, 0, 0});
    rt_.CCOMMSTAT[0] = '0';
    if (silent.count(0)) return false;
    applied = rt_.COUT;
    step();
    rt_.CINP = inputs();
    rt_.CCOMMSTAT[0] = '-';
    return true;
  }
  bool READW(int ind) override {
    if (logReads) calls.push_back({"read", ind});
    if (!answer(ind)) return false;
    rt_.NWEIGHT[ind - 1] = reading(ind, scale[ind]);
    return true;
  }
  bool READW2(int n) override {
    if (logReads) calls.push_back({"read2", n});
    if (!answer(10 + n)) return false;
    rt_.AGWEIGHT[n - 1] = reading(10 + n, hopper[n]);
    return true;
  }
  bool SETPOINT(int ind, int point, double value) override {
    calls.push_back({"sp", ind, point, value});
    if (!answer(ind)) return false;
    active[ind] = heldValue(ind, value);  // only whole counts go on the wire
    rt_.NWEIGHT[ind - 1] = scale[ind];
    return true;
  }
  bool SETPOINT2(int n, double value) override {
    calls.push_back({"sp2", n, 1, value});
    if (failSetPoint2Once.erase(n)) return false;
    if (!answer(10 + n)) return false;
    hopperActive[n] = heldValue(4 + n, value);
    rt_.AGWEIGHT[n - 1] = hopper[n];
    return true;
  }
  int decimals(int dev) const override { return dev >= 1 && dev <= 8 ? dec[static_cast<std::size_t>(dev)] : 0; }
  bool setMode(int ind, int mode) override {
    calls.push_back({"mode", ind, mode});
    return answer(ind);
  }
  bool setMode2(int n, int mode) override {
    calls.push_back({"mode2", n, mode});
    return answer(10 + n);
  }
  bool sendSwitches(int ind) override {
    calls.push_back({"sw", ind});
    if (!answer(ind)) return false;
    rt_.NWEIGHT[ind - 1] = scale[ind];
    return true;
  }
  bool sendSwitches2(int n) override {
    calls.push_back({"sw2", n});
    if (!answer(10 + n)) return false;
    rt_.AGWEIGHT[n - 1] = hopper[n];
    return true;
  }
  bool zero(int ind, bool storeWeight) override {
    calls.push_back({"zero", ind, storeWeight ? 1 : 0});
    if (!answer(ind)) return false;
    scale[ind] = 0;
    if (storeWeight) rt_.NWEIGHT[ind - 1] = 0;
    return true;
  }

  bool on(int n) const { return image::outputOn(applied, n); }
  std::vector<Call> setPoints() const {
    std::vector<Call> v;
    for (const auto& c : calls)
      if (c.op == "sp" || c.op == "sp2") v.push_back(c);
    return v;
  }
  std::array<double, 5> active{};
  std::array<double, 5> hopperActive{};

 private:
  bool answer(int dev) {
    const std::size_t pos = dev > 10 ? 1 : static_cast<std::size_t>(dev);
    rt_.CCOMMSTAT[pos] = static_cast<char>('0' + (dev > 10 ? 1 : dev));
    if (silent.count(dev)) return false;
    rt_.CCOMMSTAT[pos] = '-';
    return true;
  }

  double reading(int dev, double weight) {
    auto it = misreads.find(dev);
    if (it == misreads.end() || it->second.empty()) return weight;
    const double bad = it->second.front();
    it->second.pop_front();
    return bad;
  }
  double heldValue(int dev, double kg) const {
    const double f = std::pow(10.0, decimals(dev));
    return std::floor(std::max(kg, 0.0) * f + 1e-6) / f;
  }

  char d(int n) const { return static_cast<std::size_t>(n) <= type_.size() ? type_[n - 1] : '1'; }

  void feedTo(double& w, double target, double rate, double extra) {
    if (target <= 0 || w >= target) return;
    w = std::min(w + rate, target);
    if (w >= target) w += extra;
  }

  void step() {
    ++ticks;
    for (int i = 1; i <= 4; ++i) feedTo(scale[i], active[i], feed[i], inflight[i]);
    for (int n = 1; n <= 4; ++n) feedTo(hopper[n], hopperActive[n], hopperFeed, hopperInflight);
    auto drainIf = [](double& w, bool cond, double rate) {
      if (cond) w = std::max(0.0, w - rate);
    };
    // aggregate scale
    const char a = d(1);
    if (a == '2') drainIf(scale[1], on(1), drain[1]);
    if (a == '3' || a == '5') drainIf(scale[1], on(2), drain[1]);
    // skip
    if (on(3) && skipPos < skipTravel) ++skipPos;
    if (on(1) && !on(3) && skipPos > 0 && a != '2' && a != '4' && a != '6') --skipPos;
    if ((a == '1' || a == '0' || a == '8' || a == '9') && skipPos == skipTravel) scale[1] = 0;
    drainIf(scale[2], on(4), drain[2]);
    if (d(3) != '2' && d(3) != '3') drainIf(scale[3], on(5), drain[3]);
    if (d(4) != '2') drainIf(scale[4], on(6), drain[4]);
    for (int n = 1; n <= 4; ++n) drainIf(hopper[n], on(2) && (a == '4' || a == '6' || a == '7'), hopperDrain);
    // mixer gate
    if (d(5) == '2') {
      gateOpen = on(8);  // a gate that springs shut
    } else if (on(8) || on(9)) {
      gateOpen = true;
      gateClosing = 0;
    } else if (on(10) && gateOpen && ++gateClosing >= gateTravel) {
      gateOpen = false;
      gateClosing = 0;
    }
  }

  std::string inputs() const {
    const char a = d(1);
    std::array<bool, 9> v{};
    v[1] = skipPos == 0;
    v[2] = (a == '2' || a == '4') ? feedReleased : skipPos == skipTravel;
    v[3] = !on(1);
    v[4] = !on(4);
    v[5] = !on(5);
    v[6] = !on(6);
    v[7] = !gateOpen;
    v[8] = lock;
    for (auto [n, value] : held) v[static_cast<std::size_t>(n)] = value;
    std::string cinp(8, '0');
    for (int n = 1; n <= 8; ++n) cinp[static_cast<std::size_t>(8 - n)] = v[static_cast<std::size_t>(n)] ? '1' : '0';
    return cinp;
  }

  Runtime& rt_;
  std::string type_;
};

}  // namespace korvan::batching::testing
