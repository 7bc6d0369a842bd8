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

using MethodKind = lsp_types::LspRequestMethod::Kind;

// X(RequestType, method, ParameterStructure), in the order the event loop tries them.
#define TORVANE_LSP_TYPED_REQUESTS(X)                                                              \
  X(DefinitionRequest, MethodKind::Definition, DefinitionParams)                                   \
  X(DeclarationRequest, MethodKind::Declaration, DeclarationParams)                                \
  X(TypeDefinitionRequest, MethodKind::TypeDefinition, TypeDefinitionParams)                       \
  X(ImplementationRequest, MethodKind::Implementation, ImplementationParams)                       \
  X(CodeActionRequest, MethodKind::CodeAction, CodeActionParams)                                   \
  X(CompletionRequest, MethodKind::Completion, CompletionParams)                                   \
  X(CompletionResolveRequest, MethodKind::CompletionResolve, CompletionItem)                       \
  X(DocumentHighlightRequest, MethodKind::DocumentHighlight, DocumentHighlightParams)              \
  X(ReferencesRequest, MethodKind::References, ReferenceParams)                                    \
  X(PrepareRenameRequest, MethodKind::PrepareRename, PrepareRenameParams)                          \
  X(RenameRequest, MethodKind::Rename, RenameParams)                                               \
  X(SignatureHelpRequest, MethodKind::SignatureHelp, SignatureHelpParams)                          \
  X(HoverRequestWithVerbosity, MethodKind::Hover, HoverParamsWithVerbosity)                        \
  X(InlayHintRequest, MethodKind::InlayHint, InlayHintParams)                                      \
  X(OverrideCodeLensRequest, lsp_types::kOverrideCodeLensMethod, OverrideCodeLensParams)           \
  X(CodeLensRequest, MethodKind::CodeLens, CodeLensParams)                                         \
  X(SemanticTokensRequest, MethodKind::SemanticTokensFull, SemanticTokensParams)                   \
  X(SemanticTokensRangeRequest, MethodKind::SemanticTokensRange, SemanticTokensRangeParams)        \
  X(DocumentSymbolRequest, MethodKind::DocumentSymbol, DocumentSymbolParams)                       \
  X(WorkspaceSymbolRequest, MethodKind::WorkspaceSymbol, WorkspaceSymbolParams)                    \
  X(DocumentDiagnosticRequest, MethodKind::DocumentDiagnostic, DocumentDiagnosticParams)           \
  X(ProvideType, lsp_types::kProvideTypeMethod, ProvideTypeParams)                                 \
  X(WillRenameFilesRequest, MethodKind::WillRenameFiles, RenameFilesParams)                        \
  X(FoldingRangeRequest, MethodKind::FoldingRange, FoldingRangeParams)                             \
  X(SelectionRangeRequest, MethodKind::SelectionRange, SelectionRangeParams)                       \
  X(CallHierarchyPrepareRequest, MethodKind::CallHierarchyPrepare, CallHierarchyPrepareParams)     \
  X(CallHierarchyIncomingCallsRequest, MethodKind::CallHierarchyIncomingCalls,                     \
    CallHierarchyIncomingCallsParams)                                                              \
  X(CallHierarchyOutgoingCallsRequest, MethodKind::CallHierarchyOutgoingCalls,                     \
    CallHierarchyOutgoingCallsParams)                                                              \
  X(TypeHierarchyPrepareRequest, MethodKind::TypeHierarchyPrepare, TypeHierarchyPrepareParams)     \
  X(TypeHierarchySupertypesRequest, MethodKind::TypeHierarchySupertypes,                           \
    TypeHierarchySupertypesParams)                                                                 \
  X(TypeHierarchySubtypesRequest, MethodKind::TypeHierarchySubtypes, TypeHierarchySubtypesParams)

#define TORVANE_LSP_REQUEST_TYPE(Name, method, ParamsType)                                         \
  struct Name {                                                                                    \
    static constexpr lsp_types::LspRequestMethod kMethod = lsp_types::LspRequestMethod(method);    \
    using Params = lsp_types::ParamsType;                                                          \
  };
TORVANE_LSP_TYPED_REQUESTS(TORVANE_LSP_REQUEST_TYPE)
TORVANE_LSP_REQUEST_TYPE(ConfigurationRequest, MethodKind::Configuration, ConfigurationParams)
#undef TORVANE_LSP_REQUEST_TYPE

// Nothing when the request's method is not R's; otherwise R's parameters, or the failure
// text of reading them (the message of the -32602 answer). The request is left unchanged.
template <typename R> std::optional<Result<typename R::Params>> as_request(const Request &request) {
  if (request.method != R::kMethod.as_str()) return std::nullopt;
  return lsp_types::read_json<typename R::Params>(request.params);
}

} // namespace torvane::lsp
