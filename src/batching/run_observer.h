#pragma once
// What a run screen sees of the run and what it is asked. Every method has a
// do-nothing default; a screen overrides the ones it draws.
#include <string>

namespace korvan::batching {

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void outputLamp(int /*n 1..16*/, bool /*on*/) {}
  virtual void inputLamps(const std::string& /*CINP*/) {}
  virtual void switchLamp(int /*indicator 1..4*/, int /*switch 1..4*/, bool /*on*/) {}
  virtual void weight(int /*indicator 1..4*/, double /*kg*/) {}
  virtual void message(int /*line 1..5*/, const std::string& /*CPMESS text*/) {}
  virtual void waterAdjust(double /*WAT_ADJ*/) {}
  virtual void commStatus(const std::string& /*CCOMMSTAT*/) {}
  // The run has completed and its totals are written: close the screen.
  virtual void runEnded() {}
  // Yes/No question, default No.
  virtual bool ask(const std::string& /*text*/, const std::string& /*title*/) { return false; }
  // The opening's question whether to run an order with doses below what
  // their scales can weigh (a Yes/No question, default No).
  virtual bool smallDoses(const std::string& text, const std::string& title) { return ask(text, title); }
  // A batch record has been written whose actuals are outside their
  // tolerances: the text names the batch, the materials and the deviations.
  virtual void deviation(const std::string& /*text*/) {}
  // Stop message (error icon).
  virtual void stop(const std::string& /*text*/, const std::string& /*title*/) {}
};

}  // namespace korvan::batching
