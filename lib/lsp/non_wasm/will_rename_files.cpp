// "workspace/willRenameFiles": before the editor renames or moves Python files, the import
// statements at the top level of every module that depends on a renamed module are rewritten
// to its new name. Other references to the old name are left alone.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"

#include "util/check.h"
#include "util/log.h"

#include <map>
#include <set>

namespace torvane::lsp {

namespace {

// The rewriter of one dependent module's top-level imports.
class RenameUsageVisitor {
public:
  // Holds `module` by reference, so the module must outlive the visitor; the handler below keeps
  // both within one pass of its loop.
  RenameUsageVisitor(ModuleName old_name, std::string new_name, const Module &module)
      : old_name_(old_name), new_name_(std::move(new_name)), module_(module) {}

  // The new text of an imported module name: the new name for the old one, the new name
  // followed by the rest for a submodule of it, else none.
  std::optional<std::string> replacement_for_module(std::string_view name) const {
    // With the old name `a.b` and the new name `c`, `a.b` gives `c` and `a.b.d` gives `c.d`.
    // `a.bc` gives none, because the character after the prefix must be a dot. The size comparison
    // comes first and keeps `name[old.size()]` in range.
    const std::string_view old = old_name_.as_str();
    if (name == old) return new_name_;
    if (name.size() > old.size() && name.starts_with(old) && name[old.size()] == '.')
      return fmt::format("{}.{}", new_name_, name.substr(old.size() + 1));
    return std::nullopt;
  }

  void visit(const py::NodeList<py::Stmt> &body) {
    for (const py::Stmt &stmt : body) {
      if (const auto *import = stmt.dyn<py::StmtImport>()) {
        for (const py::Alias &alias : import->names)
          if (auto replacement = replacement_for_module(alias.name.view()))
            edits.push_back({alias.name.range, std::move(*replacement)});
      } else if (const auto *from = stmt.dyn<py::StmtImportFrom>()) {
        // The statement's own range goes along because the dots of a relative import lie before
        // the module name's range.
        visit_from(stmt.range(), *from);
      }
    }
  }

  // Byte ranges in the module's text, each with its replacement. They are collected by `visit`,
  // and the handler turns them into protocol edits.
  std::vector<std::pair<py::TextRange, std::string>> edits;

private:
  // A relative name is first resolved to its full dotted name, so that it can be compared with the
  // old name. The edit then keeps the leading dots if they can still reach the new module, and
  // otherwise makes the import absolute.
  void visit_from(py::TextRange statement, const py::StmtImportFrom &from) {
    if (!from.module) return;
    // What one dot stands for depends on this: in `pkg/__init__.py`, module `pkg`, it means `pkg`
    // itself, while in `pkg/m.py`, module `pkg.m`, it means the parent.
    const bool is_init = module_.path().is_init();
    std::optional<ModuleName> resolved =
        ModuleName::new_maybe_relative(module_.name(), is_init, from.level, from.module->view());
    if (!resolved) return;
    std::optional<std::string> replacement = replacement_for_module(resolved->as_str());
    if (!replacement) return;
    // Without dots the written name is already the full one, so the replacement can take its place
    // as it is.
    if (from.level == 0) {
      edits.push_back({from.module->range, std::move(*replacement)});
      return;
    }
    // The same resolution without a module name gives the package that the dots alone stand for.
    std::optional<ModuleName> base =
        ModuleName::new_maybe_relative(module_.name(), is_init, from.level, std::nullopt);
    TORVANE_CHECK(base.has_value(), "resolved above with the same number of dots");
    const std::string_view base_text = base->empty() ? std::string_view() : base->as_str();
    // The dots stand for the top level here, so the full new name is also the name relative to
    // them, and the dots stay.
    if (base_text.empty()) {
      edits.push_back({from.module->range, std::move(*replacement)});
      return;
    }
    // With the base `pkg`, the replacement `pkg.b` is written as `b` after the dots. `pkgs.b` does
    // not qualify, since the character after the prefix is not a dot.
    if (replacement->size() > base_text.size() && replacement->starts_with(base_text) &&
        (*replacement)[base_text.size()] == '.') {
      // The new module lies under the same package: the import stays relative.
      edits.push_back({from.module->range, replacement->substr(base_text.size() + 1)});
      return;
    }
    // The new module is out of reach of these dots, so the edit starts at the first dot and drops
    // them all. In `pkg.m`, after `pkg.a` becomes `other.b`, `from .a import f` turns into `from
    // other.b import f`. Replacing the name alone would leave `.other.b`, which means
    // `pkg.other.b`.
    const std::string_view text = module_.contents();
    const size_t dot = text.find('.', statement.start);
    TORVANE_CHECK(dot != std::string_view::npos && dot < from.module->range.start,
                  "relative import has a dot before the module name");
    edits.push_back({py::TextRange{static_cast<uint32_t>(dot), from.module->range.end},
                     std::move(*replacement)});
  }

  ModuleName old_name_;
  std::string new_name_;
  const Module &module_;
};

// Takes the text after the last dot as the extension, case-sensitively. A name such as `.py`,
// whose only dot comes first, has no extension and is refused.
bool is_python_file_name(const std::filesystem::path &path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return extension == "py" || extension == "pyi" || extension == "ipynb";
}

} // namespace

// "workspace/willRenameFiles"
Result<HandlerOutcome> will_rename_files(RequestContext &context) {
  auto read = read_request_params<lsp_types::RenameFilesParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&read)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::RenameFilesParams &params = std::get<0>(read);
  const HandlerServices &services = context.services;
  ide::EditorQuery t = context.transaction;
  TORVANE_LOG_INFO("will_rename_files called with {} file(s)", params.files.size());
  // Shared by all renames of the request, so a module that imports two renamed modules gets one
  // list with the edits for both.
  std::map<lsp_types::Url, std::vector<lsp_types::TextEdit>> changes;
  for (const lsp_types::FileRename &rename : params.files) {
    TORVANE_LOG_INFO("  Processing rename: {} -> {}", rename.old_uri.as_str(),
                     rename.new_uri.as_str());
    std::optional<std::filesystem::path> old_path = uri_to_path(rename.old_uri);
    if (!old_path) {
      TORVANE_LOG_INFO("    Failed to convert old_uri to path");
      continue;
    }
    std::optional<std::filesystem::path> new_path = uri_to_path(rename.new_uri);
    if (!new_path) {
      TORVANE_LOG_INFO("    Failed to convert new_uri to path");
      continue;
    }
    if (!is_python_file_name(*old_path)) {
      TORVANE_LOG_INFO("    Skipping non-Python file");
      continue;
    }
    const Handle old_handle = services.handle_for_path(*old_path, false);
    // The new path is named by the configuration that governs the old one.
    const ArcConfigFile config = services.state.config_finder().python_file(
        ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
        ModulePath::filesystem(*old_path));
    const ModuleName new_name =
        config->handle_from_module_path(ModulePath::filesystem(*new_path)).module();
    if (new_name.as_str() == "__unknown__") {
      TORVANE_LOG_INFO("    Could not determine new module name, skipping");
      continue;
    }
    TORVANE_LOG_INFO("    Module rename: {} -> {}", old_handle.module(), new_name);
    if (new_name == old_handle.module()) {
      TORVANE_LOG_INFO("    Module names are the same, skipping");
      continue;
    }
    std::vector<Handle> dependents;
    // The two lookups below can report the same file, once for each copy of the renamed module.
    // Keying by path keeps each file once; otherwise its edits would be sent twice.
    std::set<std::filesystem::path> seen;
    auto add = [&](const Handle &of) {
      for (const Handle &h : t.get_transitive_rdeps(of))
        if (seen.insert(h.path().as_path()).second) dependents.push_back(h);
    };
    add(old_handle);
    // Importers of an open file depend on the editor's copy of it.
    if (services.documents.is_open(*old_path)) add(services.handle_for_path(*old_path, true));
    TORVANE_LOG_INFO("    Found {} transitive rdeps", dependents.size());
    for (Handle dependent : dependents) {
      const std::filesystem::path path = dependent.path().as_path();
      // The edits must fit the text the editor shows, so an open dependent is read from the
      // editor's copy.
      if (services.documents.is_open(path)) dependent = services.handle_for_path(path, true);
      std::optional<Module> module = t.loaded_module(dependent);
      if (!module) continue;
      std::shared_ptr<const py::Parsed> tree = t.get_ast_or_parse_module(dependent, *module);
      if (!tree) continue;
      RenameUsageVisitor visitor(old_handle.module(), std::string(new_name.as_str()), *module);
      visitor.visit(tree->module.body);
      // A transitive dependent may never name the module itself. Leaving before `changes[*uri]`
      // matters, because that lookup creates an entry, and `changes.empty()` below would no longer
      // mean that there is nothing to update.
      if (visitor.edits.empty()) continue;
      std::optional<lsp_types::Url> uri = uri_for_module_path(services, module->path());
      if (!uri) continue;
      std::vector<lsp_types::TextEdit> &out = changes[*uri];
      for (auto &[range, text] : visitor.edits)
        out.push_back(lsp_types::TextEdit{to_protocol_range(*module, range), std::move(text)});
    }
  }
  if (changes.empty()) {
    TORVANE_LOG_INFO("  No import updates needed");
    return HandlerOutcome{Json(nullptr)};
  }
  TORVANE_LOG_INFO("  Returning {} file(s) with import updates", changes.size());
  lsp_types::WorkspaceEdit edit;
  // Only one of the two forms is filled, depending on what the client supports.
  if (client_supports_document_changes(services)) {
    std::vector<lsp_types::DocumentChange> document_changes;
    for (auto &[uri, edits] : changes) {
      lsp_types::TextDocumentEdit document;
      document.text_document.uri = uri;
      for (lsp_types::TextEdit &e : edits) document.edits.emplace_back(std::move(e));
      document_changes.emplace_back(std::move(document));
    }
    edit.document_changes = std::move(document_changes);
  } else {
    edit.changes = std::move(changes);
  }
  return HandlerOutcome{lsp_types::to_json(edit)};
}

} // namespace torvane::lsp
