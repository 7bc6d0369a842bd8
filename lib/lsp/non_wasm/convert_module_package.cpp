// "Convert module to package" (name.py becomes name/__init__.py) and "Convert package to
// module" (name/__init__.py becomes name.py and the directory goes): file operations only, no
// import is rewritten. Offered only when the client can apply them and nothing would be lost
// or overwritten.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"

#include "util/line_index.h"

namespace torvane::lsp {

namespace {

// The extension after the last dot of a file name; a leading dot alone is no extension.
std::string_view file_extension_of(const std::string &name) {
  // `a.b.py` gives `py`, while `.py` and `name` give nothing. The result is a view into `name`, so
  // the string must outlive it.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return std::string_view(name).substr(dot + 1);
}

// Looks at the entry itself without following links, so a dangling link counts as taken. An error
// other than "no such file", such as a denied permission, counts as taken too: in doubt the
// conversion is not offered.
bool path_is_taken(const std::filesystem::path &path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
             std::filesystem::file_type::not_found ||
         (error && error != std::errc::no_such_file_or_directory);
}

lsp_types::CodeAction file_action(std::string title,
                                  std::vector<lsp_types::DocumentChange> changes) {
  lsp_types::CodeAction action;
  action.title = std::move(title);
  action.kind = lsp_types::CodeActionKind{std::string(lsp_types::CodeActionKind::kRefactorMove)};
  lsp_types::WorkspaceEdit edit;
  edit.document_changes = std::move(changes);
  action.edit = std::move(edit);
  return action;
}

} // namespace

// Only direct entries are looked at, so one subdirectory is enough for a false. Names are compared
// whole, extension included, and `__pycache__` is accepted by name without looking inside.
bool package_dir_is_empty(const std::filesystem::path &dir,
                          const std::filesystem::path &init_name) {
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  if (error) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::filesystem::path name = it->path().filename();
    if (name != init_name && name != "__pycache__") return false;
  }
  return true;
}

// Nothing on disk changes here; the client carries out the operations if the user picks the
// action. Each unmet condition returns the empty list, and at most one action comes back, as a
// file is either an `__init__` or an ordinary module.
std::vector<lsp_types::CodeAction>
convert_module_package_code_actions(const HandlerServices &services, const lsp_types::Url &uri) {
  std::vector<lsp_types::CodeAction> out;
  if (!client_supports_document_changes(services)) return out;
  std::optional<std::filesystem::path> file = uri_to_path(uri);
  if (!file) return out;
  const std::string name = file->filename().string();
  const std::string_view extension = file_extension_of(name);
  if (extension != "py" && extension != "pyi") return out;
  std::error_code error;
  // A document that was never saved has no file to rename.
  if (!std::filesystem::is_regular_file(*file, error)) return out;
  const std::string stem = file->stem().string();
  if (!is_valid_utf8(stem)) return out;
  const lsp_types::ClientCapabilities &capabilities = services.initialize_params.capabilities;

  if (stem == "__init__") {
    if (!supports_workspace_edit_resource_ops(capabilities, {"rename", "delete"})) return out;
    const std::filesystem::path package = file->parent_path();
    const std::filesystem::path parent = package.parent_path();
    // For `/__init__.py` the parent is the root directory, whose file name is empty, so there is
    // nothing to name the module after.
    if (package.filename().empty() || !std::filesystem::is_directory(parent, error)) return out;
    // `/w/pkg/__init__.pyi` becomes `/w/pkg.pyi`. The extension is appended, not replaced, so a
    // directory `v1.2` gives `v1.2.py`.
    const std::filesystem::path target =
        parent / (package.filename().string() + "." + std::string(extension));
    if (path_is_taken(target) || !package_dir_is_empty(package, file->filename())) return out;
    std::optional<lsp_types::Url> from = module_helpers::path_to_uri(*file);
    std::optional<lsp_types::Url> to = module_helpers::path_to_uri(target);
    std::optional<lsp_types::Url> dir = module_helpers::path_to_uri(package);
    if (!from || !to || !dir) return out;
    lsp_types::RenameFile rename;
    rename.old_uri = std::move(*from);
    rename.new_uri = std::move(*to);
    lsp_types::DeleteFile remove;
    remove.uri = std::move(*dir);
    // The delete has to be recursive, because the directory may still hold `__pycache__`.
    remove.options = lsp_types::DeleteFileOptions{true, true};
    std::vector<lsp_types::DocumentChange> changes;
    // The order matters: clients apply the changes in sequence, and deleting the directory first
    // would take the `__init__` file with it.
    changes.emplace_back(std::move(rename));
    changes.emplace_back(std::move(remove));
    out.push_back(file_action("Convert package to module", std::move(changes)));
    return out;
  }

  if (!supports_workspace_edit_resource_ops(capabilities, {"rename"})) return out;
  const std::filesystem::path parent = file->parent_path();
  if (!std::filesystem::is_directory(parent, error)) return out;
  const std::filesystem::path package = parent / stem;
  const std::filesystem::path init = package / ("__init__." + std::string(extension));
  // For `/w/a.py` the target is `/w/a/__init__.py`; anything already called `/w/a`, even an empty
  // directory, rules the action out.
  if (path_is_taken(package) || path_is_taken(init)) return out;
  std::optional<lsp_types::Url> from = module_helpers::path_to_uri(*file);
  std::optional<lsp_types::Url> to = module_helpers::path_to_uri(init);
  if (!from || !to) return out;
  lsp_types::RenameFile rename;
  rename.old_uri = std::move(*from);
  rename.new_uri = std::move(*to);
  std::vector<lsp_types::DocumentChange> changes;
  changes.emplace_back(std::move(rename));
  out.push_back(file_action("Convert module to package", std::move(changes)));
  return out;
}

} // namespace torvane::lsp
