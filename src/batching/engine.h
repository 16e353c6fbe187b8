#pragma once
// The batch run: opening and closing of the plant control screen, the tick,
// and the step sequence of every plant section for every plant type. A
// UI-free model: a screen draws what the observer reports and forwards the
// operator's clicks (WRT_IO, BNT_ID, WATER_ADJ, mayClose).
//
// Driving it: open(lRun); when Running, call tick() every VACTIVE ms (the
// caller's timer is stopped while a tick runs); when the observer reports
// runEnded(), or the operator closes and mayClose() agrees, call close().
// Everything runs on one thread.
#include <array>
#include <string>

#include "app/settings.h"
#include "batching/clock.h"
#include "batching/hand_over.h"
#include "batching/plant_io.h"
#include "batching/run_observer.h"
#include "batching/run_records.h"

namespace korvan::batching {

// The run state. Material arrays are indexed by material number 1..4:
// AG_A[2] is AG2_A, SETA[0] is SETA_0. Stamps are monotonic seconds.
// The suffixes of the per-material values follow one batch through a section:
//   _A  the batch's target when the batch starts, replaced by the weight
//       actually weighed once the material has settled (AG1_A);
//   _F  the batch's target, kept unchanged for the batch record (AG1_F);
//   _P  the actual handed over to the mixer with the batch; the mixer
//       writes it to the batch record (AG1_P);
//   _G  the target handed over with it, written beside it (AG1_G).
// The run totals (AGG1_A, CMT1_A, WAT1_A, ADD1_A) add up the _P values.
struct RunState {
  double BATCH = 0;
  // aggregates
  double H1_BAT = 1;
  int HOP1_S = 1;
  double HOP1_W = 0, VIR_W = 0;
  Values SETA{}, AG_A{}, AG_F{}, AG_P{}, AG_G{}, AGG_A{}, NCMPAG{};
  // cement
  double H2_BAT = 1;
  int HOP2_S = 1;
  double HOP2_W = 0;
  Values SETB{}, CM_A{}, CM_F{}, CM_P{}, CM_G{}, CMT_A{}, NCMPCM{};
  // water
  double WT_BAT = 1;
  int WAT_S = 1;
  double WAT_W = 0;
  double SETC_0 = 0, SETC_1 = 0, WT1_A = 0, WT1_F = 0, WT1_P = 0, WT1_G = 0, WAT1_A = 0;
  double NCMPWT1 = 0, NCMPWT2 = 0, WAT_ADJ = 0;
  // additives
  double AD_BAT = 1;
  int ADD_S = 1;
  double ADD_W = 0;
  Values SETD{}, AD_A{}, AD_F{}, AD_P{}, AD_G{}, ADD_A{}, NCMPAD{};
  // mixer
  double MX_BAT = 1;
  int MIX_S = 1;
  double MIX_W = 0, MIX_TM = 0, QTY_F = 0;
};

class Engine {
 public:
  enum class Opened {
    Running,     // the screen is up and ticking
    Declined,    // an order mixed before was not to be run again
    Refused,     // settings or order make the run impossible (message shown)
    PortFailed,  // the port could not be opened (the link showed why)
    SmallDoses,  // doses below what their scales can weigh were not to be run
  };

  // `records` is needed in run mode only.
  Engine(const Settings& settings, Runtime& runtime, PlantIO& io, Clock& clock,
         RunObserver& observer, RunRecords* records);

  // SEMIPROC's opening sequence, up to showing the screen. In run mode,
  // once the indicators have answered (and told their decimals), an order
  // with a per-batch target below what its scale can weigh is asked about
  // (smallDosesText); No closes again and gives SmallDoses.
  Opened open(bool lRun);
  // The doses of the order that its scales cannot weigh, one line each
  // (material, smallest per-batch target, smallest dose the scale weighs),
  // followed by the question; empty when there are none. Code page 874.
  std::string smallDosesText() const;
  // SEMILOOP: one tick. Does nothing once the run has ended or the screen closed.
  void tick();
  // The screen's close check: true when the screen may close.
  bool mayClose();
  // The question of that check (code page 874), asked only in run mode
  // before the run has ended; its title is refusalTitle(). A screen that
  // asks it itself, so that ticks go on meanwhile, uses these.
  static const std::string& closeQuestion();
  // SEMIPROC's closing sequence after the screen has closed. The all-off
  // output frame is repeated until the station confirms it or
  // kAllOffSeconds have passed; false when it was never confirmed, in
  // which case the operator has been told (stop message, error log) that
  // outputs may still be on. A run closed while the mixer discharges (the
  // station confirmed the gate's opening) writes that batch's record too,
  // after the plant is off.
  bool close();
  static constexpr double kAllOffSeconds = 5;
  // Where a close that could not confirm the all-off frame is reported.
  void setErrorLog(std::string path) { errorLog_ = std::move(path); }
  // The text of that report (code page 874).
  static const std::string& outputsMayBeOnText();
  // True while the run waits for the output/input station to answer.
  bool paused() const { return paused_; }
  // The text the message lines show meanwhile (code page 874).
  static const std::string& pausedText();

  // Operator actions.
  void WATER_ADJ(int nDir);
  void WRT_IO(int nChannel, int nState);       // manual mode output lamp click
  void BNT_ID(int nInd, int nPoint, int nState);  // manual mode switch lamp click

  bool running() const { return open_; }
  bool ended() const { return ended_; }
  bool runMode() const { return lRun_; }
  std::string caption() const;
  const std::array<std::string, 5>& CPMESS() const { return CPMESS_; }
  const HandOverSteps& steps() const { return steps_; }
  RunState& state() { return s_; }
  const RunState& state() const { return s_; }
  const OrderRecord& order() const { return order_; }
  // Batch records written in this run, and of them those with an actual
  // outside its tolerance (tolerance.h); the text of the last of those.
  int batchesRecorded() const { return recorded_; }
  int batchesOutOfTolerance() const { return outOfTolerance_; }
  const std::string& lastDeviation() const { return lastDeviation_; }
  // Set-point switch lamps as shown: lamps_[i-1] has the layout of CIND.
  const std::array<std::string, 4>& switchLamps() const { return lamps_; }

  // The refusal texts (code page 874).
  static const std::string& refusalTitle();

  // Output channels of the output/input station, named for their use. A
  // channel that plant types use differently has a name for each use.
  enum Output : int {
    kSkipDown = 1,          // HOPPER11, HOPPER13, MIXER5, MIXER7: lower the skip, until input 1
    kHopperDischarge = 1,   // HOPPER12: aggregate hopper discharge
    kDeliveryBelt = 1,      // HOPPER14, HOPPER16: aggregate delivery belt
    kSkipUpStep1 = 2,       // HOPPER11: raise the skip part way
    kFeedOn = 2,            // HOPPER12: on once the feed is released, off at batch end
    kWeighBelt = 2,         // HOPPER13: weigh belt
    kFeedingBelt = 2,       // HOPPER14, HOPPER16: feeding belt; HOPPER17: its delivery belt
    kHopperRelease = 2,     // HOPPER15: release the aggregate hopper into the skip
    kSkipUp = 3,            // HOPPER11, HOPPER13 (second step), MIXER5, MIXER7: raise the skip, until input 2
    kAggregateBelt = 3,     // HOPPER12: aggregate belt
    kMixing = 3,            // MIXER4, MIXER6: on during the mixing time
    kCementDischarge = 4,
    kWaterDischarge = 5,
    kAdditiveDischarge = 6,
    kMixerRunning = 7,      // on from the first batch to the end of the run
    kGateOpen1 = 8,         // mixer discharge gate, first opening
    kGateOpen2 = 9,         // mixer discharge gate, second opening
    kGateClose = 10,        // close the mixer gate, until input 7
    kGatePulse = 11,        // one-second pulse as the gate starts closing; MIXER2: with output 8
    kFlasher = 12,          // flasher pulse after the additive discharge
    kCementEmptying = 13,   // the discharging cement scale is below its threshold
    kVibrator = 14,         // HOPPER12: aggregate hopper vibrator
  };
  // Input channels.
  enum Input : int {
    kSkipIsDown = 1,
    kSkipIsUp = 2,          // skip plants
    kFeedReleased = 2,      // HOPPER12, HOPPER14: the operator releases the aggregate feed
    kHopperGateClosed = 3,
    kCementGateClosed = 4,
    kWaterValveClosed = 5,
    kAdditiveGateClosed = 6,
    kMixerGateClosed = 7,
    kMixerLocked = 8,       // the operator holds the mixer discharge
  };

 private:
  // shared rules
  enum class Section { Aggregates, Cement, Water, Additives, Mixer };
  bool reached(double bat, int st, double b, double s) const;
  // Every section but `self` has reached (b, its hand-over step).
  bool othersReady(Section self, double b) const;
  bool aggReached(double b, double s) const { return reached(s_.H1_BAT, s_.HOP1_S, b, s); }
  bool cemReached(double b, double s) const { return reached(s_.H2_BAT, s_.HOP2_S, b, s); }
  bool watReached(double b, double s) const { return reached(s_.WT_BAT, s_.WAT_S, b, s); }
  bool addReached(double b, double s) const { return reached(s_.AD_BAT, s_.ADD_S, b, s); }
  bool mixReached(double b, double s) const { return reached(s_.MX_BAT, s_.MIX_S, b, s); }
  double now() const;
  bool elapsed(double stamp, double wait) const { return now() - stamp >= wait; }
  double cBat(double counter) const;
  bool in(int n) const;
  void out(int n, bool on);
  void msg(int line, const std::string& text);
  void msgBatch(int line, const std::string& text, double counter);
  bool read(int ind);
  bool read2(int n);
  bool zero(int ind, bool storeWeight);
  double w(int ind) const { return rt_.NWEIGHT[ind - 1]; }
  bool setPoint(int ind, int point, double value);
  bool setPoint2(int n, double value);
  // Devices 1..4 are the indicators, 5..8 the aggregate indicators 1..4.
  // Every exchange with an indicator passes its result through answered():
  // an indicator that failed and answers again may have restarted and lost
  // its mode and set point, so both are sent again before the step goes on.
  bool answered(int dev, bool ok);
  // Mode and held set point to device `dev`; the set point is left out when
  // it has just been sent.
  void restore(int dev, bool pointSent = false);
  // The set point that feeds a material up to the reading `target` on
  // device `dev`, its in-flight compensation taken off, when the material
  // starts at `from`: at least one count of the indicator above the start.
  double feedPoint(int dev, double target, double cmp, double from) const;
  void pause();
  void resume();
  void lamp(int ind, int n, bool on);
  bool autoAdjust() const;
  // One count of device `dev` in kilograms (its decimals as reported).
  double count(int dev) const;
  // The reading at which a set point of value v is reached on device
  // `dev`: the indicator holds the counts that were sent, not the fraction.
  double held(int dev, double v) const;
  // A settled weight: read device `dev` (1..4 indicators, 5..8 aggregate
  // indicators); true when this read and the one before it agree within one
  // count and neither is below `least` (a reading the scale must have
  // reached). A reading changed on the line cannot become a recorded weight.
  bool settled(int dev, double least = -1e300);
  // A discharging scale is empty: two reads in a row below the threshold.
  bool emptied(int dev, double threshold);
  double weightOf(int dev) const { return dev > 4 ? rt_.AGWEIGHT[dev - 5] : rt_.NWEIGHT[dev - 1]; }
  bool readDev(int dev) { return dev > 4 ? read2(dev - 4) : read(dev); }
  // The mixer state at which the gate of the batch in the mixer has been
  // told to open (the discharge has begun), for the chosen mixer routine.
  int dischargeState() const;
  // A discharging scale counts as empty below its threshold, and always once
  // it reads nothing (a threshold of 0 must not hold the plant for ever).
  static bool empty(double weight, double threshold) { return weight < threshold || weight <= 0; }
  void adjust(double& cmp, double target, double measured) const;
  static std::string kg(double weight);

  // A cumulative weighing section seen through references, so that one
  // weighing core serves aggregates, cement and additives.
  struct Weigh {
    int ind, line;
    double& bat;
    int& st;
    double& stamp;
    Values &set, &a, &f, &p, &g, &total, &cmp;
    const Values& orderF;
    double wst;
    const std::array<const std::string*, 4>& texts;
  };
  Weigh aggWeigh();
  Weigh cemWeigh();
  Weigh addWeigh();
  bool startBatch(Weigh& x);  // state 1: batch fraction rule; false when finished
  bool residual(Weigh& x, const std::string& text, double threshold);
  void core(Weigh& x, int o);  // weighing core, first state o
  void programFrom(Weigh& x, int o, int k);
  void handOver(Weigh& x);
  void finishBatch(Weigh& x);
  // A weighed section that empties through a gate into the mixer.
  struct GatedScale {
    Section self;
    int gateClosed, discharge;  // its input and output channel
    const std::string &gateOpenText, &residueText, &waitingText, &dischargingText;
    double residue, delay;      // residual threshold, delay before discharge
  };
  bool gatedScale(Weigh& x, const GatedScale& g);

  // step routines
  void HOPPER11();
  void HOPPER12();
  void HOPPER13();
  void HOPPER15();
  void HOPPER14();
  void HOPPER16();
  void HOPPER17();
  void fourIndicators(int type);
  std::string weightList() const;
  void HOPPER21();
  void WATER1();
  void WATER2();
  void WATER3();
  bool waterTarget();
  void ADDIT1();
  void ADDIT2();
  void MIXER1();
  void MIXER2();
  void MIXER4();
  void MIXER5();
  void MIXER6();
  void MIXER7();
  void gateMixer(int type);
  void skipMixer(int type);
  bool othersFinished() const;
  bool othersAtNextOrDone() const;
  void chooseMixTm();
  void writeBatchRecord();
  std::string mixTimeText() const;

  void endOfRun();
  void manualTick();
  bool fourAggIndicators() const;
  char digit(int n) const;

  const Settings& set_;
  Runtime& rt_;
  PlantIO& io_;
  Clock& clock_;
  RunObserver& obs_;
  RunRecords* records_;
  HandOverSteps steps_;
  RunState s_;
  OrderRecord order_;
  std::array<std::string, 5> CPMESS_;
  std::array<std::string, 4> lamps_{"0000", "0000", "0000", "0000"};
  std::string lastComm_;
  // Per device (index as answered()): the set point it holds, and whether
  // its last exchange failed.
  struct HeldPoint {
    int point = 0;
    double value = 0;
  };
  std::array<HeldPoint, 9> held_{};
  std::array<bool, 9> lost_{};
  bool paused_ = false;
  std::array<std::string, 5> beforePause_;
  // Per device: the last read of a settling scale, and whether the last read
  // of a discharging scale found it empty.
  std::array<double, 9> settling_{};
  std::array<bool, 9> settlingRead_{}, emptyRead_{};
  // The station confirmed outputs while the mixer's gate was to be open:
  // the batch in the mixer is being delivered.
  bool gateOpened_ = false;
  int recorded_ = 0, outOfTolerance_ = 0;
  std::string lastDeviation_;
  std::string errorLog_ = "Error.log";
  bool lRun_ = false;
  bool open_ = false;
  bool ended_ = false;
};

}  // namespace korvan::batching
