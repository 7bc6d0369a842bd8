// Class analysis as free functions taking the solving context: the `class` statement and its
// header, the metadata inputs, the fields a class body and its methods define, dataclass-like
// classes, override checks, and writes and subsets of class members. The context keeps the
// class facts that every capability reads (metadata, ancestors, members and their views).

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_metadata_assembly.h"
#include "lib/alt/types/attr_types.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torvane::alt {

// --- The class statement, its header and its metadata (class_solve.cpp,
// class_metadata_inputs.cpp, class_override_checks.cpp).
// A `class` statement's binding: the class object's type.
TypeInfo solve_class_def_binding(AnswersSolver &s, Idx<binding::Key> idx,
                                 const binding::Binding &binding, py::TextRange range,
                                 error::ErrorCollector &errors);
// The name of a binder identifier with its range.
Identifier identifier_of(AnswersSolver &s, const binding::IdentRef &id);
// A value written in a class header (a base, a type argument of a base, a metaclass) as the
// type it denotes: a class object gives its instance type with default arguments.
Type class_header_untype(AnswersSolver &s, const Type &value, py::TextRange range,
                         error::ErrorCollector &errors);
Type resolve_alias_refs(AnswersSolver &s, Type t);
// The value a base-class expression stands for; with `for_metadata` the type arguments of a
// subscripted base are not applied.
Type base_class_expr_value(AnswersSolver &s, const binding::BaseClassExpr &expr, bool for_metadata,
                           error::ErrorCollector &errors);
// The check of a base-class expression as written: a subscript of a value (an instance, a
// module) reports the base list's message; any other expression is read as a type form.
void check_base_class_expr(AnswersSolver &s, const py::Expr &expr, error::ErrorCollector &errors);
// One argument of a `Generic[...]` or `Protocol[...]` base as a type: the type parameter of a
// legacy type variable named there, else the argument's value as a type.
Type generic_base_arg_type(AnswersSolver &s, const py::Expr &arg,
                           std::span<const Idx<binding::KeyLegacyTypeParam>> legacy,
                           error::ErrorCollector &errors);
// A class's decorators with their types and ranges, in source order.
std::vector<ClassDecorator>
class_decorators(AnswersSolver &s, std::span<const Idx<binding::KeyDecorator>> decorators);
// One base-list entry parsed for the metadata computation (evaluation errors to `dropped`).
BaseClassParseResult parse_base_for_metadata(AnswersSolver &s, const binding::BaseClass &base,
                                             bool is_new_type, error::ErrorCollector &dropped);
ClassMetadata solve_class_metadata(AnswersSolver &s, const Class &cls,
                                   const binding::BindingClassMetadata &binding,
                                   error::ErrorCollector &errors);
// What the class body says about `__slots__`.
ExplicitSlots explicit_slots_of(AnswersSolver &s, const Class &cls);
// The member `name` the class's body or methods define.
ClassField calculate_class_field(AnswersSolver &s, const Class &cls, const Name &name,
                                 py::TextRange range,
                                 const binding::ClassFieldDefinition &definition, bool functional,
                                 error::ErrorCollector &errors);
// The type of a value assigned to a class member, with `hint` (may be null) as its context.
Type class_field_value_type(AnswersSolver &s, const binding::ExprOrBinding &value, const Type *hint,
                            py::TextRange range, error::ErrorCollector &errors);
// Whether `name` does not stand for an abstract member as seen from `cls`.
bool is_implemented_in_class(AnswersSolver &s, const Class &cls, const Name &name);
// The checks of one member of `cls` against what it overrides in `bases` (reported at `range`,
// the member's definition).
void check_consistent_override_for_field(AnswersSolver &s, const Class &cls, const Name &name,
                                         const ClassField &field, std::span<const ClassType> bases,
                                         py::TextRange range, error::ErrorCollector &errors);
// The `extra_items=` class keyword of a TypedDict, its value typed `value`.
ExtraItems typed_dict_extra_items_keyword(AnswersSolver &s,
                                          const binding::BindingClassMetadata &binding,
                                          const Type &value, py::TextRange class_range,
                                          error::ErrorCollector &errors);

// --- Dataclass-like classes (class_dataclass_solve.cpp).
// The class's annotated class-body names in declaration order.
std::vector<Name> own_annotated_body_fields(AnswersSolver &s, const Class &cls);
// Where this module's class `cls` declares `name` in its body; none otherwise.
std::optional<py::TextRange> own_field_range(AnswersSolver &s, const Class &cls, const Name &name);
// The annotation of this module's class member, read from its binding.
std::optional<Annotation> own_field_annotation(AnswersSolver &s, const Class &cls,
                                               const Name &name);
// The dataclass facts of the metadata (dataclass and `dataclass_transform` settings, attrs
// mark, slots request), with the decorator and inheritance reports.
void solve_dataclass_metadata(AnswersSolver &s, const Class &cls,
                              std::span<const BaseClassParseResult *const> valid,
                              ClassMetadataInputs &in, error::ErrorCollector &errors);
// The options of a field-specifier call assigned to a dataclass member; none when the call is
// not of one of the class's specifiers. Reports nothing of its own inference.
std::optional<DataclassFieldKeywords>
compute_dataclass_field_initialization(AnswersSolver &s, const py::ExprCall &call,
                                       const Type *declared, const DataclassMetadata &md,
                                       py::TextRange range, error::ErrorCollector &errors);
// Contradictory or unsafe defaults of a field-specifier call.
void validate_dataclass_transform_defaults(AnswersSolver &s, const py::ExprCall &call,
                                           const Name &name, py::TextRange range,
                                           error::ErrorCollector &errors);
// The type a field's `__init__` parameter accepts through its converter.
std::optional<Type> get_converter_param(AnswersSolver &s, const Type &converter,
                                        const Type *declared, py::TextRange range,
                                        error::ErrorCollector &errors);
// The dataclass section of the class's synthesized members.
ClassSynthesizedFields dataclass_synthesized_section(AnswersSolver &s, const Class &cls,
                                                     const ClassMetadata &md,
                                                     error::ErrorCollector &errors);

// --- Attribute writes and subsets.
// Whether the attribute `got` may stand where `want` is expected (class_attr_subset.cpp):
// null when it may, else the mismatch. `override_mode` lets a property with a setter replace a
// plain attribute (a subclass member against the member it overrides).
std::shared_ptr<const AttrSubsetError>
is_class_attribute_subset(AnswersSolver &s, const ClassAttribute &got, const ClassAttribute &want,
                          bool override_mode, SubsetCheck sub);
// Writes and deletions through a class member (class_attr_set.cpp). How a write to the
// member seen as `attr` is typed, through an instance of `instance_class` or through the
// class object `class_object`; none after reporting an illegal write. `initializing`: the
// write may give a `Final` member declared without a value its value.
std::optional<AttrSetter> resolve_class_attr_setter(AnswersSolver &s, const ClassAttribute &attr,
                                                    const std::optional<Class> &instance_class,
                                                    const std::optional<ClassType> &class_object,
                                                    const Name &name, bool initializing,
                                                    py::TextRange range,
                                                    error::ErrorCollector &errors);
// Reports a `del` of the member seen as `attr` when it is read-only or not accessible.
void check_class_attr_delete(AnswersSolver &s, const ClassAttribute &attr, const Name &name,
                             py::TextRange range, error::ErrorCollector &errors);
// A dataclass field declared `Final` is reported on every write through an instance.
void check_dataclass_field_final(AnswersSolver &s, const Class &cls, const Name &name,
                                 error::ErrorCollector &errors, py::TextRange range);

// --- Class fields (class_fields_solve.cpp).
// What a member inherits from the class's ancestors (then `object`): the nearest ancestor's
// type of it, in this class's view, and the nearest annotation of it; both none for a private
// name or a member no ancestor has.
struct InheritedTypeAndAnnotation {
  std::optional<Type> ty;
  std::optional<Annotation> annotation;
};
InheritedTypeAndAnnotation get_inherited_type_and_annotation(AnswersSolver &s, const Class &cls,
                                                             const Name &name);
// What one value given to a member means for it: the annotation that governs the member (its
// own, the inherited one, or the own qualifiers over the inherited type), its type, and
// whether it may override an inherited member. `expr` is the value's expression; without one
// `binding_value` solves the value's binding. `direct` is the member's own annotation.
struct ClassFieldValue {
  std::optional<Annotation> annotation;
  Type ty;
  FieldInheritance inheritance = FieldInheritance::No;
};
ClassFieldValue analyze_class_field_value(AnswersSolver &s, const py::Expr *expr,
                                          FunctionRef<Type()> binding_value, const Class &cls,
                                          const ClassMetadata &md, const Name &name,
                                          const std::optional<Annotation> &direct, bool in_method,
                                          py::TextRange range, error::ErrorCollector &errors);
// The type of a member's value expression: checked against `annotation` when there is one;
// without one, `None` and `()` read as holding any value, and an unknown type is reported.
Type attribute_expr_infer(AnswersSolver &s, const py::Expr &expr,
                          const std::optional<Annotation> &annotation, const Name &name,
                          error::ErrorCollector &errors);
// Reports an unannotated member whose type is, or contains, `Any`.
void check_unannotated_attribute_type(const Type &ty, py::TextRange range,
                                      error::ErrorCollector &errors);
// A declared member that may be read before any assignment gives it a value.
void check_uninitialized_attribute(AnswersSolver &s,
                                   const binding::UninitializedAttributeCheckData &check,
                                   error::ErrorCollector &errors);

} // namespace torvane::alt
