// Type parameters at scope boundaries, and the combination of overload results.
//
// A `Quantified` with `needs_finalization` set must not outlive the call, member access or
// definition where it was meaningful. Finalization settles each such occurrence: the first
// function-like type that mentions the parameter in its parameters declares it (becomes
// generic over it); an occurrence no such type encloses becomes the parameter's gradual form.
// The same boundary forces the pending shape-language calls a type still holds.

#pragma once

#include "types/function_ref.h"
#include "types/type.h"

#include <optional>
#include <vector>

namespace torvane {

namespace py {
class Name;
}

class Callable;
class Quantified;
class ShapeError;
class TParams;
class TypeHeap;

// Type-variable positions: everything except inside literals and Self types; in a class type
// and a class-based typed dict, exactly the type arguments.
void recurse_type_variable_positions_mut(Type &t, FunctionRef<void(Type &)> f);
void transform_types_in_type_variable_positions(Type &t, FunctionRef<void(Type &)> f);

// One-level walks that keep the stack of type parameters in scope current.
using ScopeRefs = std::vector<const Quantified *>;
void recurse_with_type_parameter_scopes(const Type &t, ScopeRefs &scope,
                                        FunctionRef<void(const Type &, ScopeRefs &)> f);
using ScopeCopies = std::vector<Quantified>;
void recurse_with_type_parameter_scopes_mut(Type &t, ScopeCopies &scope,
                                            FunctionRef<void(Type &, ScopeCopies &)> f);

// Every free occurrence of the `Quantified` kind, in walking order, repeats included.
void for_each_free_quantified(const Type &t, FunctionRef<void(const Quantified &)> f);
// The flagged parameters a callable must declare (free in its parameters, not in scope and not
// already its own), each a copy with the flag cleared.
std::vector<Quantified> quantifieds_to_declare(const Callable &c, const ScopeCopies &scope,
                                               const TParams *own);

void finalize_free_quantifieds_mut(Type &t);
Type finalize_free_quantifieds(Type t);
void finalize_exposed_free_quantifieds_mut(Type &t);
// Forces the pending shape-language calls outside function-like types; their errors in order.
std::vector<ShapeError> finalize_type_level_dsl_at_boundary(Type &t);
// The names of the old-style type-variable declarations the type mentions, repeats included.
std::vector<py::Name> collect_raw_legacy_type_variables(const Type &t);

// Combines the results of several matching overloads; none only for an empty list.
std::optional<Type> combine_overload_results(std::vector<Type> results, const TypeHeap &heap);

} // namespace torvane
