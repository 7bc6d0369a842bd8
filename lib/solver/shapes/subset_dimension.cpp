// The rules for tensor dimensions: against each other (canonical forms compared, rigid integer
// parameters unwrapped) and against `int`, `float` and integer literals.

#include "lib/solver/answers_queries.h"
#include "lib/solver/internal/type_tests.h"
#include "lib/solver/shapes/shape_ops.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/type_ops.h"

namespace torvane {

namespace {

using solver_internal::is_known_instance;
using solver_internal::is_unknown_dimension;

// Decides whether one tensor dimension is accepted where another is wanted. dimension_rule expands
// both sides through their bounds, settles gradual ones and passes the rest to
// dimension_rule_canonical, which compares canonical forms and otherwise unwraps a symbolic side
// back into is_subset_eq. The DimensionSource argument goes along with that call so that two rules
// do not keep handing the same pair to each other. dimension_class_rules covers a dimension
// against a type that is not one, and returns nullopt when it has no answer.
const Type *symbolic_of(Type &&) = delete;
// The result points into t, so it is valid only while t lives; the deleted overload keeps
// temporaries out.
const Type *symbolic_of(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  if (!i || i->kind() != Int::Kind::Symbolic) return nullptr;
  return &i->symbolic_type();
}

std::optional<int64_t> small_int_literal(const Type &t) {
  const Literal *l = t.get_if<TypeKind::Literal>();
  if (!l || !l->value.is_int()) return std::nullopt;
  return l->value.as_int().as_i64();
}

// A form that cannot be canonicalized becomes the gradual dimension, which
// dimension_rule_canonical then accepts against anything.
Type canonical(const Type &t) {
  if (auto c = shape_ops::canonicalize_checked(t)) return std::move(*c);
  return Int::gradual().to_type();
}

// Solver variables print without their numbers, so messages do not depend on numbering.
std::string dim_text(const Type &t) {
  Type shown = deterministic_printing(t);
  if (const Int *i = shown.get_if<TypeKind::Int>()) return display_string(*i);
  return fmt::format("{}", shown);
}

} // namespace

SubsetResult Subset::dimension_rule(const Type &got_in, const Type &want_in) {
  Type got = got_in;
  solver_->expand_with_bounds(got);
  if (want_in.is(TypeKind::Quantified)) {
    // D2: a rigid integer parameter wanted.
    if (const Type *s = symbolic_of(got); s && s->is(TypeKind::Var)) {
      return is_subset_eq(*s, want_in);
    }
    // The bare parameter is wrapped so both sides are dimensions. RigidWant stops the canonical
    // rule from unwrapping it and arriving here again with the same pair.
    return dimension_rule_canonical(got, Int::symbolic(want_in).to_type(),
                                    DimensionSource::RigidWant);
  }
  // D1.
  Type want = want_in;
  solver_->expand_with_bounds(want);
  bool got_gradual = shape_ops::type_is_gradual_fast(got);
  if (got_gradual || shape_ops::type_is_gradual_fast(want)) {
    // A gradual side accepts at once, except that a quantified variable in want must still go
    // through is_subset_eq to receive its bound.
    const Type *s = symbolic_of(want);
    if (s && s->is(TypeKind::Var) && solver_->var_is_quantified(s->var_value())) {
      return is_subset_eq(got_gradual ? Int::gradual().to_type() : got, *s);
    }
    return SubsetResult::ok();
  }
  return dimension_rule_canonical(got, want);
}

SubsetResult Subset::dimension_rule_canonical(const Type &got, const Type &want,
                                              DimensionSource source) {
  Type cg = canonical(got);
  Type cw = canonical(want);
  if (is_unknown_dimension(cg) || is_unknown_dimension(cw) || cg == cw) return SubsetResult::ok();
  // A side that was read from a rigid integer parameter is not unwrapped again: that would
  // lead back to the rule that read it.
  if (const Type *t = symbolic_of(cw);
      t && !t->is(TypeKind::Int) && source != DimensionSource::RigidWant) {
    // The wrapped type is compared, not the dimension around it: a size 3 against a symbolic N
    // becomes 3 against N, which can bind N.
    return is_subset_eq(got, *t);
  }
  if (const Type *t = symbolic_of(cg);
      t && !t->is(TypeKind::Int) && source != DimensionSource::RigidGot) {
    return is_subset_eq(*t, want);
  }
  // A variable left in want at this point sits inside a larger expression, which no rule above
  // solves, so it gets its own error.
  if (shape_ops::contains_var_in_type(want)) {
    return SubsetResult::fail(SubsetError::shape(ShapeError::nested_type_variable()));
  }
  return SubsetResult::fail(SubsetError::shape(
      ShapeError::dimension_mismatch(dim_text(got), dim_text(cg), dim_text(want), dim_text(cw))));
}

std::optional<SubsetResult> Subset::dimension_class_rules(const Type &got, const Type &want) {
  if (got.is(TypeKind::Int)) {
    if (is_known_instance(want, KnownClass::Builtins_int) ||
        is_known_instance(want, KnownClass::Builtins_float)) {
      return SubsetResult::ok();
    }
    if (auto n = small_int_literal(want)) {
      return is_subset_literal_int_size(*n, got, LiteralSide::Want);
    }
    return std::nullopt;
  }
  if (want.is(TypeKind::Int)) {
    if (auto n = small_int_literal(got))
      return is_subset_literal_int_size(*n, want, LiteralSide::Got);
    if (!is_known_instance(got, KnownClass::Builtins_int)) return std::nullopt;
    if (is_unknown_dimension(want)) return SubsetResult::ok();
    const Type *t = symbolic_of(want);
    if (!t) return std::nullopt;
    Type unknown = Int::gradual().to_type();
    if (t->is(TypeKind::Var) && solver_->var_is_quantified(t->var_value())) {
      return is_subset_eq(unknown, *t);
    }
    Type expanded = *t;
    solver_->expand_with_bounds(expanded);
    if (is_known_instance(expanded, KnownClass::Builtins_int) || is_unknown_dimension(expanded)) {
      return SubsetResult::ok();
    }
    // The expanded copy only selects the case; the comparison gets the unexpanded type, so the
    // solver still sees the variable itself.
    if (expanded.is(TypeKind::Var) || expanded.is(TypeKind::Quantified) || expanded.is_any()) {
      return is_subset_eq(unknown, *t);
    }
    // This is a decided refusal, whereas nullopt would leave the pair to the caller.
    return SubsetResult::other();
  }
  return std::nullopt;
}

} // namespace torvane
