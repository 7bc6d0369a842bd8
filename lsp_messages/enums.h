// The protocol's enumerations. Every one is open: a value outside the named members is read,
// kept and written back unchanged. An integer enumeration is an `enum class` over uint32_t
// whose enumerators are the named members, so a custom value is simply another number
// (`static_cast<SymbolKind>(99)`). A string enumeration holds its wire text in `value`; its
// named members are the `k...` constants (a custom text is any other string).

#pragma once

#include "lsp_messages/codec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane::lsp_types {

// Integer enumerations are read and written as unsigned 32-bit numbers.
#define TORVANE_LSP_INT_ENUM(Name)                                                                 \
  static_assert(sizeof(Name) == sizeof(uint32_t));                                                 \
  template <> inline constexpr const TypeInfo *kTypeOf<Name> = &kU32Type;

// The numbers run on from 1 without a gap, so `Class` is 5 and `TypeParameter` is 26 by position
// alone. Inserting or moving an enumerator renumbers those after it and so changes what goes over
// the wire; a new kind belongs at the end.
enum class SymbolKind : uint32_t {
  File = 1,
  Module,
  Namespace,
  Package,
  Class,
  Method,
  Property,
  Field,
  Constructor,
  Enum,
  Interface,
  Function,
  Variable,
  Constant,
  String,
  Number,
  Boolean,
  Array,
  Object,
  Key,
  Null,
  EnumMember,
  Struct,
  Event,
  Operator,
  TypeParameter,
};
// Has to follow the enum directly: an explicit specialization of `kTypeOf` must be declared before
// the first use that would instantiate it.
TORVANE_LSP_INT_ENUM(SymbolKind)

enum class SymbolTag : uint32_t { Deprecated = 1 };
TORVANE_LSP_INT_ENUM(SymbolTag)

enum class CompletionItemKind : uint32_t {
  // Counts up from 1 to `TypeParameter` = 25. The numbering is separate from `SymbolKind`:
  // `Method` is 2 here and 6 there, so a value can't be cast from one enumeration to the other.
  Text = 1,
  Method,
  Function,
  Constructor,
  Field,
  Variable,
  Class,
  Interface,
  Module,
  Property,
  Unit,
  Value,
  Enum,
  Keyword,
  Snippet,
  Color,
  File,
  Reference,
  Folder,
  EnumMember,
  Constant,
  Struct,
  Event,
  Operator,
  TypeParameter,
};
TORVANE_LSP_INT_ENUM(CompletionItemKind)

enum class CompletionItemTag : uint32_t { Deprecated = 1 };
TORVANE_LSP_INT_ENUM(CompletionItemTag)

enum class InsertTextFormat : uint32_t { PlainText = 1, Snippet = 2 };
TORVANE_LSP_INT_ENUM(InsertTextFormat)

enum class InsertTextMode : uint32_t { AsIs = 1, AdjustIndentation = 2 };
TORVANE_LSP_INT_ENUM(InsertTextMode)

enum class ApplyKind : uint32_t { Replace = 1, Merge = 2 };
TORVANE_LSP_INT_ENUM(ApplyKind)

enum class CodeActionTag : uint32_t { LlmGenerated = 1 };
TORVANE_LSP_INT_ENUM(CodeActionTag)

enum class DiagnosticSeverity : uint32_t { Error = 1, Warning, Information, Hint };
// The unnumbered severities follow `Error` as 2, 3 and 4, so a larger number is a milder
// diagnostic, and a threshold test must compare in that direction.
TORVANE_LSP_INT_ENUM(DiagnosticSeverity)

enum class DiagnosticTag : uint32_t { Unnecessary = 1, Deprecated = 2 };
TORVANE_LSP_INT_ENUM(DiagnosticTag)

enum class CodeActionTriggerKind : uint32_t { Invoked = 1, Automatic = 2 };
TORVANE_LSP_INT_ENUM(CodeActionTriggerKind)

enum class CompletionTriggerKind : uint32_t {
  Invoked = 1,
  TriggerCharacter = 2,
  TriggerForIncompleteCompletions = 3,
};
TORVANE_LSP_INT_ENUM(CompletionTriggerKind)

enum class SignatureHelpTriggerKind : uint32_t {
  Invoked = 1,
  TriggerCharacter = 2,
  // Values 1 and 2 agree with `CompletionTriggerKind`, but 3 is a content change here and an
  // incomplete list there.
  ContentChange = 3,
};
TORVANE_LSP_INT_ENUM(SignatureHelpTriggerKind)

enum class DocumentHighlightKind : uint32_t { Text = 1, Read = 2, Write = 3 };
TORVANE_LSP_INT_ENUM(DocumentHighlightKind)

enum class InlayHintKind : uint32_t { Type = 1, Parameter = 2 };
TORVANE_LSP_INT_ENUM(InlayHintKind)

enum class FileChangeType : uint32_t { Created = 1, Changed = 2, Deleted = 3 };
TORVANE_LSP_INT_ENUM(FileChangeType)

enum class TextDocumentSyncKind : uint32_t { None = 0, Full = 1, Incremental = 2 };
// Zero is a named member here, so a zero-initialized value already states `None` and can't stand
// for "not given".
TORVANE_LSP_INT_ENUM(TextDocumentSyncKind)

// Bit flags: a watcher's kinds combine by or (7 is all three).
enum class WatchKind : uint32_t { Create = 1, Change = 2, Delete = 4 };
// An `enum class` has no built-in `|`, so a set is combined through `uint32_t`: `Create` (1) with
// `Delete` (4) gives 5, which has no enumerator but is carried as a number like any other.
TORVANE_LSP_INT_ENUM(WatchKind)

enum class PrepareSupportDefaultBehavior : uint32_t { Identifier = 1 };
TORVANE_LSP_INT_ENUM(PrepareSupportDefaultBehavior)

#undef TORVANE_LSP_INT_ENUM

#define TORVANE_LSP_STR_ENUM_COMMON(Name)                                                          \
  std::string value;                                                                               \
  static const TypeInfo kLspType;                                                                  \
  friend bool operator==(const Name &, const Name &) = default;

struct CodeActionKind {
  // `value` is the only non-static member, which keeps the struct an aggregate:
  // `CodeActionKind{std::string(CodeActionKind::kQuickFix)}` builds one. The constants are plain
  // string views, not objects of this type, so they are compared with `value`.
  TORVANE_LSP_STR_ENUM_COMMON(CodeActionKind)
  static constexpr std::string_view kEmpty = "";
  static constexpr std::string_view kQuickFix = "quickfix";
  // The dots spell a hierarchy: `refactor.extract` is a kind of `refactor`. `operator==` compares
  // the whole text, so the two are not equal, and a test for the parent kind has to compare the
  // prefix up to a dot.
  static constexpr std::string_view kRefactor = "refactor";
  static constexpr std::string_view kRefactorExtract = "refactor.extract";
  static constexpr std::string_view kRefactorInline = "refactor.inline";
  static constexpr std::string_view kRefactorMove = "refactor.move";
  static constexpr std::string_view kRefactorRewrite = "refactor.rewrite";
  static constexpr std::string_view kSource = "source";
  static constexpr std::string_view kSourceOrganizeImports = "source.organizeImports";
  static constexpr std::string_view kSourceFixAll = "source.fixAll";
  static constexpr std::string_view kNotebook = "notebook";
};

struct FailureHandlingKind {
  TORVANE_LSP_STR_ENUM_COMMON(FailureHandlingKind)
  static constexpr std::string_view kAbort = "abort";
  static constexpr std::string_view kTransactional = "transactional";
  static constexpr std::string_view kTextOnlyTransactional = "textOnlyTransactional";
  // Case counts: `Undo` is a custom value, not equal to this constant.
  static constexpr std::string_view kUndo = "undo";
  // A text already read; never fails (a text outside the named members is kept).
  static FailureHandlingKind from(std::string text) { return {std::move(text)}; }
};

struct FoldingRangeKind {
  TORVANE_LSP_STR_ENUM_COMMON(FoldingRangeKind)
  static constexpr std::string_view kComment = "comment";
  static constexpr std::string_view kImports = "imports";
  static constexpr std::string_view kRegion = "region";
};

// The 62 language identifiers of the protocol ("pascal" twice); `kNames` in declaration order.
struct LanguageKind {
  TORVANE_LSP_STR_ENUM_COMMON(LanguageKind)
  static constexpr std::string_view kPython = "python";
  // Only these two languages have a constant; the others are found as text in `kNames`.
  static constexpr std::string_view kPlainText = "plaintext";
  // The bound has to agree with the definition. An initializer list with fewer than 62 texts would
  // still compile and leave empty views at the end. A search by text stops at the first "pascal",
  // index 10, and doesn't reach the one at index 36.
  static const std::string_view kNames[62];
  // `kNames` is not consulted, so "cobol" is held just like "python". The text is taken by value
  // and moved, so a caller passing a temporary pays for no copy.
  static LanguageKind from(std::string text) { return {std::move(text)}; }
};

struct MarkupKind {
  TORVANE_LSP_STR_ENUM_COMMON(MarkupKind)
  static constexpr std::string_view kPlainText = "plaintext";
  static constexpr std::string_view kMarkdown = "markdown";
};

struct PositionEncodingKind {
  TORVANE_LSP_STR_ENUM_COMMON(PositionEncodingKind)
  static constexpr std::string_view kUtf8 = "utf-8";
  // The encoding decides how `character` offsets are counted. A character outside the Basic
  // Multilingual Plane takes 4 units in UTF-8, 2 in UTF-16 and 1 in UTF-32, so positions after it
  // differ unless both sides use the same encoding.
  static constexpr std::string_view kUtf16 = "utf-16";
  static constexpr std::string_view kUtf32 = "utf-32";
};

struct ResourceOperationKind {
  TORVANE_LSP_STR_ENUM_COMMON(ResourceOperationKind)
  static constexpr std::string_view kCreate = "create";
  static constexpr std::string_view kRename = "rename";
  static constexpr std::string_view kDelete = "delete";
};

struct TokenFormat {
  TORVANE_LSP_STR_ENUM_COMMON(TokenFormat)
  static constexpr std::string_view kRelative = "relative";
};

struct TraceValue {
  TORVANE_LSP_STR_ENUM_COMMON(TraceValue)
  static constexpr std::string_view kOff = "off";
  static constexpr std::string_view kMessages = "messages";
  static constexpr std::string_view kVerbose = "verbose";
};

struct FileOperationPatternKind {
  TORVANE_LSP_STR_ENUM_COMMON(FileOperationPatternKind)
  static constexpr std::string_view kFile = "file";
  static constexpr std::string_view kFolder = "folder";
};

// The first form of the answer to "torvane/textDocument/typeErrorDisplayStatus".
struct TypeErrorDisplayStatus {
  TORVANE_LSP_STR_ENUM_COMMON(TypeErrorDisplayStatus)
  static constexpr std::string_view kDisabledInIdeConfig = "disabled-in-ide-config";
  static constexpr std::string_view kEnabledInIdeConfig = "enabled-in-ide-config";
  static constexpr std::string_view kDisabledInConfigFile = "disabled-in-config-file";
  static constexpr std::string_view kEnabledInConfigFile = "enabled-in-config-file";
  // The other four texts pair enabled or disabled with the place that decided it; this one carries
  // no such pair.
  static constexpr std::string_view kNoConfigFile = "no-config-file";
};

#undef TORVANE_LSP_STR_ENUM_COMMON

} // namespace torvane::lsp_types
