// File: lib/alt/function_solve.cpp
//
// Function definitions: the solve steps of the function families.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

// The answer is implicit Any whatever the undecorated function solves to, since both lookups are
// made for their own sake and their results discarded. The message goes to the caller's collector
// at the given range.
Type AnswersSolver::solve_decorated_function(const binding::BindingDecoratedFunction &b,
                                             py::TextRange range, error::ErrorCollector &errors) {
  (void)bindings().get(b.undecorated_idx);
  (void)get_idx(b.undecorated_idx);
  not_built_yet(errors, range, "function definitions");
  return Type::any_implicit();
}

AnswerOf<binding::KeyDecoratedFunction>
AnswersSolver::solve_key(Idx<binding::KeyDecoratedFunction>,
                         const binding::BindingDecoratedFunction &b, py::TextRange range,
                         error::ErrorCollector &errors) {
  return solve_decorated_function(b, range, errors);
}

AnswerOf<binding::KeyUndecoratedFunctionRange>
AnswersSolver::solve_key(Idx<binding::KeyUndecoratedFunctionRange>,
                         const binding::BindingUndecoratedFunctionRange &b, py::TextRange,
                         error::ErrorCollector &) {
  // This answer is the definition's id copied from the binding. It infers no type and reports
  // nothing, which is why the range and the collector stay unnamed.
  return UndecoratedFunctionRangeAnswer{b.id};
}

AnswerOf<binding::KeyUndecoratedFunction>
AnswersSolver::solve_key(Idx<binding::KeyUndecoratedFunction>,
                         const binding::BindingUndecoratedFunction &, py::TextRange range,
                         error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyUndecoratedFunction>(range, errors);
}

// The type is wrapped in a TypeInfo because a plain binding key answers with that and not with a
// bare Type. The message names the binding kind, so that two kinds reported at one range can be
// told apart.
TypeInfo AnswersSolver::solve_function_binding(Idx<binding::Key>, const binding::Binding &b,
                                               py::TextRange range, error::ErrorCollector &errors) {
  not_built_yet(errors, range,
                fmt::format("bindings of kind `{}`", binding::binding_kind_name(b.kind())));
  return TypeInfo(Type::any_implicit());
}

} // namespace torvane::alt
