// The members construction and calls of instances read from a class: the metaclass's
// `__call__`, the class's `__new__` and `__init__`, the instance's `__call__`; with the rules
// that make a member not count (it comes from `object` or `type`, or is an un-annotated
// metaclass `__call__`) and the two questions construction asks about them.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/types/mro_lookup_memo.h"

#include "types/function.h"
#include "types/type_ops.h"

namespace torvane::alt {

std::optional<Type> as_raw_special_method_type(AnswersSolver &s,
                                               const std::shared_ptr<const ClassField> &field,
                                               const Instance &instance) {
  // Only the field's type is read, so only it is instantiated.
  const ClassFieldInner &inner = field->inner();
  switch (inner.kind()) {
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::Descriptor:
  case ClassFieldInner::Kind::Method:
  case ClassFieldInner::Kind::NestedClass:
    return instantiate_member_type_for(s, field, instance);
  case ClassFieldInner::Kind::ClassAttribute:
    // Only a value the class body gives is the class's own member.
    if (inner.initialization.kind() == ClassFieldInitialization::Kind::ClassBody)
      return instantiate_member_type_for(s, field, instance);
    return std::nullopt;
  case ClassFieldInner::Kind::ProxyMethod:
  case ClassFieldInner::Kind::InstanceAttribute:
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Type> get_dunder_new(AnswersSolver &s, const ClassType &cls, bool as_self_type) {
  static const Name kNew("__new__");
  std::optional<WithDefiningClass> m = get_class_member(s, cls.cls(), kNew);
  if (!m || m->field().is_init_var()) return std::nullopt;
  if (m->defining_class.has_known_class(KnownClass::Builtins_object)) return std::nullopt;
  Instance receiver = as_self_type ? Instance::of_self_type(cls) : Instance::of_class_type(cls);
  return as_raw_special_method_type(s, m->value, receiver);
}

std::optional<Type> get_dunder_init_helper(AnswersSolver &s, const Instance &instance,
                                           bool include_object) {
  static const Name kInit("__init__");
  std::optional<WithDefiningClass> m = get_class_member(s, instance.cls(), kInit);
  if (!m || m->field().is_init_var()) return std::nullopt;
  if (!include_object && m->defining_class.has_known_class(KnownClass::Builtins_object))
    return std::nullopt;
  std::optional<Type> raw = as_raw_special_method_type(s, m->value, instance);
  if (!raw) return std::nullopt;
  return bind_instantiated_member(s, m->value, instance, *raw);
}

std::optional<Type> get_metaclass_dunder_call(AnswersSolver &s, const ClassType &cls) {
  const ClassType *meta = class_metadata(s, cls.cls())->metaclass_type();
  if (meta == nullptr) return std::nullopt;
  std::optional<WithDefiningClass> m = get_class_member(s, meta->cls(), Name("__call__"));
  if (!m || m->field().is_init_var()) return std::nullopt;
  if (m->defining_class.has_known_class(KnownClass::Builtins_type)) return std::nullopt;
  // An un-annotated `__call__` is not taken as an override of `type.__call__`.
  const ClassFieldInner &inner = m->field().inner();
  if (inner.kind() == ClassFieldInner::Kind::Method && inner.is_function_without_return_annotation)
    return std::nullopt;
  Instance receiver = Instance::of_class_object(ClassBase::class_type(cls));
  std::optional<Type> raw = as_raw_special_method_type(s, m->value, receiver);
  if (!raw) return std::nullopt;
  return make_bound_method(s, receiver, *raw);
}

namespace {

bool decide_init_over_inherited_new(AnswersSolver &s, const ClassType &cls) {
  static const Name kNew("__new__");
  std::optional<WithDefiningClass> new_member = get_class_member(s, cls.cls(), kNew);
  if (!new_member || new_member->field().is_init_var()) return false;
  if (new_member->defining_class.cls() == cls.cls()) return false;
  const ClassFieldInner &inner = new_member->field().inner();
  if (inner.kind() != ClassFieldInner::Kind::Method || !inner.is_function_without_return_annotation)
    return false;
  const FuncMetadata *md = toplevel_func_metadata(inner.ty);
  if (md == nullptr || !md->flags.has_gradual_variadic_params) return false;
  // Asked last: binding `__init__` costs far more than reading `__new__`, and most classes
  // inherit an annotated `__new__` (`object`'s), which settles the answer already.
  return get_dunder_init_helper(s, Instance::of_class_type(cls), /*include_object=*/false)
      .has_value();
}

} // namespace

bool constructor_prefers_init_over_inherited_new(AnswersSolver &s, const ClassType &cls) {
  // Type arguments may change whether `__init__` binds, so only the bare class's answer is
  // kept; as with the class's other kept answers, one kept before is read inside cycles too.
  MroLookupMemo *memo = cls.targs().empty() ? s.module_memos().mro_lookup_memo.get() : nullptr;
  if (memo != nullptr)
    if (const MroLookupMemo::ClassAnswers *known = memo->get_class_answers(cls.cls());
        known != nullptr && known->init_over_inherited_new)
      return *known->init_over_inherited_new;
  const bool prefers = decide_init_over_inherited_new(s, cls);
  // Asked after the answer: a cycle may have begun meanwhile.
  if (memo != nullptr && !s.is_iterating_cycle())
    memo->class_answers_to_keep(cls.cls()).init_over_inherited_new = prefers;
  return prefers;
}

bool is_compatible_constructor_return(AnswersSolver &s, const Type &ty, const Class &cls) {
  auto instance_of = [&](const ClassType &c) {
    if (c.cls() == cls) return true;
    return s.queries().get_ancestor(c, cls).has_value();
  };
  switch (ty.kind()) {
  case TypeKind::ClassType:
    return instance_of(ty.get<TypeKind::ClassType>());
  case TypeKind::SelfType:
    return instance_of(ty.get<TypeKind::SelfType>());
  case TypeKind::Union:
    for (const Type &m : ty.get<TypeKind::Union>().members)
      if (!is_compatible_constructor_return(s, m, cls)) return false;
    return true;
  default:
    return false;
  }
}

std::optional<ClassAttribute> instance_dunder_call_view(AnswersSolver &s, const ClassType &cls) {
  return instance_attribute_view(s, cls, Name("__call__"));
}

std::optional<Type> resolve_dunder_call_view(AnswersSolver &s, const ClassAttribute &view) {
  // The read is only asked to learn a type: what it reports is dropped.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  GetAccess got =
      resolve_get_class_attr(s, view, Name("__call__"), py::TextRange{0, 0}, dropped, nullptr);
  return got.ty;
}

} // namespace torvane::alt
