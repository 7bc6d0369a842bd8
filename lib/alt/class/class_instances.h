// Classes made into types, as free functions taking the solving context (class_solve.cpp): a
// class applied to explicit type arguments or promoted with its defaults, the class a `class`
// statement defines, and the run-time value of a type alias's name.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/type_form/type_form_recursion.h"

#include <vector>

namespace torvane {
struct TypeAlias;
namespace binding {
struct ClassBinding;
} // namespace binding
} // namespace torvane

namespace torvane::alt {

// `cls` applied to explicit type arguments (count, defaults and bounds checked, errors at
// `range`): the instance type.
Type specialize(AnswersSolver &s, const Class &cls, std::vector<Type> targs, py::TextRange range,
                error::ErrorCollector &errors);
// A bare class used as a type: its instance type with default type arguments.
Type promote(AnswersSolver &s, const Class &cls, py::TextRange range,
             error::ErrorCollector &errors);
// The class of a `class` statement, with its type-parameter source.
Class class_definition(AnswersSolver &s, const binding::ClassBinding &binding,
                       error::ErrorCollector &errors);
// The run-time value of an alias's name, with a reference to another alias (the value of
// `A2: TypeAlias = A1[int]`) resolved to the type it stands for.
Type type_alias_value(AnswersSolver &s, const TypeAlias &alias);

} // namespace torvane::alt
