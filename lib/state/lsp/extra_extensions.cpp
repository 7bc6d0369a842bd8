// Definitions in modules that are not Python: files whose extensions a project lists under
// `extra-file-extensions` (interface definitions that code is generated from, say). The
// checker cannot analyse them, so a name imported from one, or an attribute of one, is looked
// for as a whole word in the module's text. Also the two import forms that name a module
// indirectly: a dotted name that needs a further component (a file whose name carries a
// suffix) and the directory imports `pkg.__files__` and `pkg.__recursefiles__`.
//
// Every fallback here runs only after the checker's own lookup failed, so the configuration
// is consulted off the common path.

#include "lib/state/lsp/ide.h"

#include <fmt/format.h>

namespace torvane::ide {

using R = EmptyResponseReason::Kind;

bool is_python_module_path(const ModulePath &path) {
  const std::string name = path.as_path().filename().string();
  const size_t dot = name.rfind('.');
  // No extension: no dot, a leading dot only, or "..".
  if (dot == std::string::npos || dot == 0 || name == "..") return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return ext == "py" || ext == "pyi" || ext == "ipynb";
}

bool FindDefinitionItemWithDocstring::is_python_module() const {
  return is_python_module_path(module.path());
}

bool extra_extensions_enabled(Transaction &t, const Handle &handle) {
  if (std::optional<ArcConfigFile> config = t.get_config(handle)) {
    return !(*config)->extra_file_extensions.empty();
  }
  const ArcConfigFile config =
      t.state().config_finder().python_file(handle.module_kind(), handle.path());
  return !config->extra_file_extensions.empty();
}

FindDefinitionItemWithDocstring text_search_item(const Module &module, std::string_view name) {
  const TextRange range =
      find_symbol_range_in_text(module.contents(), name).value_or(TextRange::empty_at(0));
  return FindDefinitionItemWithDocstring{DefinitionMetadata::module(), range, module, std::nullopt,
                                         std::string(name)};
}

Found<FindDefinitionItemWithDocstring>
find_symbol_in_non_python_module(Transaction &t, const Handle &handle, ModuleName module,
                                 std::string_view name, const FindPreference &preference) {
  std::optional<Handle> h = import_handle_with_preference(t, handle, module, preference);
  if (!h) return EmptyResponseReason::of(R::ImportNotResolved);
  // Asking for the exports makes the engine load the module.
  (void)t.get_exports(*h);
  std::optional<Module> loaded = loaded_module(t, *h);
  if (!loaded) return EmptyResponseReason::of(R::ModuleNotLoaded);
  return text_search_item(*loaded, name);
}

std::optional<FindDefinitionItemWithDocstring> fallback_find_definition_module_name_with_suffix(
    Transaction &t, const Handle &handle, const FindPreference &preference,
    std::span<const std::string_view> components, size_t index) {
  if (components.size() < index + 2 || !extra_extensions_enabled(t, handle)) return std::nullopt;
  for (size_t k = index + 2; k <= components.size(); ++k) {
    std::string joined;
    for (size_t i = 0; i < k; ++i) {
      if (i > 0) joined += '.';
      joined += components[i];
    }
    MaybeFound<FindDefinitionItemWithDocstring> found = find_definition_for_imported_module(
        t, handle, ModuleName::from_string(std::move(joined)), preference);
    if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found)) return std::move(*item);
  }
  return std::nullopt;
}

MaybeFound<DefinitionList> find_definition_directory_import(Transaction &t, const Handle &handle,
                                                            std::string_view name,
                                                            const FindPreference &preference) {
  std::string_view package;
  for (std::string_view suffix : {".__files__", ".__recursefiles__"}) {
    if (name.ends_with(suffix)) {
      package = name.substr(0, name.size() - suffix.size());
      break;
    }
  }
  if (package.empty()) return std::monostate{};
  MaybeFound<FindDefinitionItemWithDocstring> found =
      find_definition_for_imported_module(t, handle, ModuleName::from_str(package), preference);
  if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found)) {
    return DefinitionList{std::move(*item)};
  }
  return std::monostate{};
}

DefinitionList remap_find_definition_non_python_import_file(Transaction &t, const Handle &handle,
                                                            const FindPreference &preference,
                                                            FindDefinitionItemWithDocstring item,
                                                            std::string_view module, uint32_t dots,
                                                            std::string_view bound,
                                                            TextRange bound_range) {
  // Only when the lookup stopped at the import statement itself.
  if (preference.import_behavior != ImportBehavior::JumpThroughEverything ||
      item.definition_range != bound_range || !extra_extensions_enabled(t, handle)) {
    return DefinitionList{std::move(item)};
  }
  const ModuleName resolved =
      resolve_relative_module_name(handle.module(), handle.path(), module, dots);
  Found<FindDefinitionItemWithDocstring> found =
      find_symbol_in_non_python_module(t, handle, resolved, bound, preference);
  if (auto *replacement = std::get_if<FindDefinitionItemWithDocstring>(&found);
      replacement != nullptr && !replacement->is_python_module()) {
    return DefinitionList{std::move(*replacement)};
  }
  return DefinitionList{std::move(item)};
}

} // namespace torvane::ide
