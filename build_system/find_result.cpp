/*
 * Resolves one part of a module name in one root directory and describes the outcome as a
 * `FindResult`. The search works on text: `find_one_part_in_root_text` tries candidates in order
 * of precedence, asks the cache whether they exist, and returns an `InRootFind`, which
 * `into_result` turns into path objects. Compiled files with a platform tag come from a map built
 * from the root's listing, since the tag cannot be derived from the module name. The result's
 * methods then derive the module path, the partial-stub verdict and a debug text from its kind,
 * file and directories.
 */
#include "build_system/find_result.h"

#include "build_system/internal/in_root.h"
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

// A regular package has exactly one directory, which `package_dir` checks before handing it out.
FindResult FindResult::regular_package(fs::path init, fs::path dir) {
  FindResult r{FindResultKind::RegularPackage, std::move(init), {}};
  r.dirs.push_back(std::move(dir));
  return r;
}

FindResult FindResult::pkgutil_namespace_package(fs::path init, std::vector<fs::path> portions) {
  TORVANE_CHECK(!portions.empty(), "a pkgutil-style package has at least one portion");
  return {FindResultKind::PkgutilNamespacePackage, std::move(init), std::move(portions)};
}

// There is no init file, so `file` stays empty. The check matters because `module_path` takes the
// first portion without testing for one.
FindResult FindResult::namespace_package(std::vector<fs::path> portions) {
  TORVANE_CHECK(!portions.empty(), "a namespace package has at least one portion");
  return {FindResultKind::NamespacePackage, {}, std::move(portions)};
}

const fs::path &FindResult::package_dir() const {
  TORVANE_CHECK(kind == FindResultKind::RegularPackage && dirs.size() == 1, "package_dir of a {}",
                find_result_kind_name(kind));
  return dirs[0];
}

// A namespace package is identified by its first portion, whatever the number of portions. A
// compiled module gives nothing, so callers must handle a successful find without a path.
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
    // The marker is looked for beside the init file, not in the portions.
    if (!file.has_parent_path()) return false;
    return cache.is_partial_py_typed(file.parent_path() / "py.typed", stats);
  }
  case FindResultKind::NamespacePackage:
    // One partial portion is enough to make the whole package partial, and the search stops at the
    // first.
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
    // A namespace package in two roots prints as NamespacePackage(["/r/a", "/s/a"]); the pkgutil
    // kind puts its init file before the bracket.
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

// The root's compiled modules with platform tags, scanned once per root and cache.
std::shared_ptr<const CompiledModuleMap> compiled_modules_of(std::string_view root,
                                                             DirEntryCache &cache) {
  std::string scratch;
  std::string_view key = normalize_path_text(root, scratch);
  // A root that cannot be listed is stored as an empty map, so it is found here the next time and
  // not scanned again.
  if (const auto *found = cache.compiled_modules.get(DirKeyRef{key})) return *found;
  auto map = std::make_shared<CompiledModuleMap>();
  if (auto listing = cache.get_entries(root)) {
    for (const auto &[entry, is_dir] : *listing) {
      if (is_dir) continue;
      // Only names that are text can name a module.
      if (!build_system_internal::is_valid_utf8(entry)) continue;
      if (auto module = compiled_module_name(entry)) {
        // The join of `root / entry`, by text.
        std::string file(root);
        if (!file.empty() && file.back() != '/') file.push_back('/');
        file.append(entry);
        map->insert(std::string(*module), fs::path(std::move(file)));
      }
    }
  }
  cache.compiled_modules.insert(DirKey{std::string(key)}, map);
  return map;
}

} // namespace

namespace build_system_internal {

// Callable on an expiring value alone, since it moves the strings out. The single directory
// becomes the one-element portion list of either namespace kind.
FindResult InRootFind::into_result() && {
  switch (kind) {
  case FindResultKind::StubFile:
    return FindResult::stub_file(fs::path(std::move(file)));
  case FindResultKind::SourceFile:
    return FindResult::source_file(fs::path(std::move(file)));
  case FindResultKind::RegularPackage:
    return FindResult::regular_package(fs::path(std::move(file)), fs::path(std::move(dir)));
  case FindResultKind::PkgutilNamespacePackage:
    return FindResult::pkgutil_namespace_package(fs::path(std::move(file)),
                                                 {fs::path(std::move(dir))});
  case FindResultKind::NamespacePackage:
    return FindResult::namespace_package({fs::path(std::move(dir))});
  case FindResultKind::CompiledModule:
    // A file found through the platform-tag map already arrives as a path in `tagged`; one found
    // by its exact name arrives as text in `file`.
    return FindResult::compiled_module(tagged ? std::move(*tagged) : fs::path(std::move(file)));
  }
  TORVANE_UNREACHABLE("find result kind {}", static_cast<int>(kind));
}

// The order of the steps is the precedence: a package with an init file beats a single file, which
// beats a compiled file, which beats a bare directory. `probed` may be null; otherwise it receives
// candidates that were not found, not those that exist but are refused because of `style`.
std::optional<InRootFind> find_one_part_in_root_text(std::string_view name, std::string_view root,
                                                     std::optional<ModuleStyle> style,
                                                     std::vector<fs::path> *probed,
                                                     DirEntryCache &cache, FileSystemStats *stats) {
  // Candidates are built in one text buffer; no path object is made here.
  // PERFORMANCE WARNING: every std::filesystem::path construction splits its components.
  std::string buffer(root);
  if (!buffer.empty() && buffer.back() != '/') buffer.push_back('/');
  buffer.append(name);
  // Everything up to here, such as "/r/foo", is common to the candidates; what follows is cut off
  // and replaced for each.
  const size_t stem = buffer.size();
  // The returned view points into `buffer`, so the next call changes or invalidates it. A path
  // that must last longer has to be copied first, as is done for `init_file`.
  auto candidate = [&](std::string_view tail) -> std::string_view {
    buffer.resize(stem);
    buffer.append(tail);
    return buffer;
  };
  auto note = [&](std::string_view path) {
    if (probed != nullptr) probed->emplace_back(std::string(path));
  };
  // The candidates lie in the root and in the package directory below it.
  DirEntryCache::Probe probe(cache);
  // With no style given, the stub init file comes first, as it does for the interface style.
  const bool executable_first = style == ModuleStyle::Executable;
  const std::string_view init_names[2] = {executable_first ? "/__init__.py" : "/__init__.pyi",
                                          executable_first ? "/__init__.pyi" : "/__init__.py"};

  // 1. Package.
  bool saw_package_dir = false;
  std::optional<std::string> init_file;
  if (timed(stats, [&] { return probe.dir_exists(candidate("")); })) {
    for (std::string_view init_name : init_names) {
      std::string_view path = candidate(init_name);
      if (timed(stats, [&] { return probe.file_exists(path); })) {
        init_file = std::string(path);
        break;
      }
      note(path);
    }
    if (!init_file) saw_package_dir = true;
  } else {
    // Without the directory neither init file can exist, so both are noted without being asked
    // about.
    for (std::string_view init_name : init_names) note(candidate(init_name));
  }

  // 2. Init file found: regular or pkgutil-style.
  if (init_file) {
    bool pkgutil;
    std::string scratch;
    // The key may be a view into `init_file` itself, so it has to be used up before the string is
    // moved into the result below.
    std::string_view key = normalize_path_text(*init_file, scratch);
    if (const bool *verdict = cache.pkgutil_namespaces.get(DirKeyRef{key})) {
      pkgutil = *verdict;
    } else {
      // The verdict is stored because it costs a file read, unlike the other tests, which are
      // answered from listings.
      pkgutil = is_pkgutil_namespace(fs::path(*init_file), stats);
      cache.pkgutil_namespaces.insert(DirKey{std::string(key)}, pkgutil);
    }
    return InRootFind{pkgutil ? FindResultKind::PkgutilNamespacePackage
                              : FindResultKind::RegularPackage,
                      std::move(*init_file), std::string(candidate("")), std::nullopt};
  }

  // 3. Single files.
  for (std::string_view extension : {std::string_view(".pyi"), std::string_view(".py")}) {
    std::string_view path = candidate(extension);
    if (timed(stats, [&] { return probe.file_exists(path); })) {
      bool is_stub = extension == ".pyi";
      // No style accepts either file, the interface style just ".pyi", and another style just
      // ".py". With foo.pyi and foo.py both present and the executable style, the stub is passed
      // over without being noted and the next round returns foo.py.
      if (!style || (*style == ModuleStyle::Interface) == is_stub) {
        return InRootFind{is_stub ? FindResultKind::StubFile : FindResultKind::SourceFile,
                          std::string(path),
                          {},
                          std::nullopt};
      }
    } else {
      note(path);
    }
  }

  // 4. Compiled files by exact name.
  for (std::string_view extension : {".pyc", ".pyx", ".pyd", ".so", ".dll"}) {
    std::string_view path = candidate(extension);
    if (timed(stats, [&] { return probe.file_exists(path); })) {
      // Comparing an empty optional with a value gives "not equal", so a search without a style
      // accepts compiled files too.
      if (style != ModuleStyle::Interface) {
        return InRootFind{FindResultKind::CompiledModule, std::string(path), {}, std::nullopt};
      }
    } else {
      note(path);
    }
  }

  // 5. Compiled files with a platform tag.
  if (style != ModuleStyle::Interface) {
    auto compiled = compiled_modules_of(root, cache);
    if (const fs::path *path = compiled->get(name)) {
      return InRootFind{FindResultKind::CompiledModule, {}, {}, *path};
    }
  }

  // 6. A directory without init file is a namespace portion, the weakest answer.
  std::string_view package_dir = candidate("");
  // Returning this late lets foo.py win over a directory foo/ without an init file beside it.
  if (saw_package_dir) {
    return InRootFind{FindResultKind::NamespacePackage, {}, std::string(package_dir), std::nullopt};
  }
  note(package_dir);
  return std::nullopt;
}

} // namespace build_system_internal

// Path objects are made just for a hit; a miss costs none beyond those collected in `probed`.
std::optional<FindResult> find_one_part_in_root(std::string_view name, const fs::path &root,
                                                std::optional<ModuleStyle> style,
                                                std::vector<fs::path> *probed, DirEntryCache &cache,
                                                FileSystemStats *stats) {
  auto found = build_system_internal::find_one_part_in_root_text(name, root.native(), style, probed,
                                                                 cache, stats);
  if (!found) return std::nullopt;
  return std::move(*found).into_result();
}

// The module name ends at the first dot, and the view returned points into `file_name`. "foo.so"
// gives "foo", and so does "foo.cpython-312-x86_64-linux-gnu.so", whose text after the second dot
// is "so".
std::optional<std::string_view> compiled_module_name(std::string_view file_name) {
  size_t dot = file_name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view module = file_name.substr(0, dot);
  std::string_view suffix = file_name.substr(dot + 1);
  if (size_t second = suffix.find('.'); second != std::string_view::npos) {
    std::string_view extension = suffix.substr(second + 1);
    // With a tag, everything after the second dot must be exactly one of these: "foo.a.b.so"
    // leaves "b.so" and is refused, as is "foo.tag.dll".
    if (extension == "pyd" || extension == "so") return module;
    return std::nullopt;
  }
  if (suffix == "so" || suffix == "pyc" || suffix == "pyx" || suffix == "pyd" || suffix == "dll") {
    return module;
  }
  return std::nullopt;
}

// Looks for the marker from the module's own directory up to its top-level package, and no
// further. For a.b.c as a regular package, the three steps test a/b/c, a/b and a; as the file
// a/b/c.py, the two steps test a/b and a. The root that contains `a` is not tested, so a marker
// lying there has no effect.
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
    // A top-level single file such as foo.py has no enclosing package that could carry a marker.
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
    // The walk ends early when a relative path runs out of parents or at the file-system root,
    // whose parent is itself.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return false;
    dir = dir.parent_path();
  }
  return false;
}

} // namespace torvane
