// Expression inference as free functions taking the solving context: the entry points every
// capability calls and the layers every expression passes through (expr.cpp: the check against
// an expected type, the argument cache, names, attribute reads, the deprecation report), the
// dispatch over expression kinds and the expression side of calls (expr_dispatch.cpp), and the
// static truthiness of a type (operators.cpp).

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/call/call_recursion.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/type_form/type_form_recursion.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane {
class ArgumentCache;
namespace py {
struct ExprName;
struct ExprAttribute;
} // namespace py
} // namespace torvane

namespace torvane::alt {

struct HintRef;
struct InferCheck;
struct InferRequest;

// The type of an expression of this module, errors into `errors`.
Type expr_infer(AnswersSolver &s, const py::Expr &expr, error::ErrorCollector &errors);
TypeInfo expr_infer_type_info(AnswersSolver &s, const py::Expr &expr,
                              error::ErrorCollector &errors);
// The type of the name read at `name` (through the binder's key of that use).
TypeInfo name_infer(AnswersSolver &s, const py::ExprName &name, error::ErrorCollector &errors);
// `reveal_type(x)`: reports "revealed type: T" and answers the argument's type.
TypeInfo reveal_type_call(AnswersSolver &s, const py::ExprCall &call,
                          error::ErrorCollector &errors);
// The type of an expression with `hint` (may be null) as its contextual type. The result is
// not checked against the hint: the caller checks it where the hint is a requirement.
// With `cache` (a call's argument), a repeat under an equal hint replays the first inference.
Type expr_infer_with_hint(AnswersSolver &s, const py::Expr &expr, const Type *hint,
                          error::ErrorCollector &errors, ArgumentCache *cache = nullptr);
TypeInfo expr_infer_type_info_with_hint(AnswersSolver &s, const py::Expr &expr, const Type *hint,
                                        error::ErrorCollector &errors,
                                        ArgumentCache *cache = nullptr);
// The entry with a hint of several candidates (a union passed as its members), or none.
Type expr_infer_with_hint_ref(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                              error::ErrorCollector &errors);
// With an expected type: a misfit is reported into `errors` and the expected type is the
// result. Without one, plain inference.
Type expr_check(AnswersSolver &s, const py::Expr &expr, const Type *want,
                FunctionRef<error::TypeCheckContext()> context, error::ErrorCollector &errors);
// The layers every expression passes through: the check against an expected type, the
// argument cache (call arguments only), then `expr_infer_impl`.
TypeInfo expr_with_argument_cache(AnswersSolver &s, const py::Expr &expr,
                                  const InferRequest &request, ArgumentCache *cache);
TypeInfo expr_infer_argument(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                             error::ErrorCollector &errors, const InferRequest &request,
                             ArgumentCache *cache);
// The innermost layer: names, walrus targets, attribute reads and subscripts (with their
// narrowed facets), the deprecation report and the editor trace; every other kind goes to the
// dispatch (`expr_infer_impl_helper`).
TypeInfo expr_infer_impl(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                         error::ErrorCollector &errors, const InferRequest &request);
// The dispatch over expression kinds that `expr_infer_impl` leaves to it: a plain type, without
// the facets and reports the former adds.
Type expr_infer_impl_helper(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                            error::ErrorCollector &errors, const InferRequest &request);
// Inference with a hint, widening implicit literals unless that breaks the hint; with a check
// the result is checked against the hint's union.
Type expr_infer_with_hint_promote(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                                  error::ErrorCollector &errors,
                                  const std::optional<InferCheck> &check);
Type expr_infer_with_hint_promote(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                                  error::ErrorCollector &errors);
// `value.attr` on the inferred base, with the unknown-type reports of attribute reads.
TypeInfo attr_access_infer(AnswersSolver &s, const py::ExprAttribute &attr, const TypeInfo &base,
                           error::ErrorCollector &errors);
TypeInfo attr_infer(AnswersSolver &s, const TypeInfo &base, const Name &attr, py::TextRange range,
                    error::ErrorCollector &errors);
// Reports a deprecated function or class that an expression's value names.
void check_for_deprecated_call(AnswersSolver &s, const Type &ty, py::TextRange range,
                               error::ErrorCollector &errors);
// Hint helpers.
std::optional<std::vector<Type>> flatten_alias_union_hints(AnswersSolver &s,
                                                           std::span<const Type> types);
// Calls, the expression side.
Type call_expr_infer(AnswersSolver &s, const py::ExprCall &call, const HintRef *hint,
                     error::ErrorCollector &errors);

// The static truthiness of every value of a type, when known (a `__bool__` that returns a
// boolean literal decides it); the short form reports nothing.
std::optional<bool> as_bool(AnswersSolver &s, const Type &ty);
std::optional<bool> as_bool(AnswersSolver &s, const Type &ty, py::TextRange range,
                            error::ErrorCollector &errors);

} // namespace torvane::alt
