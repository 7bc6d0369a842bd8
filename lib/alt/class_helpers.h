// File: lib/alt/class_helpers.h
//
// Class operations that other areas of inference call: the enum members `value` and `_value_`
// as attribute lookup sees them, a class object as the callable constructing it, and what a
// pydantic field accepts.

#pragma once

#include "lib/alt/attr_types.h"
#include "lib/alt/types/class_metadata.h"

#include <optional>

namespace torvane::alt {

class AnswersSolver;

// The view of `value` (read-only) or `_value_` on the enum class `cls`, or on its member
// `member` (may be null); none for other names and classes, and when the user declares them.
std::optional<ClassAttribute> special_case_enum_attr_lookup(AnswersSolver &s, const ClassType &cls,
                                                            const LitEnum *member,
                                                            const ClassMetadata &md,
                                                            const Name &name);

// What calling the class object `t` (or `type[X]` of an instance type X) amounts to; none for
// other types and for TypedDict classes.
std::optional<Type> constructor_to_callable_distributed(AnswersSolver &s, const Type &t);

// What a pydantic root model accepts besides itself (its root type, recursively); none for
// other types.
std::optional<Type> extract_root_model_inner_type(AnswersSolver &s, const Type &t);

} // namespace torvane::alt
