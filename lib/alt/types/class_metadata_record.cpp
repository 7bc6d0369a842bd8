#include "lib/alt/types/class_metadata_record.h"

#include "types/display.h"
#include "types/internal/debug.h"

namespace torvane {

namespace {

// Ordered comparison of name sets: same names, same order.
bool same_names_in_order(const SmallSet<Name> &l, const SmallSet<Name> &r) {
  if (l.size() != r.size()) return false;
  for (size_t i = 0; i < l.size(); ++i)
    if (l[i] != r[i]) return false;
  return true;
}

template <class V, class Eq>
bool same_map_in_order(const SmallMap<Name, V> &l, const SmallMap<Name, V> &r, Eq &&eq) {
  if (l.size() != r.size()) return false;
  for (size_t i = 0; i < l.size(); ++i) {
    if (l.key_at(i) != r.key_at(i)) return false;
    if (!eq(l.value_at_index(i), r.value_at_index(i))) return false;
  }
  return true;
}

template <class T, class Eq>
bool optional_eq(const std::optional<T> &l, const std::optional<T> &r, Eq &&eq) {
  if (l.has_value() != r.has_value()) return false;
  return !l || eq(*l, *r);
}

std::vector<Name> metadata_names_of(const SmallSet<Name> &s) {
  return std::vector<Name>(s.begin(), s.end());
}

bool same_callee_kinds(const std::vector<CalleeKind> &l, const std::vector<CalleeKind> &r,
                       TypeEqCtx &ctx) {
  if (l.size() != r.size()) return false;
  for (size_t i = 0; i < l.size(); ++i)
    if (!type_eq(l[i], r[i], ctx)) return false;
  return true;
}

} // namespace

const ClassMetadata &recursive_class_metadata() {
  static const ClassMetadata *const placeholder = new ClassMetadata();
  return *placeholder;
}

bool type_eq(const Metaclass &l, const Metaclass &r, TypeEqCtx &ctx) {
  return type_eq(l.metaclass, r.metaclass, ctx) &&
         l.is_explicitly_abstract == r.is_explicitly_abstract;
}

bool type_eq(const Keywords &l, const Keywords &r, TypeEqCtx &ctx) {
  if (l.entries.size() != r.entries.size()) return false;
  for (size_t i = 0; i < l.entries.size(); ++i) {
    if (l.entries[i].first != r.entries[i].first) return false;
    if (!type_eq(l.entries[i].second, r.entries[i].second, ctx)) return false;
  }
  return true;
}

bool type_eq(const ExtraItems &l, const ExtraItems &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  if (l.kind() != ExtraItems::Kind::Extra) return true;
  return type_eq(l.extra_item().ty, r.extra_item().ty, ctx) &&
         l.extra_item().read_only == r.extra_item().read_only;
}

bool type_eq(const TypedDictMetadata &l, const TypedDictMetadata &r, TypeEqCtx &ctx) {
  return same_map_in_order(l.fields, r.fields, [](bool a, bool b) { return a == b; }) &&
         type_eq(l.extra_items, r.extra_items, ctx);
}

bool type_eq(const DataclassKind &l, const DataclassKind &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case DataclassKind::Kind::Dataclass:
    return same_callee_kinds(l.field_specifiers, r.field_specifiers, ctx) &&
           l.is_stdlib_dataclass == r.is_stdlib_dataclass;
  case DataclassKind::Kind::Attrs:
    return l.auto_attribs == r.auto_attribs && l.hash == r.hash &&
           same_callee_kinds(l.field_specifiers, r.field_specifiers, ctx);
  }
  return false;
}

bool type_eq(const DataclassMetadata &l, const DataclassMetadata &r, TypeEqCtx &ctx) {
  return same_map_in_order(l.fields, r.fields,
                           [&](const Class &a, const Class &b) { return type_eq(a, b, ctx); }) &&
         same_names_in_order(l.pseudo_field_names, r.pseudo_field_names) && l.kws == r.kws &&
         l.alias_keyword == r.alias_keyword && l.init_defaults == r.init_defaults &&
         l.default_can_be_positional == r.default_can_be_positional &&
         same_names_in_order(l.pydantic_before_validator_fields,
                             r.pydantic_before_validator_fields) &&
         type_eq(l.kind, r.kind, ctx) && l.is_inherited == r.is_inherited;
}

bool type_eq(const ExplicitSlots &l, const ExplicitSlots &r) {
  if (l.kind() != r.kind()) return false;
  if (l.kind() != ExplicitSlots::Kind::Known) return true;
  return same_names_in_order(l.info().names, r.info().names);
}

bool type_eq(const ClassMetadata &l, const ClassMetadata &r, TypeEqCtx &ctx) {
  auto eq_ctx = [&](const auto &a, const auto &b) { return type_eq(a, b, ctx); };
  if (!optional_eq(l.metaclass, r.metaclass, eq_ctx)) return false;
  if (!type_eq(l.keywords, r.keywords, ctx)) return false;
  if (!optional_eq(l.typed_dict_metadata, r.typed_dict_metadata, eq_ctx)) return false;
  if (!optional_eq(l.named_tuple_metadata, r.named_tuple_metadata,
                   [](const NamedTupleMetadata &a, const NamedTupleMetadata &b) {
                     return same_names_in_order(a.elements, b.elements) &&
                            a.has_dynamic_fields == b.has_dynamic_fields &&
                            a.directly_extends_named_tuple == b.directly_extends_named_tuple;
                   }))
    return false;
  if (!optional_eq(l.enum_metadata, r.enum_metadata,
                   [&](const EnumMetadata &a, const EnumMetadata &b) {
                     return type_eq(a.cls, b.cls, ctx) && a.has_value == b.has_value &&
                            a.is_django == b.is_django;
                   }))
    return false;
  if (!optional_eq(l.protocol_metadata, r.protocol_metadata,
                   [](const ProtocolMetadata &a, const ProtocolMetadata &b) {
                     return same_names_in_order(a.members, b.members) &&
                            a.is_runtime_checkable == b.is_runtime_checkable;
                   }))
    return false;
  if (!optional_eq(l.dataclass_metadata, r.dataclass_metadata, eq_ctx)) return false;
  if (l.extends_abc != r.extends_abc) return false;
  if (l.bases.size() != r.bases.size()) return false;
  for (size_t i = 0; i < l.bases.size(); ++i)
    if (!type_eq(l.bases[i], r.bases[i], ctx)) return false;
  if (l.has_generic_base_class != r.has_generic_base_class || l.has_base_any != r.has_base_any ||
      l.is_new_type != r.is_new_type || l.is_final != r.is_final)
    return false;
  if (!optional_eq(l.deprecation, r.deprecation, [](const Deprecation &a, const Deprecation &b) {
        return a.message == b.message;
      }))
    return false;
  if (l.is_local_disjoint_base != r.is_local_disjoint_base ||
      l.has_local_dataclass_slots_request != r.has_local_dataclass_slots_request)
    return false;
  if (!optional_eq(l.total_ordering_metadata, r.total_ordering_metadata,
                   [](const TotalOrderingMetadata &a, const TotalOrderingMetadata &b) {
                     return a.location == b.location;
                   }))
    return false;
  if (!optional_eq(l.dataclass_transform_metadata, r.dataclass_transform_metadata, eq_ctx))
    return false;
  if (l.pydantic_model_kind != r.pydantic_model_kind || l.is_attrs_class != r.is_attrs_class)
    return false;
  if (l.django_model_metadata != r.django_model_metadata) return false;
  if (l.django_rest_framework_serializer_kind != r.django_rest_framework_serializer_kind ||
      l.is_marshmallow_schema != r.is_marshmallow_schema ||
      l.is_factory_boy_factory != r.is_factory_boy_factory || l.is_metaclass != r.is_metaclass)
    return false;
  if (!type_eq(l.explicit_slots, r.explicit_slots)) return false;
  if (l.capture_init != r.capture_init) return false;
  return optional_eq(l.shaped_array, r.shaped_array,
                     [&](const ShapedArrayMetadata &a, const ShapedArrayMetadata &b) {
                       return optional_eq(a.shape_param, b.shape_param, eq_ctx) &&
                              a.builtin_indexing == b.builtin_indexing;
                     });
}

bool operator==(const ClassMetadata &l, const ClassMetadata &r) {
  TypeEqCtx ctx;
  return type_eq(l, r, ctx);
}

std::string display_string(const Metaclass &m) { return display_string(m.metaclass); }

std::string display_string(const ClassMetadata &m) {
  return fmt::format("ClassMetadata(metaclass={})",
                     m.metaclass ? display_string(*m.metaclass) : std::string("type"));
}

std::string_view debug_name(PydanticModelKind k) {
  switch (k) {
  case PydanticModelKind::BaseModel:
    return "BaseModel";
  case PydanticModelKind::RootModel:
    return "RootModel";
  case PydanticModelKind::BaseSettings:
    return "BaseSettings";
  case PydanticModelKind::DataClass:
    return "DataClass";
  }
  TORVANE_UNREACHABLE("bad kind");
}

std::string_view debug_name(DjangoRestFrameworkSerializerKind k) {
  switch (k) {
  case DjangoRestFrameworkSerializerKind::Serializer:
    return "Serializer";
  case DjangoRestFrameworkSerializerKind::ModelSerializer:
    return "ModelSerializer";
  }
  TORVANE_UNREACHABLE("bad kind");
}

std::string_view debug_name(PydanticAliasGeneratorKind k) {
  switch (k) {
  case PydanticAliasGeneratorKind::ToCamel:
    return "ToCamel";
  case PydanticAliasGeneratorKind::ToPascal:
    return "ToPascal";
  case PydanticAliasGeneratorKind::ToSnake:
    return "ToSnake";
  }
  TORVANE_UNREACHABLE("bad kind");
}

void debug_fmt(std::string &out, const Metaclass &m) {
  DebugStruct(out, "Metaclass")
      .field("metaclass", m.metaclass)
      .field("is_explicitly_abstract", m.is_explicitly_abstract)
      .finish();
}

void debug_fmt(std::string &out, const Keywords &k) {
  std::vector<std::pair<Name, Type>> entries = k.entries;
  DebugTuple(out, "Keywords").field(entries).finish();
}

void debug_fmt(std::string &out, const TypedDictMetadata &m) {
  std::vector<std::pair<Name, bool>> fields;
  for (size_t i = 0; i < m.fields.size(); ++i)
    fields.emplace_back(m.fields.key_at(i), m.fields.value_at_index(i));
  std::string extra;
  switch (m.extra_items.kind()) {
  case ExtraItems::Kind::Default:
    extra = "Default";
    break;
  case ExtraItems::Kind::Closed:
    extra = "Closed";
    break;
  case ExtraItems::Kind::Extra:
    DebugStruct(extra, "Extra")
        .field("ty", m.extra_items.extra_item().ty)
        .field("read_only", m.extra_items.extra_item().read_only)
        .finish();
    break;
  }
  out += "TypedDictMetadata { fields: ";
  debug_value(out, fields);
  out += ", extra_items: " + extra + " }";
}

void debug_fmt(std::string &out, const NamedTupleMetadata &m) {
  DebugStruct(out, "NamedTupleMetadata")
      .field("elements", metadata_names_of(m.elements))
      .field("has_dynamic_fields", m.has_dynamic_fields)
      .field("directly_extends_named_tuple", m.directly_extends_named_tuple)
      .finish();
}

void debug_fmt(std::string &out, const EnumMetadata &m) {
  DebugStruct(out, "EnumMetadata")
      .field("cls", m.cls)
      .field("has_value", m.has_value)
      .field("is_django", m.is_django)
      .finish();
}

void debug_fmt(std::string &out, const DataclassKind &k) {
  switch (k.kind()) {
  case DataclassKind::Kind::Dataclass:
    DebugStruct(out, "Dataclass")
        .field("field_specifiers", k.field_specifiers)
        .field("is_stdlib_dataclass", k.is_stdlib_dataclass)
        .finish();
    return;
  case DataclassKind::Kind::Attrs:
    DebugStruct(out, "Attrs")
        .field("auto_attribs", k.auto_attribs)
        .field("hash", k.hash)
        .field("field_specifiers", k.field_specifiers)
        .finish();
    return;
  }
}

void debug_fmt(std::string &out, const InitDefaults &d) {
  std::string flags;
  DebugStruct(flags, "PydanticValidationFlags")
      .field("validate_by_name", d.pydantic_validation_flags.validate_by_name)
      .field("validate_by_alias", d.pydantic_validation_flags.validate_by_alias)
      .field("uncertain", d.pydantic_validation_flags.uncertain)
      .finish();
  std::optional<std::string_view> generator;
  if (d.alias_generator) generator = debug_name(*d.alias_generator);
  out += "InitDefaults { init_by_name: ";
  debug_value(out, d.init_by_name);
  out += ", init_by_alias: ";
  debug_value(out, d.init_by_alias);
  out += ", alias_generator: ";
  out += generator ? fmt::format("Some({})", *generator) : std::string("None");
  out += ", pydantic_validation_flags: " + flags + " }";
}

void debug_fmt(std::string &out, const DataclassMetadata &m) {
  std::vector<std::pair<Name, Class>> fields;
  for (size_t i = 0; i < m.fields.size(); ++i)
    fields.emplace_back(m.fields.key_at(i), m.fields.value_at_index(i));
  DebugStruct(out, "DataclassMetadata")
      .field("fields", fields)
      .field("pseudo_field_names", metadata_names_of(m.pseudo_field_names))
      .field("kws", m.kws)
      .field("alias_keyword", m.alias_keyword)
      .field("init_defaults", m.init_defaults)
      .field("default_can_be_positional", m.default_can_be_positional)
      .field("pydantic_before_validator_fields",
             metadata_names_of(m.pydantic_before_validator_fields))
      .field("kind", m.kind)
      .field("is_inherited", m.is_inherited)
      .finish();
}

void debug_fmt(std::string &out, const ExplicitSlots &s) {
  switch (s.kind()) {
  case ExplicitSlots::Kind::Absent:
    out += "Absent";
    return;
  case ExplicitSlots::Kind::Unknown:
    out += "Unknown";
    return;
  case ExplicitSlots::Kind::Known:
    out += "Known(SlotsInfo { names: ";
    debug_value(out, metadata_names_of(s.info().names));
    out += " })";
    return;
  }
}

void debug_fmt(std::string &out, const ClassMetadata &m) {
  std::optional<std::string> protocol;
  if (m.protocol_metadata) {
    protocol.emplace();
    DebugStruct(*protocol, "ProtocolMetadata")
        .field("members", metadata_names_of(m.protocol_metadata->members))
        .field("is_runtime_checkable", m.protocol_metadata->is_runtime_checkable)
        .finish();
  }
  std::optional<std::string> total_ordering;
  if (m.total_ordering_metadata) {
    total_ordering.emplace();
    DebugStruct(*total_ordering, "TotalOrderingMetadata")
        .field("location", m.total_ordering_metadata->location)
        .finish();
  }
  std::optional<std::string> django;
  if (m.django_model_metadata) {
    django.emplace();
    DebugStruct(*django, "DjangoModelMetadata")
        .field("custom_primary_key_field", m.django_model_metadata->custom_primary_key_field)
        .field("foreign_key_like_fields", m.django_model_metadata->foreign_key_like_fields)
        .field("fields_with_choices", m.django_model_metadata->fields_with_choices)
        .finish();
  }
  std::optional<std::string> shaped;
  if (m.shaped_array) {
    shaped.emplace();
    DebugStruct(*shaped, "ShapedArrayMetadata")
        .field("shape", m.shaped_array->shape_param)
        .field("builtin_indexing", m.shaped_array->builtin_indexing)
        .finish();
  }
  // Pre-rendered parts print verbatim rather than quoted.
  struct Raw {
    const std::optional<std::string> *text;
    std::string debug() const { return *text ? fmt::format("Some({})", **text) : "None"; }
  };
  std::optional<std::string_view> pydantic, drf;
  if (m.pydantic_model_kind) pydantic = debug_name(*m.pydantic_model_kind);
  if (m.django_rest_framework_serializer_kind)
    drf = debug_name(*m.django_rest_framework_serializer_kind);
  std::optional<std::string> pydantic_text, drf_text;
  if (pydantic) pydantic_text = std::string(*pydantic);
  if (drf) drf_text = std::string(*drf);
  DebugStruct(out, "ClassMetadata")
      .field("metaclass", m.metaclass)
      .field("keywords", m.keywords)
      .field("typed_dict_metadata", m.typed_dict_metadata)
      .field("named_tuple_metadata", m.named_tuple_metadata)
      .field("enum_metadata", m.enum_metadata)
      .field("protocol_metadata", Raw{&protocol})
      .field("dataclass_metadata", m.dataclass_metadata)
      .field("extends_abc", m.extends_abc)
      .field("bases", m.bases)
      .field("has_generic_base_class", m.has_generic_base_class)
      .field("has_base_any", m.has_base_any)
      .field("is_new_type", m.is_new_type)
      .field("is_final", m.is_final)
      .field("deprecation", m.deprecation)
      .field("is_local_disjoint_base", m.is_local_disjoint_base)
      .field("has_local_dataclass_slots_request", m.has_local_dataclass_slots_request)
      .field("total_ordering_metadata", Raw{&total_ordering})
      .field("dataclass_transform_metadata", m.dataclass_transform_metadata)
      .field("pydantic_model_kind", Raw{&pydantic_text})
      .field("is_attrs_class", m.is_attrs_class)
      .field("django_model_metadata", Raw{&django})
      .field("django_rest_framework_serializer_kind", Raw{&drf_text})
      .field("is_marshmallow_schema", m.is_marshmallow_schema)
      .field("is_factory_boy_factory", m.is_factory_boy_factory)
      .field("is_metaclass", m.is_metaclass)
      .field("explicit_slots", m.explicit_slots)
      .field("capture_init", m.capture_init)
      .field("shaped_array", Raw{&shaped})
      .finish();
}

std::string debug_string(const ClassMetadata &m) {
  std::string out;
  debug_fmt(out, m);
  return out;
}

ClassMetadataFacts to_metadata_facts(const ClassMetadata &m) {
  ClassMetadataFacts facts;
  if (m.metaclass) facts.metaclass = m.metaclass->metaclass;
  facts.protocol_metadata = m.protocol_metadata;
  if (m.typed_dict_metadata)
    for (size_t i = 0; i < m.typed_dict_metadata->fields.size(); ++i)
      facts.typed_dict_field_names.push_back(m.typed_dict_metadata->fields.key_at(i));
  facts.shaped_array = m.shaped_array;
  facts.is_new_type = m.is_new_type;
  return facts;
}

} // namespace torvane
