// `LspRequestMethod`: every request method of the protocol, in both directions, as one
// enumeration in the protocol's order, plus a custom value holding a method string of static
// lifetime (the server's own methods). Incoming methods are matched by comparing strings with
// `as_str`, byte for byte; there is no reverse mapping. Notification methods are not here.

#pragma once

#include <cstdint>
#include <string_view>

namespace torvane::lsp_types {

// X(Name, "wire string"), in declaration order (the index of each value).
#define TORVANE_LSP_REQUEST_METHODS(X)                                                             \
  X(Implementation, "textDocument/implementation")                                                 \
  X(TypeDefinition, "textDocument/typeDefinition")                                                 \
  X(WorkspaceFolders, "workspace/workspaceFolders")                                                \
  X(Configuration, "workspace/configuration")                                                      \
  X(DocumentColor, "textDocument/documentColor")                                                   \
  X(ColorPresentation, "textDocument/colorPresentation")                                           \
  X(FoldingRange, "textDocument/foldingRange")                                                     \
  X(FoldingRangeRefresh, "workspace/foldingRange/refresh")                                         \
  X(Declaration, "textDocument/declaration")                                                       \
  X(SelectionRange, "textDocument/selectionRange")                                                 \
  X(WorkDoneProgressCreate, "window/workDoneProgress/create")                                      \
  X(CallHierarchyPrepare, "textDocument/prepareCallHierarchy")                                     \
  X(CallHierarchyIncomingCalls, "callHierarchy/incomingCalls")                                     \
  X(CallHierarchyOutgoingCalls, "callHierarchy/outgoingCalls")                                     \
  X(SemanticTokensFull, "textDocument/semanticTokens/full")                                        \
  X(SemanticTokensFullDelta, "textDocument/semanticTokens/full/delta")                             \
  X(SemanticTokensRange, "textDocument/semanticTokens/range")                                      \
  X(SemanticTokensRefresh, "workspace/semanticTokens/refresh")                                     \
  X(ShowDocument, "window/showDocument")                                                           \
  X(LinkedEditingRange, "textDocument/linkedEditingRange")                                         \
  X(WillCreateFiles, "workspace/willCreateFiles")                                                  \
  X(WillRenameFiles, "workspace/willRenameFiles")                                                  \
  X(WillDeleteFiles, "workspace/willDeleteFiles")                                                  \
  X(Moniker, "textDocument/moniker")                                                               \
  X(TypeHierarchyPrepare, "textDocument/prepareTypeHierarchy")                                     \
  X(TypeHierarchySupertypes, "typeHierarchy/supertypes")                                           \
  X(TypeHierarchySubtypes, "typeHierarchy/subtypes")                                               \
  X(InlineValue, "textDocument/inlineValue")                                                       \
  X(InlineValueRefresh, "workspace/inlineValue/refresh")                                           \
  X(InlayHint, "textDocument/inlayHint")                                                           \
  X(InlayHintResolve, "inlayHint/resolve")                                                         \
  X(InlayHintRefresh, "workspace/inlayHint/refresh")                                               \
  X(DocumentDiagnostic, "textDocument/diagnostic")                                                 \
  X(WorkspaceDiagnostic, "workspace/diagnostic")                                                   \
  X(DiagnosticRefresh, "workspace/diagnostic/refresh")                                             \
  X(InlineCompletion, "textDocument/inlineCompletion")                                             \
  X(TextDocumentContent, "workspace/textDocumentContent")                                          \
  X(TextDocumentContentRefresh, "workspace/textDocumentContent/refresh")                           \
  X(Registration, "client/registerCapability")                                                     \
  X(Unregistration, "client/unregisterCapability")                                                 \
  X(Initialize, "initialize")                                                                      \
  X(Shutdown, "shutdown")                                                                          \
  X(ShowMessage, "window/showMessageRequest")                                                      \
  X(WillSaveTextDocumentWaitUntil, "textDocument/willSaveWaitUntil")                               \
  X(Completion, "textDocument/completion")                                                         \
  X(CompletionResolve, "completionItem/resolve")                                                   \
  X(Hover, "textDocument/hover")                                                                   \
  X(SignatureHelp, "textDocument/signatureHelp")                                                   \
  X(Definition, "textDocument/definition")                                                         \
  X(References, "textDocument/references")                                                         \
  X(DocumentHighlight, "textDocument/documentHighlight")                                           \
  X(DocumentSymbol, "textDocument/documentSymbol")                                                 \
  X(CodeAction, "textDocument/codeAction")                                                         \
  X(CodeActionResolve, "codeAction/resolve")                                                       \
  X(WorkspaceSymbol, "workspace/symbol")                                                           \
  X(WorkspaceSymbolResolve, "workspaceSymbol/resolve")                                             \
  X(CodeLens, "textDocument/codeLens")                                                             \
  X(CodeLensResolve, "codeLens/resolve")                                                           \
  X(CodeLensRefresh, "workspace/codeLens/refresh")                                                 \
  X(DocumentLink, "textDocument/documentLink")                                                     \
  X(DocumentLinkResolve, "documentLink/resolve")                                                   \
  X(DocumentFormatting, "textDocument/formatting")                                                 \
  X(DocumentRangeFormatting, "textDocument/rangeFormatting")                                       \
  X(DocumentRangesFormatting, "textDocument/rangesFormatting")                                     \
  X(DocumentOnTypeFormatting, "textDocument/onTypeFormatting")                                     \
  X(Rename, "textDocument/rename")                                                                 \
  X(PrepareRename, "textDocument/prepareRename")                                                   \
  X(ExecuteCommand, "workspace/executeCommand")                                                    \
  X(ApplyWorkspaceEdit, "workspace/applyEdit")

// A small constexpr value made of a kind and a view. The kind decides where the wire string comes
// from: a named method looks it up in `kWireStrings`, a custom one returns the view it was given.
// Neither path copies or owns text, so values can be copied freely and built at compile time.
class LspRequestMethod {
public:
  // The named methods take 0 (`Implementation`) to 68 (`ApplyWorkspaceEdit`), and `Custom` takes
  // 69, well within `uint8_t`.
  enum class Kind : uint8_t {
// The list is expanded twice, here for the names and in `kWireStrings` for the texts. Both come
// from the same lines, so an enumerator and its string share an index; keeping two separate lists
// would lose that.
#define TORVANE_LSP_METHOD_KIND(name, wire) name,
    TORVANE_LSP_REQUEST_METHODS(TORVANE_LSP_METHOD_KIND)
#undef TORVANE_LSP_METHOD_KIND
    // A method outside the protocol; its string is held.
    Custom,
  };
  // Holds because `Custom` is the last enumerator and the others count up from 0. An enumerator
  // added after `Custom` would not be counted, and one added before it needs an entry in the list.
  static constexpr size_t kNamedCount = static_cast<size_t>(Kind::Custom);

  // Deliberately not `explicit` in effect: a bare `Kind` converts, so `method ==
  // LspRequestMethod::Kind::Hover` compiles. `Kind::Custom` should come through `custom`, since
  // this constructor leaves the string empty.
  constexpr LspRequestMethod(Kind kind) : kind_(kind) {}
  // A custom method; `method` must live for the whole program (a string literal).
  static constexpr LspRequestMethod custom(std::string_view method) {
    // The text is not checked against the named methods. `custom("textDocument/hover")` has kind
    // `Custom` and index 69, yet compares equal to the named `Hover`.
    LspRequestMethod value(Kind::Custom);
    // Stores the view, not the characters; a view into a temporary `std::string` would dangle.
    value.custom_ = method;
    return value;
  }

  // Custom methods all share one kind, so a `switch` over it can't tell them apart; their `as_str`
  // can.
  constexpr Kind kind() const { return kind_; }
  // The position in declaration order; 69 for a custom method.
  constexpr size_t index() const { return static_cast<size_t>(kind_); }
  // The wire string; allocates nothing.
  constexpr std::string_view as_str() const {
    // Must come before the lookup: `Custom` has index 69, while the last entry of the table is 68.
    if (kind_ == Kind::Custom) return custom_;
    // For example, `Hover` has index 46, and entry 46 is "textDocument/hover".
    return kWireStrings[index()];
  }

  // Equality goes by wire string, not by kind, so two custom methods are equal when their texts
  // match, wherever those texts are stored. A hash used beside it must be built from `as_str` too;
  // hashing the kind would separate values that compare equal. C++20 derives `!=` from this.
  friend constexpr bool operator==(const LspRequestMethod &a, const LspRequestMethod &b) {
    return a.as_str() == b.as_str();
  }

private:
  // The size is deduced from the list, which is what gives the assertion below something to check.
  static constexpr std::string_view kWireStrings[] = {
#define TORVANE_LSP_METHOD_WIRE(name, wire) wire,
      TORVANE_LSP_REQUEST_METHODS(TORVANE_LSP_METHOD_WIRE)
#undef TORVANE_LSP_METHOD_WIRE
  };
  // Catches a method added or dropped without a decision: the number here and the one documented
  // at `index` have to change together. It checks the length of the list, not its order.
  static_assert(std::size(kWireStrings) == 69);

  Kind kind_;
  // Empty unless the value was made by `custom`, and read only when the kind is `Custom`.
  std::string_view custom_;
};

// The wire string of a named method.
constexpr std::string_view method_str(LspRequestMethod::Kind kind) {
  // Meant for the named kinds; `Kind::Custom` brings no string along, so the result for it is
  // empty.
  return LspRequestMethod(kind).as_str();
}

// The server's own request methods.
inline constexpr LspRequestMethod kOverrideCodeLensMethod =
    LspRequestMethod::custom("torvane/textDocument/overrideCodeLens");
inline constexpr LspRequestMethod kProvideTypeMethod =
    LspRequestMethod::custom("types/provide-type");
inline constexpr LspRequestMethod kTypeErrorDisplayStatusMethod =
    LspRequestMethod::custom("torvane/textDocument/typeErrorDisplayStatus");
// A plain view, unlike the three above, so there is no kind or index to ask for. A view doesn't
// convert to `LspRequestMethod`; compare it with the result of `as_str`.
inline constexpr std::string_view kDocstringRangesMethod = "torvane/textDocument/docstringRanges";

// The server's own notifications to the client (each with an empty object as parameters).
inline constexpr std::string_view kTypeErrorDisplayStatusChangedMethod =
    "torvane/typeErrorDisplayStatusChanged";
// Not to be confused with `CodeLensRefresh`, which is a protocol request with the string
// "workspace/codeLens/refresh".
inline constexpr std::string_view kOverrideCodeLensRefreshMethod =
    "torvane/overrideCodeLens/refresh";

} // namespace torvane::lsp_types
