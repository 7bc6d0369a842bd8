// Registering implementations on a `functools.singledispatch` function: the registered type
// must fit the first parameter of the fallback (function_decorated.cpp).

#pragma once

#include "lib/alt/call/call_recursion.h"
#include "lib/error/collector.h"
#include "python_parser/ast.h"
#include "types/all.h"

#include <optional>

namespace torvane::alt {

class AnswersSolver;

// The type of a signature's first parameter that can be passed by position; none for a
// parameter form other than a plain list.
std::optional<Type> first_positional_param_type(const Callable &sig);

// Reports a registration whose dispatch type the fallback's first parameter does not accept.
void check_singledispatch_register(AnswersSolver &s, const Type &dispatch, const Type &fallback,
                                   py::TextRange range, error::ErrorCollector &errors);

} // namespace torvane::alt
