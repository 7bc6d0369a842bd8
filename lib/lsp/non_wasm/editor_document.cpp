// File: lib/lsp/non_wasm/editor_document.cpp
//
// What the editor-feature handlers share: the document a request names (handle, loaded
// module, notebook cell), position and range conversions relative to that cell, editor
// locations of other modules' ranges and the workspace settings of a document.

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

namespace {

// A range of an open notebook: the URI of the cell it starts in, positions relative to it.
std::optional<lsp_types::Location> notebook_location(const Server &server, const Module &module,
                                                     const Notebook &notebook,
                                                     py::TextRange range) {
  const std::optional<uint32_t> code_cell =
      module.lined_buffer().to_cell_for_lsp(range.start, &notebook);
  if (!code_cell) return std::nullopt;
  std::optional<std::shared_ptr<const LspFile>> file =
      server.open_files.get(module.path().as_path());
  const LspNotebook *open = file ? (*file)->as_notebook() : nullptr;
  if (open == nullptr) return std::nullopt;
  uint32_t code_cells = 0;
  for (size_t i = 0; i < open->document.cells.size(); ++i) {
    if (open->document.cells[i].kind != lsp_types::NotebookCellKind::Code) continue;
    if (code_cells++ != *code_cell) continue;
    std::optional<lsp_types::Url> uri = open->cell_uri(i);
    if (!uri) return std::nullopt;
    return lsp_types::Location{std::move(*uri), editor_range(module.to_lsp_range(range))};
  }
  return std::nullopt;
}

} // namespace

std::optional<lsp_types::Location> editor_location(const Server &server, const Module &module,
                                                   py::TextRange range) {
  if (const Notebook *notebook = module.notebook())
    return notebook_location(server, module, *notebook, range);
  std::optional<std::filesystem::path> path = editor::to_real_path(module.path());
  if (!path) return std::nullopt;
  std::optional<lsp_types::Url> uri;
  if (std::optional<std::string> unsaved = server.unsaved_file_tracker.uri_for_path(*path)) {
    Result<lsp_types::Url> parsed = lsp_types::Url::parse(*unsaved);
    if (parsed.ok()) uri = std::move(parsed).value();
  }
  if (!uri) uri = path_to_uri(*path);
  if (!uri) return std::nullopt;
  return lsp_types::Location{std::move(*uri), editor_range(module.to_lsp_range(range))};
}

std::optional<LspAnalysisConfig> editor_analysis_config(const Server &server,
                                                        const lsp_types::Url &uri) {
  std::optional<std::filesystem::path> path = server.path_for_uri_or_notebook_cell(uri);
  if (!path) return std::nullopt;
  return server.workspaces->workspace_for_path(*path).analysis_config;
}

} // namespace torvane::lsp
