/*
 * Works out which directories a project's imports are looked up in, and names modules from their
 * file paths. A directory's layout gives its import root, while a fallback path gives either a
 * fixed list or the ancestors of a path, computed on demand and cached. The `ConfigFile` methods
 * combine these with the configured search paths, typeshed and site packages, once as labelled
 * parts for display and once as roots for naming a file. Configuration completion must run before
 * them, since they check that the site-package path, or the Python platform and version, have been
 * set.
 */
#include "config/search_path.h"

#include "config/config_file.h"
#include "ordered_containers/debug.h"
#include "util/log.h"
#include "util/path.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// Project layout

namespace {

// Whether the entry exists; a check that itself fails is logged and answers no.
bool exists_logged(const std::filesystem::path &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // Saved at once, because the calls made for the log message may change `errno`.
  const int err = errno;
  // ENOENT and ENOTDIR both mean that nothing is there; the second arises when a parent in the
  // path is a file. Other errors, such as a denied permission, leave the question open and are
  // worth a log line.
  if (err != ENOENT && err != ENOTDIR) {
    TORVANE_LOG_DEBUG("Error checking for existence of path {}: {} (os error {})",
                      path_display(path), std::strerror(err), err);
  }
  return false;
}

} // namespace

bool is_regular_package_directory(const std::filesystem::path &directory) {
  return exists_logged(directory / "__init__.py") || exists_logged(directory / "__init__.pyi");
}

// Climbs while the directory is a regular package. If `/w/pkg/sub` and `/w/pkg` both hold
// `__init__.py` and `/w` does not, the result is `/w`. A directory that is no package is returned
// unchanged.
std::filesystem::path package_chain_root(const std::filesystem::path &directory) {
  std::filesystem::path current = directory;
  while (is_regular_package_directory(current)) {
    std::filesystem::path parent = current.parent_path();
    // A relative path of one component has an empty parent, and the file-system root is its own
    // parent. Stopping here avoids an empty result and an endless loop.
    if (parent.empty() || parent == current) break;
    current = std::move(parent);
  }
  return current;
}

ProjectLayout project_layout(const std::filesystem::path &directory) {
  // Tested first, so a directory that has a `src` entry and also holds `__init__.py` counts as
  // `Src`.
  if (exists_logged(directory / "src")) return ProjectLayout::Src;
  if (is_regular_package_directory(directory)) return ProjectLayout::InsidePackage;
  return ProjectLayout::Flat;
}

std::filesystem::path layout_import_root(ProjectLayout layout,
                                         const std::filesystem::path &directory) {
  switch (layout) {
  case ProjectLayout::Flat:
    return directory;
  case ProjectLayout::Src:
    return directory / "src";
  case ProjectLayout::InsidePackage: {
    std::filesystem::path parent = directory.parent_path();
    if (parent.empty() || parent == directory) return directory;
    // A configuration inside a subpackage still names its files from the top package.
    return package_chain_root(parent);
  }
  }
  TORVANE_UNREACHABLE("unknown project layout");
}

// ---------------------------------------------------------------------------------------------
// Fallback search path

SharedPaths DirectoryRelativeFallbackSearchPathCache::get_ancestors(
    const std::filesystem::path &directory) const {
  {
    // The inner block ends the read lock before the write lock is requested below; holding both in
    // one thread could block forever. The shared pointer is copied while the lock is held, so
    // `clear` cannot invalidate the returned list.
    auto cache = cache_.read();
    if (const SharedPaths *found = cache->get(PathKey{directory})) return *found;
  }
  // Computed outside the lock: two threads may compute the same list; the first stored wins.
  std::vector<std::filesystem::path> list;
  // The root limits the walk only for directories inside it. With root `/p`, `/p/a/b` gives
  // `/p/a/b`, `/p/a`, `/p`, while `/q/x` gives `/q/x`, `/q`, `/`.
  const bool bounded = root_ && path_starts_with(directory.native(), root_->native());
  std::filesystem::path current = directory;
  while (true) {
    // Checked before the push, so the root itself is listed and its parent is not.
    if (bounded && !path_starts_with(current.native(), root_->native())) break;
    list.push_back(current);
    std::filesystem::path parent = current.parent_path();
    if (parent.empty() || parent == current) break;
    current = std::move(parent);
  }
  auto computed = std::make_shared<const std::vector<std::filesystem::path>>(std::move(list));
  auto cache = cache_.write();
  // If another thread stored a list for this directory in the meantime, that one is returned and
  // this one is dropped, so all callers share the same list.
  return cache->entry(PathKey{directory}).or_insert(std::move(computed));
}

FallbackSearchPath FallbackSearchPath::explicit_(std::vector<std::filesystem::path> directories) {
  FallbackSearchPath out;
  out.state_ = std::make_shared<const std::vector<std::filesystem::path>>(std::move(directories));
  return out;
}

FallbackSearchPath
FallbackSearchPath::directory_relative(std::optional<std::filesystem::path> root) {
  FallbackSearchPath out;
  out.state_ = std::make_shared<const DirectoryRelativeFallbackSearchPathCache>(std::move(root));
  return out;
}

FallbackSearchPath::Kind FallbackSearchPath::kind() const {
  // The indices follow the order of the alternatives in `state_`. Reordering the variant without
  // changing these cases would report the wrong kind.
  switch (state_.index()) {
  case 0:
    return Kind::Empty;
  case 1:
    return Kind::Explicit;
  default:
    return Kind::DirectoryRelative;
  }
}

const DirectoryRelativeFallbackSearchPathCache *FallbackSearchPath::cache() const {
  const auto *cache =
      std::get_if<std::shared_ptr<const DirectoryRelativeFallbackSearchPathCache>>(&state_);
  return cache ? cache->get() : nullptr;
}

// The result is never a null pointer for an empty or a directory-relative fallback, so callers can
// loop over it directly. A directory-relative fallback without a directory gives an empty list, as
// there is nowhere to start the walk.
SharedPaths FallbackSearchPath::for_directory(const std::filesystem::path *directory) const {
  if (const SharedPaths *paths = explicit_paths()) return *paths;
  if (const auto *c = cache(); c && directory) return c->get_ancestors(*directory);
  return std::make_shared<const std::vector<std::filesystem::path>>();
}

bool operator==(const FallbackSearchPath &a, const FallbackSearchPath &b) {
  if (a.state_.index() != b.state_.index()) return false;
  if (const SharedPaths *pa = a.explicit_paths()) {
    const SharedPaths *pb = b.explicit_paths();
    // Copies share one list, so comparing pointers settles the common case before the paths are
    // compared one by one.
    return *pa == *pb || **pa == **pb;
  }
  // Two directory-relative fallbacks are equal when their roots are equal. The lists cached so far
  // do not count, as they depend only on which directories were asked for. Two empty fallbacks
  // both have a null cache and compare equal.
  return a.cache() == b.cache() ||
         (a.cache() && b.cache() && a.cache()->root() == b.cache()->root());
}

// ---------------------------------------------------------------------------------------------
// Import lookup path

std::string debug_path(const std::filesystem::path &path) {
  return debug_quoted(path.native(), InvalidUtf8::Escape);
}

std::string debug_paths(const std::vector<std::filesystem::path> &paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i != 0) out += ", ";
    out += debug_path(paths[i]);
  }
  return out + "]";
}

bool ImportLookupPathPart::is_empty() const {
  switch (kind) {
  case Kind::CustomTypeshed:
  case Kind::SearchPathFromArgs:
  case Kind::SearchPathFromFile:
  case Kind::SitePackagePathFromUser:
  case Kind::SitePackagePathFromInterpreter:
    return paths.empty();
  case Kind::ImportRoot:
    return !import_root.has_value();
  case Kind::FallbackSearchPath:
    return fallback.is_empty();
  // The part stands for the database itself and not for a list of directories, so it is shown even
  // without a target.
  case Kind::SourceDb:
    return false;
  }
  TORVANE_UNREACHABLE("unknown lookup path part");
}

std::string ImportLookupPathPart::to_string() const {
  switch (kind) {
  case Kind::CustomTypeshed:
    return "Standard library (from typeshed-path): " + debug_paths(paths);
  case Kind::SearchPathFromArgs:
    return "Search path override (from command line): " + debug_paths(paths);
  case Kind::SearchPathFromFile:
    return "Search path (from config file): " + debug_paths(paths);
  case Kind::ImportRoot:
    return "Import root (inferred from project layout): " +
           (import_root ? debug_path(*import_root) : std::string("None"));
  case Kind::FallbackSearchPath: {
    if (const SharedPaths *list = fallback.explicit_paths()) {
      return "Fallback search path (guessed from importing file with heuristics): " +
             debug_paths(**list);
    }
    if (const auto *cache = fallback.cache()) {
      // With an importing file the real ancestor list is shown, which may compute and cache it.
      // Without one there is no list yet, so only the upper limit is named, with "/" standing for
      // an absent root.
      if (importing_dir) {
        return "Fallback search path (expanded directory relative paths for file): " +
               debug_paths(*cache->get_ancestors(*importing_dir));
      }
      const std::string root = cache->root() ? debug_path(*cache->root()) : std::string("\"/\"");
      return fmt::format(
          "Fallback search path: <paths from parent directory of all files up to {}>", root);
    }
    return "Fallback search path: None";
  }
  case Kind::SitePackagePathFromUser:
    return "Site packages path from user: " + debug_paths(paths);
  case Kind::SitePackagePathFromInterpreter:
    return "Site packages path queried from interpreter: " + debug_paths(paths);
  case Kind::SourceDb:
    if (target)
      return "Build system source database: target sources and dependencies for " + *target;
    return "Build system source database";
  }
  TORVANE_UNREACHABLE("unknown lookup path part");
}

std::vector<ImportLookupPathPart>
ConfigFile::structured_import_lookup_path(const std::filesystem::path *origin) const {
  std::vector<ImportLookupPathPart> parts;
  // The returned reference points into `parts` and is invalid once the next part is added, so each
  // part has to be filled in before `part` is called again.
  auto part = [&](ImportLookupPathPart::Kind kind) -> ImportLookupPathPart & {
    parts.push_back(ImportLookupPathPart{kind, {}, std::nullopt, {}, std::nullopt, std::nullopt});
    return parts.back();
  };
  std::optional<std::filesystem::path> importing_dir;
  // A bare file name has no parent and the file-system root is its own parent. Either way
  // `importing_dir` stays empty.
  if (origin != nullptr && origin->has_parent_path() && origin->parent_path() != *origin) {
    importing_dir = origin->parent_path();
  }
  if (source_db) {
    ImportLookupPathPart &db = part(ImportLookupPathPart::Kind::SourceDb);
    if (const LiveSourceDatabase *live = source_db->as_live_source_database()) {
      if (auto target = live->get_target(origin)) db.target = std::string(target->as_str());
    }
  }
  part(ImportLookupPathPart::Kind::SearchPathFromArgs).paths = search_path_from_args;
  part(ImportLookupPathPart::Kind::SearchPathFromFile).paths = search_path;
  const bool heuristics = !disable_search_path_heuristics;
  // Decides where the fallback goes: an explicit or empty one before the site packages, a
  // directory-relative one after them. The two conditions below exclude each other, so it is added
  // at most once, and not at all with heuristics off.
  const bool walk_up = fallback_search_path.kind() == FallbackSearchPath::Kind::DirectoryRelative;
  auto fallback_part = [&] {
    ImportLookupPathPart &fb = part(ImportLookupPathPart::Kind::FallbackSearchPath);
    fb.fallback = fallback_search_path;
    fb.importing_dir = importing_dir;
  };
  if (heuristics) part(ImportLookupPathPart::Kind::ImportRoot).import_root = import_root;
  // The finder searches a custom typeshed right after the search roots, in place of the
  // bundled standard library; a typeshed that lacks a module is named among the places looked.
  if (typeshed_path)
    part(ImportLookupPathPart::Kind::CustomTypeshed).paths = {*typeshed_path / "stdlib"};
  if (heuristics && !walk_up) fallback_part();
  // The value is dereferenced just below, so a configuration that was never completed has to stop
  // here.
  TORVANE_CHECK(python_environment.site_package_path.has_value(),
                "site_package_path is set by configuration completion");
  part(ImportLookupPathPart::Kind::SitePackagePathFromUser).paths =
      *python_environment.site_package_path;
  part(ImportLookupPathPart::Kind::SitePackagePathFromInterpreter).paths =
      python_environment.interpreter_site_package_path;
  if (heuristics && walk_up) fallback_part();
  return parts;
}

// ---------------------------------------------------------------------------------------------
// Handles and file sets

Handle ConfigFile::handle_from_module_path(const ModulePath &path) const {
  if (source_db) {
    // The source database has the first say. Only a path it gives no handle for is named from the
    // directories below.
    if (auto handle = source_db->handle_from_module_path(path)) return *handle;
  }
  std::vector<std::filesystem::path> roots;
  roots.insert(roots.end(), search_path_from_args.begin(), search_path_from_args.end());
  roots.insert(roots.end(), search_path.begin(), search_path.end());
  if (typeshed_path) roots.push_back(*typeshed_path / "stdlib");
  if (python_environment.site_package_path) {
    roots.insert(roots.end(), python_environment.site_package_path->begin(),
                 python_environment.site_package_path->end());
  }
  roots.insert(roots.end(), python_environment.interpreter_site_package_path.begin(),
               python_environment.interpreter_site_package_path.end());
  // The import root is inferred, so it comes after the configured roots and is left out when
  // heuristics are off.
  if (import_root && !disable_search_path_heuristics) roots.push_back(*import_root);

  // These values stand if neither the roots nor the fallback can name the file. A match under the
  // roots replaces only the name and keeps the `Guaranteed` kind.
  ModuleNameWithKind name{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed};
  const std::filesystem::path &file = path.as_path();
  if (auto found = ModuleName::from_path_impl(file, roots, extra_file_extensions)) {
    name.name = *found;
  } else if (!disable_search_path_heuristics) {
    // The walk starts at the file's own path, and that entry is skipped below because nothing is
    // left after stripping it. For `/p/a/m.py` with root `/p`, the next candidate `/p/a` gives
    // `m`. If `/p/a` is a package it is passed over and `/p` gives `a.m`.
    const SharedPaths fallback = fallback_search_path.for_directory(&file);
    for (const std::filesystem::path &dir : *fallback) {
      // Naming a file from inside its package would make a second module of it.
      if (is_regular_package_directory(dir)) continue;
      auto relative = path_strip_prefix(file.native(), dir.native());
      if (!relative || relative->empty()) continue;
      if (auto guessed = path_to_module(std::filesystem::path(*relative), extra_file_extensions)) {
        // The nearest usable directory wins. The `Fallback` kind marks the name as a guess, unlike
        // one found under the roots.
        name = ModuleNameWithKind{*guessed, ModuleNameKind::Fallback};
        break;
      }
    }
  }
  TORVANE_CHECK(python_environment.python_platform && python_environment.python_version,
                "the Python platform and version are set by configuration completion");
  return Handle(
      name, path,
      SysInfo::new_(*python_environment.python_version, *python_environment.python_platform));
}

FilteredGlobs ConfigFile::get_filtered_globs(const std::optional<Globs> &excludes,
                                             bool for_coverage) const {
  const Globs &includes = for_coverage && coverage.includes ? *coverage.includes : project_includes;
  // The excludes passed in come first, then the coverage ones for a coverage run, then the
  // project's own. Each choice replaces the next and is not merged with it.
  std::optional<Globs> chosen = excludes;
  if (for_coverage && !chosen && coverage.excludes) chosen = coverage.excludes;
  Globs final_excludes;
  if (!chosen) {
    final_excludes = project_excludes;
  } else if (disable_project_excludes_heuristics) {
    // With the heuristics off the chosen list is used exactly as given. Otherwise
    // `get_full_project_excludes` completes it.
    final_excludes = std::move(*chosen);
  } else {
    final_excludes = get_full_project_excludes(std::move(*chosen));
  }
  HiddenDirFilter hidden = HiddenDirFilter::disabled();
  if (!disable_project_excludes_heuristics) {
    std::optional<std::filesystem::path> dir;
    // When the source is a file, its directory is used; otherwise `source.path` is itself taken as
    // the directory. A configuration with neither gets the hidden-directory filter that applies
    // everywhere.
    if (const std::filesystem::path *file = source.file_path()) {
      if (file->has_parent_path()) dir = file->parent_path();
    } else if (source.path) {
      dir = *source.path;
    }
    hidden = dir ? HiddenDirFilter::below_roots({*dir}) : HiddenDirFilter::everywhere();
  }
  std::optional<std::filesystem::path> ignore_root;
  // Ignore files are consulted only when the setting is on and an import root is known, as that
  // root is the directory handed to the filter.
  if (use_ignore_files && import_root) ignore_root = import_root;
  return FilteredGlobs::make(includes, std::move(final_excludes), std::move(ignore_root),
                             std::move(hidden));
}

} // namespace torvane
