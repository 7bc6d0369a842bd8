// Function definitions as free functions taking the solving context: the signature a `def`
// declares (function_undecorated.cpp), its type after the decorators and the checks that need
// its return type (function_decorated.cpp), and the binding of a `def` statement
// (function_solve.cpp). The family solve steps stay on the context.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/call/call_recursion.h"
#include "lib/alt/types/undecorated_function.h"

#include <optional>

namespace torvane::binding {
struct BindingDecoratedFunction;
struct BindingUndecoratedFunction;
struct FunctionDefData;
} // namespace torvane::binding

namespace torvane::alt {

Type solve_decorated_function(AnswersSolver &s, const binding::BindingDecoratedFunction &binding,
                              py::TextRange range, error::ErrorCollector &errors);
// A `def` statement's binding: the decorated function's type.
TypeInfo solve_function_binding(AnswersSolver &s, Idx<binding::Key> idx,
                                const binding::Binding &binding, py::TextRange range,
                                error::ErrorCollector &errors);
// The signature a `def` declares before its ordinary decorators: parameters, receiver,
// type parameters, kind and flags (function_undecorated.cpp).
UndecoratedFunction undecorated_function(AnswersSolver &s,
                                         const binding::BindingUndecoratedFunction &binding,
                                         error::ErrorCollector &errors);
// One parameter's type and requiredness.
struct ParamTypeResult {
  Required required;
  Type ty;
  // The type was not taken from an annotation.
  bool inferred = false;
};
// One parameter: its annotation's type (or the receiver, a hint, its default), and whether
// it is required; `receiver` is taken whether used or not.
ParamTypeResult get_param_type_and_requiredness(AnswersSolver &s, const py::Parameter &param,
                                                const py::Expr *default_value, bool stub_body,
                                                std::optional<Type> &receiver, const Type *hint,
                                                error::ErrorCollector &errors);
// Whether a parameter with `default_value` (may be null or empty) is required; the default
// is checked against `expected` when given.
Required get_requiredness(AnswersSolver &s, const py::Expr *default_value, const Type *expected,
                          std::string_view param_name, bool stub_body,
                          error::ErrorCollector &errors);
// A class's `Self` type applied to its own type parameters.
Type self_type_of(AnswersSolver &s, const Class &cls);
// The type a `def` gives its name after its decorators (function_decorated.cpp).
Type decorated_function_type(AnswersSolver &s, const UndecoratedFunction &undecorated,
                             const binding::FunctionDefData &def, error::ErrorCollector &errors);
// The checks of a definition that need its return type: missing annotations, bodies of
// only `...`, type guards, `Self` in static methods.
void check_function_definition(AnswersSolver &s, const UndecoratedFunction &undecorated,
                               const binding::FunctionDefData &def, const Type &ret,
                               error::ErrorCollector &errors);
// A type whose signature's type parameters used only by a returned callable move onto it.
Type move_return_tparams_of_type(AnswersSolver &s, Type t);
// The `_SingleDispatchCallable` class a singledispatch function is an instance of (directly,
// or as the class of its callback-protocol function); null for anything else.
const ClassType *single_dispatch_callable_class(const Type &t);
const ClassType *single_dispatch_callable_class(Type &&) = delete;
// What a decorator returned, made into the decorated function's type.
Type decorate_returned_callable(AnswersSolver &s, Type returned, const FuncMetadata &metadata,
                                const Type &decoratee);

} // namespace torvane::alt
