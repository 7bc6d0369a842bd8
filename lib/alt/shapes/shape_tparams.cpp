// Tensor-shape type parameters written with the bracket syntax: `Flag[...]` (a value drawn
// from a finite domain), `Index` and `NamedInts` bounds become restrictions of their own, and
// their defaults are checked against what the restriction admits.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/shapes/dimkit_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

// Each kind of bound maps to one `Restriction`. A `Flag` whose domain is absent or unusable yields
// the unrestricted one, so callers receive a usable value even after an error has been added.
Restriction shape_type_param_restriction(AnswersSolver &s, const binding::TypeParameterBound &bound,
                                         error::ErrorCollector &errors) {
  using BK = binding::TypeParameterBound::Kind;
  switch (bound.kind) {
  case BK::Ordinary:
    return Restriction::bound(expr_untype(
        s, *bound.expr, TypeFormContext::of(TypeFormContextKind::TypeVarBound), errors));
  case BK::ShapeFlag: {
    // This test must come before the domain is dereferenced below; with no domain expression to
    // point at, the error takes the range of the whole bound.
    if (bound.domain == nullptr) {
      errors.add(bound.range, ErrorKind::InvalidTypeVar,
                 "`dimkits.Flag` requires one domain argument: `int`, `bool`, `str`, "
                 "`tuple[int, ...]`, `None`, or a union of these");
      return Restriction::unrestricted();
    }
    Type t = expr_untype(s, *bound.domain, TypeFormContext::of(TypeFormContextKind::TypeVarBound),
                         errors);
    // An error `Any` means the domain itself did not evaluate. Going on would add a second message
    // about the same expression, this time as an invalid `Flag` domain.
    if (t.is_any() && t.any_style() == AnyStyle::Error) return Restriction::unrestricted();
    std::optional<FlagDomain> domain = flag_domain_from_type(t);
    if (!domain) {
      errors.add(bound.domain->range(), ErrorKind::InvalidTypeVar,
                 fmt::format("`Flag` domain must be `int`, `bool`, `str`, `tuple[int, ...]`, "
                             "`None`, or a union of these, got `{}`",
                             display_string(s.solver().for_display(t))));
      return Restriction::unrestricted();
    }
    return Restriction::dimkit(DimkitRestriction::flag_of(*domain));
  }
  case BK::ShapeIndex:
    return Restriction::dimkit(DimkitRestriction::index());
  case BK::ShapeNamedInts:
    return Restriction::dimkit(DimkitRestriction::named_ints());
  }
  TORVANE_UNREACHABLE("bad type parameter bound");
}

// Returns the type the default denotes when the restriction admits it, and otherwise the result of
// `error`, so the caller has a type to store either way.
Type validate_shape_type_var_default(AnswersSolver &s, const Name &name, Type default_ty,
                                     py::TextRange range, const DimkitRestriction &restriction,
                                     error::ErrorCollector &errors) {
  // A default written as a class or special form stands for the type it denotes.
  Type inner = default_ty.is(TypeKind::Type) ? default_ty.wrapped() : default_ty;
  switch (restriction.kind) {
  case DimkitRestriction::Kind::NamedInts:
    // No default is acceptable here, so `inner` is not examined at all.
    return error(s, errors, range, ErrorKind::InvalidTypeVar,
                 fmt::format("`NamedInts` type parameter `{}` cannot have a default", name));
  case DimkitRestriction::Kind::Index:
    // The check runs on the unwrapped type, so a default that arrived as a `type[...]` value is
    // judged by what it denotes.
    if (!shape_ops::is_valid_index_type(inner)) {
      return error(s, errors, range, ErrorKind::InvalidTypeVar,
                   fmt::format("Default for `Index` type parameter `{}` is not a valid index "
                               "value: `{}`",
                               name, display_string(s.solver().for_display(inner))));
    }
    return inner;
  case DimkitRestriction::Kind::Flag:
    // The domain decides which literals fit. The message prints that domain twice, once inside
    // `Flag[...]` and once as the kind of literal expected.
    if (flag_domain_accepts_literal(restriction.flag, inner)) return inner;
    return error(s, errors, range, ErrorKind::InvalidTypeVar,
                 fmt::format("Default for `Flag[{}]` type parameter `{}` must be a `{}` literal, "
                             "got `{}`",
                             display_string(restriction.flag), name,
                             display_string(restriction.flag),
                             display_string(s.solver().for_display(inner))));
  }
  TORVANE_UNREACHABLE("bad dimkit restriction");
}

// The argument has to hold a dimkit restriction, as the `Flag`, `Index` and `NamedInts` cases
// above build; the kind is not tested before it is read.
Type dimkit_restriction_upper_bound(AnswersSolver &s, const Restriction &restriction) {
  return dimkit_upper_bound(restriction.dimkit_restriction(), s.stdlib(), s.solver().heap());
}

} // namespace torvane::alt
