// File: lib/lsp/non_wasm/handlers.cpp
//
// The feature routing table. Each feature's handlers live in their own file beside this one
// and are declared in `internal.h`; adding a request is one function there and one row here.

#include "lib/lsp/non_wasm/handlers.h"

#include "lib/lsp/non_wasm/internal.h"

namespace torvane::lsp {

namespace {

constexpr RequestHandlerEntry kFeatureHandlers[] = {
    // Navigation, references, rename, highlight.
    {"textDocument/definition", definition_request},
    {"textDocument/declaration", declaration_request},
    {"textDocument/typeDefinition", type_definition_request},
    {"textDocument/documentHighlight", document_highlight_request},
    {"textDocument/references", references_request},
    {"textDocument/prepareRename", prepare_rename_request},
    {"textDocument/rename", rename_request},
    {"textDocument/implementation", implementation_request},

    // Hover, completion, signature help, inlay hints, tokens, ranges, symbols.

    // Code actions, code lenses, hierarchies, file operations.

    // Keeps the table non-empty; never matches a method.
    {"", nullptr},
};

} // namespace

std::span<const RequestHandlerEntry> feature_request_handlers() {
  return std::span<const RequestHandlerEntry>(kFeatureHandlers)
      .first(std::size(kFeatureHandlers) - 1);
}

} // namespace torvane::lsp
