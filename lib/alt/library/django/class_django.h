// The Django model and factory_boy rules that read the solving context (class_django.cpp): the
// types a model field reads and accepts, relation targets, managers, the primary key, reverse
// relations and the members synthesized for models, choices and factories.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_recursion.h"

namespace torvane::alt {

// Django models and factory_boy factories (class_django.cpp). The types reading a model
// field gives and writing it accepts; none for a field this does not understand.
struct DjangoFieldTypes {
  Type get;
  Type set;
};
std::optional<DjangoFieldTypes> django_field_types(AnswersSolver &s, const Type &field,
                                                   const Class &model, const Name *field_name,
                                                   const py::ExprCall *call);
std::optional<DjangoFieldTypes>
django_field_types_from_class(AnswersSolver &s, const ClassType &field, const Class &model,
                              const Name *field_name, const py::ExprCall *call);
// The model a relation field's target (`Author`, "self", "app.Author") names, as a type.
std::optional<Type> django_resolve_target(AnswersSolver &s, const py::Expr &target,
                                          const Class &model);
// A class object's instance type; any other type as it is.
std::optional<Type> django_instance_of(AnswersSolver &s, const Type &t);
// The manager class `name` of Django's related descriptors, specialized with `args`.
std::optional<Type> django_specialize_manager_type(AnswersSolver &s, std::string_view name,
                                                   std::vector<Type> args);
// The many-to-many manager for a related model.
std::optional<Type> django_get_manager_type(AnswersSolver &s, const Type &related);
// The primary key's type, and whether the model declares its own primary key.
std::optional<std::pair<Type, bool>> django_pk_field_type(AnswersSolver &s, const Class &model);
// The call a member of this module's class `cls` is assigned in the class body, if any.
const py::ExprCall *own_field_call(AnswersSolver &s, const Class &cls, const Name &name);
DjangoReverseRelationIndex
solve_django_reverse_relations(AnswersSolver &s, const binding::BindingDjangoRelations &binding);
ClassSynthesizedFields django_choices_synthesized_fields(AnswersSolver &s, const Class &cls,
                                                         const ClassMetadata &md);
ClassSynthesizedFields django_model_synthesized_fields(AnswersSolver &s, const Class &cls,
                                                       const ClassMetadata &md);
ClassSynthesizedFields factory_boy_synthesized_fields(AnswersSolver &s, const Class &cls);

} // namespace torvane::alt
