// File: lib/lsp/wasm/internal/keyword_docs.h

#pragma once

#include "lib/lsp/wasm/editor.h"

namespace torvane::editor::internal {

// The explanation of the keyword at the position, with a link into the Python language
// reference; none when no keyword token stands there.
std::optional<HoverWithVerbosity> keyword_hover(Transaction &t, const Handle &handle,
                                                const Module &module, uint32_t position);

} // namespace torvane::editor::internal
