#pragma once
// The parser of the expression language (not a public header): a text to its
// evaluation tree, refusing nesting deeper than the evaluation allows.
#include <string_view>

#include "xbase/expr/tree.h"

namespace korvan::xbase::detail {

// `depth`: levels already taken by the evaluations running now (0 outside
// one); `depthUsed` receives the levels the text itself needs.
NodePtr parse(std::string_view text, int depth, int& depthUsed);

}  // namespace korvan::xbase::detail
