#pragma once
// Shared by the expression tests: a context with a fixed clock and the
// "type:text" form that tables of cases compare against.
#include <chrono>
#include <string>

#include "xbase/error.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memvars.h"

namespace korvan::xbase::test {

// 2024-01-05 (a Friday) 13:45:30.25 local time.
inline std::chrono::system_clock::time_point fixedNow() {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 5;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(250);
}

struct Env {
  Memvars vars;
  Memvars::Scope scope{vars};
  Context ctx;
  Env() {
    ctx.memvars = &vars;
    ctx.clock = fixedNow;
  }
  // "N:2.50", "C:abc", "D:04/02/2024", "L:.T.", "U:NIL"
  std::string run(const std::string& text) {
    const Value v = evaluate(text, ctx);
    return std::string(1, v.typeLetter()) + ":" + displayText(v, ctx.dates);
  }
};

}  // namespace korvan::xbase::test
