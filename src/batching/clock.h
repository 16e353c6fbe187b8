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
};

class SystemClock final : public Clock {
 public:
  double timeOfDay() const override;
  double monotonic() const override;
};

}  // namespace korvan::batching
