// `TypeHeap`: the factory of the boxed kinds of `Type`. It holds no state; each constructor
// takes its payload by value and returns the kind that holds it, without simplifying,
// validating or interning (`mk_union` wraps any list as given; the union simplifier is the
// normal way to build unions). Callers pass it next to the standard-class table. Defined in
// heap.cpp, so that this header needs only the type word.

#pragma once

#include "types/type.h"

#include <vector>

namespace torvane {

struct BoundMethod;
class Callable;
class Function;
struct Intersect;
class IntTuple;
class KwCall;
class Param;
class PrefixParam;
class Quantified;

class TypeHeap {
public:
  Type mk_union(std::vector<Type> members) const;
  Type mk_intersect(std::vector<Type> members, Type fallback) const;
  Type mk_function(Function f) const;
  Type mk_bound_method(BoundMethod b) const;
  Type mk_kw_call(KwCall k) const;
  Type mk_int_tuple(IntTuple t) const;
  Type mk_quantified(Quantified q) const;
  Type mk_args(Quantified q) const;
  Type mk_kwargs(Quantified q) const;
  Type mk_args_value(Quantified q) const;
  Type mk_kwargs_value(Quantified q) const;
  Type mk_type_of(Type t) const;
  Type mk_typeform(Type t) const;
  Type mk_type_guard(Type t) const;
  Type mk_type_is(Type t) const;
  Type mk_unpack(Type t) const;
  Type mk_callable_from(Callable c) const;
  Type mk_callable_from_vec(std::vector<Param> params, Type ret) const;
  Type mk_callable_ellipsis(Type ret) const;
  Type mk_callable_param_spec(Type spec, Type ret) const;
  Type mk_callable_concatenate(std::vector<PrefixParam> prefix, Type spec, Type ret) const;
};

} // namespace torvane
