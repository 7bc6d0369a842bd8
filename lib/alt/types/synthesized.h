// Records of the members a class gets without writing them (dataclass `__init__`, TypedDict
// methods, Django `id`, ...): `ClassSynthesizedField` (a shared immutable `ClassField`),
// `ClassSynthesizedFields` (the answer of `KeyClassSynthesizedFields`, name to member in
// insertion order) and `DjangoReverseRelationIndex` (the answer of `KeyDjangoRelations`).
//
// Insertion order is visible: printing, position numbers and equality follow it. A table is
// built by one thread, published, then only read; its fields are shared between threads.

#pragma once

#include "lib/alt/types/class_field.h"
#include "ordered_containers/small_map.h"
#include "types/all.h"
#include "types/identity.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

class ClassSynthesizedField {
public:
  explicit ClassSynthesizedField(std::shared_ptr<const ClassField> inner)
      : inner_(std::move(inner)) {}

  // The member's field built from its type alone (property, method or class attribute),
  // inheritance mark `Maybe`.
  static ClassSynthesizedField new_(Type ty);
  // The same, with the class-variable flag set on a method or class attribute.
  static ClassSynthesizedField new_classvar(Type ty);

  const ClassField &field() const { return *inner_; }
  const std::shared_ptr<const ClassField> &inner() const { return inner_; }

  // Copies the field, rewrites the copy and shares the new one (always replaced).
  void recurse_mut(FunctionRef<void(Type &)> f);

private:
  std::shared_ptr<const ClassField> inner_;
};

class ClassSynthesizedFields {
public:
  ClassSynthesizedFields() = default;
  explicit ClassSynthesizedFields(SmallMap<Name, ClassSynthesizedField> fields)
      : fields_(std::move(fields)) {}

  const ClassSynthesizedField *get(const Name &name) const { return fields_.get(name); }
  std::optional<size_t> get_index_of(const Name &name) const { return fields_.get_index_of(name); }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  const SmallMap<Name, ClassSynthesizedField> &fields() const { return fields_; }

  // The other table's entries inserted in its order: a new name is appended, a known name
  // keeps its position and takes the other table's member.
  ClassSynthesizedFields combine(ClassSynthesizedFields other) &&;

  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool type_eq(const ClassSynthesizedFields &l, const ClassSynthesizedFields &r,
                      TypeEqCtx &ctx);

private:
  SmallMap<Name, ClassSynthesizedField> fields_;
};

// A member prints as its field.
std::string display_string(const ClassSynthesizedField &f);
// "ClassSynthesizedField { inner: ClassField { ... } }".
void debug_fmt(std::string &out, const ClassSynthesizedField &f);

// "ClassSynthesizedFields { a => ..., b => ... }".
std::string display_string(const ClassSynthesizedFields &f);
// The type name and the map: "ClassSynthesizedFields({"a": ClassSynthesizedField { ... }})".
void debug_fmt(std::string &out, const ClassSynthesizedFields &f);

// Model class to the reverse-relation members other models of the module give it, in
// insertion order. One per module and short, so a list searched by class identity.
class DjangoReverseRelationIndex {
public:
  std::vector<std::pair<Class, ClassSynthesizedFields>> relations;

  const ClassSynthesizedFields *get(const Class &cls) const;
  void recurse_mut(FunctionRef<void(Type &)> f);
};

// "DjangoReverseRelationIndex(len={})".
std::string display_string(const DjangoReverseRelationIndex &i);

} // namespace torvane
