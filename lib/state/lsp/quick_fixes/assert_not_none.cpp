// "Add `assert x is not None`" above the statement that uses a value that may be None, when
// the value is a plain name the assertion can narrow.

#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

// Finds the plain name behind a diagnostic and builds an insertion of the assertion on a line of
// its own, with the indentation of the enclosing statement. Any doubt about the name or the place
// gives no fix.
std::optional<SingleEditFix> assert_not_none_action(const LoadedModule &m, TextRange diagnostic,
                                                    ErrorKind kind) {
  std::vector<py::NodeRef> nodes = nodes_at(m.tree(), diagnostic.start);
  const py::ExprName *subject = nullptr;
  for (const py::NodeRef &n : nodes) {
    if (kind == ErrorKind::MissingAttribute) {
      // For `x.foo` the value that may be None is `x`, so a missing attribute is blamed on the
      // object.
      if (auto *a = n.dyn<py::ExprAttribute>(); a && range_contains(a->range, diagnostic)) {
        if (auto *obj = a->value.dyn<py::ExprName>()) {
          subject = obj;
          break;
        }
      }
    }
    if (auto *name = n.dyn<py::ExprName>(); name && range_contains(name->range, diagnostic)) {
      subject = name;
      break;
    }
  }
  if (!subject) return std::nullopt;
  // Inside a lambda or comprehension the name may be bound by the expression itself, and a
  // statement above could not see it.
  for (const py::NodeRef &n : nodes_at(m.tree(), subject->range.start)) {
    switch (n.kind()) {
    case py::NodeKind::ExprLambda:
    case py::NodeKind::ExprListComp:
    case py::NodeKind::ExprSetComp:
    case py::NodeKind::ExprDictComp:
    case py::NodeKind::ExprGenerator:
      return std::nullopt;
    default:
      break;
    }
  }
  std::optional<TextRange> stmt = find_enclosing_statement_range(m.tree(), diagnostic);
  if (!stmt) return std::nullopt;
  auto [indent, start] = line_indent_and_start(m.text(), stmt->start);
  // The statement must be the first thing on its line. In `if c: x.foo` a line put above would run
  // outside the branch.
  if (start + indent.size() != stmt->start) return std::nullopt;
  std::string assertion = fmt::format("assert {} is not None", subject->id.view());
  return SingleEditFix{fmt::format("Add `{}`", assertion), m.module, TextRange{start, start},
                       fmt::format("{}{}\n", indent, assertion)};
}

} // namespace torvane::quick_fixes
