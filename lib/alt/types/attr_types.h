// The vocabulary of attribute access: the receivers a name is looked up on (`AttributeBase1`,
// with the class-object view `ClassBase`, the instance view `Instance` and the object a
// descriptor is read through, `DescriptorBase`), the view of a class member through one
// receiver (`ClassAttribute`, refused with a `NoAccessReason`), and the outcome of one lookup
// over every receiver of a type (`LookupResult`: found attributes, misses, receivers that have
// no bases).
//
// Lookups fill these values and report nothing; the operation that performs the access words
// and reports what went wrong.

#pragma once

#include "lib/alt/types/class_field.h"
#include "lib/solver/subset_error.h"
#include "types/all.h"
#include "types/module_type.h"
#include "types/read_only.h"

#include <boost/container/small_vector.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvane::alt {

// An optional part that only a few kinds of a view set, kept behind a shared pointer: views
// are made, moved and dropped on every lookup, and a large part held inline costs each of them
// its size. It reads like a `std::optional`; it is set while the view is built and never
// changed after, so copies share it.
template <class T> class RarePart {
public:
  RarePart() = default;
  RarePart(std::nullopt_t) {}
  RarePart &operator=(T value) {
    part_ = std::make_shared<const T>(std::move(value));
    return *this;
  }
  explicit operator bool() const { return part_ != nullptr; }
  bool has_value() const { return part_ != nullptr; }
  const T &operator*() const { return *part_; }
  const T *operator->() const { return part_.get(); }

private:
  std::shared_ptr<const T> part_;
};

// A class object as the receiver of a lookup.
class ClassBase {
public:
  enum class Kind : uint8_t { ClassDef, ClassType, Quantified, SelfType, WithSelfType };

  // The bare class object of a class named without arguments (its own parameters as arguments).
  static ClassBase class_def(ClassType c) { return ClassBase(Kind::ClassDef, std::move(c)); }
  static ClassBase class_type(ClassType c) { return ClassBase(Kind::ClassType, std::move(c)); }
  static ClassBase quantified(Quantified q, ClassType bound) {
    ClassBase b(Kind::Quantified, std::move(bound));
    b.q_ = std::move(q);
    return b;
  }
  static ClassBase self_type(ClassType c) { return ClassBase(Kind::SelfType, std::move(c)); }
  static ClassBase with_self_type(Type self, ClassType c) {
    ClassBase b(Kind::WithSelfType, std::move(c));
    b.self_ = std::move(self);
    return b;
  }

  Kind kind() const { return kind_; }
  // The class type of every kind (the bound class for a type variable).
  const ClassType &class_object() const { return cls_; }
  const Quantified &quantified_var() const { return *q_; }
  // The class object as a value's type.
  Type to_type() const;
  // The instance the class object makes.
  Type to_self_type() const;

private:
  ClassBase(Kind k, ClassType c) : kind_(k), cls_(std::move(c)) {}
  Kind kind_;
  ClassType cls_;
  RarePart<Quantified> q_;
  std::optional<Type> self_;
};

// The object a descriptor is read through.
struct DescriptorBase {
  enum class Kind : uint8_t { ClassType, SelfType, ClassObject };
  Kind kind = Kind::ClassType;
  std::optional<ClassType> cls;        // ClassType, SelfType
  std::optional<ClassBase> class_base; // ClassObject

  static DescriptorBase instance(ClassType c) { return {Kind::ClassType, std::move(c), {}}; }
  static DescriptorBase self_type(ClassType c) { return {Kind::SelfType, std::move(c), {}}; }
  static DescriptorBase class_object(ClassBase b) {
    return {Kind::ClassObject, std::nullopt, std::move(b)};
  }
};

// The type a descriptor read through a `DescriptorBase` gives and the type its `__set__`
// accepts (none without `__set__`).
struct DescriptorTypes {
  Type read;
  std::optional<Type> write;
};

// A class instance as member views see it.
class Instance {
public:
  enum class Kind : uint8_t {
    ClassType,
    TypedDict,
    Quantified,
    SelfType,
    WithSelfType,
    ClassObject,
    LiteralString,
  };

  static Instance of_class_type(ClassType c) { return Instance(Kind::ClassType, std::move(c)); }
  // `receiver` is the lookup's own type for this very instance (a `ClassType` of `c`, or a
  // `SelfType` of it for `of_self_type`): binding a method then shares it instead of building
  // the same type again.
  static Instance of_class_type(ClassType c, Type receiver) {
    Instance i(Kind::ClassType, std::move(c));
    i.receiver_ = std::move(receiver);
    return i;
  }
  static Instance of_typed_dict(ClassType c) { return Instance(Kind::TypedDict, std::move(c)); }
  static Instance of_quantified(Quantified q, ClassType c) {
    Instance i(Kind::Quantified, std::move(c));
    i.q_ = std::move(q);
    return i;
  }
  static Instance of_self_type(ClassType c) { return Instance(Kind::SelfType, std::move(c)); }
  static Instance of_self_type(ClassType c, Type receiver) {
    Instance i(Kind::SelfType, std::move(c));
    i.receiver_ = std::move(receiver);
    return i;
  }
  static Instance of_literal_string(ClassType str) {
    return Instance(Kind::LiteralString, std::move(str));
  }
  // An instance whose self type is another type (a protocol viewed through a candidate).
  static Instance of_with_self_type(Type self, ClassType c) {
    Instance i(Kind::WithSelfType, c);
    i.base_ = ClassBase::with_self_type(std::move(self), std::move(c));
    return i;
  }
  static Instance of_class_object(ClassBase b) {
    Instance i(Kind::ClassObject, b.class_object());
    i.base_ = std::move(b);
    return i;
  }

  Kind kind() const { return kind_; }
  const ClassType &class_type() const { return cls_; }
  const Class &cls() const { return cls_.cls(); }
  const TArgs &targs() const { return cls_.targs(); }
  const Quantified *quantified_var() const { return q_ ? &*q_ : nullptr; }

  // The receiver as a type; `unions` joins a constraint list for the type-variable kind.
  Type to_type(FunctionRef<Type(std::vector<Type>)> unions) const;
  ClassBase to_class_base() const;
  // None for a TypedDict.
  std::optional<DescriptorBase> to_descriptor_base() const;

private:
  Instance(Kind k, ClassType c) : kind_(k), cls_(std::move(c)) {}
  Kind kind_;
  ClassType cls_;
  RarePart<Quantified> q_;
  std::optional<ClassBase> base_;
  // ClassType, SelfType: the receiver's type when the lookup had it.
  std::optional<Type> receiver_;
};

// One receiver kind on which a name is looked up statically. `AttributeBase` is the list a type
// offers; a function named with `1` (`as_attribute_base1`, `lookup_attr_static1`) works on one.
struct AttributeBase1 {
  enum class Kind : uint8_t {
    EnumLiteral,
    LiteralString,
    ClassInstance,
    WrappedFunction,
    ClassObject,
    Module,
    QuantifiedValue,
    Quantified,
    Any,
    Never,
    TypeAny,
    TypeNever,
    Property,
    SelfType,
    SuperInstance,
    TypedDict,
    ProtocolCheck,
    SpecializedClassObject,
    Intersect,
    BoundMethod,
  };

  Kind kind = Kind::Never;
  // ClassInstance, WrappedFunction (its class), Quantified (the bound class), SelfType,
  // SuperInstance (the start class), TypedDict (its class with arguments).
  std::optional<ClassType> cls;
  // ClassObject, SpecializedClassObject.
  std::optional<ClassBase> class_base;
  // EnumLiteral.
  RarePart<LitEnum> enum_member;
  // Module.
  std::optional<ModuleType> module;
  // QuantifiedValue, Quantified.
  RarePart<Quantified> q;
  // Any, TypeAny.
  AnyStyle any_style = AnyStyle::Implicit;
  // WrappedFunction: the wrapped function; Property: the getter; BoundMethod: the function
  // part as a type; TypedDict: the TypedDict type; ClassInstance, SelfType: the receiver's own
  // type when it is exactly this instance (absent otherwise).
  std::optional<Type> ty;

  // The parts only a few kinds hold (`Rare`, below), read as `rare().members`, written while
  // the receiver is built as `rare_mut().members`.
  struct Rare;
  const Rare &rare() const;
  Rare &rare_mut();

  // User-provided so that a value-initialized receiver (`emplace_back()`, the way `new_base`
  // makes one in place) is not first zeroed whole: every field has its own initializer.
  AttributeBase1() {}

  static AttributeBase1 of(Kind k) {
    AttributeBase1 b;
    b.kind = k;
    return b;
  }
  static AttributeBase1 class_instance(ClassType c) {
    AttributeBase1 b = of(Kind::ClassInstance);
    b.cls = std::move(c);
    return b;
  }
  static AttributeBase1 class_object(ClassBase c) {
    AttributeBase1 b = of(Kind::ClassObject);
    b.class_base = std::move(c);
    return b;
  }
  static AttributeBase1 any(AnyStyle s) {
    AttributeBase1 b = of(Kind::Any);
    b.any_style = s;
    return b;
  }

private:
  // Null when the kind holds none of them. Shared by copies; a write to a shared one copies it
  // first.
  std::shared_ptr<Rare> rare_;
};

// Receivers are made, moved and dropped on every lookup, and these parts held inline would
// cost each of them their size; together they cost one pointer.
struct AttributeBase1::Rare {
  // Property.
  std::optional<Type> setter;
  bool has_deleter = false;
  // ClassInstance read from a shaped array: the array, whose shape a `shape` the class does not
  // define reads as.
  std::optional<ShapedArrayType> shaped_array;
  // SuperInstance.
  std::optional<SuperObj> super_obj;
  // ProtocolCheck.
  std::shared_ptr<const AttributeBase1> inner;
  // Intersect.
  std::vector<AttributeBase1> members;
  std::vector<AttributeBase1> fallback;
  bool is_overloaded = false;
};

inline const AttributeBase1::Rare &AttributeBase1::rare() const {
  static const Rare kNone;
  return rare_ ? *rare_ : kNone;
}

inline AttributeBase1::Rare &AttributeBase1::rare_mut() {
  if (rare_ == nullptr)
    rare_ = std::make_shared<Rare>();
  else if (rare_.use_count() > 1)
    rare_ = std::make_shared<Rare>(*rare_);
  return *rare_;
}

// The receivers one type offers. Nearly every type has exactly one, so it sits inline and a
// lookup allocates no list for it.
using AttributeBase = boost::container::small_vector<AttributeBase1, 1>;

// Why a found member may not be used through this receiver.
struct NoAccessReason {
  enum class Kind : uint8_t {
    ClassAttributeIsInstanceOnly,
    ClassAttributeIsGeneric,
    SettingReadOnlyProperty,
    SettingDescriptorWithoutSetter,
    SuperMethodNeedsImplementation,
    ProxyMethodOnClass,
    ProxyTargetUnresolved,
  };
  Kind kind;
  Class cls;
  Name target; // ProxyTargetUnresolved

  std::string to_error_msg(const Name &attr) const;
};

// A class member viewed through one receiver.
struct ClassAttribute {
  enum class Kind : uint8_t {
    ReadWrite,
    ReadOnly,
    NoAccess,
    Property,
    Descriptor,
    DescriptorUnion
  };
  // User-provided, so that the view is not zero-filled whole before its fields are set.
  ClassAttribute() {}

  Kind kind = Kind::ReadWrite;
  // ReadWrite, ReadOnly: the type read; Property: the getter.
  Type ty;
  // ReadWrite.
  std::optional<Type> write_ty;
  bool is_data = true;
  bool is_instance_var = false;
  // ReadOnly; DescriptorUnion (optional).
  std::optional<ReadOnlyReason> read_only_reason;
  // NoAccess.
  std::optional<NoAccessReason> no_access;
  // Property.
  std::optional<Type> setter;
  std::optional<Class> property_class;
  // Descriptor. Shared like the rare parts of a receiver: most views are plain reads, and
  // the descriptor parts held inline would make each of their moves and drops cost their size.
  RarePart<Descriptor> descriptor;
  // Descriptor, DescriptorUnion.
  RarePart<DescriptorBase> descriptor_base;
  // DescriptorUnion.
  std::vector<Type> union_members;
  std::optional<TextRange> descriptor_range;

  static ClassAttribute read_write(Type t, bool is_data = true, bool is_instance_var = false) {
    ClassAttribute a;
    a.kind = Kind::ReadWrite;
    a.ty = std::move(t);
    a.is_data = is_data;
    a.is_instance_var = is_instance_var;
    return a;
  }
  static ClassAttribute read_only(Type t, ReadOnlyReason r) {
    ClassAttribute a;
    a.kind = Kind::ReadOnly;
    a.ty = std::move(t);
    a.read_only_reason = std::move(r);
    return a;
  }
  static ClassAttribute no_access_of(NoAccessReason r) {
    ClassAttribute a;
    a.kind = Kind::NoAccess;
    a.no_access = std::move(r);
    return a;
  }
  static ClassAttribute property(Type getter, std::optional<Type> setter, Class cls) {
    ClassAttribute a;
    a.kind = Kind::Property;
    a.ty = std::move(getter);
    a.setter = std::move(setter);
    a.property_class = std::move(cls);
    return a;
  }
  static ClassAttribute descriptor_of(Descriptor d, DescriptorBase base) {
    ClassAttribute a;
    a.kind = Kind::Descriptor;
    a.descriptor = std::move(d);
    a.descriptor_base = std::move(base);
    return a;
  }

  // The same view with writes taken away.
  ClassAttribute read_only_equivalent(ReadOnlyReason reason) const;
};

// Where a name was not found.
struct NotFoundOn {
  enum class Kind : uint8_t { ClassInstance, ClassObject, Module };
  Kind kind;
  std::optional<Class> cls;                   // ClassInstance, ClassObject
  std::shared_ptr<const AttributeBase1> base; // ClassInstance, ClassObject
  std::optional<ModuleType> module;           // Module

  static NotFoundOn instance(Class c, AttributeBase1 b) {
    return {Kind::ClassInstance, std::move(c), std::make_shared<const AttributeBase1>(std::move(b)),
            std::nullopt};
  }
  static NotFoundOn class_object(Class c, AttributeBase1 b) {
    return {Kind::ClassObject, std::move(c), std::make_shared<const AttributeBase1>(std::move(b)),
            std::nullopt};
  }
  static NotFoundOn in_module(ModuleType m) {
    return {Kind::Module, std::nullopt, nullptr, std::move(m)};
  }

  std::string to_error_msg(const Name &attr) const;
};

// A receiver type that has no attribute base.
struct InternalError {
  Type ty;
};

// One found attribute.
struct Attribute {
  enum class Kind : uint8_t { ClassAttribute, Simple, GetAttr, ModuleFallback };
  Kind kind = Kind::Simple;
  // ClassAttribute.
  std::optional<ClassAttribute> class_attr;
  // Simple; ModuleFallback: the submodule's type.
  Type ty;
  // GetAttr, ModuleFallback.
  std::optional<NotFoundOn> not_found;
  // GetAttr: the fallback method's own attribute and the name asked for.
  std::shared_ptr<const Attribute> getattr_method;
  Name name;
  // ModuleFallback: the submodule's name.
  std::optional<ModuleName> submodule;

  static Attribute simple(Type t) {
    Attribute a;
    a.kind = Kind::Simple;
    a.ty = std::move(t);
    return a;
  }
  static Attribute class_attribute(ClassAttribute c) {
    Attribute a;
    a.kind = Kind::ClassAttribute;
    a.class_attr = std::move(c);
    return a;
  }
  static Attribute getattr(NotFoundOn miss, Attribute method, Name name) {
    Attribute a;
    a.kind = Kind::GetAttr;
    a.not_found = std::move(miss);
    a.getattr_method = std::make_shared<const Attribute>(std::move(method));
    a.name = std::move(name);
    return a;
  }
};

// What is kept of the receiver a member was found on: the kind, and what a write through the
// member reads of it. The receiver itself is often a temporary of the lookup (the instance a
// bound method's class makes, a class's `Any` base), and a full copy of it per found member
// cost more than the rest of a plain read.
struct FoundOn {
  AttributeBase1::Kind kind = AttributeBase1::Kind::Never;
  std::optional<Class> instance_class;   // ClassInstance
  std::optional<ClassType> class_object; // ClassObject
  std::optional<ModuleName> module;      // Module

  static FoundOn of(const AttributeBase1 &base);
  static FoundOn in_module(ModuleName m) {
    FoundOn on;
    on.kind = AttributeBase1::Kind::Module;
    on.module = m;
    return on;
  }
};

struct FoundAttribute {
  // User-provided, as for `AttributeBase1`: the entries are made in place by `emplace_back()`.
  FoundAttribute() {}
  FoundAttribute(Attribute a, FoundOn o) : attr(std::move(a)), on(std::move(o)) {}

  Attribute attr;
  FoundOn on;
};

// The outcome of one lookup over all bases of a receiver.
struct LookupResult {
  // Nearly every lookup finds one member: kept inline, it costs no heap block.
  boost::container::small_vector<FoundAttribute, 1> found;
  std::vector<NotFoundOn> not_found;
  std::vector<InternalError> internal_error;

  static LookupResult of_internal_error(Type t) {
    LookupResult r;
    r.internal_error.push_back(InternalError{std::move(t)});
    return r;
  }
  // The entries are built in place: a member view is large, and each move of it costs.
  void found_class_attribute(ClassAttribute &&c, const AttributeBase1 &base) {
    FoundAttribute &f = found.emplace_back();
    f.attr.kind = Attribute::Kind::ClassAttribute;
    f.attr.class_attr.emplace(std::move(c));
    f.on = FoundOn::of(base);
  }
  void found_type(Type t, const AttributeBase1 &base) {
    found_type(std::move(t), FoundOn::of(base));
  }
  void found_type(Type t, FoundOn on) {
    FoundAttribute &f = found.emplace_back();
    f.attr.kind = Attribute::Kind::Simple;
    f.attr.ty = std::move(t);
    f.on = std::move(on);
  }
  void add_not_found(NotFoundOn n) { not_found.push_back(std::move(n)); }
  // No miss and no internal error.
  bool succeeded() const { return not_found.empty() && internal_error.empty(); }
};

// How one receiver takes a write.
struct AttrSetter {
  enum class Kind : uint8_t { DescriptorSet, Assign, SetAttr, PropertySetter };
  // Assign: keep the attribute as declared, narrow it to the assigned type, or narrow only
  // when the assigned type is assignable to `bound`.
  enum class Narrowing : uint8_t { Keep, Narrow, Bounded };
  Kind kind = Kind::Assign;
  // Assign: the type the value must have; SetAttr, PropertySetter, DescriptorSet: the method.
  Type ty;
  Narrowing narrowing = Narrowing::Keep;
  std::optional<Type> bound;
  std::optional<DescriptorBase> descriptor_base;

  static AttrSetter assign(Type t, Narrowing n, std::optional<Type> bound = std::nullopt) {
    AttrSetter s;
    s.kind = Kind::Assign;
    s.ty = std::move(t);
    s.narrowing = n;
    s.bound = std::move(bound);
    return s;
  }
  static AttrSetter set_attr(Type method) {
    AttrSetter s;
    s.kind = Kind::SetAttr;
    s.ty = std::move(method);
    return s;
  }
  static AttrSetter property_setter(Type setter) {
    AttrSetter s;
    s.kind = Kind::PropertySetter;
    s.ty = std::move(setter);
    return s;
  }
  static AttrSetter descriptor_set(Type set, DescriptorBase base) {
    AttrSetter s;
    s.kind = Kind::DescriptorSet;
    s.ty = std::move(set);
    s.descriptor_base = std::move(base);
    return s;
  }
};

// Why one attribute is not compatible with another, worded with the two owners' names.
class AttrSubsetError final : public ::torvane::AttrSubsetError {
public:
  enum class Kind : uint8_t {
    NotAccessible,
    Property,
    ReadOnly,
    Descriptor,
    UsesGetattr,
    ModuleFallback,
    ClassVar,
    Covariant,
    Invariant,
    Contravariant,
  };
  Kind kind = Kind::NotAccessible;
  // ClassVar: the candidate side is the ClassVar.
  bool got_is_class_var = false;
  // Covariant, Invariant, Contravariant.
  std::optional<SubsetError> subset_error;
  std::optional<Type> got;
  std::optional<Type> want;
  // Covariant, Contravariant: a side compared through its property getter or setter.
  bool got_is_property = false;
  bool want_is_property = false;

  static AttrSubsetError of(Kind k) {
    AttrSubsetError e;
    e.kind = k;
    return e;
  }
  // A = the candidate's owner, B = the required side's owner, N = the attribute.
  std::string message(std::string_view got_owner, std::string_view want_owner,
                      std::string_view attr) const;
  std::optional<std::string> to_error_msg(std::string_view got_owner, const Name &want_owner,
                                          const Name &attr) const override;
};

// One attribute a type offers, for completion lists and definition queries.
struct AttrInfo {
  enum class Definition : uint8_t { ClassField, ModuleExport, Submodule, NoDefinition };
  Name name;
  std::optional<Type> ty;
  Definition definition = Definition::NoDefinition;
  std::optional<Class> defining_class; // ClassField
  // ClassField: the member's declaration range in the defining class's module.
  std::optional<py::TextRange> definition_range;
  std::optional<ModuleName> module; // ModuleExport, Submodule
  bool is_deprecated = false;
  bool is_reexport = false;
  // Found on `object` (when it is not the starting class) or on the metaclass.
  bool is_fallback = false;
};

// The type read, or why the read is refused.
struct GetAccess {
  std::optional<Type> ty;
  std::optional<NoAccessReason> refused;
};

// The candidate a did-you-mean hint suggests for a misspelled attribute name: the nearest by
// edit distance within a limit that grows with the name's length (ties: the first); none when
// no candidate is close enough.
std::optional<std::string> suggest_attribute_name(std::string_view name,
                                                  const std::vector<Name> &candidates);

} // namespace torvane::alt
