// File: lib/alt/calls.cpp
//
// Calls: call expressions, method calls and magic-method calls of the module being solved.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

Type AnswersSolver::expr_call_infer(const py::ExprCall &call, const Type &, const Type *,
                                    error::ErrorCollector &errors) {
  not_built_yet(errors, call.range, "call expressions");
  return Type::any_implicit();
}

Type AnswersSolver::call_method_or_error(const Type &, const Name &method, py::TextRange range,
                                         std::span<const Type>, error::ErrorCollector &errors) {
  not_built_yet(errors, range, fmt::format("calls of the method `{}`", method));
  return Type::any_implicit();
}

std::optional<Type> AnswersSolver::call_magic_dunder_method(const Type &, const Name &dunder,
                                                            py::TextRange range,
                                                            std::span<const Type>,
                                                            error::ErrorCollector &errors) {
  not_built_yet(errors, range, fmt::format("calls of the magic method `{}`", dunder));
  return std::nullopt;
}

} // namespace torvane::alt
