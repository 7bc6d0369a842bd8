// Type arguments of two instances of one class, compared parameter by parameter under each
// parameter's variance (a class whose variance is unknown counts every parameter invariant).

#include "lib/solver/answers_queries.h"
#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"

namespace torvane {

namespace {

Variance flipped(Variance v) {
  switch (v) {
  case Variance::Covariant:
    return Variance::Contravariant;
  case Variance::Contravariant:
    return Variance::Covariant;
  case Variance::Invariant:
  case Variance::Bivariant:
    return v;
  }
  TORVANE_UNREACHABLE("bad variance");
}

Type as_variadic(const Type &t) {
  bool wrap = t.is(TypeKind::Var) || t.is(TypeKind::TypeVarTuple);
  if (const Quantified *q = t.get_if<TypeKind::Quantified>()) {
    wrap = q->kind == QuantifiedKind::TypeVarTuple;
  }
  if (!wrap) return t;
  return Tuple::unpacked({}, t, {}).to_type();
}

} // namespace

SubsetResult Subset::is_subset_eq_invariant_arg(const Type &got, const Type &want) {
  // Both directions of `list[list[...]]` against `list[list[...]]` compare the inner arguments
  // both ways again, so nested invariant arguments would cost twice as much per level: a pair of
  // instances free of variables answers from the cache once it has been compared.
  const ClassType *g = got.get_if<TypeKind::ClassType>();
  const ClassType *w = want.get_if<TypeKind::ClassType>();
  if (!g || !w || g->targs().empty() || w->targs().empty() || got == want ||
      may_contain_placeholder_var(got) || may_contain_placeholder_var(want)) {
    return is_subset_eq(got, want);
  }
  if (--recursion_budget_ < 0) return SubsetResult::other();
  SubsetResult r = cached(got, want);
  ++recursion_budget_;
  return r;
}

SubsetResult Subset::check_targs(const ClassType &got, const ClassType &want) {
  const TParams &params = *want.targs().tparams();
  auto got_args = got.targs().args();
  auto want_args = want.targs().args();
  size_t n = std::min({params.size(), got_args.size(), want_args.size()});
  const Class &cls = got.cls();
  for (size_t i = 0; i < n; ++i) {
    const Quantified &p = params[i];
    const Type &a = got_args[i];
    const Type &b = want_args[i];
    Variance v = answers().get_variance(cls, p.name);
    auto by_variance = [&](const Type &x, const Type &y, Variance var) -> SubsetResult {
      switch (var) {
      case Variance::Covariant:
        return is_subset_eq(x, y);
      case Variance::Contravariant:
        return is_subset_eq(y, x);
      case Variance::Invariant:
      case Variance::Bivariant: {
        SubsetResult r = is_subset_eq_invariant_arg(x, y);
        if (r.is_err()) return r;
        return is_subset_eq_invariant_arg(y, x);
      }
      }
      TORVANE_UNREACHABLE("bad variance");
    };
    SubsetResult r = SubsetResult::ok();
    switch (p.kind) {
    case QuantifiedKind::TypeVar:
      if (solver_->settings().tensor_shapes_available &&
          p.restriction.kind() == Restriction::Kind::Bound &&
          p.restriction.bound_type().is(TypeKind::IntTuple)) {
        std::optional<SubsetResult> s = shape_type_argument(a, b);
        r = s ? std::move(*s) : by_variance(a, b, v);
      } else {
        r = by_variance(a, b, v);
      }
      break;
    case QuantifiedKind::ParamSpec:
      // The variance is over the types of the parameters the specification stands for, while
      // two parameter lists compare as callables do (the wanted types against the given ones).
      r = by_variance(a, b, flipped(v));
      break;
    case QuantifiedKind::IntVar: {
      auto ga = shape::type_as_intvar_solution(a);
      auto wb = shape::type_as_intvar_solution(b);
      if (!ga || !wb) return SubsetResult::other();
      r = by_variance(*ga, *wb, v);
      break;
    }
    case QuantifiedKind::TypeVarTuple:
      r = by_variance(as_variadic(a), as_variadic(b), v);
      break;
    }
    if (r.is_err()) return r;
  }
  return SubsetResult::ok();
}

} // namespace torvane
