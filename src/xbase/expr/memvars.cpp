/*
 * A store of named variables in which every name holds a stack of bindings and the newest binding
 * is the one read and assigned. Each binding is tagged with the id of the Scope that added it, and
 * destroying that Scope removes its bindings, so any earlier binding of the same name shows again.
 * A binding either owns its Value, points at a variable of the program (which it converts to and
 * from Value), or calls a getter and setter. Bindings added after Scope::protect carry a label,
 * and assignFromText refuses to write to them.
 */
#include "xbase/expr/memvars.h"

#include <algorithm>
#include <cmath>

#include "xbase/expr/internal.h"

namespace korvan::xbase {

struct Memvars::Binding {
  // kind selects which fields are used: value for Own, ptr for the Ref kinds, get and set for
  // Accessor. decimals applies only to RefDouble, where -1 means natural decimals.
  enum Kind { Own, RefDouble, RefInt, RefBool, RefString, RefValue, Accessor } kind = Own;
  int scope = 0;
  int decimals = -1;
  Value value;
  void* ptr = nullptr;
  Getter get;
  Setter set;
  std::string protectedAs;  // empty: texts may assign it
};

// As few decimals as the value needs (at most 6), so 0.2 reads as 0.2 and 100 as 100.
static int naturalDecimals(double x) {
  for (int d = 0; d < 6; ++d) {
    const double p = std::pow(10.0, d);
    // The tolerance grows with the magnitude. For example, 0.2 fails at d=0 (it is 0.2 away from
    // 0) and passes at d=1, 100 passes at d=0, and 1/3 never passes, so it gives 6.
    if (std::fabs(std::round(x * p) - x * p) < 1e-9 * std::max(1.0, std::fabs(x * p))) return d;
  }
  return 6;
}

// A copy of an array and of every array inside it (arrays cannot contain
// themselves: assignment refuses that).
static Value deepCopy(const Value& v) {
  // Non-array values are returned as they are; arrays are rebuilt element by element, recursively.
  if (!v.isArray()) return v;
  Array a;
  a.reserve(v.elements().size());
  for (const Value& e : v.elements()) a.push_back(deepCopy(e));
  return Value::array(std::move(a));
}

Memvars::Memvars() = default;
Memvars::~Memvars() = default;

// Ids come from an increasing counter, and the open ids are kept in order, so the back of
// openScopes_ is the innermost scope.
Memvars::Scope::Scope(Memvars& vars) : vars_(vars), id_(vars.nextScope_++) { vars.openScopes_.push_back(id_); }

Memvars::Scope::~Scope() { vars_.dropScope(id_); }

void Memvars::Scope::bind(std::string_view name, Value value) {
  Binding b;
  b.value = std::move(value);
  add(name, std::move(b));
}

// Only the address is stored, and it is dereferenced on every read and assign until the scope
// drops it, so the variable must outlive the Scope.
void Memvars::Scope::bindRef(std::string_view name, double& var, int decimals) {
  Binding b;
  b.kind = Binding::RefDouble;
  b.ptr = &var;
  b.decimals = decimals;
  add(name, std::move(b));
}

void Memvars::Scope::bindRef(std::string_view name, int& var) {
  Binding b;
  b.kind = Binding::RefInt;
  b.ptr = &var;
  add(name, std::move(b));
}

void Memvars::Scope::bindRef(std::string_view name, bool& var) {
  Binding b;
  b.kind = Binding::RefBool;
  b.ptr = &var;
  add(name, std::move(b));
}

void Memvars::Scope::bindRef(std::string_view name, std::string& var) {
  Binding b;
  b.kind = Binding::RefString;
  b.ptr = &var;
  add(name, std::move(b));
}

void Memvars::Scope::bindRef(std::string_view name, Value& var) {
  Binding b;
  b.kind = Binding::RefValue;
  b.ptr = &var;
  add(name, std::move(b));
}

void Memvars::Scope::bindAccessor(std::string_view name, Getter get, Setter set) {
  Binding b;
  b.kind = Binding::Accessor;
  b.get = std::move(get);
  b.set = std::move(set);
  add(name, std::move(b));
}

void Memvars::Scope::protect(std::string what) {
  // The label is copied into each binding when it is added, so bindings made before this call stay
  // assignable. An empty label becomes "protected".
  protected_ = what.empty() ? std::string("protected") : std::move(what);
}

void Memvars::Scope::add(std::string_view name, Binding b) {
  b.protectedAs = protected_;
  vars_.add(id_, name, std::move(b));
}

// A number taken from the program gets as few decimals as it needs (at most 6).
Value Memvars::Scope::toValue(double x) { return Value::number(x, naturalDecimals(x)); }
Value Memvars::Scope::toValue(const std::string& x) { return Value::character(x); }

void Memvars::Scope::checkArray(const Value& v, std::size_t size, const std::string& name) {
  // The value must be an array of exactly `size` elements, otherwise this is an argument error.
  if (!v.isArray() || v.elements().size() != size)
    throwError(kGenArg, 1003, name + " takes an array of " + std::to_string(size) + " elements", name);
}

void Memvars::Scope::fromValue(const Value& v, double& out, const std::string& name) {
  if (!v.isNumeric())
    throwError(
        kGenArg, 1003,
        "Cannot assign a value of type " + std::string(1, v.typeLetter()) + " to an element of " + name + " (type N)",
        name);
  out = v.num();
}

void Memvars::Scope::fromValue(const Value& v, std::string& out, const std::string& name) {
  if (!v.isCharacter())
    throwError(
        kGenArg, 1003,
        "Cannot assign a value of type " + std::string(1, v.typeLetter()) + " to an element of " + name + " (type C)",
        name);
  out = v.str();
}

void Memvars::add(int scope, std::string_view name, Binding b) {
  b.scope = scope;
  auto it = names_.find(name);
  // A new name is stored upper-cased, and each binding is pushed at the back so that it shadows
  // the earlier ones.
  if (it == names_.end()) it = names_.emplace(upperCase(name), std::vector<Binding>{}).first;
  it->second.push_back(std::move(b));
}

void Memvars::dropScope(int scope) {
  for (auto it = names_.begin(); it != names_.end();) {
    auto& v = it->second;
    // Removes the scope's bindings from every name and erases names left with none, so has()
    // reports them as unknown again.
    v.erase(std::remove_if(v.begin(), v.end(), [scope](const Binding& b) { return b.scope == scope; }), v.end());
    it = v.empty() ? names_.erase(it) : std::next(it);
  }
  openScopes_.remove(scope);
}

bool Memvars::has(std::string_view name) const { return names_.find(name) != names_.end(); }

bool Memvars::read(std::string_view name, Value& out) const {
  const auto it = names_.find(name);
  if (it == names_.end()) return false;
  // Only the newest binding counts; earlier ones stay hidden until their shadowing scope ends.
  const Binding& b = it->second.back();
  switch (b.kind) {
    case Binding::Own:
      out = b.value;
      break;
    case Binding::RefDouble: {
      const double x = *static_cast<double*>(b.ptr);
      out.setNumber(x, b.decimals >= 0 ? b.decimals : naturalDecimals(x));
      break;
    }
    case Binding::RefInt:
      out.setNumber(*static_cast<int*>(b.ptr));
      break;
    case Binding::RefBool:
      out.setLogical(*static_cast<bool*>(b.ptr));
      break;
    case Binding::RefString:
      out.setCharacter(*static_cast<std::string*>(b.ptr));
      break;
    case Binding::RefValue:
      out = *static_cast<Value*>(b.ptr);
      break;
    case Binding::Accessor:
      out = b.get();
      break;
  }
  // Arrays are shared handles: a text gets its own copy of a protected one,
  // so that changing an element changes nothing of the program's.
  if (!b.protectedAs.empty() && out.isArray()) out = deepCopy(out);
  return true;
}

Value Memvars::get(std::string_view name) const {
  Value v;
  // An unknown name leaves v default-constructed, so the caller gets NIL.
  read(name, v);
  return v;
}

void Memvars::assign(std::string_view name, const Value& value) {
  auto it = names_.find(name);
  if (it == names_.end()) {
    Binding b;
    b.value = value;
    // An unknown name becomes an owned binding in the innermost open scope, or in scope 0 when no
    // scope is open.
    add(openScopes_.empty() ? 0 : openScopes_.back(), name, std::move(b));
    return;
  }
  Binding& b = it->second.back();
  auto typeError = [&](const char* want) {
    throwError(kGenArg, 1003,
               std::string("Cannot assign a value of type ") + value.typeLetter() + " to " + upperCase(name) +
                   " (type " + want + ")",
               upperCase(name));
  };
  switch (b.kind) {
    case Binding::Own:
      b.value = value;
      break;
    case Binding::RefDouble:
      if (!value.isNumeric()) typeError("N");
      *static_cast<double*>(b.ptr) = value.num();
      break;
    case Binding::RefInt:
      if (!value.isNumeric()) typeError("N");
      *static_cast<int*>(b.ptr) =
          std::isnan(value.num()) ? 0 : static_cast<int>(std::clamp(value.num(), -2147483648.0, 2147483647.0));
      break;
    case Binding::RefBool:
      if (!value.isLogical()) typeError("L");
      *static_cast<bool*>(b.ptr) = value.boolean();
      break;
    case Binding::RefString:
      if (!value.isCharacter()) typeError("C");
      *static_cast<std::string*>(b.ptr) = value.str();
      break;
    // A Value reference takes any type, with no check.
    case Binding::RefValue:
      *static_cast<Value*>(b.ptr) = value;
      break;
    case Binding::Accessor:
      if (!b.set) throwError(kGenArg, 1003, upperCase(name) + " cannot be assigned", upperCase(name));
      b.set(value);
      break;
  }
}

void Memvars::checkTextMayAssign(std::string_view name) const {
  const auto it = names_.find(name);
  // Only the newest binding's protection matters; an unprotected binding that shadows a protected
  // one may be assigned.
  if (it == names_.end() || it->second.back().protectedAs.empty()) return;
  const std::string n = upperCase(name);
  throwError(kGenArg, 1003,
             n + " is " + it->second.back().protectedAs + ": an expression may read it but not change it", n);
}

void Memvars::assignFromText(std::string_view name, const Value& value) {
  // Protection applies only on this path; assign() called directly by the program still writes
  // protected bindings.
  checkTextMayAssign(name);
  assign(name, value);
}

}  // namespace korvan::xbase
