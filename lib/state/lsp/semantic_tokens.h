// The semantic token builder: one analysed module turned into a flat list of classified
// source ranges (class names, parameters, methods, modules, keywords, string parts) with
// their modifiers. The builder reads the syntax tree, and through two lookups that the caller
// hands in, the recorded expression types and the definitions binding keys lead to. The
// request code sorts and encodes the list for the editor.
//
// The legend's order is part of the protocol: the server advertises exactly these lists and
// the encoded tokens index them.

#pragma once

#include "lib/state/lsp/ide.h"

#include <functional>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

namespace torvane::ide {

enum class SemanticTokenType : uint8_t {
  Namespace,
  Type,
  Class,
  Enum,
  Interface,
  Struct,
  TypeParameter,
  Parameter,
  Variable,
  Property,
  EnumMember,
  Event,
  Function,
  Method,
  Macro,
  Keyword,
  Modifier,
  Comment,
  String,
  Number,
  Regexp,
  Operator,
  Decorator,
};
inline constexpr size_t kSemanticTokenTypeCount = 23;

enum class SemanticTokenModifier : uint8_t {
  Declaration,
  Definition,
  Readonly,
  Static,
  Deprecated,
  Abstract,
  Async,
  Modification,
  Documentation,
  DefaultLibrary,
  SelfParameter,
  ByteString,
  EscapeSequence,
  FormatPlaceholder,
  FormatSpecifier,
  FormatString,
  RawString,
  StringPrefix,
  TemplateString,
};
inline constexpr size_t kSemanticTokenModifierCount = 19;

// The legend as the protocol spells it, in index order.
std::string_view semantic_token_type_name(SemanticTokenType type);
std::string_view semantic_token_modifier_name(SemanticTokenModifier modifier);

struct SemanticTokenWithFullRange {
  TextRange range;
  SemanticTokenType token_type;
  std::vector<SemanticTokenModifier> token_modifiers;
};

// A part of a string token that carries an extra modifier.
struct StringContentRange {
  TextRange range;
  SemanticTokenModifier modifier;
};

// The matches of `pattern` in `text[start, end)`, as ranges of the whole text.
std::vector<StringContentRange> regex_content_ranges(const std::regex &pattern, uint32_t start,
                                                     uint32_t end, std::string_view text,
                                                     SemanticTokenModifier modifier);
// Conversion flags and format-specification colons of f-/t-string elements become string
// tokens; the literal text of format specifications becomes content ranges.
void collect_interpolated_string_ranges(const py::NodeList<py::InterpolatedStringElement> &elements,
                                        const std::vector<SemanticTokenModifier> &base,
                                        std::vector<StringContentRange> &content,
                                        std::vector<SemanticTokenWithFullRange> &tokens);

// What a binding key leads to: the defining module's name and the symbol's kind.
using SymbolLookup =
    std::function<std::optional<std::pair<ModuleName, SymbolKind>>(const binding::Key &)>;
// The type recorded for the expression with exactly this range.
using TypeLookup = std::function<std::optional<Type>(TextRange)>;

class SemanticTokenBuilder {
public:
  SemanticTokenBuilder(std::vector<TextRange> disabled_ranges, std::optional<TextRange> limit)
      : disabled_ranges_(std::move(disabled_ranges)), limit_(limit) {}

  void push_if_in_range(uint32_t start, uint32_t end, SemanticTokenType type,
                        std::vector<SemanticTokenModifier> modifiers);
  void process_ast(const py::ModModule &module, const TypeLookup &types,
                   const SymbolLookup &symbols);
  // Keywords, operators, numbers, comments and string parts from the token stream.
  void process_syntax_tokens(const py::ModModule &module, std::span<const py::Token> tokens,
                             std::string_view text);

  const std::vector<SemanticTokenWithFullRange> &tokens() const { return tokens_; }
  std::vector<SemanticTokenWithFullRange> take_tokens() && { return std::move(tokens_); }

private:
  void process_stmt(const py::Stmt &stmt, bool in_class, const SymbolLookup &symbols);
  void process_expr(const py::Expr &expr, const TypeLookup &types, const SymbolLookup &symbols);
  bool in_disabled(TextRange range) const;

  std::vector<SemanticTokenWithFullRange> tokens_;
  std::vector<TextRange> disabled_ranges_;
  std::optional<TextRange> limit_;
};

// The statically unreachable statements of a block (known-false `if`/`while` tests).
void collect_disabled_ranges_from_block(const py::NodeList<py::Stmt> &body, SysInfo sys_info,
                                        bool enabled, std::vector<TextRange> &out);
SymbolKind attribute_symbol_kind_from_type(const Type &type);
SemanticTokenType attribute_semantic_token_type(const Type &type);

} // namespace torvane::ide
