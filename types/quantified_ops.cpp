/*
 * Works out which ordinary type can replace a type parameter, from its default, its restriction or
 * just its kind, and which stdlib class represents it. Defaults are resolved by rewriting the
 * parameters nested inside them, with recursion through the defaults of declaration handles. No
 * state is kept between calls; the stdlib and heap come from the caller.
 */
#include "types/quantified_ops.h"

#include "types/heap.h"
#include "types/shapes/dimkit_ops.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

Type as_gradual_type_helper(QuantifiedKind kind, const std::optional<Type> &default_ty) {
  if (default_ty) {
    // For a default of list[T], where T is a declaration handle with default int, the inner node
    // becomes int and the result is list[int]; with no default on T it becomes list[Any].
    Type r = transform(*default_ty, [](Type &n) {
      switch (n.kind()) {
      case TypeKind::Quantified:
        n = gradual_type(n.get<TypeKind::Quantified>());
        return;
      case TypeKind::TypeVar: {
        const auto &d = n.get<TypeKind::TypeVar>().default_ty;
        // d refers into the record n holds, so the new type is computed in full before n is
        // overwritten, and d must not be read afterwards.
        n = d ? as_gradual_type_helper(QuantifiedKind::TypeVar, d) : Type::any_implicit();
        return;
      }
      case TypeKind::ParamSpec: {
        const auto &d = n.get<TypeKind::ParamSpec>().default_ty;
        n = d ? as_gradual_type_helper(QuantifiedKind::ParamSpec, d) : Type::ellipsis();
        return;
      }
      case TypeKind::TypeVarTuple: {
        const auto &d = n.get<TypeKind::TypeVarTuple>().default_ty;
        n = d ? as_gradual_type_helper(QuantifiedKind::TypeVarTuple, d)
              : unbounded_tuple(Type::any_implicit());
        return;
      }
      default:
        return;
      }
    });
    // A TypeVarTuple's default is written unpacked (`*tuple[str, int]`); its value is the
    // tuple, as an argument list gives it.
    if (kind == QuantifiedKind::TypeVarTuple && r.is(TypeKind::Unpack))
      return Tuple::unpacked({}, r.wrapped(), {}).to_type();
    return r;
  }
  switch (kind) {
  case QuantifiedKind::TypeVar:
    return Type::any_implicit();
  case QuantifiedKind::IntVar:
    return gradual_int_dimension_type();
  case QuantifiedKind::ParamSpec:
    return Type::ellipsis();
  case QuantifiedKind::TypeVarTuple:
    return unbounded_tuple(Type::any_implicit());
  }
  TORVANE_UNREACHABLE("bad quantified kind");
}

Type restriction_as_type(const Restriction &r, QuantifiedKind kind, const Stdlib &stdlib,
                         const TypeHeap &heap) {
  switch (r.kind()) {
  case Restriction::Kind::Bound:
    return r.bound_type();
  case Restriction::Kind::Constraints: {
    std::vector<Type> cs = r.constraint_list();
    // No constraints means no possible type, hence never; a single constraint is returned as it
    // is, without building a union.
    if (cs.empty()) return Type::never();
    if (cs.size() == 1) return std::move(cs[0]);
    return unions(std::move(cs), heap);
  }
  case Restriction::Kind::Dimkit:
    return dimkit_upper_bound(r.dimkit_restriction(), stdlib, heap);
  case Restriction::Kind::Unrestricted:
    // kind matters only here. An unrestricted TypeVar gives object, its upper bound, whereas the
    // helper above gives Any when there is no default.
    switch (kind) {
    case QuantifiedKind::TypeVar:
      return stdlib.plain_type(Stdlib::Row::object);
    case QuantifiedKind::IntVar:
      return gradual_int_dimension_type();
    case QuantifiedKind::ParamSpec:
      return Type::ellipsis();
    case QuantifiedKind::TypeVarTuple:
      return unbounded_tuple(Type::any_implicit());
    }
  }
  TORVANE_UNREACHABLE("bad restriction");
}

const ClassType &quantified_class_type(QuantifiedKind kind, const Stdlib &stdlib) {
  switch (kind) {
  case QuantifiedKind::TypeVar:
  // IntVar has no class of its own here and shares the TypeVar one.
  case QuantifiedKind::IntVar:
    return stdlib.type_var();
  case QuantifiedKind::ParamSpec:
    return stdlib.param_spec();
  case QuantifiedKind::TypeVarTuple:
    return stdlib.type_var_tuple();
  }
  TORVANE_UNREACHABLE("bad quantified kind");
}

} // namespace torvane
