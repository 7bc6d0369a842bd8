#include "build_system/find_result.h"

#include "build_system/internal/text.h"
#include "util/check.h"
#include "util/path.h"

#include <fmt/format.h>

#include <array>

namespace torvane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string_view find_result_kind_name(FindResultKind kind) {
  switch (kind) {
  case FindResultKind::StubFile:
    return "StubFile";
  case FindResultKind::SourceFile:
    return "SourceFile";
  case FindResultKind::RegularPackage:
    return "RegularPackage";
  case FindResultKind::PkgutilNamespacePackage:
    return "PkgutilNamespacePackage";
  case FindResultKind::NamespacePackage:
    return "NamespacePackage";
  case FindResultKind::CompiledModule:
    return "CompiledModule";
  }
  TORVANE_UNREACHABLE("find result kind {}", static_cast<int>(kind));
}

FindResult FindResult::regular_package(fs::path init, fs::path dir) {
  FindResult r{FindResultKind::RegularPackage, std::move(init), {}};
  r.dirs.push_back(std::move(dir));
  return r;
}

FindResult FindResult::pkgutil_namespace_package(fs::path init, std::vector<fs::path> portions) {
  TORVANE_CHECK(!portions.empty(), "a pkgutil-style package has at least one portion");
  return {FindResultKind::PkgutilNamespacePackage, std::move(init), std::move(portions)};
}

FindResult FindResult::namespace_package(std::vector<fs::path> portions) {
  TORVANE_CHECK(!portions.empty(), "a namespace package has at least one portion");
  return {FindResultKind::NamespacePackage, {}, std::move(portions)};
}

const fs::path &FindResult::package_dir() const {
  TORVANE_CHECK(kind == FindResultKind::RegularPackage && dirs.size() == 1, "package_dir of a {}",
                find_result_kind_name(kind));
  return dirs[0];
}

std::optional<ModulePath> FindResult::module_path() const {
  switch (kind) {
  case FindResultKind::StubFile:
  case FindResultKind::SourceFile:
  case FindResultKind::RegularPackage:
  case FindResultKind::PkgutilNamespacePackage:
    return ModulePath::filesystem(file);
  case FindResultKind::NamespacePackage:
    return ModulePath::namespace_(dirs.front());
  case FindResultKind::CompiledModule:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("find result kind {}", static_cast<int>(kind));
}

bool FindResult::stub_package_is_partial(DirEntryCache &cache, FileSystemStats *stats) const {
  switch (kind) {
  case FindResultKind::RegularPackage:
    return cache.is_partial_py_typed(package_dir() / "py.typed", stats);
  case FindResultKind::PkgutilNamespacePackage: {
    if (!file.has_parent_path()) return false;
    return cache.is_partial_py_typed(file.parent_path() / "py.typed", stats);
  }
  case FindResultKind::NamespacePackage:
    for (const fs::path &dir : dirs) {
      if (cache.is_partial_py_typed(dir / "py.typed", stats)) return true;
    }
    return false;
  case FindResultKind::StubFile:
  case FindResultKind::SourceFile:
  case FindResultKind::CompiledModule:
    return false;
  }
  TORVANE_UNREACHABLE("find result kind {}", static_cast<int>(kind));
}

std::string FindResult::debug() const {
  switch (kind) {
  case FindResultKind::StubFile:
  case FindResultKind::SourceFile:
  case FindResultKind::CompiledModule:
    return fmt::format("{}({:?})", find_result_kind_name(kind), path_display(file));
  case FindResultKind::RegularPackage:
    return fmt::format("RegularPackage({:?}, {:?})", path_display(file),
                       path_display(package_dir()));
  case FindResultKind::PkgutilNamespacePackage:
  case FindResultKind::NamespacePackage: {
    std::string out(find_result_kind_name(kind));
    out += "(";
    if (kind == FindResultKind::PkgutilNamespacePackage) {
      out += fmt::format("{:?}, ", path_display(file));
    }
    out += "[";
    for (size_t i = 0; i < dirs.size(); ++i) {
      if (i > 0) out += ", ";
      out += fmt::format("{:?}", path_display(dirs[i]));
    }
    return out + "])";
  }
  }
  TORVANE_UNREACHABLE("find result kind {}", static_cast<int>(kind));
}

namespace {

// One timed existence test of the in-root search.
template <typename F> bool timed(FileSystemStats *stats, F &&test) {
  if (stats == nullptr) return test();
  Clock::time_point start = Clock::now();
  bool answer = test();
  stats->record_stat(start);
  return answer;
}

void note_probe(std::vector<fs::path> *probed, fs::path path) {
  if (probed != nullptr) probed->push_back(std::move(path));
}

// The root's compiled modules with platform tags, scanned once per root and cache.
std::shared_ptr<const CompiledModuleMap> compiled_modules_of(const fs::path &root,
                                                             DirEntryCache &cache) {
  if (const auto *found = cache.compiled_modules.get(PathKey{root})) return *found;
  auto map = std::make_shared<CompiledModuleMap>();
  if (auto listing = cache.get_entries(root)) {
    for (const auto &[entry, is_dir] : *listing) {
      if (is_dir) continue;
      // Only names that are text can name a module.
      if (!build_system_internal::is_valid_utf8(entry)) continue;
      if (auto module = compiled_module_name(entry))
        map->insert(std::string(*module), root / entry);
    }
  }
  cache.compiled_modules.insert(PathKey{root}, map);
  return map;
}

} // namespace

std::optional<FindResult> find_one_part_in_root(std::string_view name, const fs::path &root,
                                                std::optional<ModuleStyle> style,
                                                std::vector<fs::path> *probed, DirEntryCache &cache,
                                                FileSystemStats *stats) {
  fs::path package_dir = root / name;
  bool executable_first = style == ModuleStyle::Executable;
  std::array<std::string_view, 2> init_names =
      executable_first ? std::array<std::string_view, 2>{"__init__.py", "__init__.pyi"}
                       : std::array<std::string_view, 2>{"__init__.pyi", "__init__.py"};

  // 1. Package.
  bool saw_package_dir = false;
  std::optional<fs::path> init_file;
  if (timed(stats, [&] { return cache.dir_exists(package_dir); })) {
    for (std::string_view init_name : init_names) {
      fs::path candidate = package_dir / init_name;
      if (timed(stats, [&] { return cache.file_exists(candidate); })) {
        init_file = std::move(candidate);
        break;
      }
      note_probe(probed, std::move(candidate));
    }
    if (!init_file) saw_package_dir = true;
  } else {
    for (std::string_view init_name : init_names) note_probe(probed, package_dir / init_name);
  }

  // 2. Init file found: regular or pkgutil-style.
  if (init_file) {
    bool pkgutil;
    if (const bool *verdict = cache.pkgutil_namespaces.get(PathKey{*init_file})) {
      pkgutil = *verdict;
    } else {
      pkgutil = is_pkgutil_namespace(*init_file, stats);
      cache.pkgutil_namespaces.insert(PathKey{*init_file}, pkgutil);
    }
    if (pkgutil) {
      return FindResult::pkgutil_namespace_package(std::move(*init_file), {std::move(package_dir)});
    }
    return FindResult::regular_package(std::move(*init_file), std::move(package_dir));
  }

  std::string file_name(name);
  auto candidate_file = [&](std::string_view extension) {
    file_name.resize(name.size());
    file_name += '.';
    file_name += extension;
    return root / file_name;
  };

  // 3. Single files.
  for (std::string_view extension : {std::string_view("pyi"), std::string_view("py")}) {
    fs::path candidate = candidate_file(extension);
    if (timed(stats, [&] { return cache.file_exists(candidate); })) {
      bool is_stub = extension == "pyi";
      if (!style || (*style == ModuleStyle::Interface) == is_stub) {
        return is_stub ? FindResult::stub_file(std::move(candidate))
                       : FindResult::source_file(std::move(candidate));
      }
    } else {
      note_probe(probed, std::move(candidate));
    }
  }

  // 4. Compiled files by exact name.
  for (std::string_view extension : {"pyc", "pyx", "pyd", "so", "dll"}) {
    fs::path candidate = candidate_file(extension);
    if (timed(stats, [&] { return cache.file_exists(candidate); })) {
      if (style != ModuleStyle::Interface) return FindResult::compiled_module(std::move(candidate));
    } else {
      note_probe(probed, std::move(candidate));
    }
  }

  // 5. Compiled files with a platform tag.
  if (style != ModuleStyle::Interface) {
    auto compiled = compiled_modules_of(root, cache);
    if (const fs::path *path = compiled->get(name)) return FindResult::compiled_module(*path);
  }

  // 6. A directory without init file is a namespace portion, the weakest answer.
  if (saw_package_dir) return FindResult::namespace_package({std::move(package_dir)});
  note_probe(probed, std::move(package_dir));
  return std::nullopt;
}

std::optional<std::string_view> compiled_module_name(std::string_view file_name) {
  size_t dot = file_name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view module = file_name.substr(0, dot);
  std::string_view suffix = file_name.substr(dot + 1);
  if (size_t second = suffix.find('.'); second != std::string_view::npos) {
    std::string_view extension = suffix.substr(second + 1);
    if (extension == "pyd" || extension == "so") return module;
    return std::nullopt;
  }
  if (suffix == "so" || suffix == "pyc" || suffix == "pyx" || suffix == "pyd" || suffix == "dll") {
    return module;
  }
  return std::nullopt;
}

bool package_has_py_typed(ModuleName module, const FindResult &result, DirEntryCache &cache) {
  size_t k = module.components().size();
  fs::path start;
  size_t count = 0;
  switch (result.kind) {
  case FindResultKind::RegularPackage:
    start = result.package_dir();
    count = k;
    break;
  case FindResultKind::PkgutilNamespacePackage:
    if (!result.file.has_parent_path()) return false;
    start = result.file.parent_path();
    count = k;
    break;
  case FindResultKind::StubFile:
  case FindResultKind::SourceFile:
  case FindResultKind::CompiledModule:
    if (k < 2) return false;
    if (!result.file.has_parent_path())
      TORVANE_FATAL("a resolved module file has a parent directory");
    start = result.file.parent_path();
    count = k - 1;
    break;
  case FindResultKind::NamespacePackage:
    return false;
  }
  fs::path dir = std::move(start);
  for (size_t i = 0; i < count; ++i) {
    if (cache.file_exists(dir / "py.typed")) return true;
    if (!dir.has_parent_path() || dir.parent_path() == dir) return false;
    dir = dir.parent_path();
  }
  return false;
}

} // namespace torvane
