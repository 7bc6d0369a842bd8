// White space as Python's `str.split()` without arguments sees it: read by the docstring
// parameter types and the shape declarations.

#pragma once

namespace torvane::binding {

bool is_unicode_white_space(char32_t c);

} // namespace torvane::binding
