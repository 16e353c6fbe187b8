// Parses and evaluates arbitrary bytes as an expression: any outcome but a
// korvan::Error (or a value) is a fault. The seeds in corpus/ include macros
// and subscript chains, run directly and through TYPE.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xbase/error.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/fields.h"
#include "xbase/expr/memvars.h"

using namespace korvan::xbase;

namespace {

// One work area "DATA" with a few fields, so that field and alias paths run too.
class OneArea : public FieldSource {
 public:
  Resolve resolve(std::string_view alias, std::string_view name, FieldRef& out) override {
    if (!alias.empty() && !same(alias, "DATA")) return Resolve::NoAlias;
    static const char* const kNames[] = {"CODE", "QTY", "DDATE", "OK"};
    for (int i = 0; i < 4; ++i)
      if (same(name, kNames[i])) {
        out = {0, i};
        return Resolve::Ok;
      }
    return Resolve::NoField;
  }
  void read(const FieldRef& ref, Value& out) override {
    switch (ref.field) {
      case 0:
        out.setCharacter("AB12  ");
        break;
      case 1:
        out.setNumber(-12.5, 2, 8);
        break;
      case 2:
        out.setDate(dayNumber(2024, 2, 29));
        break;
      default:
        out.setLogical(true);
        break;
    }
  }
  std::uint64_t layoutVersion() const override { return 1; }
  int currentArea() const override { return selected; }
  bool flag(Flag f) override { return f == Flag::Found; }
  long count(Count) override { return 3; }
  int selectArea(std::string_view alias) override {
    if (!same(alias, "DATA")) return -1;
    const int prev = selected;
    selected = 0;
    return prev;
  }
  void restoreArea(int previous) override { selected = previous; }
  int selected = 0;

 private:
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Memvars vars;
  Memvars::Scope scope(vars);
  scope.bind("CTOT", Value::array(Array(30, Value::number(0))));
  scope.bind("NLINE", Value::number(3));
  scope.bind("CNAME", Value::character("ABC  "));
  // Texts for the macro operator (&CMAC, &(...)): one plain, one indexing, one
  // naming itself, so that macros meet subscripts, fields and recursion.
  scope.bind("CMAC", Value::character("CTOT[NLINE] + QTY"));
  scope.bind("CARR", Value::character("{{1, 2}, {CODE, DATA->QTY}}"));
  scope.bind("CSELF", Value::character("&CSELF"));
  Context ctx;
  ctx.memvars = &vars;
  OneArea area;
  ctx.fields = &area;
  ctx.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
  try {
    const Expr e = Expr::compile(text);
    e.eval(ctx);
    e.eval(ctx);  // a second run goes through the cached paths
  } catch (const korvan::Error&) {
  }
  return 0;
}
