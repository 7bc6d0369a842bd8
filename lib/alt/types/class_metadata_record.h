// `ClassMetadata`: the answer of `KeyClassMetadata`, one immutable record per class definition
// holding every fact that follows from the class header (bases, class keywords, decorators)
// rather than from the types of its members. The class metadata computation fills it; every
// other part of class analysis reads it.
//
// Equality (`type_eq`) is structural and order-sensitive: two records whose protocol members,
// named-tuple elements, dataclass fields or slot names differ only in order are different,
// because the order is what synthesized members and diagnostics follow.
//
// `recursive_class_metadata()` is the placeholder read wherever another class's metadata is
// not available (a class still being computed in a cycle, or a missing class identity).

#pragma once

#include "lib/solver/answers_queries.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/all.h"
#include "types/identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

struct Metaclass {
  // The metaclass applied to its type arguments; no free type variables remain.
  ClassType metaclass;
  // The class's own `metaclass=` keyword names `abc.ABCMeta` itself.
  bool is_explicitly_abstract = false;
};

// The class keywords other than `metaclass`, in source order, with the types of their values.
struct Keywords {
  std::vector<std::pair<Name, Type>> entries;
};

struct TypedDictMetadata {
  // Field name to the `total` setting it was declared under: bases' fields first.
  SmallMap<Name, bool> fields;
  ExtraItems extra_items = ExtraItems::default_();
};

struct NamedTupleMetadata {
  SmallSet<Name> elements;
  bool has_dynamic_fields = false;
  // `NamedTuple` is a direct base (not inherited from a named-tuple base).
  bool directly_extends_named_tuple = false;
};

struct EnumMetadata {
  // The enum class itself with its default type arguments.
  ClassType cls;
  // Some base class declares `_value_`.
  bool has_value = false;
  bool is_django = false;
};

enum class PydanticAliasGeneratorKind : uint8_t { ToCamel, ToPascal, ToSnake };

struct PydanticValidationFlags {
  std::optional<bool> validate_by_name;
  std::optional<bool> validate_by_alias;
  // A setting came from an expression that is not a literal `True`/`False`.
  bool uncertain = false;
  friend bool operator==(const PydanticValidationFlags &,
                         const PydanticValidationFlags &) = default;
};

struct InitDefaults {
  bool init_by_name = true;
  bool init_by_alias = false;
  std::optional<PydanticAliasGeneratorKind> alias_generator;
  PydanticValidationFlags pydantic_validation_flags;
  friend bool operator==(const InitDefaults &, const InitDefaults &) = default;
};

class DataclassKind {
public:
  enum class Kind : uint8_t { Dataclass, Attrs };

  static DataclassKind dataclass(std::vector<CalleeKind> field_specifiers,
                                 bool is_stdlib_dataclass) {
    DataclassKind k(Kind::Dataclass);
    k.field_specifiers = std::move(field_specifiers);
    k.is_stdlib_dataclass = is_stdlib_dataclass;
    return k;
  }
  static DataclassKind attrs(std::optional<bool> auto_attribs, std::optional<bool> hash,
                             std::vector<CalleeKind> field_specifiers) {
    DataclassKind k(Kind::Attrs);
    k.auto_attribs = auto_attribs;
    k.hash = hash;
    k.field_specifiers = std::move(field_specifiers);
    return k;
  }

  Kind kind() const { return kind_; }

  // Both variants: the callables that count as field specifiers.
  std::vector<CalleeKind> field_specifiers;
  bool is_stdlib_dataclass = false; // Dataclass
  std::optional<bool> auto_attribs; // Attrs
  std::optional<bool> hash;         // Attrs

private:
  explicit DataclassKind(Kind k) : kind_(k) {}
  Kind kind_;
};

struct DataclassMetadata {
  // Field name to the class declaring it, in dataclass field order.
  SmallMap<Name, Class> fields;
  // Declared in the body but not fields (ClassVar, InitVar, KW_ONLY, pydantic private names).
  SmallSet<Name> pseudo_field_names;
  DataclassKeywords kws;
  // "alias", or "validation_alias" for pydantic models.
  Name alias_keyword;
  InitDefaults init_defaults;
  bool default_can_be_positional = false;
  SmallSet<Name> pydantic_before_validator_fields;
  DataclassKind kind = DataclassKind::dataclass({}, true);
  // Taken from a base rather than produced by this class's own decorator or keywords.
  bool is_inherited = false;
};

enum class PydanticModelKind : uint8_t { BaseModel, RootModel, BaseSettings, DataClass };
enum class DjangoRestFrameworkSerializerKind : uint8_t { Serializer, ModelSerializer };

struct TotalOrderingMetadata {
  // The source range of the `total_ordering` decorator.
  TextRange location;
};

struct DjangoModelMetadata {
  std::optional<Name> custom_primary_key_field;
  std::vector<Name> foreign_key_like_fields;
  std::vector<Name> fields_with_choices;
  friend bool operator==(const DjangoModelMetadata &, const DjangoModelMetadata &) = default;
};

struct SlotsInfo {
  SmallSet<Name> names;
};

// What the class body says about `__slots__`.
class ExplicitSlots {
public:
  enum class Kind : uint8_t { Absent, Unknown, Known };
  static ExplicitSlots absent() { return ExplicitSlots(Kind::Absent); }
  static ExplicitSlots unknown() { return ExplicitSlots(Kind::Unknown); }
  static ExplicitSlots known(SlotsInfo info) {
    ExplicitSlots s(Kind::Known);
    s.info_ = std::move(info);
    return s;
  }
  Kind kind() const { return kind_; }
  // Known only.
  const SlotsInfo &info() const { return *info_; }

private:
  explicit ExplicitSlots(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<SlotsInfo> info_;
};

struct ClassMetadata {
  std::optional<Metaclass> metaclass;
  Keywords keywords;
  std::optional<TypedDictMetadata> typed_dict_metadata;
  std::optional<NamedTupleMetadata> named_tuple_metadata;
  std::optional<EnumMetadata> enum_metadata;
  std::optional<ProtocolMetadata> protocol_metadata;
  std::optional<DataclassMetadata> dataclass_metadata;
  bool extends_abc = false;
  // Direct bases that resolved to classes, in source order.
  std::vector<Class> bases;
  bool has_generic_base_class = false;
  bool has_base_any = false;
  bool is_new_type = false;
  bool is_final = false;
  std::optional<Deprecation> deprecation;
  bool is_local_disjoint_base = false;
  bool has_local_dataclass_slots_request = false;
  std::optional<TotalOrderingMetadata> total_ordering_metadata;
  std::optional<DataclassTransformMetadata> dataclass_transform_metadata;
  std::optional<PydanticModelKind> pydantic_model_kind;
  bool is_attrs_class = false;
  std::optional<DjangoModelMetadata> django_model_metadata;
  std::optional<DjangoRestFrameworkSerializerKind> django_rest_framework_serializer_kind;
  bool is_marshmallow_schema = false;
  bool is_factory_boy_factory = false;
  bool is_metaclass = false;
  ExplicitSlots explicit_slots = ExplicitSlots::absent();
  std::optional<std::vector<Name>> capture_init;
  std::optional<ShapedArrayMetadata> shaped_array;

  bool is_typed_dict() const { return typed_dict_metadata.has_value(); }
  bool is_named_tuple() const { return named_tuple_metadata.has_value(); }
  bool is_enum() const { return enum_metadata.has_value(); }
  bool is_protocol() const { return protocol_metadata.has_value(); }
  bool is_dataclass() const { return dataclass_metadata.has_value(); }
  bool is_pydantic_model() const { return pydantic_model_kind.has_value(); }
  bool is_django_model() const { return django_model_metadata.has_value(); }
  // The explicit metaclass; none means the standard `type`.
  const ClassType *metaclass_type() const { return metaclass ? &metaclass->metaclass : nullptr; }
};

// The process-wide placeholder: every optional part absent, every list empty, every flag false.
const ClassMetadata &recursive_class_metadata();

// Structural equality in the record's field order, stopping at the first difference.
bool type_eq(const ClassMetadata &l, const ClassMetadata &r, TypeEqCtx &ctx);
bool type_eq(const Metaclass &l, const Metaclass &r, TypeEqCtx &ctx);
bool type_eq(const Keywords &l, const Keywords &r, TypeEqCtx &ctx);
bool type_eq(const TypedDictMetadata &l, const TypedDictMetadata &r, TypeEqCtx &ctx);
bool type_eq(const ExtraItems &l, const ExtraItems &r, TypeEqCtx &ctx);
bool type_eq(const DataclassMetadata &l, const DataclassMetadata &r, TypeEqCtx &ctx);
bool type_eq(const DataclassKind &l, const DataclassKind &r, TypeEqCtx &ctx);
bool type_eq(const ExplicitSlots &l, const ExplicitSlots &r);
// With a fresh identity context.
bool operator==(const ClassMetadata &l, const ClassMetadata &r);

// "ClassMetadata(metaclass={})": the metaclass's class type, or "type".
std::string display_string(const ClassMetadata &m);
// "{}": the metaclass's class type.
std::string display_string(const Metaclass &m);

void debug_fmt(std::string &out, const ClassMetadata &m);
void debug_fmt(std::string &out, const Metaclass &m);
void debug_fmt(std::string &out, const Keywords &k);
void debug_fmt(std::string &out, const TypedDictMetadata &m);
void debug_fmt(std::string &out, const NamedTupleMetadata &m);
void debug_fmt(std::string &out, const EnumMetadata &m);
void debug_fmt(std::string &out, const DataclassMetadata &m);
void debug_fmt(std::string &out, const DataclassKind &k);
void debug_fmt(std::string &out, const InitDefaults &d);
void debug_fmt(std::string &out, const ExplicitSlots &s);
std::string debug_string(const ClassMetadata &m);

std::string_view debug_name(PydanticModelKind k);
std::string_view debug_name(DjangoRestFrameworkSerializerKind k);
std::string_view debug_name(PydanticAliasGeneratorKind k);

// The facts lib/solver reads, taken from a full record.
ClassMetadataFacts to_metadata_facts(const ClassMetadata &m);

} // namespace torvane
