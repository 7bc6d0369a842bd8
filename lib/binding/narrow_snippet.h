// A narrowing fact written as the Python test that establishes it, for display.

#pragma once

#include "lib/binding/names.h"
#include "lib/binding/narrow.h"
#include "types/function_ref.h"

#include <optional>
#include <string>
#include <string_view>

namespace torvane::binding {

// The fact written as the Python test that establishes it about `subject` (`x is not None`,
// `isinstance(x.a, int)`, `len(x) >= 2`); `render` gives the text of an expression or
// argument list of the module by its range, and its texts are used unchanged. None when the
// fact has no such form; parts of an And or Or without one are left out.
std::optional<std::string>
narrow_as_python_snippet(const NarrowOp &op, std::string_view subject, const NameTable &names,
                         FunctionRef<std::optional<std::string>(TextRange)> render);

} // namespace torvane::binding
