// "Remove redundant cast": a `cast(T, value)` the checker reported as redundant becomes its
// value, parenthesised where the value's kind needs it at the call's place.

#include "lib/state/lsp/quick_fixes/internal/families.h"

namespace torvane::quick_fixes {

std::optional<SingleEditFix>
redundant_cast_code_action(const Module &module, const py::ModModule &ast, TextRange diagnostic) {
  const py::ExprCall *call = nullptr;
  // The diagnostic gives just a range, so the call is found from the nodes at its start: the first
  // call that covers the whole range is taken.
  for (const py::NodeRef &n : nodes_at(ast, diagnostic.start)) {
    auto *c = n.dyn<py::ExprCall>();
    if (c && c->range.start <= diagnostic.start && diagnostic.end <= c->range.end) {
      call = c;
      break;
    }
  }
  if (!call) return std::nullopt;
  const py::Arguments &args = call->arguments;
  // A starred argument stands for an unknown number of values, so the positions of type and value
  // can't be told.
  for (const py::Expr &a : args.args)
    if (a.is<py::ExprStarred>()) return std::nullopt;
  if (args.args.size() > 2) return std::nullopt;
  const py::Expr *typ = args.args.size() >= 1 ? &args.args[0] : nullptr;
  const py::Expr *val = args.args.size() >= 2 ? &args.args[1] : nullptr;
  // Keywords fill what the positions left open, so `cast(val=x, typ=int)` works. A `**` argument,
  // an unknown name or a parameter given twice, as in `cast(int, typ=str)`, gives no fix.
  for (const py::Keyword &k : args.keywords) {
    if (!k.arg) return std::nullopt;
    if (k.arg->view() == "typ" && !typ)
      typ = &k.value;
    else if (k.arg->view() == "val" && !val)
      val = &k.value;
    else
      return std::nullopt;
  }
  if (!typ || !val || val->is<py::ExprStarred>()) return std::nullopt;
  std::optional<std::string_view> text = code_at_range(module.contents(), val->range());
  if (!text) return std::nullopt;
  // The whole call is replaced, so the value lands directly in the call's parent, which decides
  // about parentheses.
  std::string replacement = wrap_if_needed(parent_kind(ast, call->range), *val, *text);
  return SingleEditFix{"Remove redundant cast", module, call->range, replacement};
}

} // namespace torvane::quick_fixes
