#include "batching/clock.h"

#include <chrono>
#include <ctime>

namespace korvan::batching {

double SystemClock::timeOfDay() const {
  using namespace std::chrono;
  const auto nowPoint = system_clock::now();
  const std::time_t t = system_clock::to_time_t(nowPoint);
  std::tm local{};
  localtime_r(&t, &local);
  const double frac =
      duration<double>(nowPoint.time_since_epoch()).count() - static_cast<double>(t);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac;
}

double SystemClock::monotonic() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace korvan::batching
