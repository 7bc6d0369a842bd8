// Binding a function, generic function, overload or bare signature to the object it is read
// from: the first parameter is dropped and, for a generic signature, the type parameters that
// occur in it are solved from the object through the matching callback.

#pragma once

#include "lib/solver/solver.h"
#include "types/all.h"
#include "types/function_ref.h"

#include <optional>

namespace torvane {

class SolverQueries;

// Matches the object against the method's first parameter type (after fresh variables replaced
// its type parameters), solving those variables; its answer is not read.
using BindMatch = FunctionRef<void(const Type &obj, const Type &self_param)>;

std::optional<Type> bind_bound_method_type(Solver &solver, const BoundMethodType &f,
                                           const Type &obj, bool skip_solving, BindMatch match);
// Works out whether to skip solving from the object: a method of a generic class read from the
// bare class keeps the class's type parameters.
std::optional<Type> bind_boundmethod(SolverQueries &cx, const BoundMethod &bm, BindMatch match);
std::optional<Type> bind_function(Solver &solver, const Type &t, const Type &obj, bool skip_solving,
                                  BindMatch match);

} // namespace torvane
