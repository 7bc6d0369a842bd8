// Enum helpers: members as enum literals (the enum class, the member name and the type of the
// value written for it), the types of `value`/`_value_`, the mixed-in data type, whether one
// member covers the whole class, and member suggestions for raw values.
//
// A class is an enum when its metadata carries `EnumMetadata`. Members are read from the
// class's own field table in its recorded order.

#pragma once

#include "lib/alt/class/lookup.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {

// The member literal a field stands for: a class attribute whose type is an enum literal of
// this very class.
std::optional<LitEnum> as_enum_member(const ClassField &field, const Class &cls);

std::optional<LitEnum> get_enum_member(const Class &cls, const Name &name, SolverQueries &ctx);
// In the order of the class's own field table.
std::vector<LitEnum> get_enum_members(const Class &cls, SolverQueries &ctx);
// The member count of an enum that is not a `Flag`; none otherwise.
std::optional<size_t> get_expandable_enum_member_count(const Class &cls, SolverQueries &ctx);
// True when `member` is the class's only member.
bool enum_literal_covers_class(const Class &cls, const Name &member, SolverQueries &ctx);
// The data type an enum mixes in (`class E(int, Enum)` mixes in `int`).
std::optional<Type> mixed_in_enum_data_type(const Class &cls, SolverQueries &ctx);
// The declared type of `_value_` when it is an instance attribute.
std::optional<Type> type_of_enum_value(const Class &cls, SolverQueries &ctx);
// The type of a member's value (`auto()` resolved; a Django choices label dropped).
Type enum_literal_to_value_type(const LitEnum &member, bool is_django, SolverQueries &ctx);
// The type `_value_` has on that member.
Type enum_value_lookup_on_member(const Class &cls, const LitEnum &member,
                                 const EnumMetadata &metadata, SolverQueries &ctx);
// "E.member" when exactly one member's value type is equivalent to `value`.
std::optional<std::string> suggest_enum_member_for_class_value(const Class &cls, const Type &value,
                                                               SolverQueries &ctx);
std::optional<std::string> suggest_enum_member_for_value(const Type &value, const Type &expected,
                                                         SolverQueries &ctx);

// Enum, IntEnum, StrEnum or Django's Choices.
bool is_base_enum_class(const Class &cls);

} // namespace torvane
