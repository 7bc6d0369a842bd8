// File: lib/lsp/non_wasm/editor_document.cpp
//
// What the editor-feature handlers share: the document a request names (handle, loaded
// module, notebook cell), position and range conversions relative to that cell and the
// workspace settings of a document.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/wasm/editor.h"
#include "lib/state/lsp/ide.h"

namespace torvane::lsp {

lsp_types::Position editor_position(LspPosition position) {
  return lsp_types::Position{position.line, position.character};
}

lsp_types::Range editor_range(const LspRange &range) {
  return lsp_types::Range{editor_position(range.start), editor_position(range.end)};
}

uint32_t EditorDocument::offset(const lsp_types::Position &position) const {
  return module.lined_buffer().from_lsp_position(LspPosition{position.line, position.character},
                                                 module.notebook(), cell);
}

lsp_types::Range EditorDocument::range(py::TextRange range) const {
  return editor_range(module.to_lsp_range(range));
}

bool EditorDocument::in_requested_cell(uint32_t offset) const {
  const Notebook *notebook = module.notebook();
  if (notebook == nullptr || !cell) return true;
  return module.lined_buffer().to_cell_for_lsp(offset, notebook) == cell;
}

std::variant<EditorDocument, EmptyResponseReason>
editor_document(RequestContext &context, const lsp_types::Url &uri, std::string_view method) {
  auto handle = context.server.make_handle_if_enabled(uri, method);
  if (auto *reason = std::get_if<EmptyResponseReason>(&handle)) return *reason;
  Handle &h = std::get<Handle>(handle);
  std::optional<Module> module = ide::loaded_module(context.transaction, h);
  if (!module) return EmptyResponseReason{EmptyResponseReason::kModuleNotLoaded};
  std::optional<uint32_t> cell;
  if (auto index = context.server.maybe_get_code_cell_index(uri))
    cell = static_cast<uint32_t>(*index);
  return EditorDocument{std::move(h), std::move(*module), cell};
}

std::optional<LspAnalysisConfig> editor_analysis_config(const Server &server,
                                                        const lsp_types::Url &uri) {
  std::optional<std::filesystem::path> path = server.path_for_uri_or_notebook_cell(uri);
  if (!path) return std::nullopt;
  return server.workspaces->workspace_for_path(*path).analysis_config;
}

} // namespace torvane::lsp
