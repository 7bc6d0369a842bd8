// Narrowing in the solving context as free functions taking it (narrow_solve.cpp): the
// narrowed binding kinds, the tests applied to a subject, the union walk, match
// exhaustiveness, and the type checks every inference step reports failed assignments
// through. Each runs the narrowing library (narrowing.h, type_check.h) over the context's
// queries.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/narrow/narrow_recursion.h"
#include "lib/alt/type_form/type_form_recursion.h"

#include <optional>
#include <string>

namespace torvane::alt {

// The narrowed binding kinds: the value before the test, narrowed by the binder's fact.
TypeInfo solve_narrow_binding(AnswersSolver &s, Idx<binding::Key> idx,
                              const binding::Binding &binding, py::TextRange range,
                              error::ErrorCollector &errors);
// Checks that `got` is assignable to `want`; a failure is reported at `range` with the message
// and kind of `context`.
void check_type(AnswersSolver &s, const Type &got, const Type &want, py::TextRange range,
                error::ErrorCollector &errors, FunctionRef<error::TypeCheckContext()> context);
// The same, answering `got` when the check passes and `want` when it fails.
Type check_and_return_type(AnswersSolver &s, Type got, const Type &want, py::TextRange range,
                           error::ErrorCollector &errors,
                           FunctionRef<error::TypeCheckContext()> context);
// The one way a value is checked against a wanted type: records the wanted type for the
// editor, runs the check under the chosen call context and reports a failure with this
// checker's hints into the options' collector.
SubsetResult check_type_with_options(AnswersSolver &s, const Type &got, const Type &want,
                                     py::TextRange range,
                                     ::torvane::narrow::TypeCheckOptions &options);
// The type information of a subject where the test `op` holds; reports only what typing the
// test's operands reports.
TypeInfo narrow(AnswersSolver &s, const TypeInfo &info, const binding::NarrowOp &op,
                py::TextRange range, error::ErrorCollector &errors);
// One elementary test applied to a type.
Type atomic_narrow(AnswersSolver &s, const Type &ty, const binding::AtomicNarrowOp &op,
                   py::TextRange range, error::ErrorCollector &errors);
// The union walk: `f` on every member of `ty` (unions split, solved variables looked through,
// `Never` skipped), and the join of what `f` gives.
void map_over_union(AnswersSolver &s, const Type &ty, FunctionRef<void(const Type &)> f);
Type distribute_over_union(AnswersSolver &s, const Type &ty, FunctionRef<Type(const Type &)> f);
// Match exhaustiveness: whether a match over the type must cover it all (enum members,
// literals, `bool`, final classes, `None`, and unions of them), the "Missing cases" text of
// what a match left uncovered, whether a case's fact may prove the case unreachable, and
// whether a narrowed subject has a facet that makes the case unreachable.
bool is_closed_type_for_exhaustiveness_check(AnswersSolver &s, const Type &t);
std::optional<std::string> format_missing_cases(AnswersSolver &s, const Type &t);
bool is_match_case_reachability_op(AnswersSolver &s, const binding::NarrowOp &op);
bool has_never_match_trigger_facet(AnswersSolver &s, const TypeInfo &info,
                                   const binding::NarrowOp &op, py::TextRange range);
} // namespace torvane::alt
