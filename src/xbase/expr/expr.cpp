// Compiled expressions: the public face of the lexer (lexer.cpp), the parser
// (parser.cpp) and the evaluation tree (tree.cpp).
#include "xbase/expr/expr.h"

#include <new>
#include <stdexcept>

#include "xbase/expr/budget.h"
#include "xbase/expr/internal.h"
#include "xbase/expr/parser.h"
#include "xbase/expr/tree.h"

namespace korvan::xbase {

namespace detail {
struct Program {
  std::string text;
  NodePtr root;
  int depth = 0;  // nesting levels the tree needs
};
}  // namespace detail

Expr Expr::compile(std::string_view text) {
  Expr e;
  try {
    e.prog_ = std::make_shared<detail::Program>();
    e.prog_->text = std::string(text);
    e.prog_->root = detail::parse(e.prog_->text, detail::activeDepth(), e.prog_->depth);
  } catch (const std::bad_alloc&) {
    detail::outOfMemory();
  } catch (const std::length_error&) {
    detail::outOfMemory();
  }
  return e;
}

Value Expr::eval(Context& ctx) const {
  if (!prog_) return Value();
  detail::EvalScope scope(prog_->depth);
  try {
    return prog_->root->eval(ctx);
  } catch (const std::bad_alloc&) {
    detail::outOfMemory();
  } catch (const std::length_error&) {
    detail::outOfMemory();
  }
}

std::vector<FieldPart> Expr::fieldParts() const {
  if (!prog_) return {};
  auto part = [](detail::Node* n, bool dtos, std::vector<FieldPart>& out) {
    if (auto* name = dynamic_cast<detail::Name*>(n)) out.push_back({{}, name->name, dtos});
    else if (auto* f = dynamic_cast<detail::AliasField*>(n)) out.push_back({f->alias, f->name, dtos});
  };
  std::vector<FieldPart> out;
  detail::Node* root = prog_->root.get();
  if (auto* chain = dynamic_cast<detail::Chain*>(root)) {
    for (const auto& p : chain->join) part(p.name ? static_cast<detail::Node*>(p.name) : p.field, p.dtos != nullptr, out);
    return out;
  }
  if (auto* call = dynamic_cast<detail::Call*>(root)) {
    if (equalsNoCase(call->name, "DTOS") && call->args.size() == 1) part(call->args[0].get(), true, out);
    return out;
  }
  part(root, false, out);
  return out;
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
