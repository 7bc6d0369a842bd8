#include "build_system/tolk_check_db.h"

#include "build_system/internal/json_tree.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/path.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane {

using build_system_internal::Fields;
using build_system_internal::JsonNode;
using build_system_internal::optional_string_of;
using build_system_internal::string_of;
using build_system_internal::strings_of;

namespace {

std::vector<std::filesystem::path> paths_of(std::vector<std::string> texts) {
  return std::vector<std::filesystem::path>(texts.begin(), texts.end());
}

// "a/foo-stubs/b.pyi" as "a/foo/b.pyi": components are only shortened, never dropped.
std::filesystem::path without_stubs_suffixes(const std::filesystem::path &path) {
  std::filesystem::path out;
  for (const auto &c : path) {
    const std::string &s = c.native();
    if (s != "." && s != ".." && s != "/" && s.ends_with("-stubs")) {
      out /= s.substr(0, s.size() - 6);
    } else {
      out /= c;
    }
  }
  return out;
}

bool skipped_silently(const std::filesystem::path &file) {
  for (const auto &c : file) {
    if (c == "__flattened__" || c == "vask_tolk_typeshed") return true;
  }
  return false;
}

bool from_stubs_package(const std::filesystem::path &path) {
  for (const auto &c : path) {
    if (c.native().size() >= 6 && c.native().ends_with("-stubs")) return true;
  }
  return false;
}

std::optional<std::string> extension_of(const std::filesystem::path &path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == ".." || name == ".") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Items grouped by module name (names in order of first appearance, files in listing order),
// each group sorted by preference.
SmallMap<ModuleName, std::vector<ModulePath>> candidates(std::span<const ManifestItem> items) {
  SmallMap<ModuleName, std::vector<ModulePath>> out;
  for (const ManifestItem &item : items) {
    if (auto *group = out.get_mut(item.module_name)) {
      group->push_back(item.module_path);
    } else {
      out.insert(item.module_name, std::vector<ModulePath>{item.module_path});
    }
  }
  for (std::vector<ModulePath> &group : out.values_mut()) {
    std::stable_sort(group.begin(), group.end(), [](const ModulePath &a, const ModulePath &b) {
      return same_module_path_compare(a.as_path(), b.as_path());
    });
  }
  return out;
}

} // namespace

Result<InputFile> parse_input_file(std::string_view text) {
  size_t line = 0;
  TORVANE_TRY(JsonNode doc, build_system_internal::parse_json_tree(text, line));
  const JsonNode *dependencies = nullptr, *py_version = nullptr, *sources = nullptr,
                 *typeshed = nullptr, *platform = nullptr;
  if (doc.is_array()) {
    if (doc.elements.size() != 5) {
      return Error::format("invalid length {}, expected struct InputFile with 5 elements",
                           doc.elements.size());
    }
    dependencies = &doc.elements[0];
    py_version = &doc.elements[1];
    sources = &doc.elements[2];
    typeshed = &doc.elements[3];
    platform = &doc.elements[4];
  } else if (doc.is_object()) {
    Fields fields(doc);
    TORVANE_TRY(dependencies, fields.require("dependencies"));
    TORVANE_TRY(py_version, fields.require("py_version"));
    TORVANE_TRY(sources, fields.require("sources"));
    TORVANE_TRY(typeshed, fields.get("typeshed"));
    TORVANE_TRY(platform, fields.require("system_platform"));
  } else {
    return build_system_internal::invalid_type(doc, "struct InputFile");
  }
  InputFile out;
  TORVANE_TRY(std::vector<std::string> deps, strings_of(*dependencies));
  out.dependencies = paths_of(std::move(deps));
  TORVANE_TRY(out.py_version, string_of(*py_version));
  TORVANE_TRY(std::vector<std::string> srcs, strings_of(*sources));
  out.sources = paths_of(std::move(srcs));
  if (typeshed) {
    TORVANE_TRY(std::optional<std::string> t, optional_string_of(*typeshed));
    if (t) out.typeshed = std::filesystem::path(*t);
  }
  TORVANE_TRY(out.system_platform, string_of(*platform));
  return out;
}

Result<std::vector<ManifestItem>>
read_manifest_files(std::span<const std::filesystem::path> paths) {
  std::vector<ManifestItem> out;
  for (const std::filesystem::path &path : paths) {
    TORVANE_TRY(std::string text, read_to_string(path, ReadLimit::Data));
    size_t line = 0;
    auto doc = build_system_internal::parse_json_tree(text, line);
    const std::string context =
        fmt::format("failed to parse manifest JSON `{}`", path_display(path));
    if (!doc.ok()) return std::move(doc).error().context(context);
    if (!doc.value().is_array()) {
      return build_system_internal::invalid_type(doc.value(), "a sequence").context(context);
    }
    for (const JsonNode &entry : doc.value().elements) {
      auto strings = strings_of(entry);
      if (!strings.ok()) return std::move(strings).error().context(context);
      // An entry of fewer than two strings names no file: it is skipped like an unusable path.
      if (strings.value().size() < 2) {
        TORVANE_LOG_DEBUG("Cannot convert path to module name: manifest entry has {} strings",
                          strings.value().size());
        continue;
      }
      const std::filesystem::path relative = without_stubs_suffixes(strings.value()[0]);
      auto name = ModuleName::from_relative_path_with_extra_extensions(relative);
      if (!name.ok()) {
        TORVANE_LOG_DEBUG("Cannot convert path to module name: {}", name.error().message());
        continue;
      }
      const std::filesystem::path file = strings.value()[1];
      if (skipped_silently(file)) continue;
      out.push_back(ManifestItem{ModulePath::filesystem(file), name.value()});
    }
  }
  return out;
}

bool same_module_path_compare(const std::filesystem::path &a, const std::filesystem::path &b) {
  const auto ea = extension_of(a), eb = extension_of(b);
  if (ea && eb) {
    if (*ea == "pyi" && *eb != "pyi") return true;
    if (*eb == "pyi" && *ea != "pyi") return false;
  }
  return from_stubs_package(a) && !from_stubs_package(b);
}

TolkCheckSourceDatabase TolkCheckSourceDatabase::from_manifest_items(
    std::vector<ManifestItem> sources, std::vector<ManifestItem> dependencies,
    std::vector<ManifestItem> typeshed, SysInfo sys_info, bool check_dependencies,
    const std::function<bool(ModuleName)> &skip) {
  TolkCheckSourceDatabase db;
  // Namespace packages: every parent of every listed module, the latest directory winning.
  SmallMap<ModuleName, ModulePath> namespaces;
  for (const auto *list : {&sources, &dependencies, &typeshed}) {
    for (const ManifestItem &item : *list) {
      std::string_view name = item.module_name.as_str();
      std::filesystem::path dir = item.module_path.as_path();
      for (size_t dot = name.rfind('.'); dot != std::string_view::npos; dot = name.rfind('.')) {
        name = name.substr(0, dot);
        dir = dir.parent_path();
        namespaces.insert(ModuleName::from_str(name), ModulePath::namespace_(dir));
      }
    }
  }
  dependencies.insert(dependencies.end(), typeshed.begin(), typeshed.end());
  const auto own = candidates(sources);
  const auto deps = candidates(dependencies);
  for (const auto &entry : deps) db.lookup_.insert(entry.key, entry.value.front());
  for (const auto &entry : own) db.lookup_.insert(entry.key, entry.value.front());
  for (const auto &entry : namespaces) {
    if (!db.lookup_.contains_key(entry.key)) db.lookup_.insert(entry.key, entry.value);
  }
  auto handle = [&](ModuleName name, const ModulePath &path) {
    return Handle(ModuleNameWithKind{name}, path, sys_info);
  };
  for (const auto &entry : own) {
    for (const ModulePath &p : entry.value) db.modules_to_check_.push_back(handle(entry.key, p));
  }
  if (check_dependencies) {
    for (const auto &entry : deps) {
      if (skip && skip(entry.key)) continue;
      for (const ModulePath &p : entry.value) db.modules_to_check_.push_back(handle(entry.key, p));
    }
  }
  for (const auto *groups : {&deps, &own}) {
    for (const auto &entry : *groups) {
      for (const ModulePath &p : entry.value) db.path_to_handle_.insert(p, handle(entry.key, p));
    }
  }
  return db;
}

std::string TolkCheckSourceDatabase::debug() const {
  return fmt::format("TolkCheckSourceDatabase {{ lookup: {} modules, modules_to_check: {} "
                     "handles, path_to_handle: {} files }}",
                     lookup_.len(), modules_to_check_.size(), path_to_handle_.len());
}

bool TolkCheckSourceDatabase::may_contain_module(ModuleName module) const {
  return lookup_.contains_key(module);
}

std::optional<ModulePath> TolkCheckSourceDatabase::lookup(ModuleName module, const ModulePath *,
                                                          std::optional<ModuleStyle>) const {
  if (const ModulePath *found = lookup_.get(module)) return *found;
  return std::nullopt;
}

std::optional<Handle>
TolkCheckSourceDatabase::handle_from_module_path(const ModulePath &path) const {
  if (const Handle *found = path_to_handle_.get(path)) return *found;
  return std::nullopt;
}

} // namespace torvane
