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

// A document a position request is about: its module handle, the loaded module and the
// notebook cell the URI names (positions are relative to it).
struct EditorDocument {
  Handle handle;
  Module module;
  std::optional<uint32_t> cell;

  // The byte offset of an editor position.
  uint32_t offset(const lsp_types::Position &position) const;
  // An editor range: positions relative to their cell; a range whose end lies in another
  // cell ends on the line after its start.
  lsp_types::Range range(py::TextRange range) const;
  // Whether `offset` lies in the requested cell (always for a plain document).
  bool in_requested_cell(uint32_t offset) const;
};

// Editor positions and ranges from the module's line index.
lsp_types::Position editor_position(LspPosition position);
lsp_types::Range editor_range(const LspRange &range);

// Resolves `uri` for `method` (an empty method: only the URI and the language-services switch
// can refuse) and reads the module from the request's transaction.
std::variant<EditorDocument, EmptyResponseReason>
editor_document(RequestContext &context, const lsp_types::Url &uri, std::string_view method);
// The editor location of a range of a module: its file URI; none for a module that has no
// file the editor can open.
std::optional<lsp_types::Location> editor_location(const Server &server, const Module &module,
                                                   py::TextRange range);
// The workspace settings of the document behind `uri`.
std::optional<LspAnalysisConfig> editor_analysis_config(const Server &server,
                                                        const lsp_types::Url &uri);

Result<HandlerOutcome> hover(RequestContext &context);
Result<HandlerOutcome> provide_type(RequestContext &context);
Result<HandlerOutcome> completion(RequestContext &context);
Result<HandlerOutcome> completion_item_resolve(RequestContext &context);
Result<HandlerOutcome> signature_help(RequestContext &context);
Result<HandlerOutcome> inlay_hints(RequestContext &context);
Result<HandlerOutcome> semantic_tokens_full(RequestContext &context);
Result<HandlerOutcome> semantic_tokens_range(RequestContext &context);
Result<HandlerOutcome> folding_ranges(RequestContext &context);
Result<HandlerOutcome> selection_ranges(RequestContext &context);
Result<HandlerOutcome> docstring_ranges(RequestContext &context);
Result<HandlerOutcome> document_symbols(RequestContext &context);
Result<HandlerOutcome> workspace_symbols(RequestContext &context);

// (end of editor features)

// ---- Code actions, code lenses, hierarchies, file operations.

// (end of code actions)

} // namespace torvane::lsp
