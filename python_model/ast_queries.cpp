/*
 * Answers questions about expressions, attribute names and match patterns from their syntax alone,
 * without evaluating code. A form that a predicate does not recognise gives false. The
 * irrefutability query combines two recursive helpers with a length comparison between a tuple
 * subject and a sequence pattern.
 */
#include "python_model/ast.h"

#include <algorithm>

namespace torvane {

static bool is_name(const py::Expr &e, std::string_view name) {
  auto *n = e.dyn<py::ExprName>();
  return n != nullptr && n->id.view() == name;
}

static bool is_main_string(const py::Expr &e) {
  auto *s = e.dyn<py::ExprStringLiteral>();
  return s != nullptr && s->to_str() == "__main__";
}

bool Ast::is_main_guard(const py::Expr &test) {
  auto *cmp = test.dyn<py::ExprCompare>();
  // A chain such as __name__ == '__main__' == x has two operators and is rejected.
  if (cmp == nullptr || cmp->ops.size() != 1 || cmp->comparators.size() != 1) return false;
  if (cmp->ops[0] != py::CmpOp::Eq && cmp->ops[0] != py::CmpOp::Is) return false;
  const py::Expr &l = cmp->left;
  const py::Expr &r = cmp->comparators[0];
  return (is_name(l, "__name__") && is_main_string(r)) ||
         (is_main_string(l) && is_name(r, "__name__"));
}

bool Ast::is_mangled_attr(std::string_view name) {
  // Names made only of underscores, such as "__" and "___", also end with "__" and do not count as
  // mangled.
  return name.size() >= 2 && name.starts_with("__") && !name.ends_with("__");
}

bool Ast::is_protected_attr(std::string_view name) {
  return name.size() >= 2 && name.starts_with("_") && !name.starts_with("__");
}

static void flatten_into(const py::NodeList<py::DictItem> &items,
                         std::vector<const py::DictItem *> &out) {
  for (const auto &item : items) {
    // A ** entry has no key. One that unpacks a dict literal is replaced by its items at that
    // place; one like **other stays in the list with its null key, so callers must test the key.
    if (!item.key) {
      if (auto *inner = item.value.dyn<py::ExprDict>()) {
        flatten_into(inner->items, out);
        continue;
      }
    }
    out.push_back(&item);
  }
}

// The pointers refer to items in the tree, which must outlive the result.
std::vector<const py::DictItem *> Ast::flatten_dict_items(const py::NodeList<py::DictItem> &items) {
  std::vector<const py::DictItem *> out;
  out.reserve(items.size());
  flatten_into(items, out);
  return out;
}

// Calls are peeled from the outside in: a.b.c(1)(2) leads to a.b.c and gives "c".
std::optional<std::string_view> Ast::decorator_trailing_name(const py::Expr &expr) {
  const py::Expr *e = &expr;
  while (auto *call = e->dyn<py::ExprCall>()) e = &call->func;
  if (auto *name = e->dyn<py::ExprName>()) return name->id.view();
  if (auto *attr = e->dyn<py::ExprAttribute>()) return attr->attr.view();
  return std::nullopt;
}

bool Ast::contains_only_container_displays(const py::Expr &expr) {
  if (auto *bin = expr.dyn<py::ExprBinOp>()) {
    return contains_only_container_displays(bin->left) &&
           contains_only_container_displays(bin->right);
  }
  return expr.is<py::ExprList>() || expr.is<py::ExprDict>() || expr.is<py::ExprSet>() ||
         expr.is<py::ExprListComp>() || expr.is<py::ExprSetComp>() || expr.is<py::ExprDictComp>();
}

// A capture (`_` or a bare name, no inner pattern), an `as` of a wildcard, or an or-pattern of
// wildcards.
static bool is_wildcard(const py::Pattern &p) {
  if (auto *as = p.dyn<py::PatternMatchAs>()) return !as->pattern || is_wildcard(as->pattern);
  if (auto *alt = p.dyn<py::PatternMatchOr>()) {
    return std::all_of(alt->patterns.begin(), alt->patterns.end(),
                       [](const py::Pattern &q) { return is_wildcard(q); });
  }
  return false;
}

static bool is_irrefutable(const py::Pattern &p) {
  if (auto *as = p.dyn<py::PatternMatchAs>()) return !as->pattern || is_irrefutable(as->pattern);
  if (auto *alt = p.dyn<py::PatternMatchOr>()) {
    // One alternative that matches everything is enough here, as in 1 | x, whereas is_wildcard
    // needs all of them.
    return std::any_of(alt->patterns.begin(), alt->patterns.end(),
                       [](const py::Pattern &q) { return is_irrefutable(q); });
  }
  return false;
}

bool Ast::pattern_is_irrefutable_for_subject(const py::Pattern &pattern, const py::Expr &subject) {
  if (!pattern) return false;
  if (is_wildcard(pattern) || is_irrefutable(pattern)) return true;
  auto *seq = pattern.dyn<py::PatternMatchSequence>();
  auto *tuple = subject.dyn<py::ExprTuple>();
  if (seq == nullptr || tuple == nullptr) return false;
  for (const auto &e : tuple->elts) {
    // An unpacked element can stand for any number of values, so the length is unknown.
    if (e.is<py::ExprStarred>()) return false;
  }
  const size_t n = tuple->elts.size();
  size_t stars = 0;
  for (const auto &sub : seq->patterns) {
    if (sub.is<py::PatternMatchStar>()) ++stars;
  }
  const size_t k = seq->patterns.size() - stars;
  // With a star, n may exceed the k fixed patterns: (1, 2, 3) against (a, *rest) has n = 3 and k =
  // 1. Without one the lengths must be equal.
  if (stars > 0 ? n < k : n != seq->patterns.size()) return false;
  for (const auto &sub : seq->patterns) {
    if (sub.is<py::PatternMatchStar>() || is_wildcard(sub)) continue;
    // Nested sequences are not compared with their element, so (a, (b, c)) gives false.
    if (!is_irrefutable(sub)) return false;
  }
  return true;
}

} // namespace torvane
