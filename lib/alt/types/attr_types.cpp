// Conversions between the receiver views and types, and the wording of lookup misses and
// refused accesses.

#include "lib/alt/types/attr_types.h"

#include "types/display.h"
#include "types/simplify.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

// Turns receiver views into types, into each other and into message text, reporting nothing
// itself. Instance conversions lean on the class-object view for the kinds that carry one, and
// that view derives the type of the class object and of its instance from the same stored class.
// The message builders return strings for the caller to report.
FoundOn FoundOn::of(const AttributeBase1 &base) {
  using Kind = AttributeBase1::Kind;
  FoundOn on;
  on.kind = base.kind;
  // A class receiver must have its class part set, since it is read unchecked. A module receiver
  // may lack its module, and then only the kind is kept, as for the remaining kinds.
  if (base.kind == Kind::ClassInstance)
    on.instance_class = base.cls->cls();
  else if (base.kind == Kind::ClassObject)
    on.class_object = base.class_base->class_object();
  else if (base.kind == Kind::Module && base.module)
    on.module = ModuleName::from_string(base.module->display());
  return on;
}

// Except for a bare class, this is type_of applied to what to_self_type gives for the same kind,
// so the two switches must stay in step.
Type ClassBase::to_type() const {
  switch (kind_) {
  case Kind::ClassDef:
    return cls_.cls().to_type();
  case Kind::ClassType:
    return type_of(cls_.to_type());
  case Kind::Quantified:
    return type_of(q_->to_type());
  case Kind::SelfType:
    return type_of(Type::make<TypeKind::SelfType>(cls_));
  case Kind::WithSelfType:
    return type_of(*self_);
  }
  return type_of(cls_.to_type());
}

// A bare class and a specialized one need no distinction here, because the stored class type
// already carries its arguments.
Type ClassBase::to_self_type() const {
  switch (kind_) {
  case Kind::ClassDef:
  case Kind::ClassType:
    return cls_.to_type();
  case Kind::Quantified:
    return q_->to_type();
  case Kind::SelfType:
    return Type::make<TypeKind::SelfType>(cls_);
  case Kind::WithSelfType:
    return *self_;
  }
  return cls_.to_type();
}

Type Instance::to_type(FunctionRef<Type(std::vector<Type>)> unions) const {
  switch (kind_) {
  case Kind::ClassType:
    // Reusing the lookup's own type avoids building an equal one.
    return receiver_ ? *receiver_ : cls_.to_type();
  case Kind::TypedDict:
    return Type::make<TypeKind::TypedDict>(TypedDict(cls_.cls(), cls_.targs()));
  case Kind::Quantified: {
    const Restriction &r = q_->restriction;
    // Neither kind of restriction supplies a bound or constraint list to compare with the class,
    // so the variable stands alone.
    if (r.kind() == Restriction::Kind::Dimkit || r.kind() == Restriction::Kind::Unrestricted)
      return q_->to_type();
    // The callback runs only for a constraint list; a single bound is used as it is.
    Type bound = r.kind() == Restriction::Kind::Bound ? r.bound_type() : unions(r.types());
    Type self = cls_.to_type();
    // With bound A viewed through A, the variable alone says enough. With constraints int and str
    // viewed through int, the joined type differs from int, so the result is the variable
    // intersected with int.
    if (bound == self) return q_->to_type();
    // Simplified, so that the receiver and the `self` a method is bound to compare equal.
    return intersect({q_->to_type(), self}, self);
  }
  case Kind::SelfType:
    return receiver_ ? *receiver_ : Type::make<TypeKind::SelfType>(cls_);
  case Kind::WithSelfType:
    return base_ ? base_->to_self_type() : cls_.to_type();
  case Kind::ClassObject:
    return base_->to_type();
  case Kind::LiteralString:
    return Type::literal_string(LitStyle::Implicit);
  }
  return cls_.to_type();
}

// The self type of a protocol view survives because its stored base is returned whole. That base
// is set by the factories of the two kinds that dereference it.
ClassBase Instance::to_class_base() const {
  switch (kind_) {
  case Kind::Quantified:
    return ClassBase::quantified(*q_, cls_);
  case Kind::SelfType:
    return ClassBase::self_type(cls_);
  case Kind::ClassObject:
  case Kind::WithSelfType:
    return *base_;
  default:
    return ClassBase::class_type(cls_);
  }
}

std::optional<DescriptorBase> Instance::to_descriptor_base() const {
  switch (kind_) {
  case Kind::TypedDict:
    return std::nullopt;
  case Kind::SelfType:
    return DescriptorBase::self_type(cls_);
  // A type variable reads descriptors through its bound class, so the variable itself is not
  // carried along.
  default:
    return DescriptorBase::instance(cls_);
  }
}

std::string NoAccessReason::to_error_msg(const Name &attr) const {
  std::string_view c = cls.name().view();
  switch (kind) {
  case Kind::ClassAttributeIsInstanceOnly:
    return fmt::format("Instance-only attribute `{}` of class `{}` is not visible on the class",
                       attr, c);
  case Kind::ClassAttributeIsGeneric:
    return fmt::format("Generic attribute `{}` of class `{}` is not visible on the class", attr, c);
  case Kind::SettingReadOnlyProperty:
    return fmt::format("Attribute `{}` of class `{}` is a read-only property and cannot be set",
                       attr, c);
  case Kind::SettingDescriptorWithoutSetter:
    return fmt::format("Attribute `{}` of class `{}` is a read-only descriptor with no `__set__` "
                       "and cannot be set",
                       attr, c);
  case Kind::SuperMethodNeedsImplementation:
    return fmt::format("Method `{}` inherited from class `{}` has no implementation and cannot be "
                       "accessed via `super()`",
                       attr, c);
  case Kind::ProxyMethodOnClass:
    return fmt::format("Proxy method `{}` of class `{}` can only be accessed on instances", attr,
                       c);
  case Kind::ProxyTargetUnresolved:
    return fmt::format("Proxy method `{}` of class `{}` cannot resolve target method `{}`", attr, c,
                       target);
  }
  return std::string();
}

// Works on a copy, leaving this view unchanged. The reason is stored only for plain attributes and
// descriptor unions; a property or descriptor shows the loss of writes by its missing setter.
ClassAttribute ClassAttribute::read_only_equivalent(ReadOnlyReason reason) const {
  ClassAttribute out = *this;
  switch (kind) {
  case Kind::ReadWrite:
    out.kind = Kind::ReadOnly;
    out.write_ty.reset();
    out.read_only_reason = std::move(reason);
    break;
  case Kind::Property:
    out.setter.reset();
    break;
  case Kind::Descriptor: {
    // The descriptor part is const and shared between copies of a view, so it is copied, changed
    // and put back as a new part.
    Descriptor without_setter = *out.descriptor;
    without_setter.setter = false;
    out.descriptor = std::move(without_setter);
    break;
  }
  case Kind::DescriptorUnion:
    // An earlier reason wins over the new one.
    if (!out.read_only_reason) out.read_only_reason = std::move(reason);
    break;
  // These already refuse writes and keep the reason they have.
  case Kind::ReadOnly:
  case Kind::NoAccess:
    break;
  }
  return out;
}

// Relies on the factories: the class is set for the first two kinds and the module for the last,
// and each is read unchecked.
std::string NotFoundOn::to_error_msg(const Name &attr) const {
  switch (kind) {
  case Kind::ClassInstance:
    return fmt::format("Object of class `{}` has no attribute `{}`", cls->name(), attr);
  case Kind::ClassObject:
    return fmt::format("Class `{}` has no class attribute `{}`", cls->name(), attr);
  case Kind::Module:
    return fmt::format("No attribute `{}` in module `{}`", attr, module->display());
  }
  return std::string();
}

} // namespace torvane::alt
