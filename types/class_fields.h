// `ClassFields`: the syntactic facts of each field of one class body (where it is declared,
// whether it is annotated, attrs field-specifier facts, the Django query-set marker), in the
// order the class scope records the names. Built once per class and shared read-only; every
// query looks the name up once and answers "false" or "absent" for a name the class does not
// define.
//
// NOTE: the binder does not fill this table yet; it keeps the same facts in
// `BindingsMetadata::classes` (lib/binding/bindings.h), which is what the solver reads. See
// the README.

#pragma once

#include "ordered_containers/small_map.h"
#include "types/deps/adapters.h"

#include <optional>
#include <string>

namespace torvane {

struct AttrsFieldFacts {
  // The default comes from a method decorated with the field's `default` decorator.
  bool default_is_decorator = false;
  // The specifier's default is the attrs NOTHING sentinel.
  bool default_is_nothing = false;
  // The specifier's `type` argument, when given, decides the field's type.
  bool honors_type = false;
  // The method decorated with the field's `converter` decorator.
  std::optional<TextRange> converter_decorator_method_range;

  friend bool operator==(const AttrsFieldFacts &, const AttrsFieldFacts &) = default;
  friend void debug_fmt(std::string &out, const AttrsFieldFacts &f);
};

struct ClassFieldProperties {
  TextRange definition_range;
  bool is_annotated = false;
  // The boolean literal the class body assigns to `<name>.queryset_only`, if any.
  std::optional<bool> django_queryset_only;
  std::optional<AttrsFieldFacts> attrs;
  // Facts read only by class-field analysis, which decides their meaning.
  std::optional<TextRange> annotation_range;
  std::optional<TextRange> value_range;
  bool is_method = false;
  bool is_assigned_in_body = false;

  friend bool operator==(const ClassFieldProperties &, const ClassFieldProperties &) = default;
  friend void debug_fmt(std::string &out, const ClassFieldProperties &p);
};

class ClassFields {
public:
  ClassFields() = default;

  // Records a field; a name recorded again keeps its place and takes the new facts.
  void insert(Name name, ClassFieldProperties props) {
    fields_.insert(std::move(name), std::move(props));
  }

  bool contains(std::string_view name) const { return get(name) != nullptr; }
  std::optional<size_t> get_index_of(std::string_view name) const;
  std::optional<TextRange> field_decl_range(std::string_view name) const;
  bool is_field_annotated(std::string_view name) const;
  std::optional<bool> django_queryset_only(std::string_view name) const;
  bool is_attrs_field_specifier(std::string_view name) const;
  bool default_is_attrs_decorator(std::string_view name) const;
  bool default_is_attrs_nothing(std::string_view name) const;
  bool attrs_specifier_honors_type(std::string_view name) const;
  std::optional<TextRange> attrs_converter_decorator_method_range(std::string_view name) const;

  const ClassFieldProperties *get(std::string_view name) const {
    // Names hash by their interned record: a text never interned is no field.
    auto key = Name::find(name);
    return key ? fields_.get(*key) : nullptr;
  }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  // (name, facts) entries in the recorded order.
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

  friend bool operator==(const ClassFields &a, const ClassFields &b);
  friend void debug_fmt(std::string &out, const ClassFields &f);

private:
  const AttrsFieldFacts *attrs(std::string_view name) const;
  SmallMap<Name, ClassFieldProperties> fields_;
};

} // namespace torvane
