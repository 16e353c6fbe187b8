#include "tools/plantsim/plant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvan::plantsim {

Plant::Plant(const PlantOptions& options) : o_(options), rng_(options.seed) {}

bool Plant::hasSkip() const {
  char t = o_.aggregateType;
  return t != '2' && t != '4' && t != '6';
}

bool Plant::fourAggregateScales() const {
  return std::string_view("0123589").find(o_.aggregateType) == std::string_view::npos;
}

// Aggregates run at the full rate; cement and the water's fast feed at half;
// the water's slow feed at an eighth; additives at the rate of their pump.
double Plant::feedRate(int scale, int point) const {
  switch (scale) {
    case 2: return o_.feedRate * 0.5;
    case 3: return point == 2 ? o_.feedRate * 0.125 : o_.feedRate * 0.5;
    case 4: return o_.additiveRate;
    default: return o_.feedRate;
  }
}

int Plant::decimals(int scale) const { return std::clamp(o_.decimals[index(scale)], 0, 4); }

double Plant::count(int scale) const { return std::pow(10.0, -decimals(scale)); }

double Plant::onBelt() const {
  double kg = 0;
  for (const Load& l : belt_) kg += l.kg;
  return kg;
}

void Plant::feed(Scale& s, int scale, double dt) {
  double room = o_.capacity - s.gross;
  if (room <= 0) return;
  double add = 0;
  for (int n = 1; n <= 4; ++n)
    if (s.manual[static_cast<std::size_t>(n - 1)]) add += feedRate(scale, n) * dt;
  if (s.inflightLeft > 0) {
    add += s.inflightRate * std::min(dt, s.inflightLeft);
    s.inflightLeft -= dt;
  }
  if (s.point > 0) {
    double rate = feedRate(scale, s.point);
    double need = s.target - (s.gross - s.tare);
    if (need <= 0) {
      // A set point the scale already holds never opens the feed.
      s.point = 0;
    } else if (rate * dt < need) {
      add += rate * dt;
    } else {
      // The indicator cuts the feed at the set point; what is in the air still lands.
      add += std::max(need, 0.0);
      double rest = need > 0 ? dt - need / rate : dt;
      s.inflightLeft = o_.inflight - rest;
      s.inflightRate = rate;
      add += rate * std::clamp(rest, 0.0, o_.inflight);
      s.point = 0;
    }
  }
  s.gross += std::min(add, room);
}

double Plant::drain(Scale& s, double open, double dt) {
  double amount = std::min(s.gross, o_.dischargeRate * open * dt);
  if (amount <= 0) return 0;
  s.gross -= amount;
  return amount;
}

void Plant::travel(double& pos, bool open, bool close, double limit, double dt, double travelTime) {
  double step = travelTime > 0 ? dt / travelTime : 1;
  if (open && !close && pos < limit) pos = std::min(limit, pos + step);
  if (close && !open) pos = std::max(0.0, pos - step);
}

void Plant::advance(double dt) {
  if (dt <= 0) return;
  double T = o_.travelTime;
  char t = o_.aggregateType;
  travel(cementGate_, out(4), !out(4), 1, dt, T);
  travel(waterValve_, out(5), !out(5), 1, dt, T);
  travel(additiveGate_, out(6), !out(6), 1, dt, T);
  bool aggOpen = t == '2' ? out(1) : (t == '3' || t == '5') ? out(2) : false;
  travel(aggGate_, aggOpen, !aggOpen, 1, dt, T);
  // A plant without gate handling has a gate that closes by itself once its
  // opening output is off; the others close it through output 10.
  const bool closeGate = o_.mixerType == '2' ? !out(8) : out(10);
  travel(mixerGate_, out(8) || out(9), closeGate, 1, dt, T);
  if (hasSkip()) {
    bool typeOne = t != '3' && t != '5' && t != '7';
    bool up = out(3) || (typeOne && out(2));
    double limit = out(3) ? 1.0 : 0.3;  // the first raising step stops part way up
    travel(skip_, up, out(1), limit, dt, T);
  }

  for (int n = 1; n <= kScales; ++n) feed(scales_[index(n)], n, dt);

  const double before = mixer_;
  mixer_ += drain(scales_[1], cementGate_, dt);
  mixer_ += drain(scales_[2], waterValve_, dt);
  mixer_ += drain(scales_[3], additiveGate_, dt);
  bool skipUp = skip_ >= 0.999;
  if (!fourAggregateScales()) {
    Scale& agg = scales_[0];
    if (t == '2') mixer_ += drain(agg, aggGate_, dt);
    else if (t == '3') skipContent_ += drain(agg, out(2) ? 1 : 0, dt);
    else if (t == '5') skipContent_ += drain(agg, aggGate_, dt);
    else if (skipUp) mixer_ += drain(agg, 1, dt);  // the scale is the skip
  } else {
    // The feeding belt (output 2) empties the hoppers: type 7 into the skip,
    // types 4 and 6 onto the delivery belt (output 1), which carries them to
    // the mixer in beltTime of its running.
    double fed = 0;
    if (out(2))
      for (int n = 5; n <= 8; ++n) fed += drain(scales_[index(n)], 1, dt);
    if (t == '7') {
      skipContent_ += fed;
    } else {
      if (fed > 0) belt_.push_back({fed, o_.beltTime});
      if (out(1) || o_.beltTime <= 0) {
        for (Load& l : belt_) l.left -= dt;
        while (!belt_.empty() && belt_.front().left <= 0) {
          mixer_ += belt_.front().kg;
          belt_.pop_front();
        }
      }
    }
  }
  if (skipUp && skipContent_ > 0) {
    double kg = std::min(skipContent_, o_.dischargeRate * dt);
    skipContent_ -= kg;
    mixer_ += kg;
  }
  // Mixing: a batch counts as mixed once it has stayed mixTime in the
  // closed mixer since its first material came in. What comes in while the
  // gate is open, and a batch the gate lets out before that, leave unmixed.
  const double arrived = mixer_ - before;
  const bool open = mixerGate_ > 0.001;
  if (open) {
    if (!gateWasOpen_ && mixClock_ >= 0 && mixClock_ < o_.mixTime) unmixed_ = before;
    mixClock_ = -1;
    unmixed_ += arrived;
  } else if (mixClock_ >= 0 || arrived > 0) {
    mixClock_ = std::max(mixClock_, 0.0) + dt;
    if (mixClock_ >= o_.mixTime) unmixed_ = 0;
  }
  gateWasOpen_ = open;
  double out_ = std::min(mixer_, o_.dischargeRate * mixerGate_ * dt);
  if (out_ > 0 && mixer_ > 0) {
    const double share = std::min(unmixed_, out_ * unmixed_ / mixer_);
    unmixed_ -= share;
    deliveredUnmixed_ += share;
  }
  mixer_ -= out_;
  delivered_ += out_;
}

void Plant::restart(int scale) {
  Scale& s = scales_[index(scale)];
  s.point = 0;
  s.mode = 0;
  s.manual = {};
}

std::uint8_t Plant::inputs() const {
  bool in[9] = {};
  if (hasSkip()) {
    in[1] = skip_ <= 0.001;
    in[2] = skip_ >= 0.999;
  } else {
    in[2] = true;  // feed released unless the operator holds it
  }
  in[3] = aggGate_ <= 0.001;
  in[4] = cementGate_ <= 0.001;
  in[5] = waterValve_ <= 0.001;
  in[6] = additiveGate_ <= 0.001;
  in[7] = mixerGate_ <= 0.001;
  in[8] = false;
  std::uint8_t byte = 0;
  for (int n = 1; n <= 8; ++n) {
    int f = forced_[static_cast<std::size_t>(n - 1)];
    bool v = f < 0 ? in[n] : f != 0;
    if (v) byte |= static_cast<std::uint8_t>(1u << (n - 1));
  }
  return byte;
}

void Plant::forceInput(int n, int value) {
  if (n >= 1 && n <= 8) forced_[static_cast<std::size_t>(n - 1)] = value < 0 ? -1 : value != 0;
}

void Plant::setPoint(int scale, int point, double value) {
  Scale& s = scales_[index(scale)];
  if (value <= 0 || point < 1 || point > 4) {
    s.point = 0;
    return;
  }
  s.point = point;
  s.target = value;
}

void Plant::switches(int scale, const std::string& p, bool qz77) {
  Scale& s = scales_[index(scale)];
  std::string pattern = p;
  pattern.resize(8, '0');
  if (scale >= 5) {
    s.manual = {pattern[qz77 ? 0 : 7] == '1', false, false, false};
    return;
  }
  std::string image = qz77 ? pattern.substr(0, 4) : pattern.substr(4, 4);
  for (int n = 1; n <= 4; ++n) s.manual[static_cast<std::size_t>(n - 1)] = image[static_cast<std::size_t>(4 - n)] == '1';
}

void Plant::zero(int scale) {
  Scale& s = scales_[index(scale)];
  if (scale == 3 && o_.waterType == '2') {
    // A water meter: what it counted is already in the mixer; zero restarts the count.
    mixer_ += s.gross;
    s.gross = 0;
    s.tare = 0;
    return;
  }
  s.tare = s.gross;
}

void Plant::mode(int scale, int code) { scales_[index(scale)].mode = code; }

double Plant::reading(int scale) {
  const Scale& s = scales_[index(scale)];
  double r = s.gross - s.tare;
  const double jitter = std::min(o_.noise, count(scale) / 2);
  if (jitter > 0) r += std::uniform_real_distribution<double>(-jitter, jitter)(rng_);
  return std::round(r / count(scale)) * count(scale);
}

void Plant::setGross(int scale, double kg) { scales_[index(scale)].gross = std::max(0.0, kg); }

std::string Plant::describe() const {
  std::string out;
  char buf[512];
  static const char* names[] = {"ind1", "ind2", "ind3", "ind4", "agg1", "agg2", "agg3", "agg4"};
  for (int n = 1; n <= kScales; ++n) {
    const Scale& s = scales_[index(n)];
    std::snprintf(buf, sizeof buf, "%s gross=%.*f tare=%.*f point=%d target=%.*f mode=%d\n", names[n - 1],
                  std::max(1, decimals(n)), s.gross, std::max(1, decimals(n)), s.tare, s.point,
                  std::max(1, decimals(n)), s.target, s.mode);
    out += buf;
  }
  std::snprintf(buf, sizeof buf,
                "outputs=%04x inputs=%02x skip=%.2f skipContent=%.1f aggGate=%.2f cementGate=%.2f "
                "waterValve=%.2f additiveGate=%.2f mixerGate=%.2f mixer=%.1f delivered=%.1f unmixed=%.1f "
                "belt=%.1f\n",
                outputs_, inputs(), skip_, skipContent_, aggGate_, cementGate_, waterValve_, additiveGate_,
                mixerGate_, mixer_, delivered_, deliveredUnmixed_, onBelt());
  out += buf;
  return out;
}

}  // namespace korvan::plantsim
