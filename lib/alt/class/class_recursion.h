// Where class analysis recurses into the capabilities above it: a field's default and a class
// keyword are expressions, a property is called to read it, a descriptor's methods are bound,
// an inherited `__init__` becomes a constructor signature, a field may be a library's (Django,
// pydantic). These entry points are declared here, with those type forms also call
// (type_form/type_form_recursion.h), and defined by the folder named before each group; the
// headers of those folders include this one, so a declaration that drifts from its definition
// fails to compile there. Class code calls up only through this header.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "lib/alt/types/attr_types.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/error_context_fn.h"
#include "lib/alt/types/synthesized.h"
#include "lib/solver/answers_queries.h"
#include "lib/solver/call_context.h"
#include "types/all.h"
#include "types/keywords.h"

#include <optional>
#include <utility>
#include <vector>

namespace torvane {
class ArgumentCache;
class SolverQueries;
namespace binding {
struct ClassFieldDefinition;
struct BindingDjangoRelations;
struct MultiTargetAssignData;
struct UnpackedValueData;
struct KeyAnnotation;
} // namespace binding
} // namespace torvane

namespace torvane::alt {

// --- Calls (call/).
// The value a property getter returns when the property is read.
Type call_property_getter(AnswersSolver &s, const Type &getter, py::TextRange range,
                          error::ErrorCollector &errors);
// A method bound to its object: the first parameter dropped and the method's type
// parameters solved from the object through `is_subset`.
std::optional<Type> bind_method_to_object(AnswersSolver &s, const BoundMethod &bm,
                                          SubsetTest is_subset);
// The callable a class object stands for, and that of a generic class definition (generic over
// the class parameters its parameters mention).
Type constructor_signature(AnswersSolver &s, const ClassType &cls);
Type constructor_signature_for_class_def(AnswersSolver &s, const Class &cls);
// Whether a call of a value of type `callee` runs something (a function, a class object, an
// instance with `__call__`, `Any`, ...); nothing is reported.
bool resolves_as_call_target(AnswersSolver &s, Type callee);
// A class-based TypedDict called: its synthesized `__init__`, returning the TypedDict.
Type typed_dict_constructor_signature(AnswersSolver &s, const TypedDict &td);
// One signature called with `args` and `keywords` (retried with the hint when it is generic):
// the result type and the overload table it leaves.
std::pair<OverloadTable, Type> call_infer_inner(
    AnswersSolver &s, Callable signature, const FuncMetadata *metadata, const Arc<TParams> &tparams,
    std::optional<Type> receiver, std::span<const CallArg> args,
    std::span<const CallKeyword> keywords, py::TextRange range, error::ErrorCollector &arg_errors,
    error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
    const ErrorContextFn *context, std::optional<torvane::HintRef> hint, TArgs *ctor_targs);

// --- Attributes (attr/).
// What a descriptor read through `base` gives and what its `__set__` accepts; errors of the
// lookups and calls are dropped.
DescriptorTypes resolve_descriptor_types(AnswersSolver &s, const Descriptor &descriptor,
                                         const DescriptorBase &base);
// The names instances of the class may be given; none when nothing restricts them.
std::optional<std::vector<Name>> effective_slots_for_instance_write(AnswersSolver &s,
                                                                    const Class &cls);
// Whether `got` has a compatible attribute for the protocol's member `member`; `check` is the
// calling check's member-type test.
SubsetResult protocol_subset_at_attr(AnswersSolver &s, const Type &got, const ClassType &protocol,
                                     const Name &member, SubsetCheck check);

// --- Expressions (expr/).
// With an expected type: a misfit is reported into `errors` and the expected type is the
// result. Without one, plain inference.
Type expr_check(AnswersSolver &s, const py::Expr &expr, const Type *want,
                FunctionRef<error::TypeCheckContext()> context, error::ErrorCollector &errors);
// The type of an expression with `hint` (may be null) as its contextual type; `cache` (may be
// null) replays a call argument's inference under an equal hint.
Type expr_infer_with_hint(AnswersSolver &s, const py::Expr &expr, const Type *hint,
                          error::ErrorCollector &errors, ArgumentCache *cache);
// The type of the name read at `name` (through the binder's key of that use).
TypeInfo name_infer(AnswersSolver &s, const py::ExprName &name, error::ErrorCollector &errors);
// The key and value types of a mapping type, when it is one.
std::optional<std::pair<Type, Type>> unwrap_mapping(AnswersSolver &s, const Type &ty);

// --- Union distribution and intersection (narrow/).
Type distribute_over_union(AnswersSolver &s, const Type &ty, FunctionRef<Type(const Type &)> f);
// The intersection of `types` (`object` for none); `Never` when they cannot meet.
Type intersect_types(AnswersSolver &s, std::vector<Type> types);

// --- Binding solving (solve/).
Type binding_to_type_multi_target_assign(AnswersSolver &s, const binding::MultiTargetAssignData &d,
                                         error::ErrorCollector &errors);
Type binding_to_type_unpacked_value(AnswersSolver &s, const binding::UnpackedValueData &d,
                                    error::ErrorCollector &errors);

// --- Django (library/django/).
// The Django typing of a class member's type `ty` (a model's field objects carry their read and
// write types); when it changes the type, the descriptor facts follow the new type.
void django_rewrite_class_field(AnswersSolver &s, const Class &cls, const ClassMetadata &md,
                                const Name &name, const binding::ClassFieldDefinition &d,
                                bool has_direct_type, py::TextRange range,
                                const ClassFieldInitialization &init, Type &ty,
                                std::optional<Descriptor> &descriptor);
// A model's class-body value `QS.as_manager()`: its manager type, with the value inferred
// against it into `errors`; none when the value is not that form.
std::optional<Type> django_as_manager_value(AnswersSolver &s, const py::Expr &value,
                                            const Class &model, error::ErrorCollector &errors);
// The class itself or the first of its ancestors that is one of Django's two manager classes.
std::optional<ClassType> django_manager_base(const ClassType &cls, SolverQueries &ctx);
// A model's class-body value that calls a manager class: the manager for the model; none when
// the value is not that form.
std::optional<Type> get_django_manager_assignment_type(AnswersSolver &s, const py::ExprCall &call,
                                                       const py::Expr &value, const Class &model,
                                                       error::ErrorCollector &errors);
// The (read, write) types of a member holding a model field object; none when it holds none.
std::optional<std::pair<Type, Type>> django_field_instance_types(AnswersSolver &s, const Type &t);
// Where the superclass view of `cls` as `target` starts.
ClassType django_superclass_start(AnswersSolver &s, const ClassType &cls, const Class &target);
// The members Django and factory_boy synthesize, and the reverse relations of a module's models.
ClassSynthesizedFields django_choices_synthesized_fields(AnswersSolver &s, const Class &cls,
                                                         const ClassMetadata &md);
ClassSynthesizedFields django_model_synthesized_fields(AnswersSolver &s, const Class &cls,
                                                       const ClassMetadata &md);
ClassSynthesizedFields factory_boy_synthesized_fields(AnswersSolver &s, const Class &cls);
DjangoReverseRelationIndex
solve_django_reverse_relations(AnswersSolver &s, const binding::BindingDjangoRelations &binding);

// --- pydantic (library/).
// The type of the values lax validation accepts for a declared field type.
Type expand_type_for_lax_mode(AnswersSolver &s, const Type &declared);
// The bounds `gt`, `lt`, `ge`, `le` of a model field against its type, then its integer
// default against them.
void check_pydantic_field_constraints(AnswersSolver &s, const Type &field_ty,
                                      const DataclassFieldKeywords &opts, const Name &name,
                                      py::TextRange range, error::ErrorCollector &errors);
// The pydantic field options written inside a model field's annotation; none when the
// annotation says nothing of them.
std::optional<DataclassFieldKeywords>
extract_pydantic_field_from_annotation(AnswersSolver &s, Idx<binding::KeyAnnotation> annotation,
                                       const ClassMetadata &md);

} // namespace torvane::alt
