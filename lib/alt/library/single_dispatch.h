// `functools.singledispatch` as attribute reads see it.

#pragma once

#include "lib/alt/types/call_args.h"
#include "lib/error/collector.h"
#include "python_parser/ast.h"
#include "types/all.h"

#include <optional>
#include <span>

namespace torvane::alt {

class AnswersSolver;

// `register` read from a singledispatch function (`member`, the read's result) carries the
// type the fallback dispatches on, so that registrations can be checked against it.
void mark_single_dispatch_register(const Type &base, Type &member);

// A call of `member` (with `positional` positional arguments) as single dispatch makes it:
// `f.register(cls)(impl)` is the implementation; `f.register(...)` checks the registered class
// against the fallback's first parameter and is the implementation or the decorator that
// registers one. None for any other callee.
std::optional<Type>
call_single_dispatch_member(AnswersSolver &s, const Type &member, std::span<const CallArg> args,
                            std::span<const CallKeyword> keywords, size_t positional,
                            bool no_keywords, py::TextRange callee_range,
                            FunctionRef<Type()> ordinary, error::ErrorCollector &errors);

} // namespace torvane::alt
