// The per-class table of field facts and its queries.

#include "types/class_fields.h"

#include "types/internal/debug.h"

namespace torvane {

void debug_fmt(std::string &out, const AttrsFieldFacts &f) {
  DebugStruct(out, "AttrsFieldFacts")
      .field("default_is_decorator", f.default_is_decorator)
      .field("default_is_nothing", f.default_is_nothing)
      .field("honors_type", f.honors_type)
      .field("converter_decorator_method_range", f.converter_decorator_method_range)
      .finish();
}

void debug_fmt(std::string &out, const ClassFieldProperties &p) {
  DebugStruct(out, "ClassFieldProperties")
      .field("definition_range", p.definition_range)
      .field("is_annotated", p.is_annotated)
      .field("django_queryset_only", p.django_queryset_only)
      .field("attrs", p.attrs)
      .field("annotation_range", p.annotation_range)
      .field("value_range", p.value_range)
      .field("is_method", p.is_method)
      .field("is_assigned_in_body", p.is_assigned_in_body)
      .finish();
}

std::optional<size_t> ClassFields::get_index_of(std::string_view name) const {
  // The map is keyed by interned names, so the text is first resolved to an existing Name; without
  // one the map is not searched.
  auto key = Name::find(name);
  return key ? fields_.get_index_of(*key) : std::nullopt;
}

std::optional<TextRange> ClassFields::field_decl_range(std::string_view name) const {
  const ClassFieldProperties *p = get(name);
  // Tested before the read because get returns null for an unknown name.
  if (!p) return std::nullopt;
  return p->definition_range;
}

bool ClassFields::is_field_annotated(std::string_view name) const {
  const ClassFieldProperties *p = get(name);
  return p && p->is_annotated;
}

// An empty result has two meanings: the class has no such field, or the field has no recorded
// literal. Use contains to tell them apart; a recorded false comes back as a set optional holding
// false.
std::optional<bool> ClassFields::django_queryset_only(std::string_view name) const {
  const ClassFieldProperties *p = get(name);
  return p ? p->django_queryset_only : std::nullopt;
}

// Shared lookup behind the attrs queries below. Null covers both an unknown name and a field
// without attrs facts, so those queries need one test. The pointer refers into the table, so don't
// hold it across an insert.
const AttrsFieldFacts *ClassFields::attrs(std::string_view name) const {
  const ClassFieldProperties *p = get(name);
  return p && p->attrs ? &*p->attrs : nullptr;
}

bool ClassFields::is_attrs_field_specifier(std::string_view name) const {
  return attrs(name) != nullptr;
}

// False can also mean that the field has no attrs facts; is_attrs_field_specifier separates the
// cases.
bool ClassFields::default_is_attrs_decorator(std::string_view name) const {
  const AttrsFieldFacts *a = attrs(name);
  return a && a->default_is_decorator;
}

bool ClassFields::default_is_attrs_nothing(std::string_view name) const {
  const AttrsFieldFacts *a = attrs(name);
  return a && a->default_is_nothing;
}

bool ClassFields::attrs_specifier_honors_type(std::string_view name) const {
  const AttrsFieldFacts *a = attrs(name);
  return a && a->honors_type;
}

// Empty for an unknown name, for a field without attrs facts, and for attrs facts with no
// converter method recorded.
std::optional<TextRange>
ClassFields::attrs_converter_decorator_method_range(std::string_view name) const {
  const AttrsFieldFacts *a = attrs(name);
  return a ? a->converter_decorator_method_range : std::nullopt;
}

// Order counts: tables holding x then y and y then x have equal sizes but differ at index 0. The
// size check comes first so that each index is valid in both tables.
bool operator==(const ClassFields &a, const ClassFields &b) {
  if (a.fields_.size() != b.fields_.size()) return false;
  for (size_t i = 0; i < a.fields_.size(); ++i) {
    if (!(a.fields_.key_at(i) == b.fields_.key_at(i)) ||
        !(a.fields_.value_at_index(i) == b.fields_.value_at_index(i))) {
      return false;
    }
  }
  return true;
}

void debug_fmt(std::string &out, const ClassFields &f) {
  out += "ClassFields({";
  bool first = true;
  for (const auto &e : f.fields_) {
    // The separator goes before each entry but the first, so an empty table prints as
    // "ClassFields({})".
    if (!first) out += ", ";
    first = false;
    debug_value(out, e.key);
    out += ": ";
    debug_fmt(out, e.value);
  }
  out += "})";
}

} // namespace torvane
