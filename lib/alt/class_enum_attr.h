// File: lib/alt/class_enum_attr.h
//
// The enum members `value` and `_value_` as attribute lookup sees them: the type of the value
// written for a member (or of every member's) instead of the machinery's declarations.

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

} // namespace torvane::alt
