/*
 * Function lookup by name, plus the helpers that function bodies use to check their arguments.
 * Registries form a chain through their parent pointers: global() falls back to builtins(), and
 * only builtins() accepts abbreviated names. A process-wide generation counter rises whenever a
 * registry is constructed, destroyed, or has a function added or removed, so callers that cache
 * find() results can tell when the cache is stale. The argument helpers throw the dialect's
 * argument error, and wholeArg clamps numbers before converting them.
 */
#include "xbase/expr/functions.h"

#include <atomic>
#include <cmath>

#include "xbase/expr/expr.h"
#include "xbase/expr/internal.h"

namespace korvan::xbase {

void registerBuiltins(FunctionRegistry& r);

namespace {
// Starts at 1 and is only ever incremented; relaxed ordering is enough because readers only
// compare it with a value they saw earlier.
std::atomic<std::uint64_t> gGeneration{1};
}

FunctionRegistry::FunctionRegistry(const FunctionRegistry* parent) : parent_(parent) { ++gGeneration; }
FunctionRegistry::~FunctionRegistry() { ++gGeneration; }

// Created on first use and never deleted, so the returned reference stays valid for the whole run;
// abbreviations_ is set after registration, which makes this the only registry that resolves
// prefixes.
const FunctionRegistry& FunctionRegistry::builtins() {
  static FunctionRegistry* const r = [] {
    auto* reg = new FunctionRegistry(nullptr);
    registerBuiltins(*reg);
    reg->abbreviations_ = true;
    return reg;
  }();
  return *r;
}

FunctionRegistry& FunctionRegistry::global() {
  static FunctionRegistry* const r = new FunctionRegistry(&builtins());
  return *r;
}

std::uint64_t FunctionRegistry::generation() { return gGeneration.load(std::memory_order_relaxed); }

void FunctionRegistry::registerFunction(std::string_view name, Function fn) {
  // Wraps a plain function so it ignores the Context, letting both kinds share one map.
  registerContextFunction(name, [f = std::move(fn)](Args a, Context&) { return f(a); });
}

void FunctionRegistry::registerContextFunction(std::string_view name, ContextFunction fn) {
  // Replaces any function already registered under the name; the key is stored upper-cased.
  fns_.insert_or_assign(upperCase(name), std::move(fn));
  ++gGeneration;
}

void FunctionRegistry::unregisterFunction(std::string_view name) {
  const auto it = fns_.find(name);
  // An absent name changes nothing, not even the generation.
  if (it == fns_.end()) return;
  fns_.erase(it);
  ++gGeneration;
}

const ContextFunction* FunctionRegistry::findHere(std::string_view name) const {
  const auto it = fns_.find(name);
  if (it != fns_.end()) return &it->second;
  // Prefixes are tried only after an exact match fails, must be at least four characters, and must
  // be strictly shorter than the key they match.
  if (abbreviations_ && name.size() >= 4) {
    const ContextFunction* found = nullptr;
    for (const auto& [key, fn] : fns_) {
      if (key.size() > name.size() && equalsNoCase(std::string_view(key).substr(0, name.size()), name)) {
        // Two keys sharing the prefix count as no match here, so find() goes on to the parent.
        if (found) return nullptr;  // ambiguous
        found = &fn;
      }
    }
    return found;
  }
  return nullptr;
}

const ContextFunction* FunctionRegistry::find(std::string_view name) const {
  // The first registry in the chain that matches wins, so a name registered in global() hides a
  // built-in of the same name.
  for (const FunctionRegistry* r = this; r; r = r->parent_)
    if (const ContextFunction* f = r->findHere(name)) return f;
  return nullptr;
}

// ---- argument helpers -------------------------------------------------------

void argumentError(std::string_view function, Args args) {
  ErrorRecord rec;
  rec.genCode = kGenArg;
  rec.subsystem = "BASE";
  rec.subCode = 1099;
  rec.description = "Argument error: " + std::string(function);
  rec.operation = std::string(function);
  rec.args.emplace();
  DateSettings ds;
  // Each argument is shown with default date settings and cut to 64 bytes, giving its type letter
  // and text.
  for (const Value& v : args) {
    std::string t = displayText(v, ds);
    if (t.size() > 64) t.resize(64);
    rec.args->push_back({v.typeLetter(), std::move(t)});
  }
  throw Error(std::move(rec));
}

double numArg(Args a, std::size_t i, std::string_view f) {
  if (i >= a.size() || !a[i].isNumeric()) argumentError(f, a);
  return a[i].num();
}

const std::string& strArg(Args a, std::size_t i, std::string_view f) {
  if (i >= a.size() || !a[i].isCharacter()) argumentError(f, a);
  return a[i].str();
}

std::int32_t dateArg(Args a, std::size_t i, std::string_view f) {
  if (i >= a.size() || !a[i].isDate()) argumentError(f, a);
  return a[i].day();
}

bool logArg(Args a, std::size_t i, std::string_view f) {
  if (i >= a.size() || !a[i].isLogical()) argumentError(f, a);
  return a[i].boolean();
}

double numArgOr(Args a, std::size_t i, double fallback, std::string_view f) {
  // NIL or a missing argument gives the fallback, but a present argument of another type is still
  // an error.
  if (i >= a.size() || a[i].isNil()) return fallback;
  return numArg(a, i, f);
}

long wholeArg(Args a, std::size_t i, long lo, long hi, std::string_view f) {
  double x = numArg(a, i, f);
  // The clamping is done in double before the conversion to long, which would be undefined for
  // out-of-range values. For example, 3.9 gives 3, -2.5 with lo 0 becomes -2 and then 0, and 1e30
  // gives hi.
  if (std::isnan(x)) return lo;
  x = std::trunc(x);
  if (x <= static_cast<double>(lo)) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  return static_cast<long>(x);
}

long wholeArgOr(Args a, std::size_t i, long fallback, long lo, long hi, std::string_view f) {
  if (i >= a.size() || a[i].isNil()) return fallback;
  return wholeArg(a, i, lo, hi, f);
}

int widthArg(Args a, std::size_t i, std::string_view f) {
  // The upper bound is one past kMaxString, so an oversized width such as 5e9 clamps to
  // kMaxString+1 and checkLength raises the string-overflow error; negative widths become 0.
  const long n = wholeArg(a, i, 0, static_cast<long>(kMaxString) + 1, f);
  checkLength(static_cast<std::size_t>(n), std::string(f).c_str());
  return static_cast<int>(n);
}

}  // namespace korvan::xbase
