// `ClassField`: the answer of `KeyClassField`, one immutable record for one member a class
// defines in its own body or assigns in its own methods: its kind (`ClassFieldInner`) and its
// inheritance mark (`FieldInheritance`). Also the predicates on function-like types that the
// field computation and its readers share.
//
// A type is function-like when it is a `Function`, a `BoundMethod`, an `Overload` or a
// `Forall` over a function; unions satisfy a predicate when all members do (an empty union
// satisfies every one), and have an abstract member when any does.

#pragma once

#include "types/all.h"
#include "types/identity.h"

#include <memory>
#include <optional>
#include <string>

namespace torvane {

// `Maybe` when the member may override an ancestor's member, so the override checks look at it.
enum class FieldInheritance : uint8_t { No, Maybe };
std::string_view display_name(FieldInheritance i);

class ClassFieldInitialization {
public:
  enum class Kind : uint8_t { ClassBody, Method, ClassMethod, Uninitialized, Magic };

  // A class-body value; for a dataclass-like class member, the field-specifier options.
  static ClassFieldInitialization
  class_body(std::shared_ptr<const DataclassFieldKeywords> keywords = nullptr) {
    ClassFieldInitialization i(Kind::ClassBody);
    i.keywords_ = std::move(keywords);
    return i;
  }
  static ClassFieldInitialization method() { return ClassFieldInitialization(Kind::Method); }
  static ClassFieldInitialization class_method() {
    return ClassFieldInitialization(Kind::ClassMethod);
  }
  static ClassFieldInitialization uninitialized(bool initialized_in_method) {
    ClassFieldInitialization i(Kind::Uninitialized);
    i.initialized_in_method_ = initialized_in_method;
    return i;
  }
  static ClassFieldInitialization magic() { return ClassFieldInitialization(Kind::Magic); }

  Kind kind() const { return kind_; }
  // ClassBody only; may be null.
  const DataclassFieldKeywords *keywords() const { return keywords_.get(); }
  // Uninitialized only.
  bool initialized_in_method() const { return initialized_in_method_; }

  // Visits default, lt, gt, ge, le, converter_param of the keywords, each when present.
  void recurse(FunctionRef<void(const Type &)> f) const;
  // Rewrites through a private copy of the keywords.
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const ClassFieldInitialization &a, const ClassFieldInitialization &b);

private:
  explicit ClassFieldInitialization(Kind k) : kind_(k) {}
  Kind kind_;
  bool initialized_in_method_ = false;
  std::shared_ptr<const DataclassFieldKeywords> keywords_;
};

// "initialized on class body", "initialized in method", ...
std::string_view display_name(const ClassFieldInitialization &i);

struct Descriptor {
  TextRange range;
  ClassType cls;
  bool getter = false;
  bool setter = false;
  bool deleter = false;
  // Defined by a `def` that a decorator turned into a descriptor object.
  bool is_method = false;
  ClassFieldInitialization initialization = ClassFieldInitialization::class_body();
  bool is_override = false;

  friend bool operator==(const Descriptor &a, const Descriptor &b);
};

// One record for the seven kinds; each kind reads only the fields listed for it.
class ClassFieldInner {
public:
  enum class Kind : uint8_t {
    Property,
    Descriptor,
    Method,
    ProxyMethod,
    NestedClass,
    ClassAttribute,
    InstanceAttribute,
  };

  static ClassFieldInner property(Type ty, bool is_abstract);
  static ClassFieldInner descriptor(Type ty, std::optional<Annotation> annotation,
                                    Descriptor descriptor);
  static ClassFieldInner method(Type ty, bool is_abstract,
                                bool is_function_without_return_annotation, bool is_classvar);
  static ClassFieldInner proxy_method(Name target, Type ty);
  static ClassFieldInner nested_class(Type ty);
  static ClassFieldInner class_attribute(Type ty, std::optional<Annotation> annotation,
                                         ClassFieldInitialization initialization,
                                         std::optional<ReadOnlyReason> read_only_reason,
                                         std::optional<TextRange> descriptor_range,
                                         bool is_classvar, bool is_instance_var,
                                         bool is_staticmethod);
  static ClassFieldInner instance_attribute(Type ty, std::optional<Annotation> annotation,
                                            std::optional<ReadOnlyReason> read_only_reason);

  Kind kind() const { return kind_; }

  Type ty;
  // Descriptor, ClassAttribute, InstanceAttribute.
  std::optional<Annotation> annotation;
  // Property, Method.
  bool is_abstract = false;
  // Method.
  bool is_function_without_return_annotation = false;
  // Method, ClassAttribute.
  bool is_classvar = false;
  // ProxyMethod.
  Name target;
  // Descriptor.
  std::optional<Descriptor> descriptor_info;
  // ClassAttribute.
  ClassFieldInitialization initialization = ClassFieldInitialization::class_body();
  std::optional<TextRange> descriptor_range;
  bool is_instance_var = false;
  bool is_staticmethod = false;
  // ClassAttribute, InstanceAttribute.
  std::optional<ReadOnlyReason> read_only_reason;

private:
  explicit ClassFieldInner(Kind k, Type t) : ty(std::move(t)), kind_(k) {}
  Kind kind_;
};

class ClassField {
public:
  ClassField(ClassFieldInner inner, FieldInheritance inheritance)
      : inner_(std::move(inner)), inheritance_(inheritance) {}

  // A TypedDict entry: a class attribute, uninitialized when annotated, else magic.
  static ClassField new_typed_dict_field(const Name &name, Type ty,
                                         std::optional<Annotation> annotation,
                                         std::optional<ReadOnlyReason> read_only_reason);

  const ClassFieldInner &inner() const { return inner_; }
  ClassFieldInner &inner_mut() { return inner_; }
  ClassFieldInner::Kind kind() const { return inner_.kind(); }
  const Type &ty() const { return inner_.ty; }
  FieldInheritance inheritance() const { return inheritance_; }
  // The governing annotation, for the kinds that carry one.
  const Annotation *annotation() const { return inner_.annotation ? &*inner_.annotation : nullptr; }

  bool is_staticmethod() const;
  bool is_final() const;
  bool is_class_var() const;
  // Declared `InitVar[...]`: an argument of the synthesized `__init__`, never a member.
  bool is_init_var() const;
  bool can_have_override_decorator() const;
  static bool is_class_metadata_attribute(std::string_view name);

  struct VarianceView {
    const Type *ty;
    const Annotation *annotation;
    bool read_only;
  };
  VarianceView for_variance_inference() const;

  // Every type inside, in the documented order.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool type_eq(const ClassField &l, const ClassField &r, TypeEqCtx &ctx);

private:
  ClassFieldInner inner_;
  FieldInheritance inheritance_;
};

// "int (method)", "int (initialized on class body)", "ProxyMethod[target]", ...
std::string display_string(const ClassField &f);
void debug_fmt(std::string &out, const ClassField &f);

// Predicates on function-like types (see the file comment for unions).
bool is_function_like(const Type &t);
bool is_staticmethod_type(const Type &t);
bool is_classmethod_type(const Type &t);
bool is_ordinary_instance_method_type(const Type &t);
// Function-like only (unions answer false), and not a cached property either.
bool is_strict_ordinary_instance_method_type(const Type &t);
bool has_any_abstract(const Type &t);
// Whether a class member with this type and initialization becomes a `Method`.
bool is_method(const Class &cls, const Type &ty, const ClassFieldInitialization &initialization,
               std::string_view name, const Annotation *annotation);

// At least two characters, begins and ends with `__`.
bool is_dunder_name(std::string_view name);
// At least two characters, begins with `__`, does not end with `__`.
bool is_private_name(std::string_view name);

} // namespace torvane
