/*
 * Evaluates a compiled expression by having each node evaluate its children and combine their
 * values, reporting the size of each value it produces to charge. Name, AliasField and Call cache
 * their lookups and redo them only when the keys they saved change: for fields the source, its
 * layout version and the work area, for calls the registry and the registry generation. Failures
 * are raised through failAt with a code, a number, the operation and the position in the text. A
 * Chain of '+' over fields first tries a direct join of the field texts. Assignments to globals
 * ask whether the global may be assigned before anything is evaluated.
 */
#include "xbase/expr/tree.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "xbase/expr/budget.h"
#include "xbase/expr/internal.h"
#include "xbase/expr/memvars.h"

namespace korvan::xbase::detail {
namespace {

[[noreturn]] void noVariable(const std::string& name, std::uint32_t pos) {
  failAt(kGenNoVar, 1003, "Variable does not exist: " + name, name.c_str(), pos);
}

Value readMemvar(Context& ctx, const std::string& name, std::uint32_t pos) {
  Value v;
  // A missing globals table and a name the table does not hold fail the same way. No default value
  // is used.
  if (!ctx.memvars || !ctx.memvars->read(name, v)) noVariable(name, pos);
  charge(v);
  return v;
}

// Whether `target` is `from` or one of the arrays nested in it.
bool reaches(const Array& from, const Array* target) {
  // The walk uses an explicit stack so that deeply nested arrays cannot overflow the call stack.
  // `seen` keeps an array that is reachable along several paths from being walked again.
  std::vector<const Array*> todo{&from};
  std::vector<const Array*> seen;
  while (!todo.empty()) {
    const Array* a = todo.back();
    todo.pop_back();
    if (a == target) return true;
    if (std::find(seen.begin(), seen.end(), a) != seen.end()) continue;
    seen.push_back(a);
    for (const Value& e : *a)
      if (e.isArray()) todo.push_back(&e.elements());
  }
  return false;
}

}  // namespace

Value Literal::eval(Context&) {
  charge(value);
  return value;
}

bool Name::readField(Context& ctx, Value& out) {
  FieldSource* src = ctx.fields;
  if (!src) return false;
  const std::uint64_t ver = src->layoutVersion();
  const int area = src->currentArea();
  // The resolve result is cached, a negative one included, so a name that is not a field costs no
  // lookup per record until the source, its layout or the current area changes.
  if (src != cacheSrc || ver != cacheVer || area != cacheArea) {
    isField = src->resolve({}, name, ref) == FieldSource::Resolve::Ok;
    cacheSrc = src;
    cacheVer = ver;
    cacheArea = area;
  }
  if (!isField) return false;
  src->read(ref, out);
  charge(out);
  return true;
}

Value Name::eval(Context& ctx) {
  Value v;
  if (readField(ctx, v)) return v;
  return readMemvar(ctx, name, pos);
}

Value MemvarRef::eval(Context& ctx) { return readMemvar(ctx, name, pos); }

void AliasField::read(Context& ctx, Value& out) {
  FieldSource* src = ctx.fields;
  if (!src) fail(FieldSource::Resolve::NoAlias);
  const std::uint64_t ver = src->layoutVersion();
  // A named alias resolves the same way whatever area is current, so its cache key holds -1 there.
  // An empty alias depends on the current area.
  const int area = alias.empty() ? src->currentArea() : -1;
  if (src != cacheSrc || ver != cacheVer || area != cacheArea) {
    const auto r = src->resolve(alias, name, ref);
    // fail() does not return, and the cache keys stay unchanged, so the next evaluation resolves
    // again.
    if (r != FieldSource::Resolve::Ok) fail(r);
    cacheSrc = src;
    cacheVer = ver;
    cacheArea = area;
  }
  src->read(ref, out);
  charge(out);
}

Value AliasField::eval(Context& ctx) {
  Value v;
  read(ctx, v);
  return v;
}

void AliasField::fail(FieldSource::Resolve r) {
  const std::string what = alias.empty() ? name : alias + "->" + name;
  // Only a missing alias that was actually named gives error 1002. Every other failure becomes
  // error 1003 on "ALIAS->NAME", or on NAME alone.
  if (r == FieldSource::Resolve::NoAlias && !alias.empty())
    failAt(kGenNoAlias, 1002, "Alias does not exist: " + alias, what.c_str(), pos);
  noVariable(what, pos);
}

Value AliasExpr::eval(Context& ctx) {
  FieldSource* src = ctx.fields;
  // selectArea gives the area that was current before, or -1 when the alias is unknown.
  const int previous = src ? src->selectArea(alias) : -1;
  if (!src || previous == -1) failAt(kGenNoAlias, 1002, "Alias does not exist: " + alias, alias.c_str(), pos);
  // The destructor puts the previous area back even when the inner expression throws.
  struct Restore {
    FieldSource* s;
    int prev;
    ~Restore() { s->restoreArea(prev); }
  } restore{src, previous};
  return expr->eval(ctx);
}

Value Chain::eval(Context& ctx) {
  if (!join.empty()) {
    Value out;
    if (joinFields(ctx, out)) return out;
    // Not texts after all (numbers added, a global among the names): this
    // chain is evaluated the general way from now on.
    join.clear();
  }
  Value acc = operands[0]->eval(ctx);
  // The first operand's text was already charged by its own eval, so only the bytes appended after
  // it are charged below.
  const std::size_t first = acc.isCharacter() ? acc.str().size() : 0;
  // A run of texts joined by '+' is built in one buffer, sized by what the
  // previous evaluation needed, so a key costs one allocation per record.
  if (acc.isCharacter() && ops[0] == Op::Add && sizeHint > acc.str().size()) acc.str().reserve(sizeHint);
  for (std::size_t i = 1; i < operands.size(); ++i) {
    const Value rhs = operands[i]->eval(ctx);
    applyBinary(ops[i - 1], acc, rhs, ctx, opPos[i - 1]);
  }
  if (acc.isCharacter()) {
    if (acc.str().size() > first) charge(acc.str().size() - first);
    // The hint is capped at kMaxString so one oversized result cannot make every later evaluation
    // reserve a huge buffer.
    if (acc.str().size() > sizeHint) sizeHint = std::min(acc.str().size(), kMaxString);
  }
  return acc;
}

// The joined text of the chain's fields, as the general evaluation gives
// it; false when a part is not what a plain join needs (nothing else was
// done then but reading fields).
bool Chain::joinFields(Context& ctx, Value& out) {
  // The built-in DTOS is looked up once per process. It is then compared with what the context
  // resolves, so a DTOS the context replaces sends the chain down the general path.
  static const ContextFunction* const builtinDtos = FunctionRegistry::builtins().find("DTOS");
  out = Value::character(std::string());
  std::string& s = out.str();
  if (sizeHint) s.reserve(sizeHint);
  std::size_t first = 0;
  for (std::size_t i = 0; i < join.size(); ++i) {
    const JoinPart& p = join[i];
    if (p.name) {
      if (!p.name->readField(ctx, scratch)) return false;
    } else {
      p.field->read(ctx, scratch);
    }
    if (p.dtos) {
      checkAllowance();
      // checkAllowance runs before the call, as Call::eval does.
      if (!scratch.isDate() || p.dtos->function(ctx) != builtinDtos) return false;
      appendDtos(s, scratch.day());
      // DTOS text is always 8 characters, blanks included.
      charge(8);
    } else {
      if (!scratch.isCharacter()) return false;
      checkLength(s.size() + scratch.str().size(), "+");
      s.append(scratch.str());
    }
    // As in eval, the first part is not charged again. Only the bytes joined after it count.
    if (i == 0) first = s.size();
  }
  if (s.size() > first) charge(s.size() - first);
  if (s.size() > sizeHint) sizeHint = std::min(s.size(), kMaxString);
  return true;
}

Value Logical::eval(Context& ctx) {
  for (std::size_t i = 0; i < operands.size(); ++i) {
    Value v = operands[i]->eval(ctx);
    if (!v.isLogical())
      failAt(kGenArg, isOr ? 1079 : 1078, "Argument error", isOr ? ".OR." : ".AND.", i ? opPos[i - 1] : pos, &v);
    // .OR. stops at the first .T. and .AND. at the first .F., so later operands are neither
    // evaluated nor type-checked.
    if (v.boolean() == isOr) return v;  // short circuit
  }
  // Every operand was evaluated without a stop: .AND. gives .T. and .OR. gives .F.
  return Value::logical(!isOr);
}

Value Not::eval(Context& ctx) {
  Value v = expr->eval(ctx);
  if (!v.isLogical()) failAt(kGenArg, 1077, "Argument error", ".NOT.", pos, &v);
  v.setLogical(!v.boolean());
  return v;
}

Value Negate::eval(Context& ctx) {
  Value v = expr->eval(ctx);
  if (!v.isNumeric()) failAt(kGenArg, 1080, "Argument error", minus ? "-" : "+", pos, &v);
  // Negation keeps the decimals and the width, so the default text form stays as wide.
  if (minus) v.setNumber(-v.num(), v.decimals(), v.width());
  return v;
}

Value& Index::slot(Context& ctx, Value& holder, bool assigning) {
  holder = base->eval(ctx);
  const Value i = index->eval(ctx);
  if (!holder.isArray() || !i.isNumeric())
    failAt(kGenArg, assigning ? 1069 : 1068, "Argument error: array access", "array access", pos, &holder, &i);
  Array& a = holder.elements();
  // The index is truncated and is 1-based. For example, 2.9 selects the second element.
  const double k = std::trunc(i.num());
  // The negated form also rejects NaN, which fails every comparison.
  if (!(k >= 1 && k <= static_cast<double>(a.size())))
    failAt(kGenBound, assigning ? 1133 : 1132, "Bound error: array access", "array access", pos, &i);
  // The reference points into the array that `holder` shares, so it stays valid while the caller
  // keeps `holder`.
  return a[static_cast<std::size_t>(k) - 1];
}

Value Index::eval(Context& ctx) {
  Value holder;
  Value v = slot(ctx, holder, false);
  charge(v);
  return v;
}

Value ArrayLiteral::eval(Context& ctx) {
  // The element slots are charged before any item is evaluated.
  charge(items.size() * sizeof(Value));
  Array a;
  a.reserve(items.size());
  for (auto& e : items) a.push_back(e->eval(ctx));
  return Value::array(std::move(a));
}

Value List::eval(Context& ctx) {
  // Every item but the last is evaluated only for its effects. The node relies on having at least
  // one item.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) items[i]->eval(ctx);
  return items.back()->eval(ctx);
}

Value Iif::eval(Context& ctx) {
  const Value c = cond->eval(ctx);
  if (!c.isLogical()) failAt(kGenArg, 1066, "Argument error: conditional", "IIF", pos, &c);
  Node* pick = c.boolean() ? yes.get() : no.get();
  // An absent branch yields NIL.
  return pick ? pick->eval(ctx) : Value();
}

const ContextFunction* Call::function(Context& ctx) {
  // Without a registry in the context, the global registry is used.
  const FunctionRegistry* reg = ctx.functions ? ctx.functions : &FunctionRegistry::global();
  const std::uint64_t gen = FunctionRegistry::generation();
  if (reg != cacheReg || gen != cacheGen) {
    fn = reg->find(name);
    cacheReg = reg;
    cacheGen = gen;
  }
  return fn;
}

Value Call::eval(Context& ctx) {
  if (!function(ctx)) failAt(kGenNoFunc, 1001, "Undefined function: " + name, name.c_str(), pos);
  checkAllowance();
  const std::size_t n = args.size();
  if (n == 1) {  // the common case, without an argument array
    const Value a0 = args[0]->eval(ctx);
    return invoke(Args(&a0, 1), ctx);
  }
  // Up to three arguments live on the stack. More take a charged vector.
  Value small[3];
  std::vector<Value> large;
  Value* vals = small;
  if (n > 3) {
    charge(n * sizeof(Value));
    large.resize(n);
    vals = large.data();
  }
  for (std::size_t i = 0; i < n; ++i) vals[i] = args[i]->eval(ctx);
  return invoke(Args(vals, n), ctx);
}

Value Call::invoke(Args a, Context& ctx) {
  try {
    Value v = (*fn)(a, ctx);
    // An array result is charged for its element slots only.
    if (v.isArray())
      charge(v.elements().size() * sizeof(Value));
    else
      charge(v);
    return v;
  } catch (const Error& e) {
    // Errors raised inside a function get the position of the call.
    if (e.record().description.find(" at position ") != std::string::npos) throw;
    ErrorRecord rec = e.record();
    rec.description = at(rec.description.empty() ? std::string("Error") : rec.description, pos);
    if (rec.operation.empty()) rec.operation = name;
    throw Error(std::move(rec));
  } catch (const std::bad_alloc&) {
    outOfMemory();
  } catch (const std::length_error&) {
    outOfMemory();
  }
}

Value Macro::eval(Context& ctx) {
  const Value text = source->eval(ctx);
  if (!text.isCharacter()) failAt(kGenArg, 1065, "Argument error: macro", "&", pos, &text);
  // haveCached is cleared before compiling, so if compile throws, the next evaluation compiles
  // again instead of pairing the old tree with the new text.
  if (!haveCached || text.str() != cachedText) {
    haveCached = false;
    cached = Expr::compile(text.str());
    cachedText = text.str();
    haveCached = true;
  }
  return cached.eval(ctx);
}

namespace {
// A protected global (a setting, the login, a screen's state) refuses a
// text's assignment before anything is evaluated.
void checkMayAssign(Context& ctx, const std::string& name, std::uint32_t pos) {
  // Without globals there is nothing to check here. The assignment fails later, after the value
  // has been evaluated.
  if (!ctx.memvars) return;
  try {
    ctx.memvars->checkTextMayAssign(name);
  } catch (const Error& e) {
    ErrorRecord rec = e.record();
    rec.description = at(rec.description, pos);
    throw Error(std::move(rec));
  }
}
}  // namespace

Value AssignMemvar::eval(Context& ctx) {
  // The check comes first, so the value's side effects do not happen when the assignment is
  // refused.
  checkMayAssign(ctx, name, pos);
  Value v = value->eval(ctx);
  if (!ctx.memvars) failAt(kGenNoVar, 1003, "No globals to assign " + name, name.c_str(), pos);
  charge(v);      // the global keeps a copy
  keepForJob(v);  // and keeps it beyond this evaluation
  try {
    ctx.memvars->assignFromText(name, v);
  } catch (const Error& e) {
    ErrorRecord rec = e.record();
    rec.description = at(rec.description, pos);
    throw Error(std::move(rec));
  }
  return v;
}

Value AssignIndex::eval(Context& ctx) {
  const std::string* global = nullptr;
  // Only Name and MemvarRef bases count as globals. isField holds what the last field lookup
  // decided.
  if (auto* name = dynamic_cast<Name*>(target->base.get()); name && !name->isField) global = &name->name;
  if (auto* m = dynamic_cast<MemvarRef*>(target->base.get())) global = &m->name;
  if (global) checkMayAssign(ctx, *global, pos);
  Value holder;
  // The slot is taken before the value is evaluated. `holder` keeps the array alive meanwhile.
  Value& slot = target->slot(ctx, holder, true);
  Value v = value->eval(ctx);
  // Arrays are shared by reference counts: an array inside itself would
  // never be freed, so such an assignment is refused.
  if (v.isArray() && reaches(v.elements(), &holder.elements()))
    failAt(kGenArg, 1069, "Argument error: an array cannot contain itself", "array access", pos, &v);
  charge(v);  // the array keeps a copy
  if (global) keepForJob(v);
  slot = v;
  // A global bound to a getter/setter gets its changed array back.
  if (auto* name = dynamic_cast<Name*>(target->base.get()); name && name->isField) global = nullptr;
  // The changed array is written back through assignFromText, but only when the global already
  // exists.
  if (global && ctx.memvars && ctx.memvars->has(*global)) ctx.memvars->assignFromText(*global, holder);
  return v;
}

}  // namespace korvan::xbase::detail
