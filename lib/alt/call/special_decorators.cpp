// Special decorators: recognition and the flags they record.

#include "lib/alt/call/special_decorators.h"

#include "types/callee_kind.h"
#include "types/type_ops.h"

namespace torvane {

// Turns the type of a decorator into at most one `SpecialDecorator`, and then records that
// decorator in a function's flags. Recognition is a fixed sequence of tests in which the first
// match wins, so the order of the tests decides what a decorator that fits several of them
// becomes. Recording is a switch over the recognised kind, and its result says whether the kind
// was handled here. Property setters and deleters carry their decorator type from the first step
// to the second, where the metadata is read from it again.
static std::optional<PropertyRole> property_role(const Type &t) {
  if (const PropertyMetadata *p = property_metadata(t)) return p->role;
  return std::nullopt;
}

std::optional<SpecialDecorator> get_special_decorator(const Decorator &d) {
  using K = SpecialDecorator::Kind;
  const Type &t = d.ty;
  if (t.is_empty()) return std::nullopt;
  // An empty optional never equals a role, so a type without property metadata simply falls
  // through.
  if (property_role(t) == PropertyRole::DeleterDecorator) {
    return SpecialDecorator::with_type(K::PropertyDeleter, t);
  }
  // Computed once and used by the class and function tests both before and after the deprecation
  // check.
  std::optional<CalleeKind> callee = callee_kind(t);
  if (callee && callee->kind() == CalleeKind::Kind::Class) {
    const ClassKind &ck = callee->class_kind();
    switch (ck.kind()) {
    case ClassKind::Kind::StaticMethod:
      return SpecialDecorator::named(K::StaticMethod, ck.name());
    case ClassKind::Kind::ClassMethod:
      return SpecialDecorator::named(K::ClassMethod, ck.name());
    case ClassKind::Kind::Property:
      return SpecialDecorator::named(K::Property, ck.name());
    case ClassKind::Kind::CachedProperty:
      return SpecialDecorator::named(K::CachedProperty, ck.name());
    case ClassKind::Kind::EnumMember:
      return SpecialDecorator::of(K::EnumMember);
    // Breaks instead of returning, because the deprecation check and the `EnumNonmember` test
    // below may still match.
    default:
      break;
    }
  }
  if (callee && callee->kind() == CalleeKind::Kind::Function) {
    // These kinds win over a deprecation: an `override` decorator that also carries one is
    // recorded as `Override`.
    switch (callee->function_kind().kind()) {
    case FunctionKind::Kind::Overload:
      return SpecialDecorator::of(K::Overload);
    case FunctionKind::Kind::Override:
      return SpecialDecorator::of(K::Override);
    case FunctionKind::Kind::Final:
      return SpecialDecorator::of(K::Final);
    default:
      break;
    }
  }
  // Everything below gives way to a deprecation. An abstract-method decorator that carries one
  // becomes `Deprecated`, not `AbstractMethod`.
  if (d.deprecation) return SpecialDecorator::deprecated(*d.deprecation);
  if (property_role(t) == PropertyRole::SetterDecorator) {
    return SpecialDecorator::with_type(K::PropertySetter, t);
  }
  // Covers decorators written as a call with keywords. For `dataclass_transform` the keywords are
  // kept, since its metadata is built from them later.
  if (const auto *kw = t.get_if<TypeKind::KwCall>()) {
    switch (kw->func_metadata.kind.kind()) {
    case FunctionKind::Kind::DataclassTransform:
      return SpecialDecorator::dataclass_transform_call(kw->keywords);
    case FunctionKind::Kind::UsesShapeDsl:
      return SpecialDecorator::of(K::UsesShapeDsl);
    default:
      break;
    }
  }
  // Kept apart from the class switch above, so a deprecation takes precedence over this kind but
  // not over `EnumMember`.
  if (callee && callee->kind() == CalleeKind::Kind::Class &&
      callee->class_kind().kind() == ClassKind::Kind::EnumNonmember) {
    return SpecialDecorator::of(K::EnumNonmember);
  }
  if (callee && callee->kind() == CalleeKind::Kind::Function) {
    switch (callee->function_kind().kind()) {
    case FunctionKind::Kind::AbstractMethod:
      return SpecialDecorator::of(K::AbstractMethod);
    case FunctionKind::Kind::NoTypeCheck:
      return SpecialDecorator::of(K::NoTypeCheck);
    case FunctionKind::Kind::DisjointBase:
      return SpecialDecorator::of(K::DisjointBase);
    case FunctionKind::Kind::DefinesAssertShape:
      return SpecialDecorator::of(K::DefinesAssertShape);
    default:
      break;
    }
  }
  return std::nullopt;
}

// True means the kind is dealt with, which isn't the same as a flag having changed: `UsesShapeDsl`
// returns true and sets nothing. `EnumNonmember` and `DisjointBase` return false and leave the
// flags alone.
bool set_flag_from_special_decorator(FuncFlags &flags, const SpecialDecorator &d) {
  using K = SpecialDecorator::Kind;
  // There is no default case, so a compiler that checks enum coverage can point out a kind added
  // without one.
  switch (d.kind()) {
  case K::Overload:
    flags.is_overload = true;
    return true;
  case K::StaticMethod:
    flags.is_staticmethod = true;
    return true;
  case K::ClassMethod:
    flags.is_classmethod = true;
    return true;
  case K::Property:
  case K::CachedProperty:
    // The getter is a placeholder until the decorated function's own type is known.
    flags.property_metadata = Box<PropertyMetadata>(
        PropertyMetadata{PropertyRole::Getter, Type::any_error(), std::nullopt, false});
    if (d.kind() == K::CachedProperty) flags.is_cached_property = true;
    return true;
  case K::EnumMember:
    flags.has_enum_member_decoration = true;
    return true;
  case K::Override:
    flags.is_override = true;
    return true;
  case K::Final:
    flags.has_final_decoration = true;
    return true;
  case K::Deprecated:
    flags.deprecation = Box<Deprecation>(d.deprecation());
    return true;
  case K::PropertySetter:
    // Only the role changes, to `Setter`; getter, setter and deleter mark come from the property
    // that the decorator belongs to.
    if (const PropertyMetadata *p = property_metadata(d.decorator_type())) {
      flags.property_metadata = Box<PropertyMetadata>(
          PropertyMetadata{PropertyRole::Setter, p->getter, p->setter, p->has_deleter});
    }
    return true;
  case K::PropertyDeleter:
    // Here the metadata is copied whole, role included, and otherwise whatever the flags held
    // before is replaced by a default box.
    if (const PropertyMetadata *p = property_metadata(d.decorator_type())) {
      flags.property_metadata = Box<PropertyMetadata>(*p);
    } else {
      flags.property_metadata = Box<PropertyMetadata>();
    }
    return true;
  case K::DataclassTransformCall:
    flags.dataclass_transform_metadata =
        Box<DataclassTransformMetadata>(DataclassTransformMetadata::from_type_map(d.keywords()));
    return true;
  case K::EnumNonmember:
    return false;
  case K::AbstractMethod:
    flags.is_abstract_method = true;
    return true;
  case K::NoTypeCheck:
    flags.has_no_type_check = true;
    return true;
  case K::UsesShapeDsl:
    return true;
  case K::DefinesAssertShape:
    flags.is_assert_shape = true;
    return true;
  case K::DisjointBase:
    return false;
  }
  return false;
}

} // namespace torvane
