// File: lib/alt/type_forms.cpp
//
// Type forms: the solve steps of annotations, type aliases and legacy type parameters.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

// Answers the keys for annotations, type aliases and legacy type parameters, and type-form
// bindings, without reading the forms themselves. Each key step passes the source range and the
// error collector to one shared helper, chosen by key type, and returns that helper's answer. The
// binding step differs in that it words its own message and builds its own result.
AnswerOf<binding::KeyAnnotation> AnswersSolver::solve_key(Idx<binding::KeyAnnotation>,
                                                          const binding::BindingAnnotation &,
                                                          py::TextRange range,
                                                          error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyAnnotation>(range, errors);
}

AnswerOf<binding::KeyTypeAlias> AnswersSolver::solve_key(Idx<binding::KeyTypeAlias>,
                                                         const binding::BindingTypeAlias &,
                                                         py::TextRange range,
                                                         error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyTypeAlias>(range, errors);
}

AnswerOf<binding::KeyLegacyTypeParam>
AnswersSolver::solve_key(Idx<binding::KeyLegacyTypeParam>, const binding::BindingLegacyTypeParam &,
                         py::TextRange range, error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyLegacyTypeParam>(range, errors);
}

// Reads nothing of the binding but its kind, so two bindings of one kind get the same text, each
// with its own range.
TypeInfo AnswersSolver::solve_type_form_binding(Idx<binding::Key>, const binding::Binding &b,
                                                py::TextRange range,
                                                error::ErrorCollector &errors) {
  not_built_yet(errors, range,
                fmt::format("bindings of kind `{}`", binding::binding_kind_name(b.kind())));
  // Implicit Any is gradual, so whatever reads this binding still has a type to work with.
  return TypeInfo(Type::any_implicit());
}

} // namespace torvane::alt
