// Where type forms recurse into the capabilities above them: a written type names a class
// (its parameters, metadata and instances), a value (an expression, an attribute, a
// subscript), or an alias whose value is a binding. These entry points are declared here and
// defined by the folder named before each group; the headers of those folders include this
// one, so a declaration that drifts from its definition fails to compile there. Type-form
// code calls up only through this header.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/types/call_args.h"
#include "types/all.h"
#include "types/function_ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace torvane {
struct ClassMetadata;
struct TypeAlias;
class SolverQueries;

// --- Type arguments matched to parameters (class/targs.cpp).
// Matches `args` (already evaluated as type expressions) to `tparams`; reports at `range`.
TArgs create_targs(std::string_view name, const Arc<TParams> &tparams, std::vector<Type> args,
                   TextRange range, bool check_bounds, SolverQueries &ctx,
                   error::ErrorCollector &errors);
// Gradual forms of the parameters (none for an empty list); `on_missing_default` is called for
// each parameter without a default before its gradual form is taken.
std::optional<TArgs>
create_default_targs(const Arc<TParams> &tparams,
                     FunctionRef<void(const Quantified &)> *on_missing_default);
// The report for a generic type alias used bare (its parameters and name).
void report_missing_default(const Quantified &param, std::string_view what, std::string_view name,
                            const TParams &tparams, TextRange range, error::ErrorCollector &errors);
} // namespace torvane

namespace torvane::binding {
struct BindingAnnotation;
} // namespace torvane::binding

namespace torvane::alt {

// --- Classes (class/).
// The class's own type parameters: its precomputed list or its `KeyTParams` answer read where
// the class lives; the empty list for a class that is not generic or whose answer is not
// available (a cycle). A null list (precomputed or answered) reads as the empty list unless
// `null` keeps it.
enum class NullTParams : uint8_t { AsEmpty, Keep };
Arc<TParams> class_tparams(AnswersSolver &s, const Class &cls,
                           NullTParams null = NullTParams::AsEmpty);
// The class's metadata; the shared placeholder while it is unavailable.
std::shared_ptr<const ClassMetadata> class_metadata(AnswersSolver &s, const Class &cls);
// The run-time value of an alias's name, with a reference to another alias (the value of
// `A2: TypeAlias = A1[int]`) resolved to the type it stands for.
Type type_alias_value(AnswersSolver &s, const TypeAlias &alias);
// `cls` applied to explicit type arguments (count, defaults and bounds checked, errors at
// `range`): the instance type.
Type specialize(AnswersSolver &s, const Class &cls, std::vector<Type> targs, py::TextRange range,
                error::ErrorCollector &errors);
// A bare class used as a type: its instance type with default type arguments.
Type promote(AnswersSolver &s, const Class &cls, py::TextRange range,
             error::ErrorCollector &errors);

// Whether the method that a parameter or return annotation `b` of an `@override` method (its
// class and method indices present) belongs to overrides a method whose corresponding slot is
// an explicit `Any`: the first ancestor in method resolution order (the class itself skipped)
// that has the member, seen through an instance of that ancestor, without the overloads that
// cannot take it as receiver; the slot is the parameter at the same position (positional-only)
// or of the same name, the `*args` or `**kwargs` parameter, or the return (of a coroutine
// function, the coroutine's result), receivers skipped.
bool override_base_dictates_any(AnswersSolver &s, const binding::BindingAnnotation &b);
// --- Attributes (attr/).
// The type of reading attribute `attr` of a value of type `base`; lookup errors at `range`.
Type type_of_attr_get(AnswersSolver &s, const Type &base, const Name &attr, py::TextRange range,
                      error::ErrorCollector &errors);
// A magic method's type looked up on the class or metaclass of `ty`, never on the instance;
// none when absent.
std::optional<Type> type_of_magic_dunder_attr(AnswersSolver &s, const Type &ty, const Name &dunder,
                                              py::TextRange range, error::ErrorCollector &errors);

// --- Calls (call/).
// Calls `callee` with `args` and `keywords` outside a call expression, every error into
// `errors`: the call target is resolved and a callee that is not callable (named `method` when
// given) or deprecated is reported at `callee_range`, or at `range` without one; the call runs
// at `range` with `hint` (when given) as the contextual type of its result. The result type.
Type call_with_args(AnswersSolver &s, const Type &callee, const Name *method, py::TextRange range,
                    std::optional<py::TextRange> callee_range, std::span<const CallArg> args,
                    std::span<const CallKeyword> keywords, std::optional<torvane::HintRef> hint,
                    error::ErrorCollector &errors);

// --- Assignability checks (narrow/).
// Checks that `got` is assignable to `want`; a failure is reported at `range` with the message
// and kind of `context`.
void check_type(AnswersSolver &s, const Type &got, const Type &want, py::TextRange range,
                error::ErrorCollector &errors, FunctionRef<error::TypeCheckContext()> context);

// --- Expressions (expr/).
// The type of an expression of this module, errors into `errors`.
Type expr_infer(AnswersSolver &s, const py::Expr &expr, error::ErrorCollector &errors);
// The static truthiness of every value of a type, when known; reports nothing.
std::optional<bool> as_bool(AnswersSolver &s, const Type &ty);
// A subscript of `base` read as a value inside a type form (`key_present`: the key is known to
// be there).
Type subscript_infer_for_type_with_key_present(AnswersSolver &s, const Type &base,
                                               const py::Expr &index, py::TextRange range,
                                               error::ErrorCollector &errors, bool key_present,
                                               const TypeFormContext &ctx);

// --- Binding solving (solve/).
// The answer of a binding whose kind answers a plain type.
Type binding_to_type(AnswersSolver &s, Idx<binding::Key> idx, const binding::Binding &binding,
                     py::TextRange range, error::ErrorCollector &errors);

// --- Data frames (library/frames/).
// The frame type of a subscripted frame class object, or none.
std::optional<Type> polars_frame_class_subscript(AnswersSolver &s, const Class &cls,
                                                 std::span<const py::Expr> args);

} // namespace torvane::alt
