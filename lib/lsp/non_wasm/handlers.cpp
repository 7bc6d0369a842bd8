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
    {"textDocument/hover", hover},
    {"types/provide-type", provide_type},
    {"textDocument/completion", completion},
    {"completionItem/resolve", completion_item_resolve},
    {"textDocument/signatureHelp", signature_help},
    {"textDocument/documentSymbol", document_symbols},
    {"textDocument/inlayHint", inlay_hints},
    {"textDocument/semanticTokens/full", semantic_tokens_full},
    {"textDocument/semanticTokens/range", semantic_tokens_range},
    {"textDocument/foldingRange", folding_ranges},
    {"textDocument/selectionRange", selection_ranges},
    {"torvane/textDocument/docstringRanges", docstring_ranges},
    {"workspace/symbol", workspace_symbols},

    // Code actions, code lenses, hierarchies, file operations.
    {"textDocument/codeAction", code_action},
    {"textDocument/codeLens", code_lens},
    {"torvane/textDocument/overrideCodeLens", override_code_lens},
    {"textDocument/prepareCallHierarchy", prepare_call_hierarchy},
    {"callHierarchy/incomingCalls", call_hierarchy_incoming_calls},
    {"callHierarchy/outgoingCalls", call_hierarchy_outgoing_calls},
    {"textDocument/prepareTypeHierarchy", prepare_type_hierarchy},
    {"typeHierarchy/supertypes", type_hierarchy_supertypes},
    {"typeHierarchy/subtypes", type_hierarchy_subtypes},
    {"workspace/willRenameFiles", will_rename_files},

    // Keeps the table non-empty; never matches a method.
    {"", nullptr},
};

} // namespace

std::span<const RequestHandlerEntry> feature_request_handlers() {
  return std::span<const RequestHandlerEntry>(kFeatureHandlers)
      .first(std::size(kFeatureHandlers) - 1);
}

} // namespace torvane::lsp
