/*
 * Sets the clock to the current moment moved to another local date, keeping the local time of day
 * and the nanoseconds. A refusal returns the system's error text.
 */
#include "platform/system_date.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace korvan::platform {

DateChange setLocalDate(std::chrono::year_month_day date) {
  DateChange out;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  local.tm_year = static_cast<int>(date.year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  local.tm_isdst = -1;  // the new day may lie on the other side of a clock change
  const std::time_t when = ::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) {
    out.reason = std::strerror(EINVAL);
    return out;
  }
  timespec to{when, now.tv_nsec};
  // Fails, for example with EPERM, when the process lacks the privilege to set the clock.
  if (::clock_settime(CLOCK_REALTIME, &to) != 0) {
    out.reason = std::strerror(errno);
    return out;
  }
  out.done = true;
  return out;
}

}  // namespace korvan::platform
