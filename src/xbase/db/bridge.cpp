/*
 * Connects the table engine to the expression language. Key and FOR texts become ExprKey and
 * ExprCondition objects. Each has a private TableFields source that reads the buffer of one table,
 * and each evaluates its text once on a blank record when built: that run gives the key's type and
 * width, or checks that a condition yields a logical. For a key made only of text and date fields
 * joined together, ExprKey plans a byte copy from the record instead of evaluating the expression
 * per record. WorkspaceFields answers the same FieldSource calls from a Workspace, reading fields,
 * flags and counts of the selected or an aliased area.
 */
#include "xbase/db/bridge.h"

#include <strings.h>

#include <algorithm>

#include "xbase/db/errors.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/text/ascii.h"

namespace korvan::xbase {

// Types other than N, D and L fall to the default, so a memo field reads as its raw block-number
// bytes; a date becomes a day number through stod of its 8 bytes.
void readField(const Table& table, int field, Value& out) {
  const Field& f = table.field(field);
  switch (f.type) {
    case 'N': out.setNumber(table.number(field), f.decimals, f.width); break;
    case 'D': out.setDate(stod(table.raw(field))); break;
    case 'L': out.setLogical(table.logical(field)); break;
    default: out.setCharacter(table.raw(field)); break;
  }
}

// A C field of width 10 reads as ten spaces, so a key text evaluated in blank mode learns the
// field's full width.
void blankField(const Field& f, Value& out) {
  switch (f.type) {
    case 'N': out.setNumber(0, f.decimals, f.width); break;
    case 'D': out.setDate(0); break;
    case 'L': out.setLogical(false); break;
    default: out.setCharacter(std::string(static_cast<size_t>(f.width), ' ')); break;
  }
}

namespace {

// The table's file name without directory and extension: the one alias a
// key text may put before a field of its own table.
std::string tableAlias(const std::string& path) {
  // For "dir/ORDERS.DBF" this gives "ORDERS"; a name with no dot is kept whole.
  size_t s = path.find_last_of('/');
  std::string name = s == std::string::npos ? path : path.substr(s + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The fields of one table, as a key or FOR text sees them. In blank mode
// every field reads its blank value (to learn a key's type and width before
// any record is at hand).
class TableFields : public FieldSource {
 public:
  explicit TableFields(const Table& t) : table_(&t), alias_(tableAlias(t.path())) {}

  // A switch to another table bumps the version that layoutVersion reports; passing the same table
  // again leaves it unchanged.
  void use(const Table& t) {
    if (&t != table_) {
      table_ = &t;
      ++version_;
    }
  }
  void setBlank(bool on) { blank_ = on; }

  // An empty alias means this table; any other alias must equal the file name, ignoring case. The
  // area in the result is always 0.
  Resolve resolve(std::string_view alias, std::string_view name, FieldRef& out) override {
    if (!alias.empty() &&
        !(alias.size() == alias_.size() && strncasecmp(alias.data(), alias_.data(), alias.size()) == 0))
      return Resolve::NoAlias;
    int f = table_->fieldIndex(name);
    if (f < 0) return Resolve::NoField;
    out = {0, f};
    return Resolve::Ok;
  }
  void read(const FieldRef& ref, Value& out) override {
    if (blank_)
      blankField(table_->field(ref.field), out);
    else
      readField(*table_, ref.field, out);
  }
  std::uint64_t layoutVersion() const override { return version_; }
  int currentArea() const override { return 0; }
  bool flag(Flag f) override {
    switch (f) {
      // In blank mode EOF() is true and DELETED() false, as for a record past the end.
      case Flag::Eof: return blank_ || table_->atPhantom();
      case Flag::Deleted: return !blank_ && table_->deleted();
      default: return false;
    }
  }
  long count(Count c) override {
    return c == Count::RecNo ? static_cast<long>(table_->recno()) : static_cast<long>(table_->recCount());
  }

 private:
  const Table* table_;
  std::string alias_;
  std::uint64_t version_ = 1;
  bool blank_ = false;
};

[[noreturn]] void keyFault(const std::string& text, const Table& t, const std::string& why) {
  throwDb(kEgUnsupported, 1026, "Cannot use key expression '" + text + "': " + why, t.path());
}

class ExprKey : public KeyFunction {
 public:
  // The blank-mode evaluation must come before any record is read. For INDENT (C10) + BATCH (C5)
  // it yields a 15-space text, so the type is 'C' and the size is 15.
  ExprKey(const std::string& text, const Table& t) : expr_(Expr::compile(text)), fields_(t) {
    ctx_.fields = &fields_;
    fields_.setBlank(true);
    Value v = expr_.eval(ctx_);
    fields_.setBlank(false);
    switch (v.type()) {
      case Type::Character:
        type_ = 'C';
        size_ = static_cast<int>(v.str().size());
        break;
      case Type::Numeric: {
        KeyShape s = inferKeyShape(v);
        type_ = 'N';
        size_ = s.size;
        decimals_ = s.decimals;
        break;
      }
      case Type::Date:
        type_ = 'D';
        size_ = 8;
        break;
      case Type::Logical:
        type_ = 'L';
        size_ = 1;
        break;
      default: keyFault(text, t, std::string("a key cannot be of type ") + v.typeLetter());
    }
    // The length of every key type must lie between 1 and 250 bytes; an empty text key (size 0) is
    // refused here.
    if (size_ < 1 || size_ > 250) keyFault(text, t, "a key is 1 to 250 bytes long");
    if (type_ == 'N' && (decimals_ < 0 || decimals_ >= size_)) keyFault(text, t, "bad numeric key width");
    planCopy(t);
  }

  char type() const override { return type_; }
  int keySize() const override { return size_; }
  int keyDecimals() const override { return decimals_; }

  // The copy path is used when the plan fits this table. Otherwise the text is evaluated, and its
  // type must match the one fixed at construction.
  std::string key(const Table& t) override {
    if (copyable(t)) {
      std::string k;
      k.reserve(static_cast<size_t>(size_));
      copyKey(t, k);
      return k;
    }
    fields_.use(t);
    // A text whose result type changes from record to record reaches the type check below and
    // throws error 1020.
    value_ = expr_.eval(ctx_);
    if (value_.typeLetter() != type_)
      throwDb(kEgDataType, 1020,
              "Key expression '" + expr_.text() + "' gave type " + value_.typeLetter() + " instead of " + type_,
              t.path());
    switch (type_) {
      case 'C': return encodeCharKey(value_.str(), size_);
      case 'N': return encodeNumericKey(value_.num(), size_, decimals_);
      case 'D': return dtos(value_.day());
      default: return value_.boolean() ? "T" : "F";
    }
  }

  void appendKey(const Table& t, std::string& out) override {
    if (copyable(t)) copyKey(t, out);
    else out += key(t);
  }

 private:
  // A key of text fields and dates joined by '+' (INDENT+BATCH,
  // DTOS(DOC_DATE)+DOC_TIME+INDENT) is the fields' bytes as the record holds
  // them: copied, with no value made. A date that is not a valid date reads
  // as the empty date, as DTOS() of the field gives it.
  struct Copy {
    int offset, width;
    bool date;
  };
  // No plan is kept when any part has a foreign alias, names a missing field or has the wrong
  // field type. In each of those cases key() keeps evaluating.
  void planCopy(const Table& t) {
    if (type_ != 'C' && type_ != 'D') return;
    std::vector<Copy> plan;
    int total = 0;
    for (const FieldPart& p : expr_.fieldParts()) {
      if (!p.alias.empty() && !equalsNoCase(p.alias, tableAlias(t.path()))) return;
      const int f = t.fieldIndex(p.name);
      if (f < 0) return;
      const Field& fd = t.field(f);
      // A bare date is a date key (its DTOS); inside a join it is no text.
      const bool date = p.dtos || (type_ == 'D' && fd.type == 'D');
      if (date ? fd.type != 'D' : fd.type != 'C' && fd.type != 'M') return;
      plan.push_back({fd.offset, fd.width, date});
      total += fd.width;
    }
    // The field widths must add up to the key size. For example, DTOS(DOC_DATE) gives 8 bytes,
    // plus the widths of the joined text fields. If the sum differs from the size found on the
    // blank record, no plan is made.
    if (plan.empty() || total != size_) return;
    plan_ = std::move(plan);
    planTable_ = &t;
    dtos_ = std::any_of(plan_.begin(), plan_.end(), [](const Copy& c) { return c.date; });
  }
  // The plan holds for the table it was made for; DTOS in a key is the
  // built-in one unless a program put its own in its place.
  bool copyable(const Table& t) {
    if (plan_.empty() || &t != planTable_) return false;
    if (!dtos_) return true;
    const std::uint64_t gen = FunctionRegistry::generation();
    if (gen != registryGen_) {
      registryGen_ = gen;
      builtinDtos_ = FunctionRegistry::global().find("DTOS") == FunctionRegistry::builtins().find("DTOS");
    }
    return builtinDtos_;
  }
  void copyKey(const Table& t, std::string& out) const {
    const char* rec = t.buffer().data();
    for (const Copy& c : plan_) {
      const std::string_view bytes(rec + c.offset, static_cast<size_t>(c.width));
      // An 8-byte date that stod reads as 0 is written as eight spaces, which matches what
      // readField followed by DTOS would give.
      if (c.date && stod(bytes) == 0) out.append(8, ' ');
      else out.append(bytes);
    }
  }

  Expr expr_;
  TableFields fields_;
  Context ctx_;
  Value value_;
  char type_ = 'C';
  int size_ = 0, decimals_ = 0;
  std::vector<Copy> plan_;
  const Table* planTable_ = nullptr;
  bool dtos_ = false;
  bool builtinDtos_ = false;
  std::uint64_t registryGen_ = 0;
};

class ExprCondition : public Condition {
 public:
  ExprCondition(Expr e, const Table& t) : expr_(std::move(e)), fields_(t) { ctx_.fields = &fields_; }
  // A text that fails on a blank record or gives no logical is no condition.
  bool usable() {
    fields_.setBlank(true);
    bool ok = expr_.eval(ctx_).isLogical();
    fields_.setBlank(false);
    return ok;
  }
  bool test(const Table& t) override {
    fields_.use(t);
    Value v = expr_.eval(ctx_);
    if (!v.isLogical())
      throwDb(kEgDataType, 1020, "FOR condition '" + expr_.text() + "' gave no logical value", t.path());
    return v.boolean();
  }

 private:
  Expr expr_;
  TableFields fields_;
  Context ctx_;
};

}  // namespace

// Unlike compileCondition, this call lets faults from compiling or from keyFault reach the caller.
std::unique_ptr<KeyFunction> ExprKeyCompiler::compileKey(const std::string& text, const Table& table) {
  return std::make_unique<ExprKey>(text, table);
}

std::unique_ptr<Condition> ExprKeyCompiler::compileCondition(const std::string& text, const Table& table) {
  // A compile error, a failure on the blank record, or a non-logical result all come back as
  // nullptr.
  try {
    auto c = std::make_unique<ExprCondition>(Expr::compile(text), table);
    if (!c->usable()) return nullptr;
    return c;
  } catch (const Error&) {
    // Not evaluable: the caller opens the index read-only (nullptr says so).
    return nullptr;
  }
}

ExprKeyCompiler& exprKeyCompiler() {
  // Every caller gets one shared compiler, created on first use.
  static ExprKeyCompiler c;
  return c;
}

// ---- WorkspaceFields ----

FieldSource::Resolve WorkspaceFields::resolve(std::string_view alias, std::string_view name, FieldRef& out) {
  // An empty alias stands for the selected area, or 0 when none is current. An unknown alias gives
  // 0 from areaOf, which is reported as NoAlias.
  int n = alias.empty() ? (ws_.current() ? ws_.selectedArea() : 0) : ws_.areaOf(alias);
  if (n == 0) return alias.empty() ? Resolve::NoField : Resolve::NoAlias;
  int f = ws_.area(n)->table().fieldIndex(name);
  if (f < 0) return Resolve::NoField;
  out = {n, f};
  return Resolve::Ok;
}

void WorkspaceFields::read(const FieldRef& ref, Value& out) {
  WorkArea* a = ws_.area(ref.area);
  // The area number and field index come from the caller, so both are checked before the table is
  // touched.
  if (!a || ref.field < 0 || ref.field >= a->table().fieldCount())
    throwDb(kEgNoTable, 1002, "Work area " + std::to_string(ref.area) + " has no such field", {});
  readField(a->table(), ref.field, out);
}

bool WorkspaceFields::flag(Flag f) {
  WorkArea* a = ws_.current();
  switch (f) {
    // With no current area, EOF() and BOF() are true while FOUND() and DELETED() are false.
    case Flag::Eof: return a ? a->eof() : true;
    case Flag::Bof: return a ? a->bof() : true;
    case Flag::Found: return a && a->found();
    case Flag::Deleted: return a && a->deleted();
  }
  return false;
}

long WorkspaceFields::count(Count c) {
  WorkArea* a = ws_.current();
  // With no current area, RECNO() and RECCOUNT() both give 0.
  if (!a) return 0;
  return c == Count::RecNo ? static_cast<long>(a->recno()) : static_cast<long>(a->recCount());
}

// The return value is the area that was selected before, or -1 when the alias is unknown and
// nothing changed.
int WorkspaceFields::selectArea(std::string_view alias) {
  int n = ws_.areaOf(alias);
  if (n == 0) return -1;
  int previous = ws_.selectedArea();
  ws_.selectArea(n);
  return previous;
}

void WorkspaceFields::restoreArea(int previous) {
  // Values below 1, including the -1 from a failed selectArea, leave the selection as it is.
  if (previous >= 1) ws_.selectArea(previous);
}

}  // namespace korvan::xbase
