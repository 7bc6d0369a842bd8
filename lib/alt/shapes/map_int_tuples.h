// Mappings of a one-parameter type lambda over a tuple of shapes (`MapIntTuples[mapper,
// source]`): applying the lambda, evaluating the mapping once its source is known, the gradual
// fallback when it is not, and the domain of its result. Pure functions; failures come back
// as `ShapeError` values for the caller to report.

#pragma once

#include "lib/alt/shapes/shape_broadcast.h"
#include "types/all.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane::shapes {

// The mapper parameter of a lambda whose parameter `name` sits at `range` in `module`: a
// type variable bounded by the shapeless shape; the same node always gives an equal identity.
Quantified map_int_tuples_mapper_binder(ModuleName module, TextRange range, Name name);

// The body with every occurrence of the parameter replaced by `arg`.
Type type_lambda_apply(const TypeLambda &lambda, const Type &arg);
// Each member read as a shape and mapped; the first member that is no shape fails.
ShapeResult<std::vector<Type>> type_lambda_apply_to_tuple(const TypeLambda &lambda,
                                                          std::span<const Type> members);

// A source tuple as a concrete list of members, or a prefix, a middle member of unknown count
// and a suffix.
struct NormalizedTuple {
  bool concrete = true;
  std::vector<Type> prefix; // concrete: the members
  Type middle;
  std::vector<Type> suffix;
};
ShapeResult<NormalizedTuple> normalize_int_tuples_tuple(const Tuple &t);

ShapeResult<Type> map_int_tuples_evaluate_source(const MapIntTuples &m, const Type &source);
Type map_int_tuples_fallback(const MapIntTuples &m);
std::optional<TypeShapeDslDomain> map_int_tuples_result_domain(const MapIntTuples &m);

// Whether a type may stand where a tuple of shapes is expected: `Any`, a tuple or union of
// shapes, a type variable bounded by one, or a pending call whose result is one.
bool is_int_tuples_argument(const Type &t);

// The restriction of a type variable of kind TypeVar, quantified or open; none for any other
// type.
const Restriction *type_var_restriction(const Type &t);
const Restriction *type_var_restriction(Type &&) = delete;
// Whether a restriction admits only shapes: an `IntTuple` bound, or constraints that are all
// `IntTuple`s.
bool admits_only_shapes(const Restriction &r);

} // namespace torvane::shapes
