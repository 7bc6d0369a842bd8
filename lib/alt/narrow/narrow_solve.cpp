// Narrowing: the answers of narrowed names and member chains through the narrowing driver, the
// union walk, and the type checks every inference step reports failed assignments through.

#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/narrow/type_check.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/narrow/narrowing.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace nw = ::torvane::narrow;

TypeInfo solve_narrow_binding(AnswersSolver &s, Idx<binding::Key>, const binding::Binding &b,
                              py::TextRange range, error::ErrorCollector &errors) {
  // The value before the test, narrowed by the binder's fact about it.
  const TypeInfo &before = *s.get_idx(b.key_idx());
  // The fact is applied to the whole type information, not just the type, so facets narrowed
  // earlier are there for the driver to use.
  return narrow(s, before, b.narrow_data().op, range, errors);
}

TypeInfo narrow(AnswersSolver &s, const TypeInfo &info, const binding::NarrowOp &op,
                py::TextRange range, error::ErrorCollector &errors) {
  // `Narrowing` keeps only a pointer to its queries, so the adapter must be a named local that
  // outlives it. The wrappers below follow the same pattern.
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).narrow(info, op, range, errors);
}

Type atomic_narrow(AnswersSolver &s, const Type &ty, const binding::AtomicNarrowOp &op,
                   py::TextRange range, error::ErrorCollector &errors) {
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).atomic_narrow(ty, op, range, errors);
}

// Gives nothing back, so callers collect results through what `f` captures. As Never is skipped,
// `f` may not run at all, and a result gathered this way needs a sensible starting value.
void map_over_union(AnswersSolver &s, const Type &ty, FunctionRef<void(const Type &)> f) {
  SolvingContextQueries cx(s);
  nw::Narrowing(cx).map_over_union(ty, f);
}

// For `A | B` the answer is the join of `f(A)` and `f(B)`, so `f` need not handle the union
// itself.
Type distribute_over_union(AnswersSolver &s, const Type &ty, FunctionRef<Type(const Type &)> f) {
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).distribute_over_union(ty, f);
}

bool is_closed_type_for_exhaustiveness_check(AnswersSolver &s, const Type &t) {
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).is_closed_type_for_exhaustiveness_check(t);
}

// An empty optional means that no text could be made, as for a union with a tuple member, and not
// that every case is covered.
std::optional<std::string> format_missing_cases(AnswersSolver &s, const Type &t) {
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).format_missing_cases(t);
}

// Decides from the shape of the test alone; `has_never_match_trigger_facet` is the one that looks
// at the subject.
bool is_match_case_reachability_op(AnswersSolver &s, const binding::NarrowOp &op) {
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).is_match_case_reachability_op(op);
}

bool has_never_match_trigger_facet(AnswersSolver &s, const TypeInfo &info,
                                   const binding::NarrowOp &op, py::TextRange range) {
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).has_never_match_trigger_facet(info, op, range);
}

// Takes no separate collector: failures go to the one inside `options`, which is why that is a
// mutable reference. The result also tells the caller how the check went.
SubsetResult check_type_with_options(AnswersSolver &s, const Type &got, const Type &want,
                                     py::TextRange range, nw::TypeCheckOptions &options) {
  SolvingContextQueries cx(s);
  return nw::TypeChecks(cx).check_type_with_options(got, want, range, options);
}

// `context` is a callable rather than a ready value, so the description of the check is made by
// calling it. Callers that need a type to go on with use `check_and_return_type`.
void check_type(AnswersSolver &s, const Type &got, const Type &want, py::TextRange range,
                error::ErrorCollector &errors, FunctionRef<error::TypeCheckContext()> context) {
  SolvingContextQueries cx(s);
  nw::TypeChecks(cx).check_type(got, want, range, errors, context);
}

Type intersect_types(AnswersSolver &s, std::vector<Type> types) {
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).intersects(std::move(types));
}

Type intersect_guarantees(AnswersSolver &s, std::vector<Type> types) {
  SolvingContextQueries cx(s);
  return nw::Narrowing(cx).intersect_guarantees(std::move(types));
}

// `got` is taken by value because it may become the answer. With `Literal['b']` checked against
// `Literal['a']`, the failure is reported and the answer is `Literal['a']`.
Type check_and_return_type(AnswersSolver &s, Type got, const Type &want, py::TextRange range,
                           error::ErrorCollector &errors,
                           FunctionRef<error::TypeCheckContext()> context) {
  SolvingContextQueries cx(s);
  return nw::TypeChecks(cx).check_and_return_type(std::move(got), want, range, errors, context);
}

} // namespace torvane::alt
