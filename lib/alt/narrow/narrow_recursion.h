// Where narrowing recurses into the capabilities above it: a class pattern's class is checked
// as a call of `isinstance` checks it, a subscript facet reads `__getitem__` with its literal,
// a guard is called to learn its result, and a `polars` series constructor is the library's.
// These entry points are declared here, with those attribute access, class analysis and type
// forms also call (attr/attr_recursion.h), and defined by the folder named before each group;
// the headers of those folders include this one, so a declaration that drifts from its
// definition fails to compile there. Narrowing code calls up only through this header.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/attr/attr_recursion.h"
#include "types/all.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace torvane::alt {

// --- Calls (call/).
// A magic method looked up on the class (or metaclass) of `ty` only, called with positional
// arguments of the given types: none when there is no such method.
std::optional<Type> call_magic_dunder_method(AnswersSolver &s, const Type &ty, const Name &dunder,
                                             py::TextRange range, std::span<const Type> args,
                                             error::ErrorCollector &errors);
// Reports each entry of `class_arg` that cannot serve as a class test of `function`.
// `is_subscript` says the argument is written as a subscript (`tuple[int, str]`);
// `element_subscripts`, for a tuple written in the call, says it of each element, and is empty
// for any other argument.
void check_type_is_class_object(AnswersSolver &s, const std::optional<Type> &tested,
                                const Type &class_arg, bool is_subscript, py::TextRange range,
                                std::string_view function, error::ErrorCollector &errors,
                                ErrorKind kind, const std::vector<bool> &element_subscripts);

// --- Library rules (library/frames/).
// Whether `callee` is the `polars.Series` constructor.
bool polars_series_constructor(AnswersSolver &s, const py::Expr &callee);

} // namespace torvane::alt
