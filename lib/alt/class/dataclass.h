// Dataclass-like classes (standard dataclasses and classes shaped by `dataclass_transform`):
// the field table, how a member counts as a field, the field order of `__init__` with its
// keyword-only resolution, the synthesized members (`__init__`, comparisons, `__hash__`,
// `__match_args__`, `__slots__`, frozen `__setattr__`/`__delattr__`, `__replace__`) and the
// field checks that run before them. Everything reads the class's `DataclassMetadata` and asks
// the analysis context for members; nothing here evaluates source.

#pragma once

#include "lib/alt/class/lookup.h"
#include "lib/alt/class/named_tuple_members.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace torvane {

// How a member of a dataclass takes part in its fields.
struct DataclassMember {
  enum class Kind : uint8_t { Field, InitVar, KwOnly, NotAField };
  Kind kind = Kind::NotAField;
  // Field and InitVar.
  std::optional<WithDefiningClass> member;
  DataclassFieldKeywords keywords;
};

DataclassMember get_dataclass_member(const Class &cls, const Name &name, SolverQueries &ctx);

// Per class (the class and its ancestors), the names declared after a `KW_ONLY` sentinel.
using KwOnlyMap = std::vector<std::pair<Class, SmallSet<Name>>>;
KwOnlyMap compute_kw_only_fields_by_class(const Class &cls, SolverQueries &ctx);

struct DataclassFieldEntry {
  Name name;
  std::shared_ptr<const ClassField> field;
  DataclassFieldKeywords keywords;
  bool is_initvar = false;
};

// `True` or `False` written as a literal value.
std::optional<bool> literal_bool(const Type &t);

// The fields in `__init__` order: positional ones first, keyword-only ones after.
std::vector<DataclassFieldEntry> iter_fields(const Class &cls, const DataclassMetadata &md,
                                             bool include_initvar, const KwOnlyMap &kw_only,
                                             SolverQueries &ctx);

// The field table: the dataclass bases' fields (last base first), then `own_fields` (the
// class's annotated class-body names, in declaration order).
SmallMap<Name, Class>
get_dataclass_fields(const Class &cls,
                     std::span<const std::pair<Class, std::shared_ptr<const ClassMetadata>>> bases,
                     std::span<const Name> own_fields);

// The same for an attrs class: a field a later class declares again moves to the end, unless
// that class is the earlier declarer or one of its ancestors.
SmallMap<Name, Class>
get_attrs_fields(const Class &cls,
                 std::span<const std::pair<Class, std::shared_ptr<const ClassMetadata>>> bases,
                 std::span<const Name> own_fields, SolverQueries &ctx);

// The `__init__` parameter name of an attrs field: leading underscores stripped (a private
// name mangled with its class's name first), with whether that collides with another field;
// none when the field's own name is used.
std::optional<std::pair<Name, bool>> attrs_init_param_name(const Class &cls, const Name &field,
                                                           const DataclassMetadata &md,
                                                           SolverQueries &ctx);

// Reports `cmp` mixed with `eq`/`order`, and `order=True` with `eq=False`, among the keywords
// of an attrs decorator or field specifier call.
void validate_attrs_eq_order_cmp(const TypeMap &keywords, TextRange range,
                                 error::ErrorCollector &errors);

// attrs' `NOTHING` sentinel, which stands for no default.
bool is_attrs_nothing(const Type &t);

// attrs' `setters.frozen`, which makes a field or a class frozen through `on_setattr`.
bool is_attrs_setters_frozen(const Type &t);
// The same, also inside a list, tuple or union of setters.
bool attrs_type_is_frozen_setter(const Type &t);

// A field as a parameter of a synthesized method: typed by `override` when given, else by the
// field's declared type when `use_field_type` (a descriptor's `__set__` value type for a
// descriptor field), else an explicit `Any`.
Param dataclass_field_as_param(const ClassField &field, const Name &name, bool has_default,
                               bool kw_only, bool use_field_type,
                               const std::optional<Type> &override, SolverQueries &ctx);

// The type of `name` on the descriptor class type, its type arguments applied.
std::optional<Type> descriptor_member_type(const ClassType &descriptor, const Name &name,
                                           SolverQueries &ctx);
// The value type the descriptor's `__set__` accepts (the third parameter of its first
// signature), when it has one: what the consistency check of a data-descriptor default reads.
std::optional<Type> descriptor_setter_value_type(const ClassType &descriptor, SolverQueries &ctx);
// The value type a `__set__` (bound or not) accepts: the union of the third parameters of its
// signatures that have a positional one, in order; an implicit `Any` when none has.
Type setter_value_type(const Type &setter, Solver &solver, AnswersQueries &answers);
// What reading a descriptor field through an instance of `cls` gives.
std::optional<Type> descriptor_instance_get_return_type(const Class &cls,
                                                        const ClassType &descriptor, UnionOf unions,
                                                        SolverQueries &ctx);

// Where the class's own body declares a member (for reports); none for inherited names.
using DeclaredRange = FunctionRef<std::optional<TextRange>(const Name &)>;

// How a pydantic model's `__init__` differs: a field type's parameter accepts what lax
// validation converts (`converters`), every parameter may be left out (`all_optional`), and
// `transform` widens each parameter's type last.
struct DataclassInitOptions {
  const ConverterMap *converters = nullptr;
  bool all_optional = false;
  const std::function<Type(const Type &)> *transform = nullptr;
};

// The synthesized `__init__` (parameters from `iter_fields`), with the field-order report.
Type get_dataclass_init(const Class &cls, const DataclassMetadata &md, bool strict,
                        const KwOnlyMap &kw_only, DeclaredRange declared_range, SolverQueries &ctx,
                        error::ErrorCollector &errors, const DataclassInitOptions &options = {});

// The dataclass section of the synthesized members, with the field checks that precede it.
// `own_annotated` lists the class's annotated class-body names in declaration order.
// `init`, when given, is the `__init__` to use (a pydantic model's).
ClassSynthesizedFields dataclass_synthesized_fields(const Class &cls, const DataclassMetadata &md,
                                                    std::span<const Name> own_annotated,
                                                    DeclaredRange declared_range, UnionOf unions,
                                                    SolverQueries &ctx,
                                                    error::ErrorCollector &errors,
                                                    const Type *init = nullptr);

// The order comparisons `functools.total_ordering` gives a class that defines at least one
// (reported at `location` when it defines none).
ClassSynthesizedFields total_ordering_synthesized_fields(const Class &cls, TextRange location,
                                                         SolverQueries &ctx,
                                                         error::ErrorCollector &errors);

// The report of a dataclass decorator on a class that cannot be one; true when the class must
// not become a dataclass (a protocol is reported but stays one).
bool report_forbidden_dataclass_target(const Name &name, bool is_protocol, bool is_enum,
                                       bool is_typed_dict, bool is_named_tuple, TextRange range,
                                       error::ErrorCollector &errors);

} // namespace torvane
