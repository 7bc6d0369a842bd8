// Reading a member view: plain values as they are stored, properties by calling their getter,
// descriptors by calling `__get__` with the object they were read through. Also the `__get__`
// and `__set__` of a descriptor class, the value type a `__set__` accepts, and the read-write
// view of a descriptor whose `__set__` records its own read and write types.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/dataclass.h"

#include "types/function.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

const Name &dunder_get() {
  static const Name n("__get__");
  return n;
}

const Name &dunder_set() {
  static const Name n("__set__");
  return n;
}

// Reads a descriptor class's own `__get__`/`__set__`; a refused read is reported once, as the
// access that needed it, and the access goes on with the error `Any`.
Type read_descriptor_method(AnswersSolver &s, const ClassAttribute &view, const Name &name,
                            const Name &dunder, py::TextRange range,
                            error::ErrorCollector &errors) {
  GetAccess got = resolve_get_class_attr(s, view, name, range, errors, nullptr);
  if (got.ty) return std::move(*got.ty);
  errors.builder(range, ErrorKind::NoAccess, got.refused->to_error_msg(dunder)).emit();
  return Type::any_error();
}

} // namespace

std::optional<Type> resolve_descriptor_getter_for_class(AnswersSolver &s, const Name &name,
                                                        const ClassType &descriptor_cls,
                                                        py::TextRange range,
                                                        error::ErrorCollector &errors) {
  std::optional<ClassAttribute> view = instance_attribute_view(s, descriptor_cls, dunder_get());
  // A `__get__` that is itself a descriptor is not followed.
  if (!view || view->kind == ClassAttribute::Kind::Descriptor ||
      view->kind == ClassAttribute::Kind::DescriptorUnion)
    return std::nullopt;
  return read_descriptor_method(s, *view, name, dunder_get(), range, errors);
}

std::optional<Type> resolve_descriptor_setter(AnswersSolver &s, const Name &name,
                                              const Descriptor &descriptor,
                                              error::ErrorCollector &errors) {
  if (!descriptor.setter) return std::nullopt;
  std::optional<ClassAttribute> view = instance_attribute_view(s, descriptor.cls, dunder_set());
  if (!view) return std::nullopt;
  return read_descriptor_method(s, *view, name, dunder_set(), descriptor.range, errors);
}

Type get_descriptor_setter_value(AnswersSolver &s, const Type &setter) {
  return setter_value_type(setter, s.solver(), s.queries());
}

std::optional<ClassAttribute> descriptor_as_attribute(AnswersSolver &s,
                                                      const Descriptor &descriptor) {
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  std::optional<Type> setter = resolve_descriptor_setter(s, dunder_set(), descriptor, dropped);
  if (!setter) return std::nullopt;
  const FuncMetadata *md = toplevel_func_metadata(*setter);
  if (md == nullptr || !md->flags.descriptor_setter) return std::nullopt;
  ClassAttribute view = ClassAttribute::read_write(md->flags.descriptor_setter->read_type);
  view.write_ty = get_descriptor_setter_value(s, *setter);
  return view;
}

Type call_descriptor_get(AnswersSolver &s, const Type &getter, const DescriptorBase &base,
                         py::TextRange range, error::ErrorCollector &errors) {
  // `__get__(instance, owner)`: the instance and its class, or `None` and the class object.
  Type instance;
  Type owner;
  switch (base.kind) {
  case DescriptorBase::Kind::ClassType:
    instance = base.cls->to_type();
    owner = type_of(instance);
    break;
  case DescriptorBase::Kind::SelfType:
    instance = Type::make<TypeKind::SelfType>(*base.cls);
    owner = type_of(instance);
    break;
  case DescriptorBase::Kind::ClassObject:
    instance = Type::none();
    owner = base.class_base->to_type();
    break;
  }
  const CallArg args[] = {CallArg::arg(CallValue::of_type(instance, range)),
                          CallArg::arg(CallValue::of_type(owner, range))};
  return call_with_args(s, getter, nullptr, range, range, args, {}, std::nullopt, errors);
}

GetAccess resolve_get_class_attr(AnswersSolver &s, const ClassAttribute &attr, const Name &name,
                                 py::TextRange range, error::ErrorCollector &errors,
                                 const ErrorContextFn *) {
  switch (attr.kind) {
  case ClassAttribute::Kind::ReadWrite:
  case ClassAttribute::Kind::ReadOnly:
    return GetAccess{attr.ty, std::nullopt};
  case ClassAttribute::Kind::NoAccess:
    return GetAccess{std::nullopt, attr.no_access};
  case ClassAttribute::Kind::Property:
    // A property read calls its getter with no arguments; the setter plays no part.
    s.thread_state().record_invoked_property(range, attr.ty);
    return GetAccess{call_property_getter(s, attr.ty, range, errors), std::nullopt};
  case ClassAttribute::Kind::Descriptor: {
    const Descriptor &d = *attr.descriptor;
    if (d.getter)
      if (std::optional<Type> getter =
              resolve_descriptor_getter_for_class(s, name, d.cls, d.range, errors))
        return GetAccess{call_descriptor_get(s, *getter, *attr.descriptor_base, range, errors),
                         std::nullopt};
    // Without `__get__` the read gives the descriptor object itself.
    return GetAccess{d.cls.to_type(), std::nullopt};
  }
  case ClassAttribute::Kind::DescriptorUnion: {
    std::vector<Type> out;
    for (const Type &member : attr.union_members)
      out.push_back(distribute_over_union(s, member, [&](const Type &m) -> Type {
        if (!m.is(TypeKind::ClassType)) return m;
        std::optional<Type> getter = resolve_descriptor_getter_for_class(
            s, name, m.get<TypeKind::ClassType>(), *attr.descriptor_range, errors);
        if (!getter) return m;
        return call_descriptor_get(s, *getter, *attr.descriptor_base, range, errors);
      }));
    return GetAccess{s.solver().unions(std::move(out), &s.queries()), std::nullopt};
  }
  }
  return GetAccess{Type::any_implicit(), std::nullopt};
}

} // namespace torvane::alt
