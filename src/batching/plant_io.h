#pragma once
// The device operations the batch run needs, named after the link functions
// they stand for. An implementation works on the same korvan::Runtime as the
// engine: it reads COUT and CIND from it and stores CINP, NWEIGHT, AGWEIGHT
// and CCOMMSTAT into it exactly as the device link does. Every exchange
// reports whether a valid reply came; a failed exchange leaves the images
// and weights unchanged (the engine retries at the next tick).
namespace korvan::batching {

class PlantIO {
 public:
  virtual ~PlantIO() = default;

  // INITCOMM: open and configure the port. False when it could not be
  // opened; the link itself tells the operator.
  virtual bool INITCOMM() = 0;
  // Close the port opened by INITCOMM.
  virtual void CLOSECOMM() = 0;

  // Command 1 to the output/input station: send COUT, store the reply's
  // inputs in CINP.
  virtual bool exchangeOutputs() = 0;

  // Command 2 to indicator `ind` (1..4), weight stored in NWEIGHT[ind-1].
  virtual bool READW(int ind) = 0;
  // Command 2 to aggregate indicator `n` (1..4) through SERCOMM2, weight
  // stored in AGWEIGHT[n-1].
  virtual bool READW2(int n) = 0;

  // SETPOINT: command 3, set point `point` of indicator `ind` with value
  // max(value, 0) (integer part), weight of the reply into NWEIGHT.
  virtual bool SETPOINT(int ind, int point, double value) = 0;
  // SETPOINT2: set point 1 of aggregate indicator `n`, weight into AGWEIGHT.
  virtual bool SETPOINT2(int n, double value) = 0;

  // Command 4 (mode code) to indicator `ind` / aggregate indicator `n`.
  virtual bool setMode(int ind, int mode) = 0;
  virtual bool setMode2(int n, int mode) = 0;

  // Command 5: the switch pattern of CIND[ind-1] to indicator `ind`, weight
  // of the reply into NWEIGHT; for aggregate indicator `n` the pattern is
  // switch n of CIND[0], weight into AGWEIGHT.
  virtual bool sendSwitches(int ind) = 0;
  virtual bool sendSwitches2(int n) = 0;

  // Command 6 (zero) to indicator `ind`; with storeWeight the reply's weight
  // goes to NWEIGHT[ind-1], otherwise it is ignored.
  virtual bool zero(int ind, bool storeWeight) = 0;

  // The decimals device `dev` (1..4 indicators, 5..8 aggregate indicators
  // 1..4) shows its weights with, as its replies have reported them; 0 while
  // unknown. SETPOINT and SETPOINT2 send their kilograms in these counts.
  virtual int decimals(int /*dev*/) const { return 0; }
};

}  // namespace korvan::batching
