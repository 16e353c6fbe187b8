#pragma once
// The evaluation tree of a compiled expression (not a public header): one
// node per operation, each evaluating its children. The parser builds it;
// nodes that read fields or call functions cache their lookups between runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/expr/expr.h"
#include "xbase/expr/fields.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/ops.h"

namespace korvan::xbase::detail {

struct Node {
  explicit Node(std::uint32_t p) : pos(p) {}
  virtual ~Node() = default;
  virtual Value eval(Context& ctx) = 0;
  std::uint32_t pos;  // 0-based position in the text, for errors
};
using NodePtr = std::unique_ptr<Node>;

struct Literal : Node {
  Literal(std::uint32_t p, Value v) : Node(p), value(std::move(v)) {}
  Value eval(Context& ctx) override;
  Value value;
};

// A bare name: a field of the current work area, else a global.
struct Name : Node {
  Name(std::uint32_t p, std::string n) : Node(p), name(std::move(n)) {}
  Value eval(Context& ctx) override;
  // The field's value when the name is a field; false (nothing read) when
  // it is not.
  bool readField(Context& ctx, Value& out);
  std::string name;
  FieldSource* cacheSrc = nullptr;
  std::uint64_t cacheVer = 0;
  int cacheArea = -1;
  bool isField = false;
  FieldSource::FieldRef ref;
};

// M->NAME: a global, never a field.
struct MemvarRef : Node {
  MemvarRef(std::uint32_t p, std::string n) : Node(p), name(std::move(n)) {}
  Value eval(Context& ctx) override;
  std::string name;
};

// ALIAS->FIELD, or FIELD->NAME (alias empty: the current work area).
struct AliasField : Node {
  AliasField(std::uint32_t p, std::string a, std::string n) : Node(p), alias(std::move(a)), name(std::move(n)) {}
  Value eval(Context& ctx) override;
  void read(Context& ctx, Value& out);
  [[noreturn]] void fail(FieldSource::Resolve r);
  std::string alias, name;
  FieldSource* cacheSrc = nullptr;
  std::uint64_t cacheVer = 0;
  int cacheArea = -1;
  FieldSource::FieldRef ref;
};

// ALIAS->(expression): the expression with that work area selected.
struct AliasExpr : Node {
  AliasExpr(std::uint32_t p, std::string a, NodePtr e) : Node(p), alias(std::move(a)), expr(std::move(e)) {}
  Value eval(Context& ctx) override;
  std::string alias;
  NodePtr expr;
};

struct Call;

// Operands joined by operators of one precedence level, folded left to right.
struct Chain : Node {
  explicit Chain(std::uint32_t p) : Node(p) {}
  Value eval(Context& ctx) override;
  std::size_t sizeHint = 0;
  std::vector<NodePtr> operands;
  std::vector<Op> ops;
  std::vector<std::uint32_t> opPos;
  // Fields joined by '+' (an index key, a relation): each operand a field
  // name, ALIAS->FIELD, or DTOS() of one. Set by the parser; such a chain is
  // built straight from the fields' values while they are texts (and dates
  // under the built-in DTOS), else evaluated as any chain.
  struct JoinPart {
    Name* name = nullptr;
    AliasField* field = nullptr;
    Call* dtos = nullptr;
  };
  std::vector<JoinPart> join;
  Value scratch;  // the value of one field, reused
  bool joinFields(Context& ctx, Value& out);
};

// .AND. / .OR. over any number of operands, short-circuited.
struct Logical : Node {
  Logical(std::uint32_t p, bool o) : Node(p), isOr(o) {}
  Value eval(Context& ctx) override;
  bool isOr;
  std::vector<NodePtr> operands;
  std::vector<std::uint32_t> opPos;
};

struct Not : Node {
  Not(std::uint32_t p, NodePtr e) : Node(p), expr(std::move(e)) {}
  Value eval(Context& ctx) override;
  NodePtr expr;
};

struct Negate : Node {
  Negate(std::uint32_t p, NodePtr e, bool m) : Node(p), expr(std::move(e)), minus(m) {}
  Value eval(Context& ctx) override;
  NodePtr expr;
  bool minus;
};

// base[index]
struct Index : Node {
  Index(std::uint32_t p, NodePtr b, NodePtr i) : Node(p), base(std::move(b)), index(std::move(i)) {}
  // The array (kept alive in `holder`) and the slot; errors name the access.
  Value& slot(Context& ctx, Value& holder, bool assigning);
  Value eval(Context& ctx) override;
  NodePtr base, index;
};

struct ArrayLiteral : Node {
  explicit ArrayLiteral(std::uint32_t p) : Node(p) {}
  Value eval(Context& ctx) override;
  std::vector<NodePtr> items;
};

// (a, b, c): every expression in order, the value of the last.
struct List : Node {
  explicit List(std::uint32_t p) : Node(p) {}
  Value eval(Context& ctx) override;
  std::vector<NodePtr> items;
};

struct Iif : Node {
  Iif(std::uint32_t p, NodePtr c, NodePtr a, NodePtr b)
      : Node(p), cond(std::move(c)), yes(std::move(a)), no(std::move(b)) {}
  Value eval(Context& ctx) override;
  NodePtr cond, yes, no;
};

struct Call : Node {
  Call(std::uint32_t p, std::string n) : Node(p), name(std::move(n)) {}
  Value eval(Context& ctx) override;
  // The function the name stands for in this context (nullptr: none).
  const ContextFunction* function(Context& ctx);
  Value invoke(Args a, Context& ctx);
  std::string name;
  std::vector<NodePtr> args;
  const FunctionRegistry* cacheReg = nullptr;
  std::uint64_t cacheGen = 0;
  const ContextFunction* fn = nullptr;
};

// &NAME or &(expression): the text the operand gives, compiled and evaluated
// here, inside the same evaluation (one depth and memory allowance).
struct Macro : Node {
  Macro(std::uint32_t p, NodePtr s) : Node(p), source(std::move(s)) {}
  Value eval(Context& ctx) override;
  NodePtr source;
  // The last text and its compiled form: a macro in a key or a report line
  // usually gives the same text record after record.
  std::string cachedText;
  Expr cached;
  bool haveCached = false;
};

struct AssignMemvar : Node {
  AssignMemvar(std::uint32_t p, std::string n, NodePtr v) : Node(p), name(std::move(n)), value(std::move(v)) {}
  Value eval(Context& ctx) override;
  std::string name;
  NodePtr value;
};

struct AssignIndex : Node {
  AssignIndex(std::uint32_t p, std::unique_ptr<Index> t, NodePtr v)
      : Node(p), target(std::move(t)), value(std::move(v)) {}
  Value eval(Context& ctx) override;
  std::unique_ptr<Index> target;
  NodePtr value;
};

}  // namespace korvan::xbase::detail
