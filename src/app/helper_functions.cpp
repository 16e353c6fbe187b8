/*
 * Adapts each helper of helpers.h to the expression registry. Every registered lambda reads its
 * arguments through the xbase argument readers, which take the function's name for their error,
 * then calls the helper and wraps the result as a character, number, date or logical Value. Dates
 * cross as day numbers, and day 0 stands for the empty date on both sides. EQCHECK is the one
 * lambda that captures anything: the dialogs reference passed in.
 */
#include "app/helper_functions.h"

#include <climits>

#include "app/amounts.h"
#include "app/helpers.h"
#include "xbase/expr/value.h"

namespace korvan {
namespace {

using xbase::Args;
using xbase::Value;

// Expects a nonzero day number; every caller tests d == 0 first, so an empty date never reaches
// civilDate.
Date toDate(std::int32_t day) {
  xbase::Civil c = xbase::civilDate(day);
  return Date{std::chrono::year(c.year), std::chrono::month(unsigned(c.month)), std::chrono::day(unsigned(c.day))};
}

Value fromDate(Date d) {
  // An invalid chrono date comes back as the empty date 0 rather than as an error.
  if (!d.ok()) return Value::date(0);
  return Value::date(xbase::dayNumber(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day()))));
}

}  // namespace

void registerHelperFunctions(xbase::FunctionRegistry& r, Dialogs& dialogs) {
  r.registerFunction("ZERO", [](Args a) {
    const double value = xbase::numArg(a, 0, "ZERO");
    return Value::character(ZERO(value, xbase::widthArg(a, 1, "ZERO")));
  });
  r.registerFunction("SELCOLOR", [](Args a) { return Value::number(SELCOLOR(xbase::logArg(a, 0, "SELCOLOR"))); });
  // Months 0 and 13 pass this range check, and MONTHNAME turns them into the empty text.
  r.registerFunction("MONTHNAME",
                     [](Args a) { return Value::character(MONTHNAME(int(xbase::wholeArg(a, 0, 0, 13, "MONTHNAME")))); });
  r.registerFunction("BCYEAR", [](Args a) {
    std::int32_t d = xbase::dateArg(a, 0, "BCYEAR");
    // An empty date gives the empty text without calling BCYEAR.
    return Value::character(d == 0 ? std::string() : BCYEAR(toDate(d)));
  });
  r.registerFunction("FIRSTDAY", [](Args a) {
    std::int32_t d = xbase::dateArg(a, 0, "FIRSTDAY");
    // An empty date stays empty; FIRSTDAY is not called for it. LASTDAY below keeps the same rule.
    return d == 0 ? Value::date(0) : fromDate(FIRSTDAY(toDate(d)));
  });
  r.registerFunction("LASTDAY", [](Args a) {
    std::int32_t d = xbase::dateArg(a, 0, "LASTDAY");
    return d == 0 ? Value::date(0) : fromDate(LASTDAY(toDate(d)));
  });
  r.registerFunction("EQCHECK", [&dialogs](Args a) {
    // The fourth argument is optional. With only three arguments lSkip is false, so amounts that
    // differ show the message.
    return Value::logical(EQCHECK(dialogs, xbase::strArg(a, 0, "EQCHECK"), xbase::numArg(a, 1, "EQCHECK"),
                                  xbase::numArg(a, 2, "EQCHECK"), a.size() > 3 && xbase::logArg(a, 3, "EQCHECK")));
  });
  r.registerFunction("SPLIT", [](Args a) {
    // A missing or NIL separator or type falls back to "," and "N", so SPLIT(t, 2, NIL, "C") gives
    // the second comma field as text.
    std::string sep = a.size() > 2 && !a[2].isNil() ? xbase::strArg(a, 2, "SPLIT") : std::string(",");
    std::string type = a.size() > 3 && !a[3].isNil() ? xbase::strArg(a, 3, "SPLIT") : std::string("N");
    const int field = int(xbase::wholeArg(a, 1, 0, INT_MAX, "SPLIT"));
    SplitResult r = SPLIT(xbase::strArg(a, 0, "SPLIT"), field, sep, type);
    if (const double* n = std::get_if<double>(&r)) return Value::number(*n, 2);
    return Value::character(std::get<std::string>(r));
  });
  r.registerFunction("SEC2TIME", [](Args a) { return Value::character(SEC2TIME(xbase::numArg(a, 0, "SEC2TIME"))); });
  r.registerFunction("DISC", [](Args a) {
    return Value::number(DISC(xbase::numArg(a, 0, "DISC"), xbase::strArg(a, 1, "DISC")), 2);
  });
  r.registerFunction("BAHT", [](Args a) { return Value::character(BAHT(xbase::numArg(a, 0, "BAHT"))); });
  r.registerFunction("STANG", [](Args a) { return Value::number(STANG(xbase::numArg(a, 0, "STANG")), 2); });
  r.registerFunction("XROUND", [](Args a) {
    // Decimals beyond 30 change nothing a number can show.
    const int dec = int(xbase::wholeArgOr(a, 1, 0, -30, 30, "XROUND"));
    // A negative count still goes to XROUND, but the resulting Value shows no decimals.
    return Value::number(XROUND(xbase::numArg(a, 0, "XROUND"), dec), dec < 0 ? 0 : dec);
  });
}

}  // namespace korvan
