// Defaults given to a named tuple made by a call, through the statement after it.

#include "lib/binding/named_tuple_defaults.h"

namespace torvane::binding {

namespace {

// `N = f(...)` with a single plain-name target and a call value: N.
const py::ExprName *named_tuple_candidate(const py::Stmt &s) {
  const auto *a = s.dyn<py::StmtAssign>();
  // A chained assignment such as `A = B = f(...)` has two targets and gives no candidate.
  if (a == nullptr || a->targets.size() != 1 || !a->value.is<py::ExprCall>()) return nullptr;
  return a->targets[0].dyn<py::ExprName>();
}

// `N.__new__.__defaults__ = value`: the value.
const py::Expr *defaults_assignment(const py::Stmt &s, const py::Name &n) {
  const auto *a = s.dyn<py::StmtAssign>();
  if (a == nullptr || a->targets.size() != 1) return nullptr;
  // The target is matched from the outside in: `__defaults__`, then `__new__`, then the name.
  const auto *outer = a->targets[0].dyn<py::ExprAttribute>();
  if (outer == nullptr || outer->attr.view() != "__defaults__") return nullptr;
  const auto *inner = outer->value.dyn<py::ExprAttribute>();
  if (inner == nullptr || inner->attr.view() != "__new__") return nullptr;
  const auto *base = inner->value.dyn<py::ExprName>();
  if (base == nullptr || base->id != n) return nullptr;
  return &a->value;
}

} // namespace

// The syntax checks come first, so the callee is looked up only for a matching pair. When this
// returns false, `pending_` keeps what it held.
bool NamedTupleDefaults::read(const py::Stmt &s, const py::Stmt &next,
                              const ExprSpecialExport &special_export) {
  const py::ExprName *n = named_tuple_candidate(s);
  if (n == nullptr) return false;
  const py::Expr *value = defaults_assignment(next, n->id);
  if (value == nullptr) return false;
  std::optional<std::vector<ExprRef>> defaults;
  if (const auto *t = value->dyn<py::ExprTuple>()) {
    std::vector<ExprRef> elts;
    // The elements are held as pointers into the syntax tree, which must outlive the held
    // defaults.
    for (const py::Expr &e : t->elts) elts.push_back(&e);
    defaults = std::move(elts);
  } else if (value->is<py::ExprNoneLiteral>()) {
    // `None` is held as an empty list, which is still a value; `(0,)` is held as one element.
    defaults = std::vector<ExprRef>{};
  }
  // A value other than a tuple or `None` gives no pair, so the caller still walks `next`.
  if (!defaults) return false;
  auto callee = special_export(s.as<py::StmtAssign>().value.as<py::ExprCall>().func);
  if (callee != SpecialExport::CollectionsNamedTuple && callee != SpecialExport::TypingNamedTuple) {
    return false;
  }
  pending_ = std::move(defaults);
  return true;
}

} // namespace torvane::binding
