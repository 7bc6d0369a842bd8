// The Python search paths that apply to a file, for the type server's
// "typeServer/getPythonSearchPaths": the governing configuration's search roots and
// site-packages directories in a fixed order, each canonicalised and turned into a file URL,
// without repeats (the first occurrence keeps its place), then the directory on disk that holds
// the bundled standard-library stubs.

#include "lib/lsp/server/server.h"

#include "stub_archives/typeshed_stdlib.h"

#include <unordered_set>

namespace torvane::lsp {

Result<std::vector<std::string>> Server::get_python_search_paths(const lsp_types::Url &from) const {
  const std::optional<std::filesystem::path> path = uri_to_path(from);
  if (!path) return Error::format("Cannot convert URI to file path: {}", from.as_str());
  const ArcConfigFile config = state_->config_finder().python_file(
      ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
      ModulePath::filesystem(*path));
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::filesystem::path &candidate, bool canonicalise) {
    std::filesystem::path resolved = candidate;
    if (canonicalise) {
      std::error_code error;
      std::filesystem::path canonical = std::filesystem::canonical(candidate, error);
      // A path that cannot be resolved is listed as the configuration holds it.
      if (!error) resolved = std::move(canonical);
    }
    // A relative path that could not be resolved has no file URL: left out.
    std::optional<lsp_types::Url> url = path_to_uri(resolved.lexically_normal());
    if (!url) return;
    std::string text = url->as_str();
    // A trailing separator leaves no trace in the URL.
    while (text.size() > std::string_view("file:///").size() && text.back() == '/') text.pop_back();
    if (seen.insert(text).second) out.push_back(std::move(text));
  };
  for (const auto &entry : config->search_path_from_args) add(entry, true);
  for (const auto &entry : config->search_path) add(entry, true);
  if (config->import_root && !config->disable_search_path_heuristics)
    add(*config->import_root, true);
  if (config->python_environment.site_package_path)
    for (const auto &entry : *config->python_environment.site_package_path) add(entry, true);
  for (const auto &entry : config->python_environment.interpreter_site_package_path)
    add(entry, true);
  if (Result<const BundledTypeshedStdlib *> stubs = typeshed(); stubs.ok()) {
    if (Result<std::filesystem::path> dir = stubs.value()->materialized_path_on_disk(); dir.ok())
      add(dir.value(), false);
  }
  return out;
}

} // namespace torvane::lsp
