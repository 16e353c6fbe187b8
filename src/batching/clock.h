#pragma once
// Time as the batch run sees it. Record times are times of day from the wall
// clock; how long a wait has lasted is measured on a monotonic clock, so that
// no mixing time or discharge is cut short at midnight or by a clock change.
namespace korvan::batching {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since local midnight, with fractions (record times).
  virtual double timeOfDay() const = 0;
  // Seconds on a clock that never jumps (wait stamps and elapsed times).
  virtual double monotonic() const = 0;
  // Seconds of real time on a clock that never jumps: waits on the line
  // itself (the station's confirmation) take real time whatever the pace.
  virtual double realMonotonic() const { return monotonic(); }
};

class SystemClock final : public Clock {
 public:
  double timeOfDay() const override;
  double monotonic() const override;
};

// The system's clock with waits passing `factor` times faster: a run
// against a simulator that runs its plant as fast (training, demos, tests)
// takes a fraction of a plant's time with the plant's own settings. Record
// times stay times of day.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(double factor) : factor_(factor > 0 ? factor : 1) {}
  double timeOfDay() const override { return system_.timeOfDay(); }
  double monotonic() const override { return system_.monotonic() * factor_; }
  double realMonotonic() const override { return system_.monotonic(); }
  double factor() const { return factor_; }

 private:
  SystemClock system_;
  double factor_;
};

}  // namespace korvan::batching
