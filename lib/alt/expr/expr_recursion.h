// Where expression inference recurses into the capabilities above it: an iterated value's
// element types and a lambda's parameters belong to binding solving, a data frame's subscript
// and a frame's method call to the library rules. These entry
// points are declared here and defined by the folder named before each group; the headers of
// those folders include this one, so a declaration that drifts from its definition fails to
// compile there. Expression code calls up only through this header, with those calls, narrowing,
// attribute access, class analysis and type forms also call (call/call_recursion.h).

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/call/call_recursion.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "types/function_ref.h"

#include <functional>
#include <optional>
#include <vector>

namespace torvane {
struct IterationResult;
namespace binding {
struct LambdaParamId;
} // namespace binding
namespace py {
struct ExprAttribute;
} // namespace py
} // namespace torvane

namespace torvane::alt {

struct QualifiedLambdaParam;

// --- Iteration and lambda parameters (solve/; iterating a value is in call/call_recursion.h).
// One element type standing for all the results of an iteration.
Type get_produced_type(AnswersSolver &s, std::vector<IterationResult> results);
// The types of the names pinned by their first use at the current stack depth.
std::vector<Type> active_first_use_types(const AnswersSolver &s);
// The parameter as the thread's lambda frames know it (this module's name and path with it).
QualifiedLambdaParam qualified_lambda_param(const AnswersSolver &s, binding::LambdaParamId id);
void set_lambda_param_type(AnswersSolver &s, binding::LambdaParamId id, Type type);

// --- Library rules (library/).
// A method call on a frame with a schema whose result the schema gives; none declines (the
// call is typed the ordinary way).
std::optional<Type> polars_frame_method_call(AnswersSolver &s, const py::ExprCall &call,
                                             const py::ExprAttribute &attr, const Type &receiver,
                                             error::ErrorCollector &errors);
// A subscript of a data frame type (`on_underlying` types it as its underlying class does).
Type data_frame_subscript(AnswersSolver &s, const Type &member, const py::Expr &index,
                          FunctionRef<Type(const Type &)> on_underlying,
                          error::ErrorCollector &errors);

} // namespace torvane::alt
