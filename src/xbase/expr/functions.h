#pragma once
// The registry of functions that expression texts call by name (names are
// case-insensitive). The standard functions of the dialect live in
// FunctionRegistry::builtins(); the program's own functions (BAHT, ZERO,
// REPLINE, ...) are registered by the subsystem that owns each, usually in
// FunctionRegistry::global(), which falls back to the built-ins:
//
//   FunctionRegistry::global().registerFunction("ZERO", [](Args a) {
//     return Value::character(ZERO(numArg(a, 0, "ZERO"), numArg(a, 1, "ZERO")));
//   });
//
// A function checks its own arguments and throws korvan::Error for wrong ones
// (argumentError() and the *Arg helpers do that in the dialect's form).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "xbase/expr/value.h"
#include "xbase/text/ascii.h"

namespace korvan::xbase {

struct Context;
using Args = std::span<const Value>;
using Function = std::function<Value(Args)>;
using ContextFunction = std::function<Value(Args, Context&)>;

class FunctionRegistry {
 public:
  // parent: where names not found here are looked up (nullptr: nowhere).
  explicit FunctionRegistry(const FunctionRegistry* parent = &builtins());
  FunctionRegistry(const FunctionRegistry&) = delete;
  FunctionRegistry& operator=(const FunctionRegistry&) = delete;
  ~FunctionRegistry();

  static const FunctionRegistry& builtins();
  static FunctionRegistry& global();

  // Registering a name again replaces the earlier function.
  void registerFunction(std::string_view name, Function fn);
  void registerContextFunction(std::string_view name, ContextFunction fn);
  // Removes a function registered here (a parent's of that name shows again).
  void unregisterFunction(std::string_view name);

  // The function of that name, here or in a parent; nullptr when none. The
  // built-ins may also be called by the first four or more letters of their
  // names when that prefix is unambiguous, as the dialect allows.
  const ContextFunction* find(std::string_view name) const;

  // Changes whenever any registry is created or changed (for callers that cache find()).
  static std::uint64_t generation();

 private:
  using Hash = NoCaseHash;
  using Eq = NoCaseEqual;
  const ContextFunction* findHere(std::string_view name) const;
  const FunctionRegistry* parent_;
  std::unordered_map<std::string, ContextFunction, Hash, Eq> fns_;
  bool abbreviations_ = false;
  friend void registerBuiltins(FunctionRegistry&);
};

// Argument helpers for function bodies: argument i (from 0) of the expected
// type, or an argument error naming the function and its arguments.
[[noreturn]] void argumentError(std::string_view function, Args args);
double numArg(Args a, std::size_t i, std::string_view function);
const std::string& strArg(Args a, std::size_t i, std::string_view function);
std::int32_t dateArg(Args a, std::size_t i, std::string_view function);
bool logArg(Args a, std::size_t i, std::string_view function);
// Optional arguments: absent or NIL gives the fallback.
double numArgOr(Args a, std::size_t i, double fallback, std::string_view function);
// A whole-number argument (counts, positions, decimals): the number's integer
// part clamped to lo..hi (NaN gives lo), so that no size of number reaches an
// undefined conversion. Absent or NIL gives `fallback` where one is given.
long wholeArg(Args a, std::size_t i, long lo, long hi, std::string_view function);
long wholeArgOr(Args a, std::size_t i, long fallback, long lo, long hi, std::string_view function);
// The width of a text a function builds: below 0 counts as 0; beyond the
// longest text an expression may build, the string-overflow error SPACE gives.
int widthArg(Args a, std::size_t i, std::string_view function);

}  // namespace korvan::xbase
