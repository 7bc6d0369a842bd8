// Small readings of types and bindings that the engine's questions and the editor's features
// share.

#pragma once

#include "lib/binding/bindings.h"
#include "types/all.h"

#include <optional>

namespace torvane {

// The docstring the binder recorded for the field `name` of the class `index`.
std::optional<TextRange> field_docstring(const binding::Bindings &bindings, ClassDefIndex index,
                                         const Name &name);

} // namespace torvane
