// TypedDict field helpers: the fields of a TypedDict type with its type arguments applied (or
// uninstantiated, for the synthesized methods), one field by key, the keyword parameters that
// `**` unpacking supplies, the extra-items declaration, the value type of the whole mapping,
// and key names from literal types.
//
// The keys and their totality come from the class's `TypedDictMetadata`; each field's type and
// qualifiers come from the class member of that name, found through the ancestors.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "lib/solver/answers_queries.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

// A member's field facts: its annotation's type, required from `Required`/`NotRequired` or else
// the totality, read-only from `ReadOnly`; nothing for a member without an annotated type.
std::optional<TypedDictField> as_typed_dict_field_info(const ClassField &field, bool total);

std::optional<TypedDictField> instantiate_typed_dict_field(const ClassType &cls, const Name &name,
                                                           bool total, SolverQueries &ctx);
std::vector<std::pair<Name, TypedDictField>> typed_dict_fields(const TypedDict &td,
                                                               SolverQueries &ctx);
std::optional<TypedDictField> typed_dict_field(const TypedDict &td, const Name &name,
                                               SolverQueries &ctx);
// The fields in terms of the class's own parameters.
std::vector<std::pair<Name, TypedDictField>> names_to_fields(const Class &cls, SolverQueries &ctx);
std::vector<TypedDictKwParam> typed_dict_kw_param_info(const TypedDict &td, SolverQueries &ctx);

ExtraItems typed_dict_extra_items_for_cls(const Class &cls, SolverQueries &ctx);
ExtraItems typed_dict_extra_items(const TypedDict &td, SolverQueries &ctx);
Type get_typed_dict_value_type(const TypedDict &td, SolverQueries &ctx);
std::optional<Type> get_typed_dict_value_type_as_builtins_dict(const TypedDict &td,
                                                               SolverQueries &ctx);
bool all_items_are_removable(const Class &cls, SolverQueries &ctx);

Type name_to_literal_type(const Name &name);
// A literal string's value; an enum member whose value is a literal string gives that string.
std::optional<Name> literal_typed_dict_key_name(const Type &t, SolverQueries &ctx);

} // namespace torvane
