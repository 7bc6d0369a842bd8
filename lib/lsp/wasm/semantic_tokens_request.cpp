// The semantic tokens request: collect the module's tokens (syntax tokens first, when the
// client does not colour syntax itself, then the syntax tree's), sort them, split tokens that
// span lines, and encode them relative to each other in UTF-16 units as the protocol wants.

#include "lib/binding/bindings.h"
#include "lib/lsp/wasm/editor.h"

#include <algorithm>

namespace torvane::editor {

std::optional<std::vector<uint32_t>> semantic_tokens(ide::EditorQuery t, const Handle &handle,
                                                     std::optional<TextRange> limit,
                                                     std::optional<uint32_t> cell,
                                                     bool include_syntax_tokens) {
  std::optional<Module> module = t.loaded_module(handle);
  std::shared_ptr<const ParsedModule> parsed = t.get_parsed_module(handle);
  if (!module || !parsed || !parsed->ast) return std::nullopt;
  const py::ModModule &tree = parsed->module();
  std::vector<TextRange> disabled;
  ide::collect_disabled_ranges_from_block(tree.body, handle.sys_info(), true, disabled);
  std::sort(disabled.begin(), disabled.end(), [](TextRange a, TextRange b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  ide::SemanticTokenBuilder builder(std::move(disabled), limit);
  if (include_syntax_tokens && parsed->tokens) {
    builder.process_syntax_tokens(tree, *parsed->tokens, module->contents());
  }
  ide::TypeLookup types = [&](TextRange r) { return t.get_type_trace(handle, r); };
  const ide::FindPreference preference = ide::FindPreference::references();
  ide::SymbolLookup symbols =
      [&](const binding::Key &key) -> std::optional<std::pair<ModuleName, SymbolKind>> {
    binding::Key k = key;
    if (key.kind() == binding::KeyKind::Import) {
      // An `import x` alias: its key carries the bound name.
      std::shared_ptr<const ModuleAnswers> answers = t.module_answers(handle);
      if (!answers) return std::nullopt;
      std::optional<binding::NameId> name =
          answers->bindings->names().find(module->code_at(key.range()));
      if (!name) return std::nullopt;
      k = binding::Key::import(*name, key.range());
    }
    std::optional<ide::ExportResult> e = t.key_to_export(handle, k, preference);
    if (!e || !e->symbol_kind) return std::nullopt;
    return std::pair<ModuleName, SymbolKind>(e->handle.module(), *e->symbol_kind);
  };
  builder.process_ast(tree, types, symbols);
  std::vector<ide::SemanticTokenWithFullRange> tokens = std::move(builder).take_tokens();
  std::stable_sort(tokens.begin(), tokens.end(),
                   [](const auto &a, const auto &b) { return a.range.start < b.range.start; });
  const LinedBuffer &buffer = module->lined_buffer();
  const Notebook *notebook = module->notebook();
  const std::string_view text = module->contents();
  std::vector<uint32_t> out;
  uint32_t prev_line = 0, prev_char = 0;
  // Sends one piece of a token (the part on one line) unless it falls outside the requested
  // range or cell, or repeats the last piece sent at the same place with the same length.
  auto send = [&](uint32_t start, uint32_t end, const ide::SemanticTokenWithFullRange &token,
                  uint32_t modifiers) {
    if (start == end) return;
    if (limit && std::max(start, limit->start) >= std::min(end, limit->end)) return;
    if (buffer.to_cell_for_lsp(start, notebook) != cell) return;
    const LspPosition s = buffer.to_lsp_position(start, notebook);
    const LspPosition e = buffer.to_lsp_position(end, notebook);
    if (s.line != e.line || e.character <= s.character) return;
    const uint32_t delta_line = s.line - prev_line;
    const uint32_t delta_char = delta_line == 0 ? s.character - prev_char : s.character;
    const uint32_t length = e.character - s.character;
    if (!out.empty() && delta_line == 0 && delta_char == 0 && out[out.size() - 3] == length) {
      return;
    }
    out.insert(out.end(), {delta_line, delta_char, length, static_cast<uint32_t>(token.token_type),
                           modifiers});
    prev_line = s.line;
    prev_char = s.character;
  };
  for (const auto &token : tokens) {
    uint32_t modifiers = 0;
    for (ide::SemanticTokenModifier m : token.token_modifiers)
      modifiers |= 1u << (static_cast<uint32_t>(m) % 32);
    // One piece per line: a line feed ends a piece, and a carriage return before it is left out.
    uint32_t start = token.range.start;
    while (start < token.range.end) {
      const size_t feed = text.substr(0, token.range.end).find('\n', start);
      const uint32_t stop =
          feed == std::string_view::npos ? token.range.end : static_cast<uint32_t>(feed);
      uint32_t end = stop;
      if (stop < token.range.end && end > start && text[end - 1] == '\r') --end;
      send(start, end, token, modifiers);
      start = stop + 1;
    }
  }
  return out;
}

} // namespace torvane::editor
