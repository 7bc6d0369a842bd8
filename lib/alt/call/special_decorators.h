// Decorators the checker recognises instead of applying them as functions: `SpecialDecorator`
// (the closed set), its recognition from a `Decorator` answer (`get_special_decorator`) and the
// flags each one records (`set_flag_from_special_decorator`).

#pragma once

#include "lib/alt/types/decorator.h"
#include "types/all.h"

#include <optional>
#include <string>

namespace torvane {

class SpecialDecorator {
public:
  enum class Kind : uint8_t {
    Overload,
    StaticMethod,
    ClassMethod,
    Property,
    CachedProperty,
    EnumMember,
    Override,
    Final,
    Deprecated,
    PropertySetter,
    PropertyDeleter,
    DataclassTransformCall,
    EnumNonmember,
    AbstractMethod,
    NoTypeCheck,
    UsesShapeDsl,
    DefinesAssertShape,
    DisjointBase,
  };

  static SpecialDecorator of(Kind k) { return SpecialDecorator(k); }
  static SpecialDecorator named(Kind k, Name n) {
    SpecialDecorator d(k);
    d.name_ = std::move(n);
    return d;
  }
  static SpecialDecorator deprecated(const Deprecation &dep) {
    SpecialDecorator d(Kind::Deprecated);
    d.deprecation_ = &dep;
    return d;
  }
  static SpecialDecorator with_type(Kind k, const Type &t) {
    SpecialDecorator d(k);
    d.ty_ = &t;
    return d;
  }
  static SpecialDecorator dataclass_transform_call(const TypeMap &kws) {
    SpecialDecorator d(Kind::DataclassTransformCall);
    d.keywords_ = &kws;
    return d;
  }

  Kind kind() const { return kind_; }
  // StaticMethod, ClassMethod, Property, CachedProperty: the decorator class's name.
  const Name &name() const { return name_; }
  // Deprecated.
  const Deprecation &deprecation() const { return *deprecation_; }
  // PropertySetter, PropertyDeleter: the decorator's type.
  const Type &decorator_type() const { return *ty_; }
  // DataclassTransformCall: the call's keyword arguments.
  const TypeMap &keywords() const { return *keywords_; }

private:
  explicit SpecialDecorator(Kind k) : kind_(k) {}
  Kind kind_;
  Name name_;
  const Deprecation *deprecation_ = nullptr;
  const Type *ty_ = nullptr;
  const TypeMap *keywords_ = nullptr;
};

// Borrows from `d`.
std::optional<SpecialDecorator> get_special_decorator(const Decorator &d);
// Records the decorator's effect; true when it is consumed (not applied as a function).
bool set_flag_from_special_decorator(FuncFlags &flags, const SpecialDecorator &d);

} // namespace torvane
