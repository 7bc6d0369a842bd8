// The dtype wrappers of jaxtyping (`Float`, `Int32`, ...): inside a `@static_jaxtyping`
// declaration their subscripts carry a shape string, which stays a string for the solver to
// read rather than being parsed as a forward reference.

#pragma once

#include <string_view>

namespace torvane::binding {

bool is_jaxtyping_dtype_name(std::string_view name);

} // namespace torvane::binding
