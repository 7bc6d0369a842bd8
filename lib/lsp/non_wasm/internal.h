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

// navigation.cpp: "textDocument/definition", "textDocument/declaration",
// "textDocument/typeDefinition", "textDocument/documentHighlight".
Result<HandlerOutcome> definition_request(RequestContext &context);
Result<HandlerOutcome> declaration_request(RequestContext &context);
Result<HandlerOutcome> type_definition_request(RequestContext &context);
Result<HandlerOutcome> document_highlight_request(RequestContext &context);
// references.cpp: "textDocument/references", "textDocument/prepareRename",
// "textDocument/rename"; the searches answer from `find_reference_queue`.
Result<HandlerOutcome> references_request(RequestContext &context);
Result<HandlerOutcome> prepare_rename_request(RequestContext &context);
Result<HandlerOutcome> rename_request(RequestContext &context);
// implementation.cpp: "textDocument/implementation", answered from `find_reference_queue`.
Result<HandlerOutcome> implementation_request(RequestContext &context);

// (end of navigation)

// ---- Hover, completion, signature help, inlay hints, tokens, ranges, symbols.

// (end of editor features)

// ---- Code actions, code lenses, hierarchies, file operations.

// (end of code actions)

} // namespace torvane::lsp
