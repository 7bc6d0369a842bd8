// The parts of the class metadata computation that work on evaluated inputs: turning the type
// a base denotes into a parse result (`parse_base_class`), the base checks, the facts inherited
// from valid bases, the decorator marks, and the assembly of the `ClassMetadata` record
// (`assemble_class_metadata`). The solving context evaluates the binder's records (base
// expressions, decorators, `__slots__`) and computes the metaclass, keyword, protocol, named
// tuple, TypedDict, enum and dataclass parts; they are handed in through
// `ClassMetadataInputs` and copied into the record.
//
// `class_bases_from_candidates` is the second half of the `KeyClassBaseType` answer: the
// evaluated base candidates filtered into class bases, with the tuple ancestor, the strict
// mark and the `object` rule.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_bases.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/alt/types/synthesized.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

class BaseClassParseResult {
public:
  enum class Kind : uint8_t {
    ParsedClass,
    InvalidExpression,
    InvalidType,
    AnyBase,
    UnknownBase,
    NewTypeForm,
    SkippedForm,
  };

  static BaseClassParseResult parsed_class(Class cls, std::shared_ptr<const ClassMetadata> md,
                                           TextRange range, bool with_any);
  // `text`: the expression as written; `reported`: the base was reported where it was bound (a
  // string written as a base), and is not reported again as an invalid form.
  static BaseClassParseResult invalid_expression(std::string text, TextRange range,
                                                 bool reported = false);
  static BaseClassParseResult invalid_type(Type ty, TextRange range);
  static BaseClassParseResult any_base();
  static BaseClassParseResult unknown_base(TextRange range);
  static BaseClassParseResult new_type_form(TextRange range);
  static BaseClassParseResult skipped_form();

  Kind kind() const { return kind_; }
  // ParsedClass.
  const Class &cls() const { return *cls_; }
  const ClassMetadata &metadata() const {
    return metadata_ ? *metadata_ : recursive_class_metadata();
  }
  bool with_any() const { return with_any_; }
  // InvalidType.
  const Type &ty() const { return ty_; }
  // InvalidExpression.
  const std::string &text() const { return text_; }
  bool reported() const { return reported_; }
  TextRange range() const { return range_; }

private:
  explicit BaseClassParseResult(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<Class> cls_;
  std::shared_ptr<const ClassMetadata> metadata_;
  Type ty_;
  std::string text_;
  TextRange range_;
  bool with_any_ = false;
  bool reported_ = false;
};

// The parse result of the type a base denotes.
BaseClassParseResult parse_base_class(const Type &ty, TextRange range, bool is_new_type,
                                      SolverQueries &ctx);

// Whether the metaclass (a class type) derives from `abc.ABCMeta`.
bool metaclass_extends_abcmeta(const ClassType &metaclass, SolverQueries &ctx);

struct ClassDecorator {
  // The decorator's type (its callee kind and deprecation mark are read from it).
  Type ty;
  TextRange range;
};

struct DjangoFieldFacts {
  std::optional<Name> primary_key_field;
  std::vector<Name> foreign_key_like_fields;
  std::vector<Name> fields_with_choices;
};

struct ClassMetadataInputs {
  Class cls;
  bool is_new_type = false;
  // One per base-list item, in order.
  std::vector<BaseClassParseResult> bases;
  // Some base is `Generic`/`Protocol` subscripted with at least one argument.
  bool has_generic_base_class = false;
  std::vector<ClassDecorator> decorators;
  std::optional<DjangoFieldFacts> django_field_info;
  ExplicitSlots explicit_slots = ExplicitSlots::absent();
  std::optional<std::vector<Name>> capture_init;
  // Parts computed by the metaclass, keyword, protocol, named tuple, TypedDict, enum,
  // dataclass and shape rules, copied into the record.
  std::optional<Metaclass> metaclass;
  Keywords keywords;
  // Where the class keyword `extra` is written, for reporting a bad value at it.
  std::optional<TextRange> extra_keyword_range;
  std::optional<TypedDictMetadata> typed_dict_metadata;
  std::optional<NamedTupleMetadata> named_tuple_metadata;
  std::optional<EnumMetadata> enum_metadata;
  std::optional<ProtocolMetadata> protocol_metadata;
  std::optional<DataclassMetadata> dataclass_metadata;
  bool has_local_dataclass_slots_request = false;
  std::optional<DataclassTransformMetadata> dataclass_transform_metadata;
  std::optional<PydanticModelKind> pydantic_model_kind;
  bool is_attrs_class = false;
  std::optional<ShapedArrayMetadata> shaped_array;
  // What the class body configures for pydantic (`model_config`, `class Config`), and the
  // fields it gives before-validators ("*" for all).
  struct PydanticConfig {
    std::optional<bool> frozen;
    std::optional<bool> extra;
    std::optional<bool> strict;
    std::optional<bool> validate_by_name;
    std::optional<bool> validate_by_alias;
    std::optional<bool> populate_by_name;
    std::optional<PydanticAliasGeneratorKind> alias_generator;
    bool uncertain = false;
  };
  PydanticConfig pydantic_config;
  SmallSet<Name> pydantic_before_validator_fields;
};

// The base checks (reported at each base), the inherited flags, the decorator marks and the
// assembled record.
ClassMetadata assemble_class_metadata(const ClassMetadataInputs &inputs, SolverQueries &ctx,
                                      error::ErrorCollector &errors);

struct BaseCandidate {
  Type ty;
  TextRange range;
  // The expression named an `Annotated` alias carrying pydantic's strict marker.
  bool pydantic_strict = false;
};

// The class bases from the evaluated candidates, in order.
ClassBases class_bases_from_candidates(const Class &cls, std::vector<BaseCandidate> candidates,
                                       bool is_new_type, SolverQueries &ctx,
                                       error::ErrorCollector &errors);

} // namespace torvane
