#pragma once

#include "lib/lsp/wasm/editor.h"
#include "lib/state/lsp/editor_query.h"
#include "python_parser/token.h"

namespace torvane::editor::internal {

// The explanation of the keyword at the position, with a link into the Python language
// reference; none when no keyword token stands there.
// The keyword token at the position (at a boundary of two tokens, the left one first).
std::optional<py::Token> keyword_token_at(ide::EditorQuery t, const Handle &handle,
                                          uint32_t position);
// For the `in` between the target and the iterable of a loop or comprehension clause: what is
// iterated over, with the iterable's type; none without a type.
std::optional<HoverWithVerbosity> iteration_hover(ide::EditorQuery t, const Handle &handle,
                                                  const Module &module, uint32_t position);
std::optional<HoverWithVerbosity> keyword_hover(ide::EditorQuery t, const Handle &handle,
                                                const Module &module, uint32_t position);

} // namespace torvane::editor::internal
