// Where calls recurse into the capabilities above them: a call infers its argument expressions
// and reveals their types, unpacked arguments are iterated, tuple arguments are erased to their
// element type, `functools.singledispatch` registrations are checked against their fallback,
// and pydantic checks a model's constructor and validation calls. These entry points are
// declared here, with those narrowing, attribute access, class analysis and type forms also call
// (narrow/narrow_recursion.h), and defined by the folder named before each group; the headers
// of those folders include this one, so a declaration that drifts from its definition fails to
// compile there. Call code calls up only through this header.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/narrow/narrow_recursion.h"
#include "lib/alt/types/call_args.h"
#include "types/all.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane {
class ArgumentCache;
struct IterationResult;
} // namespace torvane

namespace torvane::alt {

// --- Expressions (expr/).
// The type information of an expression with `hint` (may be null) as its contextual type;
// `cache` (may be null) replays a call argument's inference under an equal hint.
TypeInfo expr_infer_type_info_with_hint(AnswersSolver &s, const py::Expr &expr, const Type *hint,
                                        error::ErrorCollector &errors, ArgumentCache *cache);
// `reveal_type(x)`: reports "revealed type: T" and answers the argument's type.
TypeInfo reveal_type_call(AnswersSolver &s, const py::ExprCall &call,
                          error::ErrorCollector &errors);
// The element type a tuple stands for when it is erased to `tuple[T, ...]`.
Type erase_tuple_type(AnswersSolver &s, const Tuple &tuple);

// --- Function definitions (function/).
// The `_SingleDispatchCallable` class a singledispatch function is an instance of (directly,
// or as the class of its callback-protocol function); null for anything else.
const ClassType *single_dispatch_callable_class(const Type &t);
// The type of a signature's first parameter that can be passed by position; none for a
// parameter form other than a plain list.
std::optional<Type> first_positional_param_type(const Callable &sig);
// Reports a registration whose dispatch type the fallback's first parameter does not accept.
void check_singledispatch_register(AnswersSolver &s, const Type &dispatch, const Type &fallback,
                                   py::TextRange range, error::ErrorCollector &errors);

// --- Binding solving (solve/).
// Iterating a value of type `iterable` (a `for` loop, unpacking, `*args`): the element types;
// errors at `range`.
std::vector<IterationResult> iterate(AnswersSolver &s, const Type &iterable, py::TextRange range,
                                     error::ErrorCollector &errors);

// --- pydantic (library/).
// Literal arguments of a model's construction checked against each field's lax type and
// numeric bounds.
void check_pydantic_constructor_arguments(AnswersSolver &s, const ClassType &cls,
                                          std::span<const CallArg> args,
                                          std::span<const CallKeyword> keywords,
                                          error::ErrorCollector &errors);
// The dict-display input of a `model_validate` call checked against the model.
void check_pydantic_model_validate_call(AnswersSolver &s, const py::ExprCall &call,
                                        const Type &member, error::ErrorCollector &errors);

} // namespace torvane::alt
