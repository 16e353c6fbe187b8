#pragma once
// Setting the computer's date. Only a process with the privilege may change
// the system clock; the answer says whether the system took the change.
#include <chrono>
#include <string>

namespace korvan::platform {

struct DateChange {
  bool done = false;
  std::string reason;  // the system's reason when refused (UTF-8)
};

// Sets the local date to `date`, keeping the local time of day.
DateChange setLocalDate(std::chrono::year_month_day date);

}  // namespace korvan::platform
