#pragma once
// Memvars: the globals expression texts read and assign by name (names are
// case-insensitive). A name may be bound several times; the latest binding
// that still exists is the one seen, so a screen or print job that binds its
// state hides an older binding of the same name until it ends.
//
// Bindings live in scopes. Memvars::Scope is an RAII object: what is bound
// through it disappears when it is destroyed (in any order). A binding holds
// either its own value, or refers to a C++ variable (reading the name reads
// the variable now, assigning writes it), or calls a getter/setter pair.
// The Memvars object must outlive its scopes.
//
// A scope may protect its bindings (Scope::protect): expression texts still
// read them, but an assignment made by a text (NAME := x, NAME[i] := x) is an
// error naming what the global is. The program's own code assigns them with
// assign() as before. So the settings, the login and a screen's state are
// read by templates and macro texts, which change only the state of their
// own job.
//
//   Memvars vars;
//   Memvars::Scope run(vars);                 // the settings, for the whole run
//   run.bindRef("VACTIVE", settings.VACTIVE);  // double member, read and written by name
//   run.bindRef("CHLINE", settings.CHLINE);
//   {
//     Memvars::Scope job(vars);               // a print job's state
//     job.bind("CTOT", Value::array(30));
//     ...
//   }                                         // CTOT is gone again
#include <array>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/expr/value.h"
#include "xbase/text/ascii.h"

namespace korvan::xbase {

class Memvars {
 public:
  using Getter = std::function<Value()>;
  using Setter = std::function<void(const Value&)>;

  Memvars();
  ~Memvars();
  Memvars(const Memvars&) = delete;
  Memvars& operator=(const Memvars&) = delete;

  struct Binding;

  class Scope {
   public:
    explicit Scope(Memvars& vars);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // A binding with a value of its own.
    void bind(std::string_view name, Value value);
    // Bindings to a variable that must outlive the scope. Assigning a value of
    // the wrong type raises an argument error. `decimals` is the decimals of
    // the number's text form (-1: as few as the value needs, at most 6).
    void bindRef(std::string_view name, double& var, int decimals = -1);
    void bindRef(std::string_view name, int& var);
    void bindRef(std::string_view name, bool& var);
    void bindRef(std::string_view name, std::string& var);
    void bindRef(std::string_view name, Value& var);
    // A computed binding; with no setter the name is read-only.
    void bindAccessor(std::string_view name, Getter get, Setter set = {});
    // Bindings made through this scope from now on are protected: texts read
    // them but may not assign them. `what` says what they are, for the error
    // ("a setting of the program", ...).
    void protect(std::string what);
    // An array global over a fixed C++ array of numbers or texts (NWEIGHT,
    // CIND): reading gives the elements as they are now, NAME[i] := x writes
    // element i back. The array must outlive the scope.
    template <typename T, std::size_t N>
    void bindArrayRef(std::string_view name, std::array<T, N>& arr) {
      bindAccessor(
          name,
          [&arr] {
            Array a;
            a.reserve(N);
            for (const T& x : arr) a.push_back(toValue(x));
            return Value::array(std::move(a));
          },
          [&arr, n = std::string(name)](const Value& v) {
            checkArray(v, N, n);
            for (std::size_t i = 0; i < N; ++i) fromValue(v.elements()[i], arr[i], n);
          });
    }

   private:
    void add(std::string_view name, Binding b);
    static Value toValue(double x);
    static Value toValue(const std::string& x);
    static void checkArray(const Value& v, std::size_t size, const std::string& name);
    static void fromValue(const Value& v, double& out, const std::string& name);
    static void fromValue(const Value& v, std::string& out, const std::string& name);

    friend class Memvars;
    Memvars& vars_;
    int id_;
    std::string protected_;  // empty: bindings are not protected
  };

  bool has(std::string_view name) const;
  // The current value; NIL when the name is not bound (see has()).
  Value get(std::string_view name) const;
  // Reads into `out`; false when the name is not bound.
  bool read(std::string_view name, Value& out) const;
  // Assigns to the visible binding; an unbound name is created in the
  // innermost open scope (the dialect's rule for assignment to a new name).
  void assign(std::string_view name, const Value& value);
  // What an assignment made by an expression text goes through: an error
  // when the visible binding is protected, else assign().
  void assignFromText(std::string_view name, const Value& value);
  // The error of assignFromText, before anything is evaluated or changed.
  void checkTextMayAssign(std::string_view name) const;

 private:
  using Hash = NoCaseHash;
  using Eq = NoCaseEqual;
  void add(int scope, std::string_view name, Binding b);
  void dropScope(int scope);

  std::unordered_map<std::string, std::vector<Binding>, Hash, Eq> names_;
  std::list<int> openScopes_;
  int nextScope_ = 1;
};

}  // namespace korvan::xbase
