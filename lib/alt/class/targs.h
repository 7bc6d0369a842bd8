// Type arguments of generic classes and aliases: matching explicit arguments to parameters
// (`create_targs`, with arity, kind and bound checks), specializing a class, and the
// arguments used when a generic is written bare (defaults and gradual forms, identity
// arguments).
//
// Every rejected argument is replaced (`Any` of the error style, `...`, a gradual form), so a
// `TArgs` of the right length always results.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "lib/error/collector.h"
#include "types/all.h"

#include <optional>
#include <string_view>
#include <vector>

namespace torvane {

// The class's parameters: none for a class without a parameter source, the `KeyTParams`
// answer (empty while it is unavailable) or the list stored with the class.
std::optional<Arc<TParams>> get_class_tparams(const Class &cls, SolverQueries &ctx);

// Matches `args` (already evaluated as type expressions) to `tparams`; reports at `range`.
TArgs create_targs(std::string_view name, const Arc<TParams> &tparams, std::vector<Type> args,
                   TextRange range, bool check_bounds, SolverQueries &ctx,
                   error::ErrorCollector &errors);

// "Expected {} for `{}`, got {}" when `nargs` is not zero.
void reject_targs_without_tparams(std::string_view name, size_t nargs, TextRange range,
                                  error::ErrorCollector &errors);

// The class applied to the arguments: a class instance type, or a TypedDict type when the
// class is a TypedDict. Unlike `specialize` (a module's solver, bounds always checked), it takes
// only solver queries and says whether to check bounds.
Type specialize_impl(const Class &cls, std::vector<Type> args, TextRange range, bool check_bounds,
                     SolverQueries &ctx, error::ErrorCollector &errors);
ClassType specialize_nontypeddict_to_classtype(const Class &cls, std::vector<Type> args,
                                               TextRange range, SolverQueries &ctx,
                                               error::ErrorCollector &errors);

// Gradual forms of the parameters (none for an empty list); `on_missing_default` is called for
// each parameter without a default before its gradual form is taken.
std::optional<TArgs>
create_default_targs(const Arc<TParams> &tparams,
                     FunctionRef<void(const Quantified &)> *on_missing_default);

// The instance type with default arguments, reporting each parameter without a default
// (unless it is `exempt`). Unlike `promote`, it needs only solver queries, not a module's solver.
Type promote_impl(const Class &cls, TextRange range, SolverQueries &ctx,
                  error::ErrorCollector &errors, const Quantified *exempt = nullptr);
// The report for a generic type alias used bare (its parameters and name).
void report_missing_default(const Quantified &param, std::string_view what, std::string_view name,
                            const TParams &tparams, TextRange range, error::ErrorCollector &errors);
Type promote_silently(const Class &cls, SolverQueries &ctx);
ClassType promote_nontypeddict_silently_to_classtype(const Class &cls, SolverQueries &ctx);

// Each parameter standing for itself; none for a class without parameters.
std::optional<TArgs> targs_of_tparams(const Class &cls, SolverQueries &ctx);
Type instantiate(const Class &cls, SolverQueries &ctx);
Type type_of_instance(const Class &cls, TArgs targs, SolverQueries &ctx);
ClassType as_class_type_unchecked(const Class &cls, SolverQueries &ctx);

} // namespace torvane
