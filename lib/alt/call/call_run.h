// Running calls, as free functions taking the solving context: the call target a callee's
// type stands for (call_target.cpp), a call run on its target with the checks before
// instantiating a class and the construction of a class instance (calls.cpp,
// call_construct.cpp), one member of a callee called from a call expression (call_expr.cpp),
// and the class arguments of run-time class tests (call_isinstance.cpp). The entry of a call
// expression (`call_expr_infer`) and the argument caches of nested calls stay on the context.

#pragma once

#include "lib/alt/answers/trace.h"
#include "lib/alt/call/call_args.h"
#include "lib/alt/call/call_recursion.h"
#include "lib/alt/call/call_target.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/error/collector.h"
#include "lib/solver/answers_queries.h"
#include "lib/solver/call_context.h"
#include "lib/solver/specialization_error.h"
#include "python_parser/ast.h"
#include "types/all.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::alt {

class AnswersSolver;

// A call expression whose callee has type `callee`, with `hint` (may be null) as the
// contextual type of its result: the call's result type.
Type expr_call_infer(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                     const Type *hint, error::ErrorCollector &errors);
// The signature the editor shows for the method a call resolved to: none for an overloaded
// method, whose call records its candidates itself.
std::optional<OverloadTrace> method_callee_trace(const Type &method);
// Records that trace of `method` at `range` when the module keeps editor traces (a call of an
// overloaded method then records its candidates there instead).
void trace_method_callee(AnswersSolver &s, const Type &method, py::TextRange range);
// Looks `method` up on `receiver` and calls it with positional arguments of the given types;
// a failed lookup or call is reported at `range` and answers the error `Any`.
Type call_method_or_error(AnswersSolver &s, const Type &receiver, const Name &method,
                          py::TextRange range, std::span<const Type> args,
                          error::ErrorCollector &errors);
// A magic method looked up on the class (or metaclass) of `ty` only, called with positional
// arguments of the given types: none when there is no such method.
std::optional<Type> call_magic_dunder_method(AnswersSolver &s, const Type &ty, const Name &dunder,
                                             py::TextRange range, std::span<const Type> args,
                                             error::ErrorCollector &errors);
// The same, with the errors of the call under `context`.
std::optional<Type> call_magic_dunder_method(AnswersSolver &s, const Type &ty, const Name &dunder,
                                             py::TextRange range, std::span<const Type> args,
                                             error::ErrorCollector &errors,
                                             const ErrorContextFn &context);

// Call targets and running calls (call_target.cpp, calls.cpp).
// What a call of `callee` (seen through `tvar` when given) runs; no wrapper sits beside it.
CallTargetLookup as_call_target_impl(AnswersSolver &s, Type callee, std::optional<Quantified> tvar);
// The `__call__` of an instance of `cls` (seen through the type variable `tvar`, or `Self`,
// when given) as it reads; none when absent or refused.
std::optional<Type> instance_dunder_call(AnswersSolver &s, const ClassType &cls,
                                         const std::optional<Quantified> &tvar, bool self_instance);
// Whether a `type[witness]` member of an intersection may stand for the class `cls`, so that
// constructing through `cls` also makes a `witness`.
bool constructor_witness_matches(AnswersSolver &s, const Type &witness, const ClassType &cls);
// One member of an `Overloaded` callee made back into a function type (bound ones bound to
// their object); none for targets of other kinds or a binding that fails.
std::optional<Type> overloaded_member_type(AnswersSolver &s, const CallTarget &t);
// Reports a callee that is not callable (`method`, when given, names the attribute called)
// and answers the Any target then: the lookup's `target` is always set.
CallTargetLookup resolve_call_target_or_error(AnswersSolver &s, const Type &callee,
                                              const Name *method, py::TextRange range,
                                              error::ErrorCollector &errors,
                                              const ErrorContextFn *context);
void report_call_deprecation(AnswersSolver &s, const CallTarget &target, py::TextRange range,
                             error::ErrorCollector &errors, const ErrorContextFn *context);
// Runs a call on a target: the result type and the overload table it leaves.
std::pair<OverloadTable, Type>
call_infer_with_callee_range(AnswersSolver &s, const CallTarget &target,
                             std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                             py::TextRange range, std::optional<py::TextRange> callee_range,
                             error::ErrorCollector &arg_errors, error::ErrorCollector &call_errors,
                             error::ErrorCollector &return_errors, const ErrorContextFn *context,
                             std::optional<torvane::HintRef> hint, TArgs *ctor_targs);
// The dispatch by target kind, without the checks and captures around it.
std::pair<OverloadTable, Type>
call_infer_dispatch(AnswersSolver &s, const CallTarget &target, std::span<const CallArg> args,
                    std::span<const CallKeyword> keywords, py::TextRange range,
                    std::optional<py::TextRange> callee_range, error::ErrorCollector &arg_errors,
                    error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
                    const ErrorContextFn *context, std::optional<torvane::HintRef> hint,
                    TArgs *ctor_targs);
// `call_infer_inner` (one signature, retried with the hint when it is generic) is declared in
// `class/class_recursion.h`, which the dataclass rules call it through.
// The checks before calling a class: `Any`, protocols and abstract classes called by name,
// `bool()` of a value without a usable `__bool__`, conversions to the type a value already
// has. An error `Any` when the class cannot be called at all.
// A protocol, or a class with unimplemented abstract members or a direct `ABC` base, called
// by its name (the abstract members quoted when asked).
void check_abstract_instantiation(AnswersSolver &s, const Class &c, py::TextRange range,
                                  error::ErrorCollector &errors, const ErrorContextFn *context,
                                  bool quote_members);
std::optional<Type> check_instantiation(AnswersSolver &s, const ClassType &cls,
                                        ConstructorKind kind, std::span<const CallArg> args,
                                        py::TextRange range, error::ErrorCollector &arg_errors,
                                        error::ErrorCollector &call_errors,
                                        const ErrorContextFn *context);
// `C(...)`: metaclass `__call__`, `__new__`, `__init__`, the class's type arguments solved.
Type construct_class(AnswersSolver &s, const ClassType &cls, ConstructorKind kind,
                     std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                     py::TextRange range, error::ErrorCollector &arg_errors,
                     error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
                     const ErrorContextFn *context, std::optional<torvane::HintRef> hint);
// A callee called with arguments that are (mostly) known types.
std::pair<OverloadTable, Type>
freeform_call_infer(AnswersSolver &s, const Type &callee, py::TextRange callee_range,
                    py::TextRange range, std::span<const CallArg> args,
                    std::span<const CallKeyword> keywords, std::optional<torvane::HintRef> hint,
                    error::ErrorCollector &errors, bool report_deprecation = true);
Type call_property_getter(AnswersSolver &s, const Type &getter, py::TextRange range,
                          error::ErrorCollector &errors);
// Call expressions (call_expr.cpp): one member of the callee's type called, specially
// typed calls recognised first.
Type call_callee_member(AnswersSolver &s, const py::ExprCall &call, const Type *hint,
                        std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                        const Type &member, error::ErrorCollector &errors);
// A method bound to its object: the first parameter dropped and the method's type
// parameters solved from the object through `is_subset` (what the `bind_boundmethod` query
// answers).
std::optional<Type> bind_method_to_object(AnswersSolver &s, const BoundMethod &bm,
                                          SubsetTest is_subset);
// The flat list of what a class argument stands for (unions, tuples, `type[A | B]`).
void as_class_info(AnswersSolver &s, const Type &t, std::vector<Type> &out);
// Reports each entry of `class_arg` that cannot serve as a class test of `function`.
// `is_subscript` says the argument is written as a subscript (`tuple[int, str]`);
// `element_subscripts`, for a tuple written in the call, says it of each element, and is empty
// for any other argument.
void check_type_is_class_object(AnswersSolver &s, const std::optional<Type> &tested,
                                const Type &class_arg, bool is_subscript, py::TextRange range,
                                std::string_view function, error::ErrorCollector &errors,
                                ErrorKind kind, const std::vector<bool> &element_subscripts = {});
// Class construction (call_construct.cpp). One attempt of constructing a class for one
// alternative of the expected type (or none), with its own collectors.
struct ConstructedInstance {
  std::optional<std::vector<TypeVarSpecializationError>> specialization_errors;
  Type ty;
  error::ErrorCollector call_errors;
  error::ErrorCollector arg_errors;
  error::ErrorCollector return_errors;
  // The class with fresh type arguments fits the expected type.
  bool hint_matched = false;
};
// The collectors a taken attempt's errors go to; each of its own collectors keeps what its
// destination keeps.
struct AttemptDestinations {
  const error::ErrorCollector &arg_errors;
  const error::ErrorCollector &call_errors;
  const error::ErrorCollector &return_errors;
};
ConstructedInstance construct_class_attempt(AnswersSolver &s, const ClassType &cls,
                                            ConstructorKind kind, std::span<const CallArg> args,
                                            std::span<const CallKeyword> keywords,
                                            py::TextRange range, const ErrorContextFn *context,
                                            const Type *hint_alternative,
                                            const AttemptDestinations &to);

} // namespace torvane::alt
