// The rules that make one class member's answer (`KeyClassField`), split by the kind of class
// or member they belong to. `calculate_class_field` (class_fields_solve.cpp) runs them in order
// over one `ClassFieldRules`, which holds the member being solved and what the rules have found
// so far; each kind's rules live in their own file:
//   class_fields_solve.cpp           the order of the rules, the value of each kind of
//                                    definition, qualifiers, read-only reasons, the final kind
//   class_field_typed_dict.cpp       TypedDict entries
//   class_field_dataclass.cpp        dataclass and attrs field specifiers, `__post_init__`
//   class_field_enum.cpp             enum members
//   class_field_descriptor.cpp       descriptors, `property(...)` and `nonmember(...)` values
//   class_field_proxy_method.cpp     `ProxyMethod` members
// Django fields are rewritten by the library rules (`lib/alt/library/django`).

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/types/class_field.h"

#include <memory>
#include <optional>
#include <vector>

namespace torvane::alt::field_rules {

using Def = binding::ClassFieldDefinition;

bool has_qualifier(const std::optional<Annotation> &a, Qualifier q);
bool is_instance_of_known(const Type &t, KnownClass k);
// The binder's facts about a member this module's class declares.
const binding::ClassFieldProperties *own_field_properties_of(AnswersSolver &s, const Class &cls,
                                                             const Name &name);
bool is_proxy_method_instance(const Type &t);

// One member of one class while its answer is made. The fields after `errors` are what the
// rules have found so far; `calculate` turns them into the answer.
struct ClassFieldRules {
  ClassFieldRules(AnswersSolver &s, const Class &cls, const Name &name, py::TextRange range,
                  const Def &d, bool functional, error::ErrorCollector &errors);

  ClassField calculate();

  // --- The member.
  AnswersSolver &s;
  SolvingContextQueries ctx;
  const Class &cls;
  const Name &name;
  py::TextRange range;
  const Def &d;
  bool functional;
  error::ErrorCollector &errors;
  std::shared_ptr<const ClassMetadata> md_ptr;
  const ClassMetadata &md;
  bool is_stub;

  // --- What the rules found.
  std::optional<Annotation> ann;
  // The type of the member's own annotation, when it has one, and its qualifiers.
  std::optional<Type> direct_ty;
  std::vector<Qualifier> direct_qualifiers;
  Type ty = Type::any_implicit();
  ClassFieldInitialization init = ClassFieldInitialization::class_body();
  FieldInheritance inheritance = FieldInheritance::Maybe;
  bool without_return_annotation = false;
  std::optional<ReadOnlyReason> read_only;
  std::optional<Descriptor> descriptor;
  std::optional<TextRange> descriptor_range;

  std::optional<Annotation> force_annotation(binding::OptIdx<binding::KeyAnnotation> k) const;
  // Whether a method assigns the member (on the instance or the class).
  bool in_method() const;

  // --- The value of each kind of definition (class_fields_solve.cpp); a member that stays
  // what a base defines is returned whole.
  std::optional<ClassField> declared_by_annotation();
  void assigned_in_body();
  std::optional<ClassField> defined_in_method();
  // Qualifiers that only other kinds of class accept, and a model field's bounds.
  void check_qualifiers();
  void find_read_only_reason();
  // Reports of attributes that methods define where the class does not let them.
  void check_method_assignments();
  // The kind of the finished member.
  ClassField kind_of_field(std::optional<Name> proxy_target);

  // --- TypedDict entries (class_field_typed_dict.cpp).
  ClassField typed_dict_field();

  // --- Dataclass-like classes (class_field_dataclass.cpp).
  // attrs' `attr.ib(type=...)`: the field's type given as an argument.
  void attrs_type_argument();
  // The options of a field specifier call assigned to the member (`field(...)`, `attr.ib(...)`),
  // merged with those of its annotation.
  void dataclass_field_specifier(const Type *hint,
                                 const std::optional<DataclassFieldKeywords> &annotation_opts);
  // A dataclass's `__post_init__` takes its `InitVar` fields.
  void check_post_init();

  // --- Enums (class_field_enum.cpp): a member's value becomes its literal.
  void enum_member();

  // --- Descriptors and wrapped values (class_field_descriptor.cpp).
  void find_descriptor();
  // `nonmember(v)`, `property(fget, fset, fdel)` and Django fields change what the member holds.
  void rewrite_wrapped_value();

  // --- `ProxyMethod` members (class_field_proxy_method.cpp).
  std::optional<Name> proxy_method_target();
};

} // namespace torvane::alt::field_rules
