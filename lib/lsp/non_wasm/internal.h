// File: lib/lsp/non_wasm/internal.h
//
// The feature handlers, one group per file of this folder, and the helpers they share.
// Every handler runs on the event-loop thread with the request's read-only transaction (see
// lib/lsp/server/README.md, "Routing").

#pragma once

#include "lib/lsp/server/server.h"

namespace torvane::lsp {

// ---- Shared helpers.

// (end of shared helpers)

// ---- Navigation, references, rename, highlight.

// (end of navigation)

// ---- Hover, completion, signature help, inlay hints, tokens, ranges, symbols.

// (end of editor features)

// ---- Code actions, code lenses, hierarchies, file operations.

// (end of code actions)

} // namespace torvane::lsp
