/*
 * Decides the module name a file's facts carry and builds the dotted names and scopes inside it.
 * emitted_module_name keeps the loaded name unless the name map overrides it or it clashes with a
 * mapped or standard-library name, in which case derive_module_name builds one from the path. The
 * remaining functions are plain text operations without shared state.
 */
#include "lib/report/fennick/naming.h"

#include "stub_archives/typeshed_stdlib.h"

#include <filesystem>

namespace torvane::fennick {

namespace {

// Whether `path` begins with the whole components of `root`.
bool under_root(std::string_view path, std::string_view root) {
  std::filesystem::path p(path), r(root);
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    // A root written with a trailing slash, such as "lib/", ends in an empty component, which must
    // not be matched against the path.
    if (ri->empty()) continue;
    if (pi == p.end() || *pi != *ri) return false;
    ++pi;
  }
  return true;
}

} // namespace

FennickNaming FennickNaming::new_(std::map<std::string, std::string> module_names,
                                  std::optional<std::string> stdlib_root) {
  FennickNaming naming;
  // Has to run before module_names is moved from below.
  for (const auto &[file, name] : module_names) {
    naming.mapped_names.insert(std::string(ModuleName::from_str(name).as_str()));
  }
  naming.module_names = std::move(module_names);
  naming.stdlib_root = std::move(stdlib_root);
  return naming;
}

ModuleName derive_module_name(std::string_view path) {
  std::string text(path);
  size_t slash = text.rfind('/');
  size_t file_start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = text.rfind('.');
  // A dot in a directory name is not an extension: in "a.b/README" the last dot is at 1, before
  // the file name at 4, so nothing is cut.
  if (dot != std::string::npos && dot >= file_start) {
    if (dot == 0) return ModuleName::from_str("");
    text.resize(dot);
  }
  // Drops the nine characters of "/__init__", leaving the package's own path.
  if (text.size() > 8 && text.ends_with("/__init__")) text.resize(text.size() - 9);
  for (char &c : text) {
    if (c == '/') c = '.';
  }
  return ModuleName::from_string(std::move(text));
}

ModuleName emitted_module_name(const FennickNaming &naming,
                               const std::optional<std::string> &file_path, ModuleName name) {
  if (!file_path) return name;
  if (!naming.module_names.empty()) {
    // The key must equal the path text exactly; no normalization is done here.
    auto it = naming.module_names.find(*file_path);
    if (it != naming.module_names.end()) return ModuleName::from_str(it->second);
  }
  const bool root = naming.stdlib_root && under_root(*file_path, *naming.stdlib_root);
  // The name belongs to a mapped file, so an unmapped one keeps it only under the standard-library
  // root.
  if (!naming.mapped_names.empty() && naming.mapped_names.count(std::string(name.as_str()))) {
    return root ? name : derive_module_name(*file_path);
  }
  auto stdlib = typeshed();
  // Without the typeshed listing a clash cannot be detected, so the loaded name stands.
  if (!stdlib.ok()) return name;
  if (stdlib.value()->has_module(name) && !root) return derive_module_name(*file_path);
  return name;
}

std::string join_names(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  out.push_back('.');
  out.append(b);
  return out;
}

std::string compute_scope(std::string_view container, bool is_function, ScopeMode mode,
                          std::string_view module_text) {
  switch (mode) {
  case ScopeMode::Module:
    return std::string(module_text);
  case ScopeMode::Enclosing: {
    size_t dot = container.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(container.substr(0, dot));
  }
  case ScopeMode::Own:
    return is_function ? std::string(container) + ".<locals>" : std::string(container);
  }
  return std::string(container);
}

std::vector<std::pair<std::string, py::TextRange>> all_modules_with_range(ModuleName name,
                                                                          uint32_t start) {
  std::vector<std::pair<std::string, py::TextRange>> out;
  std::string prefix;
  uint32_t offset = start;
  for (std::string_view component : name.components()) {
    py::TextRange range{offset, offset + static_cast<uint32_t>(component.size())};
    prefix = join_names(prefix, component);
    out.emplace_back(prefix, range);
    // Skips the dot between components.
    offset = range.end + 1;
  }
  return out;
}

std::string module_text(ModuleName name) {
  return name.empty() ? std::string(".") : std::string(name.as_str());
}

} // namespace torvane::fennick
