// File: lib/lsp/typed_requests.h
//
// Typed request parsing: `as_request<R>` tests whether a request is of request type R (its
// method string, compared whole and byte for byte) and, if so, reads its params into R's
// parameter structure. The server core offers each incoming request to the types of
// TORVANE_LSP_TYPED_REQUESTS in that order; at most one matches, since methods are unique.
// `ConfigurationRequest` is the server's own request to the editor, read back from the copy
// the server keeps when the answer arrives.

#pragma once

#include "lib/lsp/message.h"
#include "lsp_messages/methods.h"
#include "lsp_messages/requests.h"

#include <optional>

namespace torvane::lsp {

// X(RequestType, method, ParameterStructure), in the order the event loop tries them.
#define TORVANE_LSP_TYPED_REQUESTS(X)                                                              \
  X(DefinitionRequest, Kind::Definition, DefinitionParams)                                         \
  X(DeclarationRequest, Kind::Declaration, DeclarationParams)                                      \
  X(TypeDefinitionRequest, Kind::TypeDefinition, TypeDefinitionParams)                             \
  X(ImplementationRequest, Kind::Implementation, ImplementationParams)                             \
  X(CodeActionRequest, Kind::CodeAction, CodeActionParams)                                         \
  X(CompletionRequest, Kind::Completion, CompletionParams)                                         \
  X(CompletionResolveRequest, Kind::CompletionResolve, CompletionItem)                             \
  X(DocumentHighlightRequest, Kind::DocumentHighlight, DocumentHighlightParams)                    \
  X(ReferencesRequest, Kind::References, ReferenceParams)                                          \
  X(PrepareRenameRequest, Kind::PrepareRename, PrepareRenameParams)                                \
  X(RenameRequest, Kind::Rename, RenameParams)                                                     \
  X(SignatureHelpRequest, Kind::SignatureHelp, SignatureHelpParams)                                \
  X(HoverRequestWithVerbosity, Kind::Hover, HoverParamsWithVerbosity)                              \
  X(InlayHintRequest, Kind::InlayHint, InlayHintParams)                                            \
  X(OverrideCodeLensRequest, kOverrideCodeLensMethod, OverrideCodeLensParams)                      \
  X(CodeLensRequest, Kind::CodeLens, CodeLensParams)                                               \
  X(SemanticTokensRequest, Kind::SemanticTokensFull, SemanticTokensParams)                         \
  X(SemanticTokensRangeRequest, Kind::SemanticTokensRange, SemanticTokensRangeParams)              \
  X(DocumentSymbolRequest, Kind::DocumentSymbol, DocumentSymbolParams)                             \
  X(WorkspaceSymbolRequest, Kind::WorkspaceSymbol, WorkspaceSymbolParams)                          \
  X(DocumentDiagnosticRequest, Kind::DocumentDiagnostic, DocumentDiagnosticParams)                 \
  X(ProvideType, kProvideTypeMethod, ProvideTypeParams)                                            \
  X(WillRenameFilesRequest, Kind::WillRenameFiles, RenameFilesParams)                              \
  X(FoldingRangeRequest, Kind::FoldingRange, FoldingRangeParams)                                   \
  X(SelectionRangeRequest, Kind::SelectionRange, SelectionRangeParams)                             \
  X(CallHierarchyPrepareRequest, Kind::CallHierarchyPrepare, CallHierarchyPrepareParams)           \
  X(CallHierarchyIncomingCallsRequest, Kind::CallHierarchyIncomingCalls,                           \
    CallHierarchyIncomingCallsParams)                                                              \
  X(CallHierarchyOutgoingCallsRequest, Kind::CallHierarchyOutgoingCalls,                           \
    CallHierarchyOutgoingCallsParams)                                                              \
  X(TypeHierarchyPrepareRequest, Kind::TypeHierarchyPrepare, TypeHierarchyPrepareParams)           \
  X(TypeHierarchySupertypesRequest, Kind::TypeHierarchySupertypes, TypeHierarchySupertypesParams)  \
  X(TypeHierarchySubtypesRequest, Kind::TypeHierarchySubtypes, TypeHierarchySubtypesParams)

#define TORVANE_LSP_REQUEST_TYPE(Name, method, ParamsType)                                         \
  struct Name {                                                                                    \
    static constexpr lsp_types::LspRequestMethod kMethod = [] {                                    \
      using Kind = lsp_types::LspRequestMethod::Kind;                                              \
      using lsp_types::kOverrideCodeLensMethod;                                                    \
      using lsp_types::kProvideTypeMethod;                                                         \
      return lsp_types::LspRequestMethod(method);                                                  \
    }();                                                                                           \
    using Params = lsp_types::ParamsType;                                                          \
  };
TORVANE_LSP_TYPED_REQUESTS(TORVANE_LSP_REQUEST_TYPE)
TORVANE_LSP_REQUEST_TYPE(ConfigurationRequest, Kind::Configuration, ConfigurationParams)
#undef TORVANE_LSP_REQUEST_TYPE

// Nothing when the request's method is not R's; otherwise R's parameters, or the failure
// text of reading them (the message of the -32602 answer). The request is left unchanged.
template <typename R> std::optional<Result<typename R::Params>> as_request(const Request &request) {
  if (request.method != R::kMethod.as_str()) return std::nullopt;
  return lsp_types::read_json<typename R::Params>(request.params);
}

} // namespace torvane::lsp
