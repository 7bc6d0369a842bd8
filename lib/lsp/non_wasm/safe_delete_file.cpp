// The delete actions for the document's file: "Safe delete file" when no module imports it;
// otherwise "Delete file anyway", after "Find usages of file" (the import statements that
// would break, for an editor that declared it can show them).

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "lib/lsp/server/documents.h"

#include "python_model/ast.h"
#include "python_parser/visitor.h"
#include "types/module_type.h"
#include "types/type_records.h"

#include <algorithm>
#include <set>

namespace torvane::lsp {

namespace {

bool is_target_or_below(std::string_view name, std::string_view target) {
  return name == target ||
         (name.size() > target.size() && name.starts_with(target) && name[target.size()] == '.');
}

// Whether the editor sent `"torvane": {"findFileUsages": true}` with "initialize".
bool find_file_usages_supported(const HandlerServices &services) {
  const auto &options = services.initialize_params.initialization_options;
  if (!options || !options->is_object()) return false;
  auto torvane = options->find("torvane");
  if (torvane == options->end() || !torvane->is_object()) return false;
  auto flag = torvane->find("findFileUsages");
  return flag != torvane->end() && flag->is_boolean() && flag->get<bool>();
}

// The import statements of one module (at any depth) that use the target module.
class ImportUsageVisitor {
public:
  ImportUsageVisitor(ide::EditorQuery t, const Handle &handle, std::string_view target)
      : t_(t), handle_(handle), target_(target) {}

  void visit(const py::NodeList<py::Stmt> &body) {
    for (const py::Stmt &stmt : body) visit(stmt);
  }

  std::vector<py::TextRange> found;

private:
  void visit(const py::Stmt &stmt) {
    if (const auto *import = stmt.dyn<py::StmtImport>()) {
      for (const py::Alias &alias : import->names) {
        if (is_target_or_below(alias.name.view(), target_)) {
          found.push_back(stmt.range());
          break;
        }
      }
      return;
    }
    if (const auto *from = stmt.dyn<py::StmtImportFrom>()) {
      if (from_import_uses_target(*from)) found.push_back(stmt.range());
      return;
    }
    py::recurse_child_stmts(stmt, [&](const py::Stmt &child) { visit(child); });
  }

  bool from_import_uses_target(const py::StmtImportFrom &from) {
    std::optional<std::string_view> suffix;
    if (from.module) suffix = from.module->view();
    std::optional<ModuleName> resolved = ModuleName::new_maybe_relative(
        handle_.module(), handle_.path().is_init(), from.level, suffix);
    if (!resolved) return false;
    if (is_target_or_below(resolved->as_str(), target_)) return true;
    FindingOrError<Handle> imported = t_.import_handle(handle_, *resolved);
    const Handle *module = imported.finding();
    for (const py::Alias &alias : from.names) {
      if (alias.name.view() == "*") {
        // A star import uses the target when one of the names it brings in comes from there.
        if (module == nullptr) continue;
        std::shared_ptr<const NameSet> names = t_.get_wildcard(*module);
        if (!names) continue;
        for (const py::Name &name : *names) {
          if (name_refers_to_target(*resolved, module, name.view())) return true;
        }
        continue;
      }
      if (name_refers_to_target(*resolved, module, alias.name.view())) return true;
    }
    return false;
  }

  // A name the module exports stands for the target when its value is the target's module
  // object (or one of a union), or a module object that carries the target as an imported
  // submodule (`import pkg.mod` binds `pkg`); else when its definition lies in the target.
  bool name_refers_to_target(ModuleName from, const Handle *module, std::string_view name) {
    if (module != nullptr) {
      // Read as the importing module sees it (its import of an open module reaches the
      // editor's copy), else in the module itself; either has the value only once analysed.
      for (const Handle *solver : {&handle_, module}) {
        std::optional<std::optional<Type>> exported =
            t_.ad_hoc_queries(*solver).exported_type("safe_delete_file", from, name);
        if (!exported) continue;
        if (*exported && holds_target_module(**exported)) return true;
        break;
      }
    }
    std::optional<ide::ExportResult> definition =
        t_.resolve_named_import(handle_, from, name, ide::FindPreference::default_());
    return definition && is_target_or_below(definition->handle.module().as_str(), target_);
  }

  bool holds_target_module(const Type &type) const {
    if (const Union *u = type.get_if<TypeKind::Union>()) {
      return std::any_of(u->members.begin(), u->members.end(),
                         [&](const Type &member) { return holds_target_module(member); });
    }
    const ModuleType *m = type.get_if<TypeKind::Module>();
    if (m == nullptr) return false;
    if (is_target_or_below(m->display(), target_)) return true;
    return std::any_of(m->modules().begin(), m->modules().end(), [&](ModuleName imported) {
      return is_target_or_below(imported.as_str(), target_);
    });
  }

  ide::EditorQuery t_;
  const Handle &handle_;
  std::string_view target_;
};

std::vector<ide::TextRangeWithModule> collect_import_usages(const HandlerServices &services,
                                                            ide::EditorQuery t,
                                                            const std::vector<Handle> &candidates,
                                                            ModuleName target) {
  std::vector<ide::TextRangeWithModule> out;
  std::set<std::filesystem::path> seen;
  for (Handle handle : candidates) {
    const std::filesystem::path path = handle.path().as_path();
    // An open dependent is searched as the editor shows it.
    if (services.documents.is_open(path)) handle = services.handle_for_path(path, true);
    if (!seen.insert(path).second) continue;
    std::optional<Module> module = t.loaded_module(handle);
    if (!module) continue;
    const ModulePathKind kind = module->path().kind();
    if (kind != ModulePathKind::FileSystem && kind != ModulePathKind::Memory) continue;
    std::shared_ptr<const py::Parsed> tree = t.get_ast_or_parse_module(handle, *module);
    if (!tree) continue;
    ImportUsageVisitor visitor(t, handle, target.as_str());
    visitor.visit(tree->module.body);
    for (const py::TextRange &range : visitor.found) out.push_back({*module, range});
  }
  return out;
}

lsp_types::CodeAction delete_file_code_action(std::string title, const lsp_types::Url &uri) {
  lsp_types::CodeAction action;
  action.title = std::move(title);
  action.kind = lsp_types::CodeActionKind{"refactor.delete"};
  lsp_types::DeleteFile remove;
  remove.uri = uri;
  remove.options = lsp_types::DeleteFileOptions{false, true};
  lsp_types::WorkspaceEdit edit;
  edit.document_changes = std::vector<lsp_types::DocumentChange>{std::move(remove)};
  action.edit = std::move(edit);
  return action;
}

lsp_types::CodeAction find_usages_code_action(const std::string &file_name,
                                              const lsp_types::Url &uri,
                                              const std::vector<lsp_types::Location> &locations) {
  lsp_types::CodeAction action;
  action.title = fmt::format("Find usages of file `{}`", file_name);
  action.kind = lsp_types::CodeActionKind{"refactor.delete"};
  Json argument = Json::object();
  argument["locations"] = lsp_types::to_json(locations);
  argument["uri"] = uri.as_str();
  action.command = lsp_types::Command{action.title, std::nullopt, "torvane.findFileUsages",
                                      std::vector<Json>{std::move(argument)}};
  return action;
}

} // namespace

std::vector<lsp_types::CodeAction> safe_delete_file_code_actions(const HandlerServices &services,
                                                                 ide::EditorQuery t,
                                                                 const lsp_types::Url &uri) {
  std::vector<lsp_types::CodeAction> out;
  if (!client_supports_document_changes(services) ||
      !supports_workspace_edit_resource_ops(services.initialize_params.capabilities, {"delete"}))
    return out;
  std::optional<std::filesystem::path> path = uri_to_path(uri);
  if (!path) return out;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*path, error)) return out;
  const std::string extension = path->extension().string();
  if (extension != ".py" && extension != ".pyi" && extension != ".ipynb") return out;
  const std::string file_name = path->filename().string();
  // The request may name a notebook cell: what is deleted is the file that holds it.
  lsp_types::Url target = uri;
  if (!uri.as_str().starts_with("file:")) {
    if (std::optional<lsp_types::Url> file = path_to_uri(*path)) target = std::move(*file);
  }
  const Handle handle = services.handle_for_path(*path, false);
  if (handle.module().as_str() == "__unknown__") return out;

  std::vector<Handle> dependents;
  auto add = [&](const Handle &of) {
    for (const Handle &h : t.get_rdeps(of))
      if (std::find(dependents.begin(), dependents.end(), h) == dependents.end())
        dependents.push_back(h);
  };
  add(handle);
  // The editor's copy of an open file is the module its importers see.
  if (services.documents.is_open(*path)) add(services.handle_for_path(*path, true));

  if (dependents.empty()) {
    out.push_back(delete_file_code_action(fmt::format("Safe delete file `{}`", file_name), target));
    return out;
  }
  if (find_file_usages_supported(services)) {
    std::vector<lsp_types::Location> locations;
    for (const ide::TextRangeWithModule &usage :
         collect_import_usages(services, t, dependents, handle.module())) {
      if (auto location = to_lsp_location(services, usage.module, usage.range))
        locations.push_back(std::move(*location));
    }
    if (!locations.empty()) out.push_back(find_usages_code_action(file_name, uri, locations));
  }
  out.push_back(delete_file_code_action(fmt::format("Delete file `{}` anyway", file_name), target));
  return out;
}

} // namespace torvane::lsp
