#pragma once
// The simulated plant behind the devices: scales that fill while a set point
// (or a manual switch) is active and empty while their outlet is open, a skip
// and gates that take time to travel and report their limit switches.
// Units: kilograms, seconds of simulated time.
#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <string>

namespace korvan::plantsim {

struct PlantOptions {
  double feedRate = 100;        // kg/s of the aggregate feeds (cement and the water's fast feed: half)
  double additiveRate = 1;      // kg/s of the additive feeds (a dosing pump)
  double dischargeRate = 200;   // kg/s through a fully open outlet
  double travelTime = 2;        // s for the skip and every gate from end to end
  double inflight = 0.2;        // s of material still falling after the feed stops
  // kg a reading jitters by, at most half a count of its indicator: a steady
  // load flickers by one display step at most.
  double noise = 0.5;
  double capacity = 99999;      // kg a scale can hold
  // Decimal places each indicator shows (scale 1..8 at index 0..7, 0..4).
  // An indicator takes its set points in the same counts as it shows.
  // By default the water scale weighs in tenths, the additive scale in
  // hundredths, the others in kilograms.
  std::array<int, 8> decimals{0, 0, 1, 2, 0, 0, 0, 0};
  // s material takes on the delivery belt from the feeding belt to the mixer
  // (plant types 4 and 6); 0: it reaches the mixer as it leaves the hoppers.
  double beltTime = 0;
  unsigned seed = 1;
  char aggregateType = '1';     // digit 1 of the plant type
  char waterType = '1';         // digit 3: "2" doses through a meter straight into the mixer
  char mixerType = '1';         // digit 5: "2" has a self-closing gate, open while output 8 is on
  // s a batch must stay in the closed mixer, counted from its first
  // material, before it leaves mixed (0: any time will do)
  double mixTime = 0;
};

// Scale numbers: 1..4 the indicators (aggregates, cement, water, additives),
// 5..8 the four aggregate indicators.
class Plant {
 public:
  static constexpr int kScales = 8;

  explicit Plant(const PlantOptions& options);

  // Advances the physics by `dt` simulated seconds.
  void advance(double dt);

  // Output image as the station receives it: bit n-1 = output n.
  void setOutputs(std::uint16_t outputs) { outputs_ = outputs; }
  std::uint16_t outputs() const { return outputs_; }
  // Input byte: bit n-1 = input n.
  std::uint8_t inputs() const;
  // Forces input n (1..8) to 0/1, or back to the physics with -1. Input 8 (the
  // operator lock) reads 0 unless forced; input 2 of the plant types without
  // a skip (2, 4) is the operator's feed release and reads 1 unless forced.
  void forceInput(int n, int value);

  // Indicator commands. Set-point values are kilograms (the simulator
  // turns an indicator's counts into them).
  void setPoint(int scale, int point, double value);
  void switches(int scale, const std::string& pattern8, bool qz77);
  void zero(int scale);
  void mode(int scale, int code);
  // The indicator lost its power: no set point, mode 0, switches off.
  void restart(int scale);
  // The reading shown: gross less tare, with noise.
  double reading(int scale);
  // Gross content, without noise (tests, status).
  double gross(int scale) const { return scales_[index(scale)].gross; }
  void setGross(int scale, double kg);
  int activePoint(int scale) const { return scales_[index(scale)].point; }
  // Decimal places indicator `scale` shows, and kilograms per count.
  int decimals(int scale) const;
  double count(int scale) const;

  double skipPosition() const { return skip_; }
  double onBelt() const;  // kg on the delivery belt
  double mixerContent() const { return mixer_; }
  double mixerGate() const { return mixerGate_; }
  double delivered() const { return delivered_; }
  // Of what was delivered, the kilograms that left unmixed: they reached the
  // mixer while its gate was open, or their batch left before it had been
  // mixed for mixTime.
  double deliveredUnmixed() const { return deliveredUnmixed_; }
  std::string describe() const;

 private:
  struct Scale {
    double gross = 0, tare = 0;
    int point = 0;          // set point being fed (0: none)
    double target = 0;      // reading at which the feed stops
    double inflightLeft = 0;
    double inflightRate = 0;
    int mode = 0;
    std::array<bool, 4> manual{};  // manual switches 1..4
  };

  static std::size_t index(int scale) { return static_cast<std::size_t>(scale < 1 ? 0 : scale > 8 ? 7 : scale - 1); }
  bool out(int n) const { return (outputs_ >> (n - 1)) & 1u; }
  bool hasSkip() const;
  bool fourAggregateScales() const;
  double feedRate(int scale, int point) const;
  void feed(Scale& s, int scale, double dt);
  double drain(Scale& s, double open, double dt);
  static void travel(double& pos, bool open, bool close, double limit, double dt, double travelTime);

  PlantOptions o_;
  std::mt19937 rng_;
  std::array<Scale, kScales> scales_{};
  std::uint16_t outputs_ = 0;
  std::array<int, 8> forced_{-1, -1, -1, -1, -1, -1, -1, -1};
  double skip_ = 0;          // 0 down .. 1 up
  double skipContent_ = 0;   // kg in a skip filled from a hopper (types 3, 5, 7)
  double aggGate_ = 0;       // aggregate hopper gate, 0 closed .. 1 open
  double cementGate_ = 0, waterValve_ = 0, additiveGate_ = 0;
  double mixerGate_ = 0;
  double mixer_ = 0, delivered_ = 0;
  struct Load {
    double kg, left;  // s of belt travel still ahead of it
  };
  std::deque<Load> belt_;
  double unmixed_ = 0;          // kg of mixer_ that will leave unmixed
  double mixClock_ = -1;        // s the batch in the closed mixer has been mixed; -1: no batch yet
  bool gateWasOpen_ = false;
  double deliveredUnmixed_ = 0;
};

}  // namespace korvan::plantsim
