// Lexer, parser and evaluation tree of the expression language.
#include "xbase/expr/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "xbase/expr/fields.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/internal.h"
#include "xbase/expr/memvars.h"
#include "xbase/expr/ops.h"

namespace korvan::xbase {
namespace {

// Nesting deeper than this is refused at compile time, so that neither the
// parser nor the evaluator can exhaust the stack.
constexpr int kMaxDepth = 200;

// ---- tree -------------------------------------------------------------------

struct Node {
  explicit Node(std::uint32_t p) : pos(p) {}
  virtual ~Node() = default;
  virtual Value eval(Context& ctx) = 0;
  std::uint32_t pos;
};
using NodePtr = std::unique_ptr<Node>;

struct Literal : Node {
  Literal(std::uint32_t p, Value v) : Node(p), value(std::move(v)) {}
  Value eval(Context&) override { return value; }
  Value value;
};

[[noreturn]] void noVariable(const std::string& name, std::uint32_t pos) {
  failAt(kGenNoVar, 1003, "Variable does not exist: " + name, name.c_str(), pos);
}

Value readMemvar(Context& ctx, const std::string& name, std::uint32_t pos) {
  Value v;
  if (!ctx.memvars || !ctx.memvars->read(name, v)) noVariable(name, pos);
  return v;
}

// A bare name: a field of the current work area, else a global.
struct Name : Node {
  Name(std::uint32_t p, std::string n) : Node(p), name(std::move(n)) {}
  Value eval(Context& ctx) override {
    if (FieldSource* src = ctx.fields) {
      const std::uint64_t ver = src->layoutVersion();
      const int area = src->currentArea();
      if (src != cacheSrc || ver != cacheVer || area != cacheArea) {
        isField = src->resolve({}, name, ref) == FieldSource::Resolve::Ok;
        cacheSrc = src;
        cacheVer = ver;
        cacheArea = area;
      }
      if (isField) {
        Value v;
        src->read(ref, v);
        return v;
      }
    }
    return readMemvar(ctx, name, pos);
  }
  std::string name;
  FieldSource* cacheSrc = nullptr;
  std::uint64_t cacheVer = 0;
  int cacheArea = -1;
  bool isField = false;
  FieldSource::FieldRef ref;
};

struct MemvarRef : Node {
  MemvarRef(std::uint32_t p, std::string n) : Node(p), name(std::move(n)) {}
  Value eval(Context& ctx) override { return readMemvar(ctx, name, pos); }
  std::string name;
};

// ALIAS->FIELD, or FIELD->NAME (alias empty: the current work area).
struct AliasField : Node {
  AliasField(std::uint32_t p, std::string a, std::string n) : Node(p), alias(std::move(a)), name(std::move(n)) {}
  Value eval(Context& ctx) override {
    FieldSource* src = ctx.fields;
    if (!src) fail(FieldSource::Resolve::NoAlias);
    const std::uint64_t ver = src->layoutVersion();
    const int area = alias.empty() ? src->currentArea() : -1;
    if (src != cacheSrc || ver != cacheVer || area != cacheArea) {
      const auto r = src->resolve(alias, name, ref);
      if (r != FieldSource::Resolve::Ok) fail(r);
      cacheSrc = src;
      cacheVer = ver;
      cacheArea = area;
    }
    Value v;
    src->read(ref, v);
    return v;
  }
  [[noreturn]] void fail(FieldSource::Resolve r) {
    const std::string what = alias.empty() ? name : alias + "->" + name;
    if (r == FieldSource::Resolve::NoAlias && !alias.empty())
      failAt(kGenNoAlias, 1002, "Alias does not exist: " + alias, what.c_str(), pos);
    noVariable(what, pos);
  }
  std::string alias, name;
  FieldSource* cacheSrc = nullptr;
  std::uint64_t cacheVer = 0;
  int cacheArea = -1;
  FieldSource::FieldRef ref;
};

// ALIAS->(expression): the expression with that work area selected.
struct AliasExpr : Node {
  AliasExpr(std::uint32_t p, std::string a, NodePtr e) : Node(p), alias(std::move(a)), expr(std::move(e)) {}
  Value eval(Context& ctx) override {
    FieldSource* src = ctx.fields;
    const int previous = src ? src->selectArea(alias) : -1;
    if (!src || previous == -1) failAt(kGenNoAlias, 1002, "Alias does not exist: " + alias, alias.c_str(), pos);
    struct Restore {
      FieldSource* s;
      int prev;
      ~Restore() { s->restoreArea(prev); }
    } restore{src, previous};
    return expr->eval(ctx);
  }
  std::string alias;
  NodePtr expr;
};

// Operands joined by operators of one precedence level, folded left to right.
struct Chain : Node {
  explicit Chain(std::uint32_t p) : Node(p) {}
  Value eval(Context& ctx) override {
    Value acc = operands[0]->eval(ctx);
    // A run of texts joined by '+' is built in one buffer, sized by what the
    // previous evaluation needed, so a key costs one allocation per record.
    if (acc.isCharacter() && ops[0] == Op::Add && sizeHint > acc.str().size()) acc.str().reserve(sizeHint);
    for (std::size_t i = 1; i < operands.size(); ++i) {
      const Value rhs = operands[i]->eval(ctx);
      applyBinary(ops[i - 1], acc, rhs, ctx, opPos[i - 1]);
    }
    if (acc.isCharacter() && acc.str().size() > sizeHint) sizeHint = std::min(acc.str().size(), kMaxString);
    return acc;
  }
  std::size_t sizeHint = 0;
  std::vector<NodePtr> operands;
  std::vector<Op> ops;
  std::vector<std::uint32_t> opPos;
};

struct Logical : Node {
  Logical(std::uint32_t p, bool o) : Node(p), isOr(o) {}
  Value eval(Context& ctx) override {
    for (std::size_t i = 0; i < operands.size(); ++i) {
      Value v = operands[i]->eval(ctx);
      if (!v.isLogical())
        failAt(kGenArg, isOr ? 1079 : 1078, "Argument error", isOr ? ".OR." : ".AND.", i ? opPos[i - 1] : pos, &v);
      if (v.boolean() == isOr) return v;  // short circuit
    }
    return Value::logical(!isOr);
  }
  bool isOr;
  std::vector<NodePtr> operands;
  std::vector<std::uint32_t> opPos;
};

struct Not : Node {
  Not(std::uint32_t p, NodePtr e) : Node(p), expr(std::move(e)) {}
  Value eval(Context& ctx) override {
    Value v = expr->eval(ctx);
    if (!v.isLogical()) failAt(kGenArg, 1077, "Argument error", ".NOT.", pos, &v);
    v.setLogical(!v.boolean());
    return v;
  }
  NodePtr expr;
};

struct Negate : Node {
  Negate(std::uint32_t p, NodePtr e, bool m) : Node(p), expr(std::move(e)), minus(m) {}
  Value eval(Context& ctx) override {
    Value v = expr->eval(ctx);
    if (!v.isNumeric()) failAt(kGenArg, 1080, "Argument error", minus ? "-" : "+", pos, &v);
    if (minus) v.setNumber(-v.num(), v.decimals(), v.width());
    return v;
  }
  NodePtr expr;
  bool minus;
};

struct Index : Node {
  Index(std::uint32_t p, NodePtr b, NodePtr i) : Node(p), base(std::move(b)), index(std::move(i)) {}
  // The array and the 0-based slot; errors name the access.
  Value& slot(Context& ctx, Value& holder, bool assigning) {
    holder = base->eval(ctx);
    const Value i = index->eval(ctx);
    if (!holder.isArray() || !i.isNumeric())
      failAt(kGenArg, assigning ? 1069 : 1068, "Argument error: array access", "array access", pos, &holder, &i);
    Array& a = holder.elements();
    const double k = std::trunc(i.num());
    if (!(k >= 1 && k <= static_cast<double>(a.size())))
      failAt(kGenBound, assigning ? 1133 : 1132, "Bound error: array access", "array access", pos, &i);
    return a[static_cast<std::size_t>(k) - 1];
  }
  Value eval(Context& ctx) override {
    Value holder;
    return slot(ctx, holder, false);
  }
  NodePtr base, index;
};

struct ArrayLiteral : Node {
  explicit ArrayLiteral(std::uint32_t p) : Node(p) {}
  Value eval(Context& ctx) override {
    Array a;
    a.reserve(items.size());
    for (auto& e : items) a.push_back(e->eval(ctx));
    return Value::array(std::move(a));
  }
  std::vector<NodePtr> items;
};

// (a, b, c): every expression in order, the value of the last.
struct List : Node {
  explicit List(std::uint32_t p) : Node(p) {}
  Value eval(Context& ctx) override {
    for (std::size_t i = 0; i + 1 < items.size(); ++i) items[i]->eval(ctx);
    return items.back()->eval(ctx);
  }
  std::vector<NodePtr> items;
};

struct Iif : Node {
  Iif(std::uint32_t p, NodePtr c, NodePtr a, NodePtr b)
      : Node(p), cond(std::move(c)), yes(std::move(a)), no(std::move(b)) {}
  Value eval(Context& ctx) override {
    const Value c = cond->eval(ctx);
    if (!c.isLogical()) failAt(kGenArg, 1066, "Argument error: conditional", "IIF", pos, &c);
    Node* pick = c.boolean() ? yes.get() : no.get();
    return pick ? pick->eval(ctx) : Value();
  }
  NodePtr cond, yes, no;
};

struct Call : Node {
  Call(std::uint32_t p, std::string n) : Node(p), name(std::move(n)) {}
  Value eval(Context& ctx) override {
    const FunctionRegistry* reg = ctx.functions ? ctx.functions : &FunctionRegistry::global();
    const std::uint64_t gen = FunctionRegistry::generation();
    if (reg != cacheReg || gen != cacheGen) {
      fn = reg->find(name);
      cacheReg = reg;
      cacheGen = gen;
    }
    if (!fn) failAt(kGenNoFunc, 1001, "Undefined function: " + name, name.c_str(), pos);
    const std::size_t n = args.size();
    if (n == 1) {  // the common case, without an argument array
      const Value a0 = args[0]->eval(ctx);
      return invoke(Args(&a0, 1), ctx);
    }
    Value small[3];
    std::vector<Value> large;
    Value* vals = small;
    if (n > 3) {
      large.resize(n);
      vals = large.data();
    }
    for (std::size_t i = 0; i < n; ++i) vals[i] = args[i]->eval(ctx);
    return invoke(Args(vals, n), ctx);
  }
  Value invoke(Args a, Context& ctx) {
    try {
      return (*fn)(a, ctx);
    } catch (const Error& e) {
      // Errors raised inside a function get the position of the call.
      if (e.record().description.find(" at position ") != std::string::npos) throw;
      ErrorRecord rec = e.record();
      rec.description = at(rec.description.empty() ? std::string("Error") : rec.description, pos);
      if (rec.operation.empty()) rec.operation = name;
      throw Error(std::move(rec));
    }
  }
  std::string name;
  std::vector<NodePtr> args;
  const FunctionRegistry* cacheReg = nullptr;
  std::uint64_t cacheGen = 0;
  const ContextFunction* fn = nullptr;
};

struct AssignMemvar : Node {
  AssignMemvar(std::uint32_t p, std::string n, NodePtr v) : Node(p), name(std::move(n)), value(std::move(v)) {}
  Value eval(Context& ctx) override {
    Value v = value->eval(ctx);
    if (!ctx.memvars) failAt(kGenNoVar, 1003, "No globals to assign " + name, name.c_str(), pos);
    try {
      ctx.memvars->assign(name, v);
    } catch (const Error& e) {
      ErrorRecord rec = e.record();
      rec.description = at(rec.description, pos);
      throw Error(std::move(rec));
    }
    return v;
  }
  std::string name;
  NodePtr value;
};

// Whether `target` is `from` or one of the arrays nested in it.
bool reaches(const Array& from, const Array* target) {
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

struct AssignIndex : Node {
  AssignIndex(std::uint32_t p, std::unique_ptr<Index> t, NodePtr v)
      : Node(p), target(std::move(t)), value(std::move(v)) {}
  Value eval(Context& ctx) override {
    Value holder;
    Value& slot = target->slot(ctx, holder, true);
    Value v = value->eval(ctx);
    // Arrays are shared by reference counts: an array inside itself would
    // never be freed, so such an assignment is refused.
    if (v.isArray() && reaches(v.elements(), &holder.elements()))
      failAt(kGenArg, 1069, "Argument error: an array cannot contain itself", "array access", pos, &v);
    slot = v;
    // A global bound to a getter/setter gets its changed array back.
    const std::string* global = nullptr;
    if (auto* name = dynamic_cast<Name*>(target->base.get()); name && !name->isField) global = &name->name;
    if (auto* m = dynamic_cast<MemvarRef*>(target->base.get())) global = &m->name;
    if (global && ctx.memvars && ctx.memvars->has(*global)) ctx.memvars->assign(*global, holder);
    return v;
  }
  std::unique_ptr<Index> target;
  NodePtr value;
};

// ---- lexer ------------------------------------------------------------------

enum class Tok : std::uint8_t {
  End,
  Number,
  String,
  True,
  False,
  Nil,
  Ident,
  LParen,
  RParen,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  Comma,
  Arrow,
  Assign,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Power,
  Eq,
  ExactEq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Dollar,
  Not,
  And,
  Or,
};

struct Token {
  Tok kind = Tok::End;
  std::uint32_t pos = 0;
  std::string text;  // identifier (upper case) or string contents
  double number = 0;
  int decimals = 0;
};

std::string excerpt(std::string_view text) {
  std::string s(text.substr(0, 60));
  if (text.size() > 60) s += "...";
  return s;
}

class Lexer {
 public:
  explicit Lexer(std::string_view t) : text_(t) {}

  [[noreturn]] void error(const std::string& what, std::size_t pos) const {
    ErrorRecord rec;
    rec.genCode = kGenSyntax;
    rec.subsystem = "BASE";
    rec.subCode = 1449;
    rec.description = "Syntax error: " + at(what, static_cast<std::uint32_t>(pos));
    rec.operation = excerpt(text_);
    throw Error(std::move(rec));
  }

  Token next(Tok previous) {
    while (p_ < text_.size() && (text_[p_] == ' ' || text_[p_] == '\t' || text_[p_] == '\r' || text_[p_] == '\n')) ++p_;
    Token t;
    t.pos = static_cast<std::uint32_t>(p_);
    if (p_ >= text_.size()) return t;
    const char c = text_[p_];
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    const auto isAlpha = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
    if (isDigit(c) || (c == '.' && p_ + 1 < text_.size() && isDigit(text_[p_ + 1]))) {
      const std::size_t start = p_;
      while (p_ < text_.size() && isDigit(text_[p_])) ++p_;
      int decimals = 0;
      if (p_ + 1 < text_.size() && text_[p_] == '.' && isDigit(text_[p_ + 1])) {
        ++p_;
        while (p_ < text_.size() && isDigit(text_[p_])) ++p_, ++decimals;
      }
      t.kind = Tok::Number;
      // from_chars, not strtod: a number's text must not follow the process locale.
      if (std::from_chars(text_.data() + start, text_.data() + p_, t.number).ec != std::errc())
        error("number too large", start);
      t.decimals = decimals;
      return t;
    }
    if (isAlpha(c)) {
      const std::size_t start = p_;
      while (p_ < text_.size() && (isAlpha(text_[p_]) || isDigit(text_[p_]))) ++p_;
      t.text = upperCase(text_.substr(start, p_ - start));
      t.kind = t.text == "NIL" ? Tok::Nil : Tok::Ident;
      return t;
    }
    const bool bracketIsString =
        previous != Tok::Ident && previous != Tok::RBracket && previous != Tok::RParen && previous != Tok::RBrace;
    if (c == '"' || c == '\'' || (c == '[' && bracketIsString)) {
      const char close = c == '[' ? ']' : c;
      const std::size_t end = text_.find(close, p_ + 1);
      if (end == std::string_view::npos) error("unterminated string", p_);
      t.kind = Tok::String;
      t.text = std::string(text_.substr(p_ + 1, end - p_ - 1));
      p_ = end + 1;
      return t;
    }
    if (c == '.') {
      const std::size_t end = text_.find('.', p_ + 1);
      if (end != std::string_view::npos && end - p_ <= 4) {
        const std::string word = upperCase(text_.substr(p_ + 1, end - p_ - 1));
        Tok k = Tok::End;
        if (word == "T" || word == "Y")
          k = Tok::True;
        else if (word == "F" || word == "N")
          k = Tok::False;
        else if (word == "AND")
          k = Tok::And;
        else if (word == "OR")
          k = Tok::Or;
        else if (word == "NOT")
          k = Tok::Not;
        if (k != Tok::End) {
          t.kind = k;
          p_ = end + 1;
          return t;
        }
      }
      error("unexpected '.'", p_);
    }
    const char d = p_ + 1 < text_.size() ? text_[p_ + 1] : '\0';
    auto two = [&](Tok k) {
      p_ += 2;
      t.kind = k;
      return t;
    };
    auto one = [&](Tok k) {
      p_ += 1;
      t.kind = k;
      return t;
    };
    switch (c) {
      case '-':
        return d == '>' ? two(Tok::Arrow) : one(Tok::Minus);
      case ':':
        if (d == '=') return two(Tok::Assign);
        break;
      case '=':
        return d == '=' ? two(Tok::ExactEq) : one(Tok::Eq);
      case '!':
        return d == '=' ? two(Tok::Ne) : one(Tok::Not);
      case '<':
        return d == '>' ? two(Tok::Ne) : d == '=' ? two(Tok::Le) : one(Tok::Lt);
      case '>':
        return d == '=' ? two(Tok::Ge) : one(Tok::Gt);
      case '*':
        return d == '*' ? two(Tok::Power) : one(Tok::Star);
      case '#':
        return one(Tok::Ne);
      case '+':
        return one(Tok::Plus);
      case '/':
        return one(Tok::Slash);
      case '%':
        return one(Tok::Percent);
      case '^':
        return one(Tok::Power);
      case '$':
        return one(Tok::Dollar);
      case '(':
        return one(Tok::LParen);
      case ')':
        return one(Tok::RParen);
      case '[':
        return one(Tok::LBracket);
      case ']':
        return one(Tok::RBracket);
      case '{':
        return one(Tok::LBrace);
      case '}':
        return one(Tok::RBrace);
      case ',':
        return one(Tok::Comma);
      default:
        break;
    }
    char shown[16];
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
      std::snprintf(shown, sizeof shown, "'%c'", c);
    else
      std::snprintf(shown, sizeof shown, "byte 0x%02X", static_cast<unsigned char>(c));
    error(std::string("unexpected ") + shown, p_);
  }

 private:
  std::string_view text_;
  std::size_t p_ = 0;
};

// ---- parser -----------------------------------------------------------------

const char* tokName(Tok k) {
  switch (k) {
    case Tok::End:
      return "end of text";
    case Tok::RParen:
      return "')'";
    case Tok::RBracket:
      return "']'";
    case Tok::RBrace:
      return "'}'";
    case Tok::Comma:
      return "','";
    default:
      return "operator";
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : lex_(text) { advance(); }

  NodePtr parseAll() {
    NodePtr e = parseExpr();
    if (tok_.kind != Tok::End) unexpected();
    return e;
  }

 private:
  void advance() { tok_ = lex_.next(tok_.kind); }
  [[noreturn]] void unexpected() {
    std::string what = "unexpected ";
    switch (tok_.kind) {
      case Tok::End:
        what += "end of text";
        break;
      case Tok::Ident:
        what += tok_.text;
        break;
      case Tok::Number:
        what += "number";
        break;
      case Tok::String:
        what += "string";
        break;
      case Tok::RParen:
        what += "')'";
        break;
      case Tok::RBracket:
        what += "']'";
        break;
      case Tok::Comma:
        what += "','";
        break;
      default:
        what += "operator";
        break;
    }
    lex_.error(what, tok_.pos);
  }
  void expect(Tok k) {
    if (tok_.kind != k) {
      if (tok_.kind == Tok::End) lex_.error(std::string("missing ") + tokName(k), tok_.pos);
      unexpected();
    }
    advance();
  }
  struct Depth {
    Parser& p;
    explicit Depth(Parser& parser) : p(parser) {
      if (++p.depth_ > kMaxDepth) p.lex_.error("expression nested too deeply", p.tok_.pos);
    }
    ~Depth() { --p.depth_; }
  };

  NodePtr parseExpr() {
    Depth guard(*this);
    NodePtr lhs = parseOr();
    if (tok_.kind != Tok::Assign) return lhs;
    const std::uint32_t pos = tok_.pos;
    advance();
    NodePtr rhs = parseExpr();
    if (auto* n = dynamic_cast<Name*>(lhs.get())) return std::make_unique<AssignMemvar>(pos, n->name, std::move(rhs));
    if (auto* m = dynamic_cast<MemvarRef*>(lhs.get()))
      return std::make_unique<AssignMemvar>(pos, m->name, std::move(rhs));
    if (dynamic_cast<Index*>(lhs.get()))
      return std::make_unique<AssignIndex>(pos, std::unique_ptr<Index>(static_cast<Index*>(lhs.release())),
                                           std::move(rhs));
    lex_.error("cannot assign to this", lhs->pos);
  }

  NodePtr parseLogical(bool isOr) {
    NodePtr first = isOr ? parseLogical(false) : parseNot();
    const Tok op = isOr ? Tok::Or : Tok::And;
    if (tok_.kind != op) return first;
    auto node = std::make_unique<Logical>(first->pos, isOr);
    node->operands.push_back(std::move(first));
    while (tok_.kind == op) {
      node->opPos.push_back(tok_.pos);
      advance();
      node->operands.push_back(isOr ? parseLogical(false) : parseNot());
    }
    return node;
  }
  NodePtr parseOr() { return parseLogical(true); }

  NodePtr parseNot() {
    if (tok_.kind == Tok::Not) {
      Depth guard(*this);
      const std::uint32_t pos = tok_.pos;
      advance();
      return std::make_unique<Not>(pos, parseNot());
    }
    return parseRelational();
  }

  static bool relational(Tok k, Op& op) {
    switch (k) {
      case Tok::Eq:
        op = Op::Eq;
        return true;
      case Tok::ExactEq:
        op = Op::ExactEq;
        return true;
      case Tok::Ne:
        op = Op::Ne;
        return true;
      case Tok::Lt:
        op = Op::Lt;
        return true;
      case Tok::Le:
        op = Op::Le;
        return true;
      case Tok::Gt:
        op = Op::Gt;
        return true;
      case Tok::Ge:
        op = Op::Ge;
        return true;
      case Tok::Dollar:
        op = Op::Contains;
        return true;
      default:
        return false;
    }
  }
  static bool additive(Tok k, Op& op) {
    if (k == Tok::Plus) return op = Op::Add, true;
    if (k == Tok::Minus) return op = Op::Sub, true;
    return false;
  }
  static bool multiplicative(Tok k, Op& op) {
    if (k == Tok::Star) return op = Op::Mul, true;
    if (k == Tok::Slash) return op = Op::Div, true;
    if (k == Tok::Percent) return op = Op::Mod, true;
    return false;
  }
  static bool power(Tok k, Op& op) {
    if (k == Tok::Power) return op = Op::Pow, true;
    return false;
  }

  // One precedence level of binary operators, as one chain node.
  template <typename Next>
  NodePtr parseChain(bool (*match)(Tok, Op&), Next next) {
    NodePtr first = (this->*next)();
    Op op;
    if (!match(tok_.kind, op)) return first;
    auto chain = std::make_unique<Chain>(first->pos);
    chain->operands.push_back(std::move(first));
    while (match(tok_.kind, op)) {
      chain->ops.push_back(op);
      chain->opPos.push_back(tok_.pos);
      advance();
      chain->operands.push_back((this->*next)());
    }
    return chain;
  }
  NodePtr parseRelational() { return parseChain(&Parser::relational, &Parser::parseAdditive); }
  NodePtr parseAdditive() { return parseChain(&Parser::additive, &Parser::parseMultiplicative); }
  NodePtr parseMultiplicative() { return parseChain(&Parser::multiplicative, &Parser::parsePower); }
  NodePtr parsePower() { return parseChain(&Parser::power, &Parser::parseUnary); }

  NodePtr parseUnary() {
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) {
      Depth guard(*this);
      const bool minus = tok_.kind == Tok::Minus;
      const std::uint32_t pos = tok_.pos;
      advance();
      NodePtr operand = parseUnary();
      if (auto* lit = dynamic_cast<Literal*>(operand.get()); lit && lit->value.isNumeric()) {
        if (minus) lit->value.setNumber(-lit->value.num(), lit->value.decimals());
        lit->pos = pos;
        return operand;
      }
      return std::make_unique<Negate>(pos, std::move(operand), minus);
    }
    if (tok_.kind == Tok::Not) {
      Depth guard(*this);
      const std::uint32_t pos = tok_.pos;
      advance();
      return std::make_unique<Not>(pos, parseUnary());
    }
    return parsePostfix();
  }

  NodePtr parsePostfix() {
    NodePtr e = parsePrimary();
    while (tok_.kind == Tok::LBracket) {
      Depth guard(*this);
      advance();
      for (;;) {
        const std::uint32_t pos = tok_.pos;
        NodePtr idx = parseExpr();
        e = std::make_unique<Index>(pos, std::move(e), std::move(idx));
        if (tok_.kind != Tok::Comma) break;
        advance();
      }
      expect(Tok::RBracket);
    }
    return e;
  }

  NodePtr parsePrimary() {
    const Token t = tok_;
    switch (t.kind) {
      case Tok::Number:
        advance();
        return std::make_unique<Literal>(t.pos, Value::number(t.number, t.decimals));
      case Tok::String:
        advance();
        return std::make_unique<Literal>(t.pos, Value::character(t.text));
      case Tok::True:
      case Tok::False:
        advance();
        return std::make_unique<Literal>(t.pos, Value::logical(t.kind == Tok::True));
      case Tok::Nil:
        advance();
        return std::make_unique<Literal>(t.pos, Value());
      case Tok::LParen: {
        Depth guard(*this);
        advance();
        NodePtr e = parseExpr();
        if (tok_.kind == Tok::Comma) {
          auto list = std::make_unique<List>(t.pos);
          list->items.push_back(std::move(e));
          while (tok_.kind == Tok::Comma) {
            advance();
            list->items.push_back(parseExpr());
          }
          e = std::move(list);
        }
        expect(Tok::RParen);
        return e;
      }
      case Tok::LBrace: {
        Depth guard(*this);
        advance();
        auto arr = std::make_unique<ArrayLiteral>(t.pos);
        if (tok_.kind != Tok::RBrace) {
          arr->items.push_back(parseExpr());
          while (tok_.kind == Tok::Comma) {
            advance();
            arr->items.push_back(parseExpr());
          }
        }
        expect(Tok::RBrace);
        return arr;
      }
      case Tok::Ident: {
        advance();
        if (tok_.kind == Tok::Arrow) return parseAlias(t);
        if (tok_.kind == Tok::LParen) return parseCall(t);
        return std::make_unique<Name>(t.pos, t.text);
      }
      default:
        unexpected();
    }
  }

  NodePtr parseAlias(const Token& aliasTok) {
    advance();  // ->
    if (tok_.kind == Tok::LParen) {
      Depth guard(*this);
      advance();
      NodePtr e = parseExpr();
      expect(Tok::RParen);
      return std::make_unique<AliasExpr>(aliasTok.pos, aliasTok.text, std::move(e));
    }
    if (tok_.kind != Tok::Ident) lex_.error("a name must follow '->'", tok_.pos);
    const Token field = tok_;
    advance();
    const std::string& a = aliasTok.text;
    if (a == "M" || a == "MEMVAR") return std::make_unique<MemvarRef>(aliasTok.pos, field.text);
    if (a == "FIELD" || a == "_FIELD") return std::make_unique<AliasField>(aliasTok.pos, std::string(), field.text);
    return std::make_unique<AliasField>(aliasTok.pos, a, field.text);
  }

  NodePtr parseCall(const Token& nameTok) {
    Depth guard(*this);
    advance();  // (
    std::vector<NodePtr> args;
    if (tok_.kind != Tok::RParen) {
      for (;;) {
        // An empty argument (f(a,,b)) is NIL.
        if (tok_.kind == Tok::Comma || tok_.kind == Tok::RParen)
          args.push_back(std::make_unique<Literal>(tok_.pos, Value()));
        else
          args.push_back(parseExpr());
        if (tok_.kind != Tok::Comma) break;
        advance();
        if (tok_.kind == Tok::RParen) args.push_back(std::make_unique<Literal>(tok_.pos, Value()));
      }
    }
    expect(Tok::RParen);
    if (nameTok.text == "IIF" || nameTok.text == "IF") {
      if (args.size() < 2 || args.size() > 3)
        lex_.error(nameTok.text + " needs a condition and two values", nameTok.pos);
      NodePtr no = args.size() == 3 ? std::move(args[2]) : nullptr;
      return std::make_unique<Iif>(nameTok.pos, std::move(args[0]), std::move(args[1]), std::move(no));
    }
    auto call = std::make_unique<Call>(nameTok.pos, nameTok.text);
    call->args = std::move(args);
    return call;
  }

  Lexer lex_;
  Token tok_;
  int depth_ = 0;
};

}  // namespace

namespace detail {
struct Program {
  std::string text;
  NodePtr root;
};
}  // namespace detail

Expr Expr::compile(std::string_view text) {
  Expr e;
  e.prog_ = std::make_shared<detail::Program>();
  e.prog_->text = std::string(text);
  Parser parser(e.prog_->text);
  e.prog_->root = parser.parseAll();
  return e;
}

Value Expr::eval(Context& ctx) const {
  if (!prog_) return Value();
  return prog_->root->eval(ctx);
}

const std::string& Expr::text() const {
  static const std::string empty;
  return prog_ ? prog_->text : empty;
}

Value evaluate(std::string_view text, Context& ctx) { return Expr::compile(text).eval(ctx); }

KeyExpr::KeyExpr(std::string_view text, int keySize, int keyDecimals)
    : expr_(Expr::compile(text)), known_(keySize >= 0) {
  shape_.size = keySize;
  shape_.decimals = keyDecimals;
}

std::string KeyExpr::bytes(Context& ctx) {
  const Value v = expr_.eval(ctx);
  if (!known_) {
    shape_ = inferKeyShape(v);
    known_ = true;
  }
  return indexKeyBytes(v, shape_.size, shape_.decimals);
}

}  // namespace korvan::xbase
