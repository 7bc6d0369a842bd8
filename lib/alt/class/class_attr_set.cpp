// Classes: how a write to, or a deletion of, a class member is typed once attribute access has
// the member as an attribute view: the type the value must have or the setter to call, and the
// reports that make the write illegal (read-only members, methods, instance-only variables
// written through the class, final dataclass fields).

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/class/dataclass.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

using A = ClassAttribute::Kind;

// Turns a union of descriptor members into one plain attribute of the joined type, so that writes
// and deletions can use their ordinary cases. A read-only reason is kept, as joining the types
// would otherwise make a protected member writable.
ClassAttribute plain_view_of(const ClassAttribute &a, Type union_ty) {
  if (a.read_only_reason)
    return ClassAttribute::read_only(std::move(union_ty), *a.read_only_reason);
  return ClassAttribute::read_write(std::move(union_ty), true, a.is_instance_var);
}

} // namespace

// This only reports. The caller still returns its setter, so the value is checked in addition to
// the report about Final.
void check_dataclass_field_final(AnswersSolver &s, const Class &cls, const Name &name,
                                 error::ErrorCollector &errors, py::TextRange range) {
  SolvingContextQueries ctx(s);
  DataclassMember m = get_dataclass_member(cls, name, ctx);
  // The kind is tested first, because member is dereferenced only for an actual field.
  if (m.kind != DataclassMember::Kind::Field || !m.member->field().is_final()) return;
  errors.builder(range, ErrorKind::ReadOnly, fmt::format("Cannot set field `{}`", name.view()))
      .with_detail("This field is marked as Final")
      .emit();
}

// Decides by the attribute's kind how a written value is typed. A returned setter does not prove
// the write legal: some cases report and still give a type, so that the value can be checked too.
// nullopt means there is no type to offer. The union case and one descriptor case rewrite the
// attribute and call this function again.
std::optional<AttrSetter> resolve_class_attr_setter(AnswersSolver &s, const ClassAttribute &attr,
                                                    const std::optional<Class> &instance_class,
                                                    const std::optional<ClassType> &class_object,
                                                    const Name &name, bool initializing,
                                                    py::TextRange range,
                                                    error::ErrorCollector &errors) {
  switch (attr.kind) {
  case A::DescriptorUnion:
    // The plain view is either read-write or read-only, so this recursion goes one level deep.
    return resolve_class_attr_setter(
        s, plain_view_of(attr, s.solver().unions(attr.union_members, &s.queries())), instance_class,
        class_object, name, initializing, range, errors);
  case A::ReadWrite: {
    // The report does not end the case; the value is still typed against the method's type below.
    if (!attr.is_data) {
      errors.add(range, ErrorKind::MethodAssign,
                 fmt::format("Cannot assign to method `{}`", name.view()));
    }
    // This is a write such as `C.x = 1` where x belongs to instances. The metaclass is asked
    // before reporting, because in Python a data descriptor found there takes the write before the
    // class's own attributes are touched.
    if (class_object && !instance_class && attr.is_instance_var) {
      SolvingContextQueries ctx(s);
      bool allowed = false;
      std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(class_object->cls());
      if (md && md->metaclass) {
        if (std::optional<WithDefiningClass> m =
                get_class_member_with_defining_class(md->metaclass->metaclass, name, ctx)) {
          const ClassField &f = m->field();
          if (f.kind() == ClassFieldInner::Kind::Descriptor && f.inner().descriptor_info) {
            // Either a setter or a deleter makes this a data descriptor, the kind that intercepts
            // the write.
            allowed = f.inner().descriptor_info->setter || f.inner().descriptor_info->deleter;
          } else if (f.kind() == ClassFieldInner::Kind::Property) {
            const FuncMetadata *fm = toplevel_func_metadata(f.ty());
            // An ordinary property is a data descriptor even without a setter.
            // functools.cached_property is not, as it has no `__set__`, so it does not excuse the
            // write.
            allowed = fm == nullptr || !fm->flags.is_cached_property;
          }
        }
      }
      if (!allowed) {
        errors
            .builder(range, ErrorKind::InstanceVarAssign,
                     fmt::format("Cannot set instance variable `{}` from the class", name.view()))
            .with_detail("Assign it on an instance, or declare it as `ClassVar` if it is a class "
                         "variable.")
            .emit();
      }
    }
    std::optional<Type> write_ty = attr.write_ty;
    if (instance_class) {
      SolvingContextQueries ctx(s);
      std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(*instance_class);
      if (md && md->dataclass_metadata) {
        DataclassMember m = get_dataclass_member(*instance_class, name, ctx);
        // With a converter the field accepts the converter's parameter type. For an int field
        // whose converter takes str, the write is checked against str while a read still gives
        // int.
        if (m.kind == DataclassMember::Kind::Field && m.keywords.converter_param) {
          write_ty = m.keywords.converter_param;
        }
        check_dataclass_field_final(s, *instance_class, name, errors, range);
      }
    }
    // When a separate write type exists, the read type is passed along as well, since the two can
    // differ and narrowing has to stay bounded by what a read gives.
    if (write_ty) return AttrSetter::assign(*write_ty, AttrSetter::Narrowing::Bounded, attr.ty);
    return AttrSetter::assign(attr.ty, AttrSetter::Narrowing::Narrow);
  }
  case A::ReadOnly: {
    const ReadOnlyReason &reason = *attr.read_only_reason;
    // True for `x: Final[int]` without a value in the class body, the form that may still receive
    // its value during initialization.
    const bool final_without_value = reason.kind() == ReadOnlyReason::Kind::Final &&
                                     reason.has_initial_value() == HasInitialValue::No;
    if (instance_class && reason.kind() != ReadOnlyReason::Kind::PydanticFrozenField) {
      SolvingContextQueries ctx(s);
      std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(*instance_class);
      // A pydantic model that is not frozen accepts the write. A frozen one accepts only the first
      // value of such a Final field while initializing. A PydanticFrozenField reason skips this
      // block and is reported below, because its kind is not Final.
      if (md && md->pydantic_model_kind && md->dataclass_metadata &&
          (!md->dataclass_metadata->kws.frozen || (final_without_value && initializing))) {
        return AttrSetter::assign(attr.ty, AttrSetter::Narrowing::Narrow);
      }
    }
    if (final_without_value && initializing) {
      return AttrSetter::assign(attr.ty, AttrSetter::Narrowing::Narrow);
    }
    errors.builder(range, ErrorKind::ReadOnly, fmt::format("Cannot set field `{}`", name.view()))
        .with_detail(reason.error_message())
        .emit();
    return std::nullopt;
  }
  case A::NoAccess:
    errors.builder(range, ErrorKind::NoAccess, attr.no_access->to_error_msg(name)).emit();
    return std::nullopt;
  case A::Property: {
    // An explicit setter decides before the getter is looked at.
    if (attr.setter) return AttrSetter::property_setter(*attr.setter);
    const FuncMetadata *fm = toplevel_func_metadata(attr.ty);
    // A cached property keeps its value on the instance, so the write is a plain assignment, typed
    // by what the getter returns. Finding that type runs the getter call, which may add reports of
    // its own.
    if (fm != nullptr && fm->flags.is_cached_property) {
      return AttrSetter::assign(call_property_getter(s, attr.ty, range, errors),
                                AttrSetter::Narrowing::Narrow);
    }
    // The class serves only the message; `object` is used when the attribute records none.
    NoAccessReason why{NoAccessReason::Kind::SettingReadOnlyProperty,
                       attr.property_class.value_or(s.stdlib().object().cls()), Name()};
    errors.builder(range, ErrorKind::ReadOnly, why.to_error_msg(name)).emit();
    return std::nullopt;
  }
  case A::Descriptor: {
    const Descriptor &d = *attr.descriptor;
    const DescriptorBase &base = *attr.descriptor_base;
    // Through the class object the write replaces the descriptor object itself.
    if (base.kind == DescriptorBase::Kind::ClassObject)
      return AttrSetter::assign(d.cls.to_type(), AttrSetter::Narrowing::Narrow);
    // A `__set__` that records the type it stores makes the member a plain read-write one.
    if (std::optional<ClassAttribute> rw = descriptor_as_attribute(s, d))
      return resolve_class_attr_setter(s, *rw, instance_class, class_object, name, initializing,
                                       range, errors);
    // base goes along with the type because Python passes `__set__` the instance that the access
    // was made on.
    if (std::optional<Type> set = resolve_descriptor_setter(s, name, d, errors))
      return AttrSetter::descriptor_set(std::move(*set), base);
    // The message names the class recorded in base, or the descriptor's own class if base has
    // none.
    NoAccessReason why{NoAccessReason::Kind::SettingDescriptorWithoutSetter,
                       base.cls ? base.cls->cls() : d.cls.cls(), Name()};
    errors.builder(range, ErrorKind::ReadOnly, why.to_error_msg(name)).emit();
    return std::nullopt;
  }
  }
  return std::nullopt;
}

// Deletion yields no type, so the outcome is only in the reports. A union is reduced to its plain
// view as for a write, which keeps a read-only reason and lets the ReadOnly case below report it.
void check_class_attr_delete(AnswersSolver &s, const ClassAttribute &attr, const Name &name,
                             py::TextRange range, error::ErrorCollector &errors) {
  switch (attr.kind) {
  case A::DescriptorUnion:
    check_class_attr_delete(
        s, plain_view_of(attr, s.solver().unions(attr.union_members, &s.queries())), name, range,
        errors);
    return;
  case A::ReadOnly:
    errors.builder(range, ErrorKind::ReadOnly, fmt::format("Cannot delete field `{}`", name.view()))
        .with_detail(attr.read_only_reason->error_message())
        .emit();
    return;
  case A::NoAccess:
    errors.builder(range, ErrorKind::NoAccess, attr.no_access->to_error_msg(name)).emit();
    return;
  case A::ReadWrite:
  case A::Property:
  case A::Descriptor:
    return;
  }
}

} // namespace torvane::alt
