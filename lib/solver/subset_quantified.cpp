// Restricted type variables: what a variable's answer becomes when a type is offered to it,
// and whether that breaks its parameter's bound, constraints or tensor-shape domain (the
// shape side: shapes/subset_shape_bounds.cpp). Nothing is recorded here; the variable rules
// store the answer and the error this returns.

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/shapes/dimkit_ops.h"
#include "types/stdlib.h"

namespace torvane {

// Picks the narrowest constraint that accepts `t`. The matches are walked once and a later one
// replaces the choice when it is a subtype of it: with `t` = `bool` and constraints `(object,
// int)`, both match, the choice starts at `object` and moves to `int`. Unrelated matches keep the
// one written first. Any yields nullopt, just like a type with no match, so the caller has to tell
// the two apart.
std::optional<Type> Subset::find_matching_constraint(const Type &t,
                                                     std::span<const Type> constraints) {
  if (t.is_any() || constraints.empty()) return std::nullopt;
  std::vector<const Type *> matches;
  for (const auto &c : constraints) {
    if (is_subset_eq(t, c).is_ok()) matches.push_back(&c);
  }
  if (matches.empty()) return std::nullopt;
  const Type *choice = matches[0];
  for (size_t i = 1; i < matches.size(); ++i) {
    if (is_subset_eq(*matches[i], *choice).is_ok()) choice = matches[i];
  }
  return *choice;
}

// Asks whether whatever `q` may stand for lands in one of `constraints`. Different members may
// land in different constraints: a parameter limited to `(int, str)` passes against `(str, int,
// bytes)`, but fails against `(int, bytes)` at `str`.
bool Subset::quantified_satisfies_constraints(const Quantified &q,
                                              std::span<const Type> constraints) {
  auto fits_some = [&](const Type &t) {
    for (const auto &c : constraints) {
      if (is_subset_eq(t, c).is_ok()) return true;
    }
    return false;
  };
  const Restriction &r = q.restriction;
  switch (r.kind()) {
  case Restriction::Kind::Bound:
    return fits_some(r.bound_type());
  case Restriction::Kind::Constraints:
    for (const auto &m : r.constraint_list()) {
      if (!fits_some(m)) return false;
    }
    return true;
  case Restriction::Kind::Dimkit:
    for (const auto &m : dimkit_upper_bound_members(r.dimkit_restriction(), stdlib())) {
      if (!fits_some(m)) return false;
    }
    return true;
  // An unrestricted parameter can be any type, so only a constraint of Any or `object` covers it.
  case Restriction::Kind::Unrestricted:
    for (const auto &c : constraints) {
      const ClassType *ct = c.get_if<TypeKind::ClassType>();
      if (c.is_any() || (ct && ct->has_known_class(KnownClass::Builtins_object))) return true;
    }
    return false;
  }
  TORVANE_UNREACHABLE("bad restriction kind");
}

// Returns the answer to store together with an optional error. A type is returned even when the
// error is set, so the caller has something to record either way. `selected` and `shape_binding`
// matter only for a Dimkit restriction.
std::pair<Type, std::optional<TypeVarSpecializationError>>
Subset::is_subset_eq_quantified(const Type &got, const Quantified &q,
                                const std::optional<Type> &selected,
                                const std::optional<Type> &current_bound, bool shape_binding) {
  const Restriction &r = q.restriction;
  Type restriction_type = restriction_as_type(r, q.kind, stdlib(), solver_->heap());
  std::optional<Type> candidate;

  if (q.kind == QuantifiedKind::TypeVar && r.kind() == Restriction::Kind::Bound) {
    candidate = shape_bound_candidate(got, r.bound_type(), current_bound);
  }
  if (!candidate) {
    // Implicit literals are widened before they become an answer, so offering `1` gives `int`. If
    // the bound collected so far refuses the widened type, for example `Literal[1]` against `int`,
    // the type stays as offered.
    Type promoted = widen_literal_strings(promote_implicit_literals(got, stdlib()), stdlib());
    if (current_bound && is_subset_eq(promoted, *current_bound).is_err()) {
      candidate = got;
    } else {
      candidate = std::move(promoted);
    }
  }

  if (r.kind() == Restriction::Kind::Constraints) {
    const auto &cs = r.constraint_list();
    // An offered type parameter remains the answer itself and is not replaced by one of the
    // constraints; only its own restriction is checked.
    if (const Quantified *gq = got.get_if<TypeKind::Quantified>()) {
      std::optional<TypeVarSpecializationError> error;
      if (!quantified_satisfies_constraints(*gq, cs)) {
        error = TypeVarSpecializationError::constraints(cs, got, q.name);
      }
      return {got, std::move(error)};
    }
    auto m = find_matching_constraint(*candidate, cs);
    if (!m) m = find_matching_constraint(got, cs);
    if (m) return {std::move(*m), std::nullopt};
    // `find_matching_constraint` gives nullopt for Any, which without this line would be reported
    // as breaking the constraints.
    if (candidate->is_any()) return {std::move(*candidate), std::nullopt};
    Type c = *candidate;
    return {std::move(c),
            TypeVarSpecializationError::constraints(cs, std::move(*candidate), q.name)};
  }

  if (r.kind() == Restriction::Kind::Dimkit && shape_binding) {
    return dimkit_binding(got, q, selected, current_bound);
  }

  // The widened form has priority, the offered one is the fallback. With a bound of `Literal[1,
  // 2]` and `1` offered, `int` fails here and the literal is kept by the next test.
  if (is_subset_eq(*candidate, restriction_type).is_ok())
    return {std::move(*candidate), std::nullopt};
  if (is_subset_eq(got, restriction_type).is_ok()) return {got, std::nullopt};
  Type c = *candidate;
  return {std::move(c),
          TypeVarSpecializationError::bound(std::move(*candidate), restriction_type, q.name)};
}

// Runs the restriction check for its error alone. Nested checks may bind variables or change the
// checker's state, so both are saved first and put back afterwards, and the computed answer is
// dropped. The error is written after the restore, which therefore cannot undo it.
void Subset::check_restricted_answer(const Type &ty, Var var, const Quantified &q) {
  bool shape_binding = active_call_context().dimkit_binding_source == var &&
                       q.restriction.kind() == Restriction::Kind::Dimkit;
  SubsetStateSnapshot s = snapshot_subset_state();
  Type q_type = Type::make<TypeKind::Quantified>(q);
  Type both[] = {ty, q_type};
  VarSnapshot v = solver_->snapshot_reachable_vars(both);
  auto [answer, error] = is_subset_eq_quantified(ty, q, std::nullopt, std::nullopt, shape_binding);
  (void)answer;
  solver_->restore_vars(std::move(v));
  restore_subset_state(std::move(s));
  if (!error) return;
  auto vars = solver_->lock_variables();
  Variable &root = vars->root_variable_mut(var);
  // The error is kept only if the root of `var` holds an answer and is restricted; in other states
  // it is discarded.
  if (root.is_answer() && root.restricted()) root.restricted_mut()->error = std::move(error);
}

} // namespace torvane
