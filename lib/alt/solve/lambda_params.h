// Lambda parameters as free functions taking the solving context (solve_main_family.cpp): the
// types a lambda's parameters have while it is inferred against a hint (the thread's lambda
// frames), what a read of one answers once its lambda is solved, and the types first uses
// pinned at the current stack depth.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/expr/expr_recursion.h"

#include <optional>
#include <vector>

namespace torvane::binding {
struct LambdaParamId;
} // namespace torvane::binding

namespace torvane::alt {

struct QualifiedLambdaParam;

// The parameter as the thread's lambda frames know it (this module's name and path with it).
QualifiedLambdaParam qualified_lambda_param(const AnswersSolver &s, binding::LambdaParamId id);
std::optional<Type> get_lambda_param_type(const AnswersSolver &s, binding::LambdaParamId id);
void set_lambda_param_type(AnswersSolver &s, binding::LambdaParamId id, Type type);
// A read of the parameter: solves its lambda first, then answers the type the frames hold, the
// published type, or an implicit `Any`.
Type resolve_lambda_param_type(AnswersSolver &s, binding::LambdaParamId id,
                               Idx<binding::Key> lambda_key);
std::vector<Type> active_first_use_types(const AnswersSolver &s);

} // namespace torvane::alt
