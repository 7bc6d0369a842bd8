/*
 * Defines the type descriptor of the string enumerations declared in the header, one macro line
 * for each, together with the table of language texts. The descriptors differ in their type name
 * and in the string operations they point at.
 */
#include "lsp_messages/enums.h"

namespace torvane::lsp_types {

// `#Name` turns the argument into text, so a descriptor carries the C++ type name exactly as
// spelled here. `constinit` demands constant initialization, so a descriptor is ready before the
// dynamic initializers of other translation units run.
#define TORVANE_LSP_STR_ENUM_TYPE(Name)                                                            \
  constinit const TypeInfo Name::kLspType{TypeKind::StrEnum,          #Name, nullptr, {}, {},      \
                                          &detail::kStrEnumOps<Name>, false};

// The header macro declares `kLspType` in each string enumeration; a struct without a line here
// fails to link once its descriptor is used.
TORVANE_LSP_STR_ENUM_TYPE(CodeActionKind)
TORVANE_LSP_STR_ENUM_TYPE(FailureHandlingKind)
TORVANE_LSP_STR_ENUM_TYPE(FoldingRangeKind)
TORVANE_LSP_STR_ENUM_TYPE(LanguageKind)
TORVANE_LSP_STR_ENUM_TYPE(MarkupKind)
TORVANE_LSP_STR_ENUM_TYPE(PositionEncodingKind)
TORVANE_LSP_STR_ENUM_TYPE(ResourceOperationKind)
TORVANE_LSP_STR_ENUM_TYPE(TokenFormat)
TORVANE_LSP_STR_ENUM_TYPE(TraceValue)
TORVANE_LSP_STR_ENUM_TYPE(FileOperationPatternKind)
TORVANE_LSP_STR_ENUM_TYPE(TypeErrorDisplayStatus)

#undef TORVANE_LSP_STR_ENUM_TYPE

const std::string_view LanguageKind::kNames[62] = {
    "abap",
    "bat",
    "bibtex",
    "clojure",
    "coffeescript",
    "c",
    "cpp",
    "csharp",
    "css",
    "d",
    "pascal",
    "diff",
    "dart",
    "dockerfile",
    "elixir",
    "erlang",
    "fsharp",
    "git-commit",
    "git-rebase",
    "go",
    "groovy",
    "handlebars",
    "haskell",
    "html",
    "ini",
    "java",
    "javascript",
    "javascriptreact",
    "json",
    "latex",
    "less",
    "lua",
    "makefile",
    "markdown",
    "objective-c",
    "objective-cpp",
    "pascal",
    "perl",
    "perl6",
    "php",
    "plaintext",
    "powershell",
    "jade",
    "python",
    "r",
    "razor",
    "ruby",
    "rust",
    "scss",
    "sass",
    "scala",
    "shaderlab",
    "shellscript",
    "sql",
    "swift",
    "typescript",
    "typescriptreact",
    "tex",
    "vb",
    "xml",
    "xsl",
    "yaml",
};

} // namespace torvane::lsp_types
