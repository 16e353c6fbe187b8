/*
 * Turns an expression text into its evaluation tree by recursive descent, with one token of
 * lookahead. Each precedence level calls the next tighter one: assignment, .OR., .AND., .NOT.,
 * relational, additive, multiplicative, power, unary, subscripts, then primaries. Each run of
 * binary operators becomes one flat node. A depth counter, raised by guards on nesting constructs
 * and lowered as they end, refuses texts nested past kMaxDepth, counting the levels of evaluations
 * already running. Every node made is charged to the evaluation's memory budget.
 */
#include "xbase/expr/parser.h"

#include <algorithm>
#include <utility>

#include "xbase/expr/budget.h"
#include "xbase/expr/internal.h"
#include "xbase/expr/lexer.h"

namespace korvan::xbase::detail {
namespace {

// Names a token for the "missing ..." error raised when the text ends where expect() wanted that
// token.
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
  // `depth`: nesting levels already taken by the evaluations running now
  // (a text compiled by TYPE or a macro continues their count).
  Parser(std::string_view text, int depth) : lex_(text), base_(depth), depth_(depth), deepest_(depth) { advance(); }
  // Levels this text itself needs.
  int depthUsed() const { return deepest_ - base_; }

  // The whole text must be one expression; any token left over, such as the second name in "A B",
  // is reported as unexpected.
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
  // At the end of the text, a missing closing token is reported as "missing ')'" rather than as an
  // unexpected end.
  void expect(Tok k) {
    if (tok_.kind != k) {
      if (tok_.kind == Tok::End) lex_.error(std::string("missing ") + tokName(k), tok_.pos);
      unexpected();
    }
    advance();
  }
  // Checks the limit against the total level, including the levels the caller passed in, so a
  // macro inside a deep evaluation has less room.
  void enterLevel() {
    if (++depth_ > kMaxDepth) lex_.error("expression nested too deeply", tok_.pos);
    deepest_ = std::max(deepest_, depth_);
  }
  // Scoped level: the level is given back when the construct ends, so siblings such as the
  // arguments of f(a, b) reuse it and only nesting adds up.
  struct Depth {
    Parser& p;
    explicit Depth(Parser& parser) : p(parser) { p.enterLevel(); }
    ~Depth() { --p.depth_; }
  };

  // Assignment is right-associative: in A := B := 1, the right side is B := 1. Only a name,
  // M->name or a subscript can be assigned. A subscript moves out of the generic pointer into an
  // AssignIndex that owns it as an Index.
  NodePtr parseExpr() {
    Depth guard(*this);
    NodePtr lhs = parseOr();
    if (tok_.kind != Tok::Assign) return lhs;
    const std::uint32_t pos = tok_.pos;
    advance();
    NodePtr rhs = parseExpr();
    if (auto* n = dynamic_cast<Name*>(lhs.get())) return make<AssignMemvar>(pos, n->name, std::move(rhs));
    if (auto* m = dynamic_cast<MemvarRef*>(lhs.get())) return make<AssignMemvar>(pos, m->name, std::move(rhs));
    if (dynamic_cast<Index*>(lhs.get()))
      return make<AssignIndex>(pos, std::unique_ptr<Index>(static_cast<Index*>(lhs.release())), std::move(rhs));
    lex_.error("cannot assign to this", lhs->pos);
  }

  // With isOr the operands are .AND. runs; without it they are .NOT. operands. A .OR. b .OR. c
  // becomes one Logical node with 3 operands and 2 operator positions. A lone operand comes back
  // unwrapped.
  NodePtr parseLogical(bool isOr) {
    NodePtr first = isOr ? parseLogical(false) : parseNot();
    const Tok op = isOr ? Tok::Or : Tok::And;
    if (tok_.kind != op) return first;
    auto node = make<Logical>(first->pos, isOr);
    node->operands.push_back(std::move(first));
    while (tok_.kind == op) {
      node->opPos.push_back(tok_.pos);
      advance();
      node->operands.push_back(isOr ? parseLogical(false) : parseNot());
    }
    return node;
  }
  NodePtr parseOr() { return parseLogical(true); }

  // .NOT. at this level binds looser than comparisons: .NOT. A = B is NOT(A = B). The .NOT. in
  // parseUnary is reached only as the operand of a relational or arithmetic operator, as in A =
  // .NOT. B.
  NodePtr parseNot() {
    if (tok_.kind == Tok::Not) {
      Depth guard(*this);
      const std::uint32_t pos = tok_.pos;
      advance();
      return make<Not>(pos, parseNot());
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
    // Worked: A + B - C is one Chain with operands A, B, C, ops Add and Sub, and each operator's
    // position. A single operand returns as it is, with no Chain. A < B < C and ** runs form one
    // chain the same way.
    NodePtr first = (this->*next)();
    Op op;
    if (!match(tok_.kind, op)) return first;
    auto chain = make<Chain>(first->pos);
    chain->operands.push_back(std::move(first));
    while (match(tok_.kind, op)) {
      chain->ops.push_back(op);
      chain->opPos.push_back(tok_.pos);
      advance();
      chain->operands.push_back((this->*next)());
    }
    markJoin(*chain);
    return chain;
  }

  // Fields joined by '+' (each a name, ALIAS->FIELD or DTOS() of one).
  static void markJoin(Chain& c) {
    // A join is recorded only when every operator is + and every operand qualifies. An operand
    // such as a literal, M->name, or a call other than a one-argument DTOS (name matched in any
    // case) leaves join unset. NAME + DTOS(BORN) gives two parts that point into the chain's own
    // operands.
    for (Op op : c.ops)
      if (op != Op::Add) return;
    std::vector<Chain::JoinPart> parts;
    for (const NodePtr& o : c.operands) {
      Chain::JoinPart p;
      Node* f = o.get();
      if (auto* call = dynamic_cast<Call*>(f)) {
        if (!equalsNoCase(call->name, "DTOS") || call->args.size() != 1) return;
        p.dtos = call;
        f = call->args[0].get();
      }
      if (auto* n = dynamic_cast<Name*>(f)) p.name = n;
      else if (auto* a = dynamic_cast<AliasField*>(f)) p.field = a;
      else return;
      parts.push_back(p);
    }
    c.join = std::move(parts);
  }
  NodePtr parseRelational() { return parseChain(&Parser::relational, &Parser::parseAdditive); }
  NodePtr parseAdditive() { return parseChain(&Parser::additive, &Parser::parseMultiplicative); }
  NodePtr parseMultiplicative() { return parseChain(&Parser::multiplicative, &Parser::parsePower); }
  NodePtr parsePower() { return parseChain(&Parser::power, &Parser::parseUnary); }

  // A sign on a numeric literal is folded into it, and the literal takes the sign's position: - -5
  // folds twice, back to 5. Any other operand gets a Negate node, a plus sign too, with minus
  // false. Each sign takes a level, so a long run of signs is refused as deep nesting.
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
      return make<Negate>(pos, std::move(operand), minus);
    }
    if (tok_.kind == Tok::Not) {
      Depth guard(*this);
      const std::uint32_t pos = tok_.pos;
      advance();
      return make<Not>(pos, parseUnary());
    }
    return parsePostfix();
  }

  // a[1][2], a[1,2]: each subscript nests the ones before it (the tree of
  // a[1][2][3] is ((a[1])[2])[3]), so each takes a level for the rest of
  // the chain, and a long chain is refused as deep nesting is.
  NodePtr parsePostfix() {
    // Worked: a[1,2] builds the same tree as a[1][2]. The levels taken here are held until the
    // whole chain ends; then depth_ returns to its value before the first subscript.
    NodePtr e = parsePrimary();
    const int before = depth_;
    while (tok_.kind == Tok::LBracket) {
      advance();
      for (;;) {
        const std::uint32_t pos = tok_.pos;
        enterLevel();
        NodePtr idx = parseExpr();
        e = make<Index>(pos, std::move(e), std::move(idx));
        if (tok_.kind != Tok::Comma) break;
        advance();
      }
      expect(Tok::RBracket);
    }
    depth_ = before;
    return e;
  }

  NodePtr parsePrimary() {
    // Copied because advance() overwrites tok_ before the node is made from t.
    const Token t = tok_;
    switch (t.kind) {
      case Tok::Number:
        advance();
        return make<Literal>(t.pos, Value::number(t.number, t.decimals));
      case Tok::String:
        // A string literal also charges its text's length, on top of the node itself.
        charge(t.text.size());
        advance();
        return make<Literal>(t.pos, Value::character(t.text));
      case Tok::True:
      case Tok::False:
        advance();
        return make<Literal>(t.pos, Value::logical(t.kind == Tok::True));
      case Tok::Nil:
        advance();
        return make<Literal>(t.pos, Value());
      case Tok::LParen: {
        Depth guard(*this);
        advance();
        NodePtr e = parseExpr();
        // (a, b, c) becomes a List of its items. A single parenthesized expression returns its own
        // node, with no node for the parentheses.
        if (tok_.kind == Tok::Comma) {
          auto list = make<List>(t.pos);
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
        auto arr = make<ArrayLiteral>(t.pos);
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
      // &NAME becomes a Macro over a Name node; &(expr) below becomes a Macro over the expression.
      case Tok::Macro: {
        Depth guard(*this);
        advance();
        return make<Macro>(t.pos, make<Name>(t.pos, t.text));
      }
      case Tok::Ampersand: {
        Depth guard(*this);
        advance();
        expect(Tok::LParen);
        NodePtr e = parseExpr();
        expect(Tok::RParen);
        return make<Macro>(t.pos, std::move(e));
      }
      case Tok::Ident: {
        advance();
        // The token after the identifier picks the form: -> makes an alias, ( makes a call, and
        // anything else makes a plain name.
        if (tok_.kind == Tok::Arrow) return parseAlias(t);
        if (tok_.kind == Tok::LParen) return parseCall(t);
        return make<Name>(t.pos, t.text);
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
      return make<AliasExpr>(aliasTok.pos, aliasTok.text, std::move(e));
    }
    if (tok_.kind != Tok::Ident) lex_.error("a name must follow '->'", tok_.pos);
    const Token field = tok_;
    advance();
    const std::string& a = aliasTok.text;
    // The alias text is compared exactly with ==. M and MEMVAR make a memvar reference. FIELD and
    // _FIELD make a field reference with an empty alias. Any other text names its alias.
    if (a == "M" || a == "MEMVAR") return make<MemvarRef>(aliasTok.pos, field.text);
    if (a == "FIELD" || a == "_FIELD") return make<AliasField>(aliasTok.pos, std::string(), field.text);
    return make<AliasField>(aliasTok.pos, a, field.text);
  }

  NodePtr parseCall(const Token& nameTok) {
    Depth guard(*this);
    advance();  // (
    std::vector<NodePtr> args;
    if (tok_.kind != Tok::RParen) {
      for (;;) {
        // An empty argument (f(a,,b)) is NIL.
        if (tok_.kind == Tok::Comma || tok_.kind == Tok::RParen)
          args.push_back(make<Literal>(tok_.pos, Value()));
        else
          args.push_back(parseExpr());
        if (tok_.kind != Tok::Comma) break;
        advance();
        if (tok_.kind == Tok::RParen) args.push_back(make<Literal>(tok_.pos, Value()));
      }
    }
    expect(Tok::RParen);
    // IIF and IF (matched exactly) become an Iif node that holds the condition and the branches
    // apart. The third branch is null when only two values are given; any other count is refused
    // at the name.
    if (nameTok.text == "IIF" || nameTok.text == "IF") {
      if (args.size() < 2 || args.size() > 3)
        lex_.error(nameTok.text + " needs a condition and two values", nameTok.pos);
      NodePtr no = args.size() == 3 ? std::move(args[2]) : nullptr;
      return make<Iif>(nameTok.pos, std::move(args[0]), std::move(args[1]), std::move(no));
    }
    auto call = make<Call>(nameTok.pos, nameTok.text);
    call->args = std::move(args);
    return call;
  }

  // Every node the parser makes: a text compiled inside an evaluation counts
  // its tree against the evaluation's memory.
  template <typename T, typename... A>
  static std::unique_ptr<T> make(A&&... a) {
    charge(sizeof(T));
    return std::make_unique<T>(std::forward<A>(a)...);
  }

  Lexer lex_;
  Token tok_;
  // base_ holds the levels taken before this text, depth_ the levels open now, and deepest_ the
  // peak reached, so depthUsed() reports the peak rather than the final level.
  int base_, depth_, deepest_;
};

}  // namespace

NodePtr parse(std::string_view text, int depth, int& depthUsed) {
  Parser parser(text, depth);
  NodePtr root = parser.parseAll();
  depthUsed = parser.depthUsed();
  return root;
}

}  // namespace korvan::xbase::detail
