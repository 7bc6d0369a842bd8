// File: lib/alt/class_solve.cpp
//
// Classes: the solve steps of the class families.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

// Solves the class-related binding families by passing the source range and the error collector to
// `family_not_built_yet`, instantiated with the key type of the family, and returning what it
// gives. The type of the index and binding selects the `solve_key` overload. Only the Django
// relations overload looks into its binding and can answer by itself. The three methods at the
// end, for class definitions, explicit type arguments and classes used as types, report through
// `not_built_yet` and then return implicit Any.
AnswerOf<binding::KeyClass> AnswersSolver::solve_key(Idx<binding::KeyClass>,
                                                     const binding::BindingClass &,
                                                     py::TextRange range,
                                                     error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClass>(range, errors);
}

// The key type is spelled out in the call because neither the range nor the collector carries it,
// so it could not be deduced. It has to match the key in the return type.
AnswerOf<binding::KeyTParams> AnswersSolver::solve_key(Idx<binding::KeyTParams>,
                                                       const binding::BindingTParams &,
                                                       py::TextRange range,
                                                       error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyTParams>(range, errors);
}

AnswerOf<binding::KeyClassBaseType> AnswersSolver::solve_key(Idx<binding::KeyClassBaseType>,
                                                             const binding::BindingClassBaseType &,
                                                             py::TextRange range,
                                                             error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClassBaseType>(range, errors);
}

// The index and the binding stay unnamed since neither is read; the answer depends only on the key
// type, the range and the collector.
AnswerOf<binding::KeyClassField> AnswersSolver::solve_key(Idx<binding::KeyClassField>,
                                                          const binding::BindingClassField &,
                                                          py::TextRange range,
                                                          error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClassField>(range, errors);
}

// `get_variance` does not come through here: it returns Invariant by itself, so a change to this
// answer leaves that query as it is.
AnswerOf<binding::KeyVariance> AnswersSolver::solve_key(Idx<binding::KeyVariance>,
                                                        const binding::BindingVariance &,
                                                        py::TextRange range,
                                                        error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyVariance>(range, errors);
}

AnswerOf<binding::KeyClassChecks> AnswersSolver::solve_key(Idx<binding::KeyClassChecks>,
                                                           const binding::BindingClassChecks &,
                                                           py::TextRange range,
                                                           error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClassChecks>(range, errors);
}

// Kept apart from the `KeyClassField` overload by its index type, so fields written in a class and
// synthesized ones are solved as separate families.
AnswerOf<binding::KeyClassSynthesizedFields>
AnswersSolver::solve_key(Idx<binding::KeyClassSynthesizedFields>,
                         const binding::BindingClassSynthesizedFields &, py::TextRange range,
                         error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClassSynthesizedFields>(range, errors);
}

// `get_metadata_for_class` does not read this answer; it returns its own shared placeholder.
AnswerOf<binding::KeyClassMetadata> AnswersSolver::solve_key(Idx<binding::KeyClassMetadata>,
                                                             const binding::BindingClassMetadata &,
                                                             py::TextRange range,
                                                             error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClassMetadata>(range, errors);
}

// The binding is named here because its class list decides the path. With zero classes the
// function returns a value-initialized answer and leaves `errors` untouched; a single class is
// enough to go on to the report.
AnswerOf<binding::KeyDjangoRelations>
AnswersSolver::solve_key(Idx<binding::KeyDjangoRelations>, const binding::BindingDjangoRelations &b,
                         py::TextRange range, error::ErrorCollector &errors) {
  // A module without Django models has no reverse relations: the empty index is its answer.
  if (b.classes.empty()) return {};
  return family_not_built_yet<binding::KeyDjangoRelations>(range, errors);
}

// The ancestry queries `get_ancestor`, `as_superclass`, `extends_any` and `has_superclass` do not
// consult this family, so the two sides have to be changed together to stay in agreement.
AnswerOf<binding::KeyClassMro> AnswersSolver::solve_key(Idx<binding::KeyClassMro>,
                                                        const binding::BindingClassMro &,
                                                        py::TextRange range,
                                                        error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClassMro>(range, errors);
}

AnswerOf<binding::KeyClassDisjointBase>
AnswersSolver::solve_key(Idx<binding::KeyClassDisjointBase>,
                         const binding::BindingClassDisjointBase &, py::TextRange range,
                         error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClassDisjointBase>(range, errors);
}

// A family of its own beside `KeyClassChecks`: solving one does not trigger the other from here.
AnswerOf<binding::KeyAbstractClassCheck>
AnswersSolver::solve_key(Idx<binding::KeyAbstractClassCheck>,
                         const binding::BindingAbstractClassCheck &, py::TextRange range,
                         error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyAbstractClassCheck>(range, errors);
}

AnswerOf<binding::KeyClassSubscriptSymmetry>
AnswersSolver::solve_key(Idx<binding::KeyClassSubscriptSymmetry>,
                         const binding::BindingClassSubscriptSymmetry &, py::TextRange range,
                         error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyClassSubscriptSymmetry>(range, errors);
}

// The index is ignored and the binding is used only for its kind, whose name goes into the report.
// The result is the same for every kind: implicit Any wrapped in a `TypeInfo`.
TypeInfo AnswersSolver::solve_class_def_binding(Idx<binding::Key>, const binding::Binding &b,
                                                py::TextRange range,
                                                error::ErrorCollector &errors) {
  not_built_yet(errors, range,
                fmt::format("bindings of kind `{}`", binding::binding_kind_name(b.kind())));
  return TypeInfo(Type::any_implicit());
}

// The type arguments are taken by value and dropped, so neither their number nor their content is
// checked: an empty list and a list of three give the same implicit Any.
Type AnswersSolver::specialize(const Class &, std::vector<Type>, py::TextRange range,
                               error::ErrorCollector &errors) {
  not_built_yet(errors, range, "explicit type arguments of a class");
  return Type::any_implicit();
}

// Gives the same type as `promote_silently`, but that one takes no range or collector and reports
// through `class_analysis_missing`, while this one ties its report to a place in the source.
Type AnswersSolver::promote(const Class &, py::TextRange range, error::ErrorCollector &errors) {
  not_built_yet(errors, range, "a class used as a type");
  return Type::any_implicit();
}

} // namespace torvane::alt
