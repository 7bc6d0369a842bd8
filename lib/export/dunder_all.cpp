/*
 * Flattens the expression assigned to `__all__` into entries in source order, duplicates included.
 * `as_list` and `as_elts_all` call each other, so displays, stars and sums can nest. One
 * unrecognised part discards all that was gathered, so a caller gets the full list or nothing.
 * Another module's list stays a single `FromModule` entry and is not expanded here.
 */
#include "lib/export/dunder_all.h"

#include <fmt/format.h>

namespace torvane {

bool DunderAllEntry::is_all(const py::Expr &expr) {
  const auto *name = expr.dyn<py::ExprName>();
  return name != nullptr && name->id.view() == "__all__";
}

std::optional<DunderAllEntry> DunderAllEntry::as_item(const py::Expr &expr) {
  const auto *text = expr.dyn<py::ExprStringLiteral>();
  if (text == nullptr) return std::nullopt;
  return listed(text->range, py::Name(text->to_str()));
}

std::optional<std::vector<DunderAllEntry>> DunderAllEntry::as_list(const py::Expr &expr) {
  if (const auto *list = expr.dyn<py::ExprList>()) return as_elts_all(list->elts);
  if (const auto *tuple = expr.dyn<py::ExprTuple>()) return as_elts_all(tuple->elts);
  if (const auto *sum = expr.dyn<py::ExprBinOp>(); sum != nullptr && sum->op == py::Operator::Add) {
    // `a + b + c` nests to the left as deep as it is long: walk its spine in a loop.
    std::vector<const py::Expr *> operands{&sum->right};
    const py::Expr *left = &sum->left;
    while (const auto *inner = left->dyn<py::ExprBinOp>()) {
      // Another operator ends the spine: in `a * b + c` the product becomes the leftmost operand,
      // which `as_list` then rejects, and the whole sum with it.
      if (inner->op != py::Operator::Add) break;
      operands.push_back(&inner->right);
      left = &inner->left;
    }
    operands.push_back(left);
    std::vector<DunderAllEntry> out;
    // Operands were gathered right to left (`c`, `b`, `a`), so the reverse walk restores source
    // order. A sum on the right, as in `a + (b + c)`, still recurses.
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
      auto part = as_list(**it);
      if (!part) return std::nullopt;
      for (DunderAllEntry &entry : *part) out.push_back(std::move(entry));
    }
    return out;
  }
  if (const auto *attr = expr.dyn<py::ExprAttribute>();
      attr != nullptr && attr->attr.id.view() == "__all__") {
    // Only a plain name may precede `.__all__`; `a.b.__all__` falls through to nullopt.
    if (const auto *base = attr->value.dyn<py::ExprName>()) {
      return std::vector<DunderAllEntry>{from_module(base->range, ModuleName::from_name(base->id))};
    }
  }
  return std::nullopt;
}

std::optional<std::vector<DunderAllEntry>>
DunderAllEntry::as_elts_all(const py::NodeList<py::Expr> &elts) {
  std::vector<DunderAllEntry> out;
  for (const py::Expr &element : elts) {
    if (const auto *starred = element.dyn<py::ExprStarred>()) {
      auto inner = as_list(starred->value);
      if (!inner) return std::nullopt;
      for (DunderAllEntry &entry : *inner) out.push_back(std::move(entry));
      continue;
    }
    auto item = as_item(element);
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
  // An empty display yields an empty list, which is distinct from nullopt.
  return out;
}

std::string DunderAllEntry::debug() const {
  switch (kind) {
  case DunderAllEntryKind::Listed:
    return fmt::format("Listed({}..{}, {:?})", range.start, range.end, name.view());
  case DunderAllEntryKind::FromModule:
    return fmt::format("FromModule({}..{}, {})", range.start, range.end, module);
  case DunderAllEntryKind::Removed:
    return fmt::format("Removed({}..{}, {:?})", range.start, range.end, name.view());
  }
  return "?";
}

} // namespace torvane
