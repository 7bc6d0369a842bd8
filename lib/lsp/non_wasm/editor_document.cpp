// The document a request names, for every handler: its handle, the module as a transaction
// loaded it and the notebook cell its URI names, with position and range conversions relative
// to that cell; and the workspace settings of a document.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/wasm/editor.h"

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
  return to_protocol_range(module, range);
}

bool EditorDocument::in_requested_cell(uint32_t offset) const {
  if (!cell) return true;
  return module.lined_buffer().to_cell_for_lsp(offset, module.notebook()) == cell;
}

std::optional<EditorDocument> editor_document(const HandlerServices &services,
                                              ide::EditorQuery query, Handle handle,
                                              const lsp_types::Url &uri) {
  std::optional<Module> module = query.loaded_module(handle);
  if (!module) return std::nullopt;
  std::optional<uint32_t> cell;
  // A cell URI whose module has no notebook behind it (the notebook closed meanwhile) names
  // a plain document.
  if (module->notebook() != nullptr) {
    if (std::optional<size_t> index = services.documents.maybe_get_code_cell_index(uri))
      cell = static_cast<uint32_t>(*index);
  }
  return EditorDocument{std::move(handle), std::move(*module), cell};
}

std::variant<EditorDocument, EmptyResponseReason> editor_document(const HandlerServices &services,
                                                                  ide::EditorQuery query,
                                                                  const lsp_types::Url &uri,
                                                                  std::string_view method) {
  auto handle = services.make_handle_if_enabled(uri, method);
  if (auto *reason = std::get_if<EmptyResponseReason>(&handle)) return *reason;
  std::optional<EditorDocument> document =
      editor_document(services, query, std::get<Handle>(std::move(handle)), uri);
  if (!document) return EmptyResponseReason{EmptyResponseReason::kModuleNotLoaded};
  return std::move(*document);
}

std::optional<LspAnalysisConfig> editor_analysis_config(const HandlerServices &services,
                                                        const lsp_types::Url &uri) {
  std::optional<std::filesystem::path> path = services.documents.path_for_uri_or_notebook_cell(uri);
  if (!path) return std::nullopt;
  return services.workspaces.workspace_for_path(*path).analysis_config;
}

} // namespace torvane::lsp
