// The editor services: hover, completion, signature help, inlay hints, semantic tokens and
// the module-path utilities, on top of the IDE queries (lib/state/lsp). Each takes the editor's
// face over an analysed transaction (`ide::EditorQuery`, which a `Transaction` converts to, or
// the position's `ide::AtPosition`), a module `Handle` and a byte offset and returns plain
// records; the
// request handlers turn them into protocol messages. Results that the editor receives as
// positions (hover ranges, completion edits, inlay hints, semantic tokens) are converted here
// with the module's line index: 0-based lines, UTF-16 characters, notebook cells.

#pragma once

#include "lib/state/lsp/at_position.h"
#include "lib/state/lsp/editor_query.h"
#include "lib/state/lsp/ide_types.h"
#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/semantic_tokens.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvane::editor {

using ide::TextRange;

// ---- Hover

struct HoverWithVerbosity {
  // Markdown.
  std::string contents;
  std::optional<LspRange> range;
  bool can_increase_verbosity = false;
};

std::optional<HoverWithVerbosity> get_hover_with_verbosity(ide::EditorQuery t, const Handle &handle,
                                                           uint32_t position, int verbosity,
                                                           bool show_go_to_links);
// The same on the request's record of what stands at the position.
std::optional<HoverWithVerbosity> get_hover_with_verbosity(ide::AtPosition &at, int verbosity,
                                                           bool show_go_to_links);

// "(variable) ", "(function) " and the other kind labels.
std::string_view kind_label(SymbolKind kind);

// ---- Completion

enum class CompletionItemKind : uint8_t {
  Text = 1,
  Method = 2,
  Function = 3,
  Constructor = 4,
  Field = 5,
  Variable = 6,
  Class = 7,
  Interface = 8,
  Module = 9,
  Property = 10,
  Unit = 11,
  Value = 12,
  Enum = 13,
  Keyword = 14,
  Snippet = 15,
  Color = 16,
  File = 17,
  Reference = 18,
  Folder = 19,
  EnumMember = 20,
  Constant = 21,
  Struct = 22,
  Event = 23,
  Operator = 24,
  TypeParameter = 25,
};

struct TextEdit {
  LspRange range;
  std::string new_text;
};

// The fields of a protocol completion item that the sources set.
struct CompletionItem {
  std::string label;
  CompletionItemKind kind = CompletionItemKind::Variable;
  std::optional<std::string> detail;
  // Markdown.
  std::optional<std::string> documentation;
  bool deprecated = false;
  std::optional<std::string> insert_text;
  // Label details: the import shown after the label, and the module.
  std::optional<std::string> label_detail;
  std::optional<std::string> label_description;
  std::vector<TextEdit> additional_text_edits;
  std::optional<std::string> data;
};

struct RankedCompletion {
  CompletionItem item;
  // The suggestion's type is known and not assignable to the expected type.
  bool is_incompatible = false;
  // 0 to 4; the handler turns it into the sort text (`sort_text`).
  uint8_t rank_class = 0;
};

struct CompletionOptions {
  ide::ImportFormat import_format = ide::ImportFormat::Absolute;
  bool auto_import = true;
  bool label_details = true;
};

// The whole completion request at a position: the sources in the handler's order, then the
// ranking, sorting and deduplication the handler does (so tests see what a user sees).
// The same on the request's record of what stands at the position.
std::vector<RankedCompletion> completion(ide::AtPosition &at, const CompletionOptions &options,
                                         const ThreadPool &pool);
std::vector<RankedCompletion> completion(ide::EditorQuery t, const Handle &handle,
                                         uint32_t position, const CompletionOptions &options,
                                         const ThreadPool &pool);
// The sort text of a ranked item ("{category}.9999.{label}").
std::string sort_text(const RankedCompletion &item);
// Whether completing an identifier of this kind asks the name sources (keyword parameters,
// keywords, names in scope, auto-imports, builtins): a name in an expression, and an identifier
// that names something new (a keyword argument, function, class, parameter or type parameter,
// a `global` or `nonlocal` name, an exception or pattern capture).
bool completes_with_name_sources(ide::IdentifierContext::Kind kind);

// The sources, appending to `items`.
void add_keyword_completions(uint32_t major, uint32_t minor, bool expression_only,
                             std::vector<RankedCompletion> &items);
bool add_local_variable_completions(ide::EditorQuery t, const Handle &handle,
                                    const std::optional<std::string> &typed, uint32_t position,
                                    const std::optional<Type> &expected,
                                    std::vector<RankedCompletion> &items);
// The values of the literal types in `type`, each labelled and inserted as it is written in
// code (a string's bare text when `in_string`); an enum member's class is spelled through the
// module's imports, with the import edit it needs.
void add_literal_completions_from_type(ide::EditorQuery t, const Handle &handle, const Type &type,
                                       std::vector<RankedCompletion> &items, bool in_string,
                                       ide::ImportFormat import_format);
void add_imported_name_completions(ide::EditorQuery t, const Handle &imported,
                                   std::vector<RankedCompletion> &items);
void add_magic_method_completions(std::string_view typed, std::vector<RankedCompletion> &items);
void add_attribute_completions_for_type(ide::EditorQuery t, const Handle &handle, const Type &base,
                                        const std::optional<Type> &expected,
                                        std::vector<RankedCompletion> &items);
void add_kwargs_completions(ide::AtPosition &at, std::vector<RankedCompletion> &items);
void add_kwargs_completions(ide::EditorQuery t, const Handle &handle, uint32_t position,
                            std::vector<RankedCompletion> &items);
void add_autoimport_completions(ide::EditorQuery t, const Handle &handle, std::string_view typed,
                                std::vector<RankedCompletion> &items,
                                const CompletionOptions &options, const ThreadPool &pool);
void add_builtins_autoimport_completions(ide::EditorQuery t, const Handle &handle,
                                         const std::optional<std::string> &typed,
                                         std::vector<RankedCompletion> &items);
std::optional<Handle> resolve_import_module(ide::EditorQuery t, const Handle &handle,
                                            ModuleName written, uint32_t dots);
CompletionItemKind completion_kind(std::optional<SymbolKind> kind);

// ---- Signature help

struct ParameterInformation {
  // The parameter's text within the signature label.
  std::string label;
  std::optional<std::string> documentation;
};

struct SignatureInformation {
  std::string label;
  std::optional<std::string> documentation;
  std::vector<ParameterInformation> parameters;
  std::optional<uint32_t> active_parameter;
};

struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  uint32_t active_signature = 0;
};

std::optional<SignatureHelp> signature_help(ide::EditorQuery t, const Handle &handle,
                                            uint32_t position);
std::optional<SignatureHelp> signature_help(ide::AtPosition &at);
bool is_constructor_call(const Type &callee);
std::optional<Type> override_constructor_return_type(const Type &signature);

// ---- Inlay hints

// The editor's `inlayHints` setting.
using InlayHintConfig = ide::InlayHintConfig;

struct InlayHintLabelPart {
  std::string text;
  // The definition the part names (a class of the printed type), if any.
  std::optional<::torvane::TextRangeWithModule> location;
};

// The edit that writes the hinted annotation: the text at the hint's offset and at most one
// edit (offset, text) adding the imports the annotation needs.
struct InlayHintEdits {
  std::string text;
  std::vector<std::pair<uint32_t, std::string>> import_edits;
};

struct InlayHintData {
  // Byte offset of the hint in the module text, and its editor position.
  uint32_t offset = 0;
  LspPosition position;
  std::vector<InlayHintLabelPart> label_parts;
  std::optional<InlayHintEdits> edits;

  // The label parts' texts joined: ": int", " -> str", "name= ".
  std::string label() const;
};

// None when the module is not loaded or has no answers. Type hints (variables, then class
// fields assigned in methods, and return types) in source order, then argument-name hints
// sorted by position.
std::optional<std::vector<InlayHintData>> inlay_hints(ide::EditorQuery t, const Handle &handle,
                                                      const InlayHintConfig &config,
                                                      ide::ImportFormat format);
// For the class object of a class made by `NewType`, the constructor's signature (its
// `__new__` bound to the class object); none for any other type.
std::optional<Type> new_type_constructor_signature(ide::EditorQuery t, const Handle &handle,
                                                   const Type &type);
// ---- Semantic tokens

// The encoded list (five integers per token: line delta, start delta, length in UTF-16 code
// units, type index, modifier bits); none without a syntax tree. `limit` restricts the
// tokens to a range; `cell` to one notebook cell.
std::optional<std::vector<uint32_t>> semantic_tokens(ide::EditorQuery t, const Handle &handle,
                                                     std::optional<TextRange> limit,
                                                     std::optional<uint32_t> cell,
                                                     bool include_syntax_tokens);

// ---- Module paths

// A file on disk for the module: its own path, or for a module of the built-in stub
// archives the file the archive was written to (once per process); none for modules without
// a file form (an unsaved buffer).
std::optional<std::filesystem::path> to_real_path(const ModulePath &path);

// The classes and aliases a type names: (qualified name, module, range of the name), each at
// its site in its module's current text.
struct SymbolDefPath {
  std::string qualified_name;
  Module module;
  TextRange range;
};
std::vector<SymbolDefPath> collect_symbol_def_paths(ide::EditorQuery t, const Handle &handle,
                                                    const Type &type);

} // namespace torvane::editor
