// File: lib/alt/narrow/narrow_solve.cpp
//
// Narrowing: the answers of narrowed names and member chains through the narrowing driver, the
// union walk, and the type checks every inference step reports failed assignments through.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/narrow/narrowing.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace nw = ::torvane::narrow;

TypeInfo AnswersSolver::solve_narrow_binding(Idx<binding::Key>, const binding::Binding &b,
                                             py::TextRange range, error::ErrorCollector &errors) {
  // The value before the test, narrowed by the binder's fact about it.
  const TypeInfo &before = *get_idx(b.key_idx());
  return narrow(before, b.narrow_data().op, range, errors);
}

TypeInfo AnswersSolver::narrow(const TypeInfo &info, const binding::NarrowOp &op,
                               py::TextRange range, error::ErrorCollector &errors) {
  SolvingContextQueries cx(*this);
  return nw::Narrowing(cx).narrow(info, op, range, errors);
}

Type AnswersSolver::atomic_narrow(const Type &ty, const binding::AtomicNarrowOp &op,
                                  py::TextRange range, error::ErrorCollector &errors) {
  SolvingContextQueries cx(*this);
  return nw::Narrowing(cx).atomic_narrow(ty, op, range, errors);
}

void AnswersSolver::map_over_union(const Type &ty, FunctionRef<void(const Type &)> f) {
  SolvingContextQueries cx(*this);
  nw::Narrowing(cx).map_over_union(ty, f);
}

Type AnswersSolver::distribute_over_union(const Type &ty, FunctionRef<Type(const Type &)> f) {
  SolvingContextQueries cx(*this);
  return nw::Narrowing(cx).distribute_over_union(ty, f);
}

bool AnswersSolver::is_closed_type_for_exhaustiveness_check(const Type &t) {
  SolvingContextQueries cx(*this);
  return nw::Narrowing(cx).is_closed_type_for_exhaustiveness_check(t);
}

std::optional<std::string> AnswersSolver::format_missing_cases(const Type &t) {
  SolvingContextQueries cx(*this);
  return nw::Narrowing(cx).format_missing_cases(t);
}

bool AnswersSolver::is_match_case_reachability_op(const binding::NarrowOp &op) {
  SolvingContextQueries cx(*this);
  return nw::Narrowing(cx).is_match_case_reachability_op(op);
}

bool AnswersSolver::has_never_match_trigger_facet(const TypeInfo &info, const binding::NarrowOp &op,
                                                  py::TextRange range) {
  SolvingContextQueries cx(*this);
  return nw::Narrowing(cx).has_never_match_trigger_facet(info, op, range);
}

SubsetResult AnswersSolver::check_type_with_options(const Type &got, const Type &want,
                                                    py::TextRange range,
                                                    nw::TypeCheckOptions &options) {
  SolvingContextQueries cx(*this);
  return nw::TypeChecks(cx).check_type_with_options(got, want, range, options);
}

void AnswersSolver::check_type(const Type &got, const Type &want, py::TextRange range,
                               error::ErrorCollector &errors,
                               FunctionRef<error::TypeCheckContext()> context) {
  SolvingContextQueries cx(*this);
  nw::TypeChecks(cx).check_type(got, want, range, errors, context);
}

Type AnswersSolver::check_and_return_type(Type got, const Type &want, py::TextRange range,
                                          error::ErrorCollector &errors,
                                          FunctionRef<error::TypeCheckContext()> context) {
  SolvingContextQueries cx(*this);
  return nw::TypeChecks(cx).check_and_return_type(std::move(got), want, range, errors, context);
}

void AnswersSolver::check_type_as_call_argument(const Type &got, const Type &want,
                                                py::TextRange range, error::ErrorCollector &errors,
                                                FunctionRef<error::TypeCheckContext()> context) {
  SolvingContextQueries cx(*this);
  nw::TypeChecks(cx).check_type_as_call_argument(got, want, range, errors, context);
}

} // namespace torvane::alt
