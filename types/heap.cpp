/*
 * Wraps payload records into `Type` values. Each builder moves its argument into `Type::make`
 * under one fixed `TypeKind`, so the kind is settled by which builder is called and not by looking
 * at the payload. The callable builders first assemble a `Params` and a `Callable`, then all pass
 * through `mk_callable_from`. The payload classes are only forward-declared in the header, which
 * is why the bodies sit here, where their full definitions are included.
 */
#include "types/heap.h"

#include "types/all.h"

namespace torvane {

Type TypeHeap::mk_union(std::vector<Type> members) const {
  return Type::make<TypeKind::Union>(std::move(members));
}

Type TypeHeap::mk_intersect(std::vector<Type> members, Type fallback) const {
  return Type::make<TypeKind::Intersect>(Intersect{std::move(members), std::move(fallback)});
}

Type TypeHeap::mk_function(Function f) const {
  return Type::make<TypeKind::Function>(std::move(f));
}

Type TypeHeap::mk_bound_method(BoundMethod b) const {
  return Type::make<TypeKind::BoundMethod>(std::move(b));
}

Type TypeHeap::mk_kw_call(KwCall k) const { return Type::make<TypeKind::KwCall>(std::move(k)); }

Type TypeHeap::mk_int_tuple(IntTuple t) const {
  return Type::make<TypeKind::IntTuple>(std::move(t));
}

// This builder and the four args and kwargs builders below take the same `Quantified` payload; the
// kind alone tells their results apart, so swapping two of them still compiles.
Type TypeHeap::mk_quantified(Quantified q) const {
  return Type::make<TypeKind::Quantified>(std::move(q));
}

Type TypeHeap::mk_args(Quantified q) const { return Type::make<TypeKind::Args>(std::move(q)); }

Type TypeHeap::mk_kwargs(Quantified q) const { return Type::make<TypeKind::Kwargs>(std::move(q)); }

Type TypeHeap::mk_args_value(Quantified q) const {
  return Type::make<TypeKind::ArgsValue>(std::move(q));
}

Type TypeHeap::mk_kwargs_value(Quantified q) const {
  return Type::make<TypeKind::KwargsValue>(std::move(q));
}

Type TypeHeap::mk_type_of(Type t) const { return Type::make<TypeKind::Type>(std::move(t)); }

Type TypeHeap::mk_typeform(Type t) const { return Type::make<TypeKind::TypeForm>(std::move(t)); }

Type TypeHeap::mk_type_guard(Type t) const { return Type::make<TypeKind::TypeGuard>(std::move(t)); }

Type TypeHeap::mk_type_is(Type t) const { return Type::make<TypeKind::TypeIs>(std::move(t)); }

Type TypeHeap::mk_unpack(Type t) const { return Type::make<TypeKind::Unpack>(std::move(t)); }

Type TypeHeap::mk_callable_from(Callable c) const {
  return Type::make<TypeKind::Callable>(std::move(c));
}

Type TypeHeap::mk_callable_from_vec(std::vector<Param> params, Type ret) const {
  return mk_callable_from(Callable(Params::list(std::move(params)), std::move(ret)));
}

Type TypeHeap::mk_callable_ellipsis(Type ret) const {
  return mk_callable_from(Callable(Params::ellipsis(), std::move(ret)));
}

// The prefix is empty here; `mk_callable_concatenate` with an empty prefix builds the same
// parameters.
Type TypeHeap::mk_callable_param_spec(Type spec, Type ret) const {
  return mk_callable_from(Callable(Params::param_spec({}, std::move(spec)), std::move(ret)));
}

Type TypeHeap::mk_callable_concatenate(std::vector<PrefixParam> prefix, Type spec, Type ret) const {
  return mk_callable_from(
      Callable(Params::param_spec(std::move(prefix), std::move(spec)), std::move(ret)));
}

} // namespace torvane
