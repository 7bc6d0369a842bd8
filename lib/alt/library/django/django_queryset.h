// Django managers, querysets and model fields as the solving context of a module sees them:
// the read and write types of model field objects, the members an instance of a manager,
// queryset or field class gets from Django (consulted before the ordinary member lookup), the
// queryset class behind a manager or queryset type, the managers a model's class body makes,
// and the names `annotate` adds to a queryset's rows. Every rule answers "nothing" when it
// does not apply, and the ordinary typing goes on unchanged.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/attr_types.h"

#include <optional>
#include <utility>
#include <vector>

namespace torvane::alt {

// The (read, write) types of a member holding a model field object (a union member by
// member); none when it holds none.
std::optional<std::pair<Type, Type>> django_field_instance_types(AnswersSolver &s, const Type &t);

// The Django view of the member `name` of an instance of `cls` (manager methods taken from the
// queryset, a field's `__get__`/`__set__`, members of a specialized queryset base); none when
// the ordinary lookup applies. Consulted first by every instance lookup.
std::optional<ClassAttribute> get_django_instance_attribute(AnswersSolver &s, const ClassType &cls,
                                                            const Name &name);

// The `QuerySet` class type behind a manager or queryset type, with its type arguments.
std::optional<ClassType> django_queryset_base(AnswersSolver &s, const ClassType &cls);

// The `<name>.queryset_only = <bool>` marker of the class body; none when not written.
std::optional<bool> django_queryset_only(AnswersSolver &s, const Class &cls, const Name &name);

// A model's class-body field type rewritten into a field object that carries its read and
// write types (one member of the field's type; `generic_call` when the value calls a class that
// still has type parameters).
Type get_django_class_field_type(AnswersSolver &s, const Type &declared, const Class &model,
                                 const Name &field_name, const py::ExprCall *call,
                                 bool generic_call);

// The manager `QS.as_manager()` makes for `model`: `Manager[model]` knowing its queryset.
std::optional<Type> get_django_manager_from_queryset_type(AnswersSolver &s,
                                                          const ClassType &queryset,
                                                          const Type &model);

// A model's class-body value `QS.as_manager()`: its manager type, with the value inferred
// against it into `errors`; none when the value is not that form.
std::optional<Type> django_as_manager_value(AnswersSolver &s, const py::Expr &value,
                                            const Class &model, error::ErrorCollector &errors);

// Where the superclass view of `cls` as `target` starts: the specialized base a class type
// stands for, as long as that base leads to `target`; `cls` itself otherwise.
ClassType django_superclass_start(AnswersSolver &s, const ClassType &cls, const Class &target);

// The class itself or the first of its ancestors that is one of Django's two manager classes
// (`BaseManager`, `Manager`).
std::optional<ClassType> django_manager_base(const ClassType &cls, SolverQueries &ctx);

// A model's class-body value that calls a manager class whose manager base has one type
// parameter: the manager for the model (the model in the manager class's own parameter, else
// the manager class carrying its base specialized for the model); the call's errors go to
// `errors`. None when the value is not that form.
std::optional<Type> get_django_manager_assignment_type(AnswersSolver &s, const py::ExprCall &call,
                                                       const py::Expr &value, const Class &model,
                                                       error::ErrorCollector &errors);

// The Django typing of a class member's type `ty` (a model's field objects carry their read and
// write types); when it changes the type, the descriptor facts follow the new type.
void django_rewrite_class_field(AnswersSolver &s, const Class &cls, const ClassMetadata &md,
                                const Name &name, const binding::ClassFieldDefinition &d,
                                bool has_direct_type, py::TextRange range,
                                const ClassFieldInitialization &init, Type &ty,
                                std::optional<Descriptor> &descriptor);

// Completions of a manager type that knows its queryset: the queryset's members it offers.
void django_manager_completions(AnswersSolver &s, const ClassType &cls,
                                const std::optional<Name> &name, std::vector<AttrInfo> &out);

// A call of Django's `annotate` with named keywords: the function and the names it adds to the
// rows (each `Any`).
struct DjangoAnnotateCapture {
  FuncMetadata metadata;
  TypeMap keywords;
};
// None for any other call.
std::optional<DjangoAnnotateCapture> django_annotate_capture(const Type &callee,
                                                             const py::Arguments &arguments);
// The result of such a call with its queryset's rows recording the added names.
Type django_annotate_result(AnswersSolver &s, DjangoAnnotateCapture capture, Type result);

// Whether one of the class's ancestors (its method resolution order without itself, then
// `object`) is the known class.
bool dj_has_known_ancestor(const ClassType &c, KnownClass k, SolverQueries &ctx);

} // namespace torvane::alt
