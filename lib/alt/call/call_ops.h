// Calls as free functions taking the solving context: the specially typed calls recognised
// before the ordinary call (`assert_type`, `cast`, `getattr`, `enumerate`, `inspect.unwrap`,
// `TypeForm`, `type(name, bases, namespace)`, `isinstance`/`issubclass`, `functools.partial`;
// call_expr.cpp, call_isinstance.cpp, call_partial.cpp), TypedDict construction and `tuple(x)`
// (call_construct.cpp), and the callable a class object stands for (call_constructor_sig.cpp).
// Running a call on its target stays on the context.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/call_args.h"
#include "lib/alt/call/call_recursion.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/types/error_context_fn.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane::alt {

Type call_assert_type(AnswersSolver &s, const py::ExprCall &call, error::ErrorCollector &errors);
Type call_typing_cast(AnswersSolver &s, const py::ExprCall &call, error::ErrorCollector &errors);
// The type an argument written as a type (`cast(int, x)`) stands for.
Type type_of_type_argument(AnswersSolver &s, const py::Expr &e, error::ErrorCollector &errors);
// `isinstance(obj, cls_arg)` / `issubclass(obj, cls_arg)` (call_isinstance.cpp): `bool`, with
// the class argument checked as a run-time class test.
Type call_isinstance_or_issubclass(AnswersSolver &s, const py::Expr &obj, const py::Expr &cls_arg,
                                   bool is_subclass, const FunctionKind &fn,
                                   error::ErrorCollector &errors);
// `getattr(obj, "name"[, default])` with a literal name: the attribute's type when the
// object's class has it, else the ordinary call.
Type call_getattr(AnswersSolver &s, const Type &member, std::span<const CallArg> args,
                  const Name &attr, py::TextRange attr_range, py::TextRange callee_range,
                  py::TextRange range, error::ErrorCollector &errors);
// `enumerate(xs[, start])`: `enumerate[E]` of the element type of `xs`; none when the call's
// shape is not the one handled here.
std::optional<Type> try_enumerate(AnswersSolver &s, const py::ExprCall &call,
                                  error::ErrorCollector &errors);
Type call_enumerate(AnswersSolver &s, const py::Expr &iterable, const py::Expr *start,
                    error::ErrorCollector &errors);
// `TD(...)` for a TypedDict class: its synthesized `__init__` checks the keys.
Type construct_typed_dict(AnswersSolver &s, const TypedDict &td, std::span<const CallArg> args,
                          std::span<const CallKeyword> keywords, py::TextRange range,
                          error::ErrorCollector &arg_errors, error::ErrorCollector &call_errors,
                          error::ErrorCollector &return_errors, const ErrorContextFn *context,
                          std::optional<torvane::HintRef> hint);
// What `tuple(x)` gives for an argument of type `t`: its tuple shape, when it has one.
std::optional<Type> tuple_constructor_arg_type_from_type(AnswersSolver &s, const Type &t);
// `inspect.unwrap(f)` (with at most `stop=None`): what `f`'s `__wrapped__` chain ends in;
// none for other call shapes. `inspect_unwrapped_type` follows one member's chain.
std::optional<Type> call_inspect_unwrap(AnswersSolver &s, const py::ExprCall &call,
                                        error::ErrorCollector &errors);
Type inspect_unwrapped_type(AnswersSolver &s, const Type &t, std::vector<Type> &unwrapping,
                            bool in_chain);
// `TypeForm(x)`: the type `x` denotes as a `TypeForm`.
Type call_typeform(AnswersSolver &s, const py::ExprCall &call, error::ErrorCollector &errors);
// The bases of `type(name, bases, namespace)` must be a tuple display of class objects.
void check_dynamic_type_bases(AnswersSolver &s, const py::Expr &bases,
                              error::ErrorCollector &errors);
// `functools.partial(f, ...)` (call_partial.cpp): the signature of `f` left once the given
// arguments are bound; the stub's typing of `partial` where that cannot be followed.
Type call_functools_partial(AnswersSolver &s, const Type &callee, std::span<const CallArg> args,
                            std::span<const CallKeyword> keywords, py::TextRange callee_range,
                            py::TextRange range, error::ErrorCollector &errors);
// The same for an overloaded `f`: each signature the bound arguments fit, bound.
Type partial_of_overload(AnswersSolver &s, const Overload &o, std::span<const CallArg> bound_args,
                         std::span<const CallKeyword> keywords, std::span<const Name> names,
                         py::TextRange range, error::ErrorCollector &errors,
                         FunctionRef<Type()> fallback);
// A `**kwargs: Unpack[TD]` parameter replaced by one keyword-only parameter per key.
void expand_unpack_kwargs(AnswersSolver &s, Callable &c);
// Constructor signatures (call_constructor_sig.cpp): the callable a class object stands for
// (the bodies of `constructor_to_callable` and `constructor_to_callable_for_class_def`); a
// generic class definition's signature is generic over the class parameters its parameters
// mention; the signature an `__init__` implies.
Type constructor_signature(AnswersSolver &s, const ClassType &cls);
Type constructor_signature_for_class_def(AnswersSolver &s, const Class &cls);
// A class-based TypedDict called: its synthesized `__init__`, returning the TypedDict.
Type typed_dict_constructor_signature(AnswersSolver &s, const TypedDict &td);
Type normalize_class_constructor_tparams(AnswersSolver &s, Type sig, const TParams &class_tparams);
Type bind_dunder_init(AnswersSolver &s, const Type &init, const Type &instance);

} // namespace torvane::alt
