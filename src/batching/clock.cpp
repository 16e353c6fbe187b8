/*
 * SystemClock reads both times through the platform's default environment: the time of day is
 * local wall time plus the sub-second part of the same reading, and monotonic() gives seconds on
 * the steady clock.
 */
#include "batching/clock.h"

#include <chrono>
#include <ctime>

#include "platform/env.h"

namespace korvan::batching {

double SystemClock::timeOfDay() const {
  using namespace std::chrono;
  const auto nowPoint = platform::defaultEnv().wallNow();
  const std::time_t t = system_clock::to_time_t(nowPoint);
  std::tm local{};
  localtime_r(&t, &local);
  // The fraction comes from the same reading as `t`, so 14:05:07.25 gives 50707.25 and never mixes
  // two moments.
  const double frac =
      duration<double>(nowPoint.time_since_epoch()).count() - static_cast<double>(t);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac;
}

double SystemClock::monotonic() const {
  using namespace std::chrono;
  return duration<double>(platform::defaultEnv().monotonicNow().time_since_epoch()).count();
}

}  // namespace korvan::batching
