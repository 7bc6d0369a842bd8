// Building call arguments from the arguments written in a call expression.

#include "lib/alt/types/call_args.h"

namespace torvane {

CallArg CallArg::from_expr(const py::Expr &e) {
  if (const auto *s = e.dyn<py::ExprStarred>()) {
    return star(CallValue::of_expr(s->value), e.range());
  }
  return arg(CallValue::of_expr(e));
}

CallKeyword CallKeyword::from_keyword(const py::Keyword &k) {
  std::optional<Name> name;
  std::optional<py::TextRange> name_range;
  if (k.arg) {
    name = k.arg->id;
    name_range = k.arg->range;
  }
  return CallKeyword{CallValue::of_expr(k.value), k.range, std::move(name), name_range};
}

} // namespace torvane
