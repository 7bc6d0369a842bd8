// Where the solver's core meets tensor shapes. Variables, bounds, expansion and the
// assignability rules call these and never read a dimension or a shape themselves; the shape
// rules of `Subset` (its tensor-shape group) live beside this header. Dimension solutions: the
// canonical form in which the solver keeps dimensions and shapes, so that equal dimensions
// compare equal and integer variables are solved to dimension types. Plain functions over
// types; no state, no lock.

#pragma once

#include "types/all.h"

#include <optional>

namespace torvane {

class Stdlib;
class TypeHeap;

namespace shape {

// A dimension type is replaced by its canonical form (the unknown dimension when it has
// none); already canonical or not a dimension: left as it is.
void canonicalize_int(Type &t);
// The dimension a type denotes (an integer literal, a dimension type, a solver variable, an
// integer type parameter or declaration); none otherwise. For the layers above that read a
// dimension without the shape operations (the capture of named dimensions by a call).
std::optional<Int> dimension_of_type(const Type &t);
// What an integer variable is solved to for `t`; none when `t` is no dimension.
std::optional<Type> type_as_intvar_solution(const Type &t);
// The two per-type steps that turn a candidate for a type variable bounded by a dimension into
// a dimension type: the first for the bound `Int`, the second for `Int | None`.
Type normalize_shape_int_bound_first(const Type &t, const Stdlib &stdlib);
Type normalize_shape_int_bound_second(const Type &t, const Stdlib &stdlib);
Type canonicalize_int_tuples_member(const Type &t);
Type canonicalize_int_tuples_sequence(const Type &t, const TypeHeap &heap);
// What replaces a type parameter that was never solved.
Type quantified_gradual_type(const Quantified &q);
// The gradual type without the integer-tuple bound rule.
Type plain_gradual_type(const Quantified &q);

// One step of simplification on a dimension, a shape or a shaped array node (any other node is
// left as it is): dimensions in canonical form, shapes in normal form, a shaped array's shape
// read out of its carrier argument once that argument is no longer a shape.
void simplify_node(Type &t);
// Whether a candidate says nothing about a dimension or a shape: the unknown dimension or a
// shape without dimensions. Bounds drop such candidates beside informative ones.
bool is_vague_dimension(const Type &t);

} // namespace shape
} // namespace torvane
