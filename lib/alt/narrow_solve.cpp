// File: lib/alt/narrow_solve.cpp
//
// Narrowing: the answers of narrowed names and member chains, through the narrowing driver.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

TypeInfo AnswersSolver::solve_narrow_binding(Idx<binding::Key>, const binding::Binding &b,
                                             py::TextRange range, error::ErrorCollector &errors) {
  not_built_yet(errors, range,
                fmt::format("bindings of kind `{}`", binding::binding_kind_name(b.kind())));
  // Callers still get a usable type, an implicit Any with no narrowed facets added here.
  return TypeInfo(Type::any_implicit());
}

void AnswersSolver::check_type(const Type &, const Type &, py::TextRange range,
                               error::ErrorCollector &errors,
                               FunctionRef<error::TypeCheckContext()>) {
  not_built_yet(errors, range, "type checks of a value against its wanted type");
}

// The wanted type serves only the check and never replaces the result: with got `str` and want
// `int`, the caller still receives `str`. A caller that must know whether the check failed has to
// look at the collector, since nothing in the return value tells.
Type AnswersSolver::check_and_return_type(Type got, const Type &want, py::TextRange range,
                                          error::ErrorCollector &errors,
                                          FunctionRef<error::TypeCheckContext()> context) {
  check_type(got, want, range, errors, context);
  return got;
}

} // namespace torvane::alt
