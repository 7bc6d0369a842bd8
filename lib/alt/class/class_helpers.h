// Class operations that other areas of inference call: the enum members `value` and `_value_`
// as attribute lookup sees them, a class object as the callable constructing it, and what a
// pydantic field accepts; and the checks of finished classes that live beside the rules they
// share.

#pragma once

#include "lib/alt/types/attr_types.h"
#include "lib/alt/types/class_bases.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/binding/bindings.h"
#include "lib/binding/names.h"
#include "lib/error/collector.h"

#include <functional>
#include <optional>
#include <span>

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

// The checks a finished class runs (class_solve.cpp's class checks call them).
// Members `cls` inherits from several of its direct `bases` without declaring them: their types
// as seen on an instance of `cls` must have a common part, and a mutable one must fit it;
// TypedDict items keep each base's promises. Reported at `class_range`.
void check_consistent_multiple_inheritance(AnswersSolver &s, const Class &cls,
                                           const ClassMetadata &md,
                                           std::span<const ClassType> bases, TextRange class_range,
                                           error::ErrorCollector &errors);
// A class deriving from a dataclass with `order=True` whose generated comparisons would meet
// instances of the subclass; reported at the base.
void check_ordered_dataclass_inheritance(AnswersSolver &s, const Class &cls,
                                         const ClassMetadata &md, const ClassBases &bases,
                                         error::ErrorCollector &errors);

// The binder's table of a class's declared fields (keyed by name id) with its module's name
// table, read where the class lives: `read` is called while the other module's tables are kept
// alive. False when the class's module cannot be read or has no table for the class.
using DeclaredClassFields = SmallMap<binding::NameId, binding::ClassFieldProperties>;
bool read_declared_class_fields(
    AnswersSolver &s, const Class &cls,
    const std::function<void(const binding::NameTable &, const DeclaredClassFields &)> &read);

} // namespace torvane::alt
