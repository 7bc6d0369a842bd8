/*
 * Lists the module names that complete a partly typed dotted name. All components but the last are
 * resolved to packages with the first-component search, and the directories reached are read for
 * entries that start with the last one. Packages and modules are collected as they are met, while
 * directories without an init file are grouped by name and added at the end.
 */
#include "build_system/prefix_search.h"

#include "build_system/internal/text.h"
#include "ordered_containers/small_map.h"

#include <dirent.h>
#include <sys/stat.h>

namespace torvane {

namespace fs = std::filesystem;

namespace {

// `stat` follows symbolic links, so a link to a directory counts as one; a failed call, as for a
// dangling link, gives false.
bool stat_is_directory(const fs::path &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool stat_is_regular_file(const fs::path &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directories whose entries complete the prefix, or nothing when its dotted part does not
// resolve to a package.
std::optional<std::vector<fs::path>> directories_to_list(std::span<const std::string_view> parts,
                                                         const RootSeq &roots) {
  // Without a dot, the roots themselves are listed.
  if (parts.size() == 1) return roots.to_vec();
  DirEntryCache cache;
  auto first = find_one_part(parts[0], roots, std::nullopt, nullptr, cache, nullptr);
  if (!first) return std::nullopt;
  FindResult current = std::move(first->result);
  // Stops before the last component, which is only a prefix: for `a.b.c` the loop resolves b
  // alone.
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    std::optional<OnePartResult> next;
    switch (current.kind) {
    case FindResultKind::RegularPackage:
      next = find_one_part(parts[i], RootSeq::single(current.package_dir()), std::nullopt, nullptr,
                           cache, nullptr);
      break;
    case FindResultKind::PkgutilNamespacePackage:
    case FindResultKind::NamespacePackage:
      // The sequence borrows `current.dirs`, so `current` may be replaced only after the search is
      // over.
      next = find_one_part(parts[i], RootSeq(current.dirs), std::nullopt, nullptr, cache, nullptr);
      break;
    case FindResultKind::StubFile:
    case FindResultKind::SourceFile:
    case FindResultKind::CompiledModule:
      return std::nullopt;
    }
    if (!next) return std::nullopt;
    // The remaining roots are dropped: if A and B both hold a regular package `a`, only the one in
    // A is listed.
    current = std::move(next->result);
  }
  switch (current.kind) {
  case FindResultKind::RegularPackage:
    return std::vector<fs::path>{current.package_dir()};
  case FindResultKind::PkgutilNamespacePackage:
  case FindResultKind::NamespacePackage:
    return std::move(current.dirs);
  case FindResultKind::StubFile:
  case FindResultKind::SourceFile:
  case FindResultKind::CompiledModule:
    return std::nullopt;
  }
  return std::nullopt;
}

// Only the names are returned, so what kind of package or module an entry is need not be
// worked out beyond what decides whether it counts (no init file is read for its pkgutil
// marker: both kinds of package give their name the same way).
struct Listing {
  // May hold a name twice, for example from foo.py in one root and foo.pyi in another.
  std::vector<ModuleName> found;
  SmallMap<ModuleName, std::vector<fs::path>> namespaces;
};

void list_directory(const fs::path &dir, std::string_view name_prefix, Listing &out) {
  DIR *handle = ::opendir(dir.c_str());
  // A directory that cannot be opened adds nothing, and the others are still listed.
  if (handle == nullptr) return;
  while (struct dirent *entry = ::readdir(handle)) {
    // A view into the entry, which the next `readdir` may overwrite.
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!build_system_internal::is_valid_utf8(name) || !name.starts_with(name_prefix)) continue;
    fs::path full = dir / name;
    if (stat_is_directory(full)) {
      if (stat_is_regular_file(full / "__init__.pyi") ||
          stat_is_regular_file(full / "__init__.py")) {
        // A directory with an init file is a package, never a namespace portion.
        out.found.push_back(ModuleName::from_str(name));
        continue;
      }
      // The same directory name in several roots shares one entry, so it is reported once.
      out.namespaces.entry(ModuleName::from_str(name)).or_insert({}).push_back(std::move(full));
      continue;
    }
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !stat_is_regular_file(full)) continue;
    std::string_view stem = name.substr(0, dot);
    std::string_view extension = name.substr(dot + 1);
    std::string_view module;
    if (extension == "pyi" || extension == "py") {
      module = stem;
    } else if (auto compiled = compiled_module_name(name)) {
      module = *compiled;
    } else {
      continue;
    }
    // These files belong to the package itself and are not offered as submodules.
    if (module == "__init__" || module == "__main__") continue;
    out.found.push_back(ModuleName::from_str(module));
  }
  ::closedir(handle);
}

} // namespace

std::vector<ModuleName> find_module_prefixes(ModuleName prefix, const RootSeq &roots) {
  std::vector<std::string_view> parts = prefix.components();
  auto dirs = directories_to_list(parts, roots);
  if (!dirs) return {};
  Listing listing;
  for (const fs::path &dir : *dirs) list_directory(dir, parts.back(), listing);
  // The result is not sorted: names follow the directory order, then come the namespace names.
  std::vector<ModuleName> names = std::move(listing.found);
  names.reserve(names.size() + listing.namespaces.len());
  for (const auto &[name, portions] : listing.namespaces) names.push_back(name);
  return names;
}

} // namespace torvane
