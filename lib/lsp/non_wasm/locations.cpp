// Module ranges as editor locations, for every handler: a file's URI (an unsaved buffer keeps
// the URI the editor gave it, bundled stubs are written out so the editor can open them), a
// notebook cell's URI with cell-relative positions.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/wasm/editor.h"

namespace torvane::lsp {

namespace {

// The cell of `notebook` holding `range`, as a cell URI; none outside every code cell.
std::optional<lsp_types::Url> cell_uri_of(const LspNotebook &notebook, const Module &module,
                                          py::TextRange range) {
  std::optional<uint32_t> cell =
      module.lined_buffer().to_cell_for_lsp(range.start, module.notebook());
  if (!cell) return std::nullopt;
  return notebook.code_cell_uri(*cell);
}

bool range_in_text(const Module &module, py::TextRange range) {
  return range.start <= range.end && range.end <= module.contents().size();
}

} // namespace

lsp_types::Range to_protocol_range(const Module &module, py::TextRange range) {
  const LspRange r = module.to_lsp_range(range);
  return lsp_types::Range{lsp_types::Position{r.start.line, r.start.character},
                          lsp_types::Position{r.end.line, r.end.character}};
}

std::optional<lsp_types::Url> uri_for_module_path(const HandlerServices &services,
                                                  const ModulePath &path) {
  std::optional<std::filesystem::path> real = editor::to_real_path(path);
  if (!real) return std::nullopt;
  if (std::optional<std::string> text = services.documents.uri_for_virtual_path(*real)) {
    Result<lsp_types::Url> url = lsp_types::Url::parse(*text);
    if (url.ok()) return std::move(url).value();
  }
  return module_helpers::path_to_uri(*real);
}

std::optional<lsp_types::Location> to_lsp_location(const HandlerServices &services,
                                                   const Module &module, py::TextRange range) {
  if (!range_in_text(module, range)) return std::nullopt;
  std::optional<lsp_types::Url> uri;
  if (module.notebook() != nullptr) {
    std::optional<std::shared_ptr<const LspFile>> open =
        services.documents.open_file(module.path().as_path());
    const LspNotebook *notebook = open ? (*open)->as_notebook() : nullptr;
    if (notebook == nullptr) return std::nullopt;
    uri = cell_uri_of(*notebook, module, range);
  } else {
    uri = uri_for_module_path(services, module.path());
  }
  if (!uri) return std::nullopt;
  return lsp_types::Location{std::move(*uri), to_protocol_range(module, range)};
}

std::optional<lsp_types::Location> location_from_snapshot(const NotebookSnapshot &notebooks,
                                                          const lsp_types::Url &module_uri,
                                                          const Module &module,
                                                          py::TextRange range) {
  if (!range_in_text(module, range)) return std::nullopt;
  lsp_types::Url uri = module_uri;
  if (module.notebook() != nullptr) {
    auto it = notebooks.find(module.path().as_path());
    if (it != notebooks.end()) {
      if (std::optional<lsp_types::Url> cell = cell_uri_of(*it->second, module, range))
        uri = std::move(*cell);
    }
  }
  return lsp_types::Location{std::move(uri), to_protocol_range(module, range)};
}

std::optional<lsp_types::Url> request_cell_uri(const HandlerServices &services,
                                               const std::filesystem::path &notebook_path,
                                               uint32_t code_index) {
  std::optional<std::shared_ptr<const LspFile>> file = services.documents.open_file(notebook_path);
  const LspNotebook *notebook = file ? (*file)->as_notebook() : nullptr;
  if (notebook == nullptr) return std::nullopt;
  return notebook->code_cell_uri(code_index);
}

} // namespace torvane::lsp
