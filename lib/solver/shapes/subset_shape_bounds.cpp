// The tensor-shape side of restricted type variables: the candidate a type offered to a
// variable bounded by a shape or a dimension becomes, and the check of a value offered to a
// shape-language parameter (a Flag value, an index, named integers) while its call binds it.

#include "lib/solver/answers_queries.h"
#include "lib/solver/internal/type_tests.h"
#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/shapes/shape_ops.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/shapes/dimkit_ops.h"
#include "types/simplify.h"
#include "types/stdlib.h"

namespace torvane {

namespace {

using solver_internal::is_unknown_dimension;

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

// A type that is not a union comes back as a list of one, so callers can loop without a separate
// case.
std::vector<Type> members_of(const Type &t) {
  if (const Union *u = t.get_if<TypeKind::Union>()) return u->members;
  return {t};
}

} // namespace

// Returns nullopt when b is none of the bound forms handled here. current_bound matters only for a
// union offered to a bound of the unknown dimension alone.
std::optional<Type> Subset::shape_bound_candidate(const Type &got, const Type &b,
                                                  const std::optional<Type> &current_bound) {
  std::optional<Type> candidate;
  if (b.is(TypeKind::IntTuple)) {
    candidate = got;
  } else if (shape_ops::is_int_tuples_type(b)) {
    candidate = shape::canonicalize_int_tuples_sequence(got, solver_->heap());
  } else if (int bf = int_bound_form(b)) {
    if (bf == 2) {
      std::vector<Type> out;
      // Each member is normalized on its own and the results are joined again.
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
        // When every member normalizes to a dimension, as with the sizes 2 and 3, the candidate is
        // the gradual dimension and the joined union is kept aside as the second choice. One
        // member of another kind makes the union itself the candidate.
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
      // With a current bound of 2, the union of 2 and 3 does not fit, so the union replaces the
      // gradual dimension, which dimension_rule would accept and so hide the conflict.
      if (current_bound && secondary && is_subset_eq(*secondary, *current_bound).is_err()) {
        candidate = std::move(secondary);
      }
    }
  }
  return candidate;
}

// Tests the value against the parameter's own domain first, then against what is already selected,
// then against the current bound. The first failure returns got unchanged together with its error.
std::pair<Type, std::optional<TypeVarSpecializationError>>
Subset::dimkit_binding(const Type &got, const Quantified &q, const std::optional<Type> &selected,
                       const std::optional<Type> &current_bound) {
  const Restriction &r = q.restriction;
  const DimkitRestriction &d = r.dimkit_restriction();
  bool accepted = false;
  switch (d.kind) {
  case DimkitRestriction::Kind::Flag:
    if (flag_domain_accepts(d.flag, got)) {
      accepted = true;
    } else if (d.flag.string) {
      const Class &str_cls = stdlib().str().cls();
      accepted = true;
      // A string flag also takes values whose text is not known: each union member must be in the
      // domain or be str or a subclass of it, and one member that is neither rejects the whole
      // value.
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
  // The two comparisons run in opposite directions: the selected type must fit within got, while
  // got must fit within the current bound.
  if (selected && is_subset_eq(*selected, got).is_err()) {
    return {got, TypeVarSpecializationError::incompatible_selected(d.kind, *selected, got, q.name)};
  }
  if (current_bound && is_subset_eq(got, *current_bound).is_err()) {
    return {got,
            TypeVarSpecializationError::incompatible_selected(d.kind, *current_bound, got, q.name)};
  }
  // Only an accepted value has its literals marked explicit.
  return {with_literal_style(got, LitStyle::Explicit), std::nullopt};
}

} // namespace torvane
