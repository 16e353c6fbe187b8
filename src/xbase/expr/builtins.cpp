// The standard functions of the dialect.
#include <cmath>
#include <cstring>
#include <ctime>

#include "xbase/expr/expr.h"
#include "xbase/expr/fields.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/internal.h"
#include "xbase/text/number.h"
#include "xbase/text/trim.h"

namespace korvan::xbase {

std::string transform(const Value& v, std::string_view picture, const Context& ctx);

namespace {

// A count or position from a number, safe for NaN and huge values.
long toLong(double x, long lo, long hi) {
  // NaN gives lo, and the fraction is dropped toward zero before the clamp, so toLong(-2.7, 0, 10)
  // gives 0 and toLong(1e20, 0, kBig) gives kBig.
  if (std::isnan(x)) return lo;
  x = std::trunc(x);
  if (x < static_cast<double>(lo)) return lo;
  if (x > static_cast<double>(hi)) return hi;
  return static_cast<long>(x);
}

// This is the upper clamp for counts, widths and positions taken from numbers; checkLength or the
// text's own size limits the value further.
constexpr long kBig = 1L << 40;

Value num(double n, int decimals = 0) { return Value::number(n, decimals); }
Value chr(std::string s) { return Value::character(std::move(s)); }

// Uses the context's clock when one is set, else the system clock. The calendar fields come from
// whole seconds in local time. With fraction, the cut-off part is returned in thousandths, so
// 12.345 s gives 0.345.
std::tm now(const Context& ctx, double* fraction = nullptr) {
  const auto tp = ctx.clock ? ctx.clock() : std::chrono::system_clock::now();
  const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(tp);
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  if (fraction) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(tp - secs).count();
    *fraction = static_cast<double>(rest) / 1000.0;
  }
  return tm;
}

// The text a PAD function pads: texts as they are, others in their default form.
std::string padText(Args a, const char* f, const Context& ctx) {
  // Numbers lose the leading blanks str gives them, dates follow the context's date format and NIL
  // pads an empty text; arrays and any other type go to argumentError.
  if (a.empty()) argumentError(f, a);
  const Value& v = a[0];
  switch (v.type()) {
    case Type::Character:
      return v.str();
    case Type::Numeric:
      return std::string(trimLeft(str(v)));
    case Type::Date:
      return dtoc(v.day(), ctx.dates);
    case Type::Logical:
      return v.boolean() ? "T" : "F";
    case Type::Nil:
      return {};
    default:
      argumentError(f, a);
  }
}

// where 0 pads on the left (PADL), 1 on both sides (PADC) and 2 on the right (PADR).
Value pad(Args a, const char* f, const Context& ctx, int where) {
  std::string s = padText(a, f, ctx);
  // The width is clamped to 0..kBig and checked against the text limit before any string of that
  // size is built.
  const long n = toLong(numArg(a, 1, f), 0, kBig);
  checkLength(static_cast<std::size_t>(n), f);
  char fill = ' ';
  if (a.size() > 2 && !a[2].isNil()) {
    const std::string& fs = strArg(a, 2, f);
    if (!fs.empty()) fill = fs[0];
  }
  const auto width = static_cast<std::size_t>(n);
  if (s.size() >= width) {
    return chr(s.substr(0, width));  // too long: cut on the right, whichever side pads
  }
  const std::size_t gap = width - s.size();
  if (where == 0) return chr(std::string(gap, fill) + s);
  if (where == 2) return chr(s + std::string(gap, fill));
  // Centring puts the odd extra fill on the right: "ab" padded to width 7 has a gap of 5, giving 2
  // fill characters before and 3 after.
  return chr(std::string(gap / 2, fill) + s + std::string(gap - gap / 2, fill));
}

// Sunday comes first, because CDOW indexes these with DOW's 1..7 minus one.
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Day 0 is the empty date and gives 0. For positive day numbers the result runs 1..7, with 1 read
// as Sunday by CDOW; day 5 gives 7 and day 6 gives 1.
int dow(std::int32_t day) { return day == 0 ? 0 : static_cast<int>((day + 1) % 7) + 1; }

// A text is empty when it holds only blanks, tabs, CR and LF; NIL falls through to true.
bool isEmpty(const Value& v) {
  switch (v.type()) {
    case Type::Character:
      for (char c : v.str())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      return true;
    case Type::Numeric:
      return v.num() == 0;
    case Type::Date:
      return v.day() == 0;
    case Type::Logical:
      return !v.boolean();
    case Type::Array:
      return v.elements().empty();
    case Type::Nil:
      break;
  }
  return true;
}

// Reads leading blanks, one sign, then digits with at most one point, and stops at the first other
// character. The digits build one integer that is divided once by a power of ten, so "  12.50x"
// gives 12.5 with 2 decimals and "abc" gives 0.
Value val(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  double n = 0;
  int decimals = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      n = n * 10 + (c - '0');
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  n /= std::pow(10.0, decimals);
  return num(neg ? -n : n, decimals);
}

Value strFn(Args a, bool zeros) {
  const char* f = zeros ? "STRZERO" : "STR";
  numArg(a, 0, f);
  const bool hasWidth = a.size() > 1 && !a[1].isNil();
  // Width is clamped to 0..255 and decimals to 0..30. A width without decimals means 0 decimals,
  // and -1 passes an absent width or decimals on to str.
  const int width = hasWidth ? static_cast<int>(toLong(numArg(a, 1, f), 0, 255)) : -1;
  const int decimals = a.size() > 2 && !a[2].isNil() ? static_cast<int>(toLong(numArg(a, 2, f), 0, 30))
                       : hasWidth                    ? 0
                                                     : -1;
  std::string s = str(a[0], width, decimals);
  // STRZERO turns blanks and the sign into zeros and puts a minus back in front, so "   -5"
  // becomes "-0005"; a result holding '*' is returned as str made it.
  if (zeros && s.find('*') == std::string::npos) {
    const bool neg = s.find('-') != std::string::npos;
    for (char& c : s)
      if (c == ' ' || c == '-') c = '0';
    if (neg && !s.empty()) s[0] = '-';
  }
  return chr(std::move(s));
}

}  // namespace

// Each function is registered as a context function under the name given, and passes its own name
// to the argument readers for the errors they report.
void registerBuiltins(FunctionRegistry& r) {
  auto def = [&r](const char* name, ContextFunction fn) { r.registerContextFunction(name, std::move(fn)); };

  // ---- numbers
  def("ABS",
      [](Args a, Context&) { return Value::number(std::fabs(numArg(a, 0, "ABS")), a[0].decimals(), a[0].width()); });
  // Truncates toward zero, so INT(-2.7) is -2, with no decimals.
  def("INT", [](Args a, Context&) { return num(std::trunc(numArg(a, 0, "INT"))); });
  def("ROUND", [](Args a, Context&) {
    // Places are clamped to -15..15; a negative count gives a result shown with 0 decimals.
    const int d = static_cast<int>(toLong(numArg(a, 1, "ROUND"), -15, 15));
    return num(roundDecimal(numArg(a, 0, "ROUND"), d), std::max(d, 0));
  });
  def("MOD", [](Args a, Context&) {
    const double x = numArg(a, 0, "MOD"), y = numArg(a, 1, "MOD");
    if (y == 0) return num(0);  // division by zero gives 0
    // fmod keeps the dividend's sign, so MOD(-7, 3) gets -1 here and 2 after the next step; the
    // result shows the larger of the two arguments' decimals.
    double m = std::fmod(x, y);
    if (m != 0 && ((m < 0) != (y < 0))) m += y;  // the result takes the divisor's sign
    return num(m, std::max(a[0].decimals(), a[1].decimals()));
  });
  auto minmax = [](Args a, bool max) {
    const char* f = max ? "MAX" : "MIN";
    // Both arguments must share one type, numbers or dates; on a tie MAX returns the first and MIN
    // the second.
    if (a.size() < 2 || a[0].type() != a[1].type()) argumentError(f, a);
    if (a[0].isNumeric()) return (a[1].num() > a[0].num()) == max ? a[1] : a[0];
    if (a[0].isDate()) return (a[1].day() > a[0].day()) == max ? a[1] : a[0];
    argumentError(f, a);
  };
  def("MAX", [minmax](Args a, Context&) { return minmax(a, true); });
  def("MIN", [minmax](Args a, Context&) { return minmax(a, false); });
  def("VAL", [](Args a, Context&) { return val(strArg(a, 0, "VAL")); });
  def("STR", [](Args a, Context&) { return strFn(a, false); });
  def("STRZERO", [](Args a, Context&) { return strFn(a, true); });
  def("TRANSFORM", [](Args a, Context& ctx) {
    if (a.size() < 2) argumentError("TRANSFORM", a);
    return chr(transform(a[0], strArg(a, 1, "TRANSFORM"), ctx));
  });

  // ---- texts
  def("ALLTRIM", [](Args a, Context&) { return chr(trimmed(strArg(a, 0, "ALLTRIM"))); });
  // LTRIM copies trimLeft's view into a text of its own; TRIM and RTRIM below both use rtrimmed.
  def("LTRIM", [](Args a, Context&) { return chr(std::string(trimLeft(strArg(a, 0, "LTRIM")))); });
  def("RTRIM", [](Args a, Context&) { return chr(rtrimmed(strArg(a, 0, "RTRIM"))); });
  def("TRIM", [](Args a, Context&) { return chr(rtrimmed(strArg(a, 0, "TRIM"))); });
  def("UPPER", [](Args a, Context&) {
    std::string s = strArg(a, 0, "UPPER");
    // Only ASCII letters change case; every other byte is kept as it is.
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return chr(std::move(s));
  });
  def("LOWER", [](Args a, Context&) {
    std::string s = strArg(a, 0, "LOWER");
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return chr(std::move(s));
  });
  def("ASC", [](Args a, Context&) {
    const std::string& s = strArg(a, 0, "ASC");
    // Returns the first byte as 0..255, or 0 for an empty text.
    return num(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
  });
  def("CHR", [](Args a, Context&) {
    const long n = toLong(numArg(a, 0, "CHR"), -kBig, kBig);
    // The number is brought into 0..255 modulo 256, so CHR(-1) equals CHR(255) and CHR(256) gives
    // byte 0.
    return chr(std::string(1, static_cast<char>(static_cast<unsigned char>(((n % 256) + 256) % 256))));
  });
  def("AT", [](Args a, Context&) {
    const std::string& needle = strArg(a, 0, "AT");
    const std::string& hay = strArg(a, 1, "AT");
    // Positions are 1-based; 0 means not found, and an empty needle is never found.
    const auto p = needle.empty() ? std::string::npos : hay.find(needle);
    return num(p == std::string::npos ? 0 : static_cast<double>(p + 1));
  });
  def("RAT", [](Args a, Context&) {
    const std::string& needle = strArg(a, 0, "RAT");
    const std::string& hay = strArg(a, 1, "RAT");
    // Works like AT but finds the last occurrence.
    const auto p = needle.empty() ? std::string::npos : hay.rfind(needle);
    return num(p == std::string::npos ? 0 : static_cast<double>(p + 1));
  });
  def("LEN", [](Args a, Context&) {
    // Only texts and arrays have a length; anything else goes to argumentError.
    if (!a.empty() && a[0].isCharacter()) return num(static_cast<double>(a[0].str().size()));
    if (!a.empty() && a[0].isArray()) return num(static_cast<double>(a[0].elements().size()));
    argumentError("LEN", a);
  });
  def("LEFT", [](Args a, Context&) {
    const std::string& s = strArg(a, 0, "LEFT");
    // substr stops at the end, so a count past the length returns the whole text.
    return chr(s.substr(0, static_cast<std::size_t>(toLong(numArg(a, 1, "LEFT"), 0, kBig))));
  });
  def("RIGHT", [](Args a, Context&) {
    const std::string& s = strArg(a, 0, "RIGHT");
    // The count is capped at the length, so RIGHT never reaches before the start.
    const auto n = std::min(static_cast<std::size_t>(toLong(numArg(a, 1, "RIGHT"), 0, kBig)), s.size());
    return chr(s.substr(s.size() - n));
  });
  def("SUBSTR", [](Args a, Context&) {
    const std::string& s = strArg(a, 0, "SUBSTR");
    const long len = static_cast<long>(s.size());
    long start = toLong(numArg(a, 1, "SUBSTR"), -kBig, kBig);
    // A negative start counts from the end: for "HELLO", -2 becomes 4 and gives "LO". A start
    // before the beginning is pulled to 1, as is 0, and a start past the end gives an empty text.
    if (start < 0) start = std::max(1L, len + start + 1);
    if (start == 0) start = 1;
    if (start > len) return chr({});
    long count = len - start + 1;
    // The count is optional and never exceeds what is left from start.
    if (a.size() > 2 && !a[2].isNil()) count = std::min(count, toLong(numArg(a, 2, "SUBSTR"), 0, kBig));
    return chr(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
  });
  def("REPLICATE", [](Args a, Context&) {
    const std::string& s = strArg(a, 0, "REPLICATE");
    const long n = toLong(numArg(a, 1, "REPLICATE"), 0, kBig);
    if (s.empty() || n == 0) return chr({});
    // The product is computed in double, so a huge count cannot overflow; a length just over
    // kMaxString is handed to checkLength in its place.
    if (static_cast<double>(s.size()) * static_cast<double>(n) > static_cast<double>(kMaxString))
      checkLength(kMaxString + 1, "REPLICATE");
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) out += s;
    return chr(std::move(out));
  });
  def("SPACE", [](Args a, Context&) {
    const long n = toLong(numArg(a, 0, "SPACE"), 0, kBig);
    checkLength(static_cast<std::size_t>(n), "SPACE");
    return chr(std::string(static_cast<std::size_t>(n), ' '));
  });
  def("PADL", [](Args a, Context& c) { return pad(a, "PADL", c, 0); });
  def("PADC", [](Args a, Context& c) { return pad(a, "PADC", c, 1); });
  def("PADR", [](Args a, Context& c) { return pad(a, "PADR", c, 2); });
  def("STRTRAN", [](Args a, Context&) {
    const std::string& s = strArg(a, 0, "STRTRAN");
    const std::string& find = strArg(a, 1, "STRTRAN");
    const std::string repl = a.size() > 2 && !a[2].isNil() ? strArg(a, 2, "STRTRAN") : std::string();
    // Occurrences are counted from the left without overlap. Those before the first-th are kept,
    // from there at most count are replaced, and an absent replacement deletes them:
    // STRTRAN("aaaa", "a", "b", 2, 2) gives "abba".
    const long first = toLong(numArgOr(a, 3, 1, "STRTRAN"), 1, kBig);
    const long count = toLong(numArgOr(a, 4, static_cast<double>(kBig), "STRTRAN"), 0, kBig);
    // An empty search text returns the text unchanged.
    if (find.empty()) return chr(s);
    std::string out;
    long seen = 0, done = 0;
    std::size_t p = 0;
    for (;;) {
      const std::size_t q = s.find(find, p);
      if (q == std::string::npos || done >= count) break;
      ++seen;
      out.append(s, p, q - p);
      if (seen >= first) {
        out += repl;
        ++done;
      } else {
        out += find;
      }
      checkLength(out.size(), "STRTRAN");
      p = q + find.size();
    }
    out.append(s, p, std::string::npos);
    return chr(std::move(out));
  });
  def("STUFF", [](Args a, Context&) {
    std::string s = strArg(a, 0, "STUFF");
    // start is clamped to 1..length+1 and the deleted count to what is left from it, so replace
    // stays inside the text: STUFF("abcdef", 2, 3, "XY") gives "aXYef".
    const long start = toLong(numArg(a, 1, "STUFF"), 1, static_cast<long>(s.size()) + 1);
    const long del = toLong(numArg(a, 2, "STUFF"), 0, static_cast<long>(s.size()) - start + 1);
    const std::string& ins = strArg(a, 3, "STUFF");
    // The check uses the length before deleting, which is an upper bound of the result.
    checkLength(s.size() + ins.size(), "STUFF");
    s.replace(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(del), ins);
    return chr(std::move(s));
  });

  // ---- dates and times
  def("DATE", [](Args, Context& c) {
    // Gives today in local time, from the context's clock when one is set.
    const std::tm t = now(c);
    return Value::date(dayNumber(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday));
  });
  def("TIME", [](Args, Context& c) {
    const std::tm t = now(c);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return chr(buf);
  });
  def("SECONDS", [](Args, Context& c) {
    double frac = 0;
    const std::tm t = now(c, &frac);
    // Gives seconds since midnight with the hundredths cut, not rounded: 0.349 s past a second
    // adds 0.34.
    return num(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec + std::floor(frac * 100) / 100, 2);
  });
  def("DAY", [](Args a, Context&) { return num(civilDate(dateArg(a, 0, "DAY")).day); });
  def("MONTH", [](Args a, Context&) { return num(civilDate(dateArg(a, 0, "MONTH")).month); });
  def("YEAR", [](Args a, Context&) { return num(civilDate(dateArg(a, 0, "YEAR")).year); });
  def("DOW", [](Args a, Context&) { return num(dow(dateArg(a, 0, "DOW"))); });
  def("CDOW", [](Args a, Context&) {
    const int d = dow(dateArg(a, 0, "CDOW"));
    // The empty date gives an empty text.
    return chr(d ? kDays[d - 1] : "");
  });
  def("CMONTH", [](Args a, Context&) {
    const int m = civilDate(dateArg(a, 0, "CMONTH")).month;
    // Month 0 gives an empty text.
    return chr(m ? kMonths[m - 1] : "");
  });
  def("CTOD", [](Args a, Context& c) { return Value::date(ctod(strArg(a, 0, "CTOD"), c.dates)); });
  def("DTOC", [](Args a, Context& c) { return chr(dtoc(dateArg(a, 0, "DTOC"), c.dates)); });
  def("DTOS", [](Args a, Context&) { return chr(dtos(dateArg(a, 0, "DTOS"))); });
  // Qualified so the call names this namespace's stod, not std::stod found through the std::string
  // argument.
  def("STOD", [](Args a, Context&) { return Value::date(xbase::stod(strArg(a, 0, "STOD"))); });

  // ---- values
  def("EMPTY", [](Args a, Context&) { return Value::logical(a.empty() || isEmpty(a[0])); });
  def("VALTYPE", [](Args a, Context&) { return chr(std::string(1, a.empty() ? 'U' : a[0].typeLetter())); });
  def("TYPE", [](Args a, Context& c) {
    const std::string& text = strArg(a, 0, "TYPE");
    // The text is compiled and run inside this evaluation, within what is
    // left of its depth and memory: a TYPE of a TYPE of ... ends there.
    Expr e;
    // Answers UE when the text does not compile, UI when running it fails with kGenNoFunc and U
    // for any other Error; otherwise it gives the type letter of the result.
    try {
      e = Expr::compile(text);
    } catch (const Error&) {
      return chr("UE");
    }
    try {
      return chr(std::string(1, e.eval(c).typeLetter()));
    } catch (const Error& err) {
      return chr(err.record().genCode == kGenNoFunc ? "UI" : "U");
    }
  });

  // ---- work areas
  auto flag = [](Context& c, FieldSource::Flag f, bool none) {
    // With no field source, EOF and BOF read true, and FOUND and DELETED read false.
    return Value::logical(c.fields ? c.fields->flag(f) : none);
  };
  def("EOF", [flag](Args, Context& c) { return flag(c, FieldSource::Flag::Eof, true); });
  def("BOF", [flag](Args, Context& c) { return flag(c, FieldSource::Flag::Bof, true); });
  def("FOUND", [flag](Args, Context& c) { return flag(c, FieldSource::Flag::Found, false); });
  def("DELETED", [flag](Args, Context& c) { return flag(c, FieldSource::Flag::Deleted, false); });
  auto count = [](Context& c, FieldSource::Count k) {
    // Counts read 0 with no field source.
    return num(c.fields ? static_cast<double>(c.fields->count(k)) : 0);
  };
  def("RECNO", [count](Args, Context& c) { return count(c, FieldSource::Count::RecNo); });
  def("RECCOUNT", [count](Args, Context& c) { return count(c, FieldSource::Count::RecCount); });
  // LASTREC gives the same count as RECCOUNT.
  def("LASTREC", [count](Args, Context& c) { return count(c, FieldSource::Count::RecCount); });
}

}  // namespace korvan::xbase
