// Restricted type variables: what a variable's answer becomes when a type is offered to it,
// and whether that breaks its parameter's bound, constraints or tensor-shape domain. Nothing
// is recorded here; the variable rules store the answer and the error this returns.

#include "lib/solver/answers_queries.h"
#include "lib/solver/internal/shape_ops.h"
#include "lib/solver/shape.h"
#include "lib/solver/subset.h"
#include "types/dimkit_ops.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "types/stdlib.h"

namespace torvane {

namespace {

bool is_unknown_dimension(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  return i && i->kind() == Int::Kind::Int;
}

// A bound of the unknown dimension alone (1) or with None (2); 0 for any other bound.
int int_bound_form(const Type &b) {
  if (is_unknown_dimension(b)) return 1;
  const Union *u = b.get_if<TypeKind::Union>();
  if (!u || u->members.size() != 2) return 0;
  const Type &x = u->members[0];
  const Type &y = u->members[1];
  if ((is_unknown_dimension(x) && y.is_none()) || (x.is_none() && is_unknown_dimension(y))) {
    return 2;
  }
  return 0;
}

std::vector<Type> members_of(const Type &t) {
  if (const Union *u = t.get_if<TypeKind::Union>()) return u->members;
  return {t};
}

} // namespace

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
  case Restriction::Kind::Unrestricted:
    for (const auto &c : constraints) {
      const ClassType *ct = c.get_if<TypeKind::ClassType>();
      if (c.is_any() || (ct && ct->has_known_class(KnownClass::Builtins_object))) return true;
    }
    return false;
  }
  TORVANE_UNREACHABLE("bad restriction kind");
}

std::pair<Type, std::optional<TypeVarSpecializationError>>
Subset::is_subset_eq_quantified(const Type &got, const Quantified &q,
                                const std::optional<Type> &selected,
                                const std::optional<Type> &current_bound, bool shape_binding) {
  const Restriction &r = q.restriction;
  Type restriction_type = restriction_as_type(r, q.kind, stdlib(), solver_->heap());
  std::optional<Type> candidate;

  if (q.kind == QuantifiedKind::TypeVar && r.kind() == Restriction::Kind::Bound) {
    const Type &b = r.bound_type();
    if (b.is(TypeKind::IntTuple)) {
      candidate = got;
    } else if (shape_ops::is_int_tuples_type(b)) {
      candidate = shape::canonicalize_int_tuples_sequence(got, solver_->heap());
    } else if (int bf = int_bound_form(b)) {
      if (bf == 2) {
        std::vector<Type> out;
        for (const auto &m : members_of(got)) {
          out.push_back(shape::normalize_shape_int_bound_second(m, stdlib()));
        }
        candidate = torvane::unions(std::move(out), solver_->heap());
      } else {
        std::optional<Type> secondary;
        Type primary;
        if (got.is_union()) {
          std::vector<Type> out;
          bool all_dims = true;
          for (const auto &m : members_of(got)) {
            out.push_back(shape::normalize_shape_int_bound_first(m, stdlib()));
            all_dims = all_dims && out.back().is(TypeKind::Int);
          }
          Type joined = torvane::unions(std::move(out), solver_->heap());
          if (all_dims) {
            primary = Int::gradual().to_type();
            secondary = std::move(joined);
          } else {
            primary = std::move(joined);
          }
        } else {
          primary = shape::normalize_shape_int_bound_first(got, stdlib());
        }
        candidate = std::move(primary);
        if (current_bound && secondary && is_subset_eq(*secondary, *current_bound).is_err()) {
          candidate = std::move(secondary);
        }
      }
    }
  }
  if (!candidate) {
    Type promoted = promote_implicit_literals(got, stdlib());
    if (current_bound && is_subset_eq(promoted, *current_bound).is_err()) {
      candidate = got;
    } else {
      candidate = std::move(promoted);
    }
  }

  if (r.kind() == Restriction::Kind::Constraints) {
    const auto &cs = r.constraint_list();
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
    if (candidate->is_any()) return {std::move(*candidate), std::nullopt};
    Type c = *candidate;
    return {std::move(c),
            TypeVarSpecializationError::constraints(cs, std::move(*candidate), q.name)};
  }

  if (r.kind() == Restriction::Kind::Dimkit && shape_binding) {
    const DimkitRestriction &d = r.dimkit_restriction();
    bool accepted = false;
    switch (d.kind) {
    case DimkitRestriction::Kind::Flag:
      if (flag_domain_accepts(d.flag, got)) {
        accepted = true;
      } else if (d.flag.string) {
        const Class &str_cls = stdlib().str().cls();
        accepted = true;
        for (const auto &m : members_of(got)) {
          if (flag_domain_accepts(d.flag, m)) continue;
          const ClassType *ct = m.get_if<TypeKind::ClassType>();
          if (!ct) ct = m.get_if<TypeKind::SelfType>();
          bool is_str = ct && (ct->cls() == str_cls || answers().get_ancestor(*ct, str_cls));
          if (!is_str) {
            accepted = false;
            break;
          }
        }
      }
      break;
    case DimkitRestriction::Kind::Index:
      accepted = shape_ops::is_valid_index_type(got);
      break;
    case DimkitRestriction::Kind::NamedInts:
      accepted = got.is(TypeKind::NamedInts);
      break;
    }
    if (!accepted) {
      return {got, TypeVarSpecializationError::invalid_shape_value(d, got, q.name)};
    }
    if (selected && is_subset_eq(*selected, got).is_err()) {
      return {got,
              TypeVarSpecializationError::incompatible_selected(d.kind, *selected, got, q.name)};
    }
    if (current_bound && is_subset_eq(got, *current_bound).is_err()) {
      return {got, TypeVarSpecializationError::incompatible_selected(d.kind, *current_bound, got,
                                                                     q.name)};
    }
    return {with_literal_style(got, LitStyle::Explicit), std::nullopt};
  }

  if (is_subset_eq(*candidate, restriction_type).is_ok())
    return {std::move(*candidate), std::nullopt};
  if (is_subset_eq(got, restriction_type).is_ok()) return {got, std::nullopt};
  Type c = *candidate;
  return {std::move(c),
          TypeVarSpecializationError::bound(std::move(*candidate), restriction_type, q.name)};
}

void Subset::check_restricted_answer(const Type &ty, Var var, const Quantified &q) {
  bool shape_binding = active_call_context_.dimkit_binding_source == var &&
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
  if (root.is_answer() && root.restricted()) root.restricted_mut()->error = std::move(error);
}

} // namespace torvane
