/*
 * Resolves an imported module by trying one source after another and returning at the first that
 * answers. Directory searches share one lambda, so they use the same style, probe list and
 * directory cache, and they add namespace directories to one common list. That list is read only
 * after the ordinary sources have failed, which lets a real package in a late group beat a bare
 * directory in an early one. An archive that fails to load yields an error finding, and a failed
 * search ends in an error built from the configured lookup path. The configuration must be
 * completed before any search.
 */
#include "lib/module/finder.h"

#include "build_system/module_search.h"
#include "lib/module/stub_packages.h"
#include "python_model/keywords.h"
#include "stub_archives/custom_typeshed.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/check.h"
#include "util/path.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace torvane {

namespace fs = std::filesystem;

namespace {

// The returned reference points into `config` and is good only as long as that object is. An unset
// version is a broken precondition, not a case to recover from.
const PythonVersion &python_version_of(const ConfigFile &config) {
  TORVANE_CHECK(config.python_environment.python_version.has_value(),
                "the Python version is set by configuration completion");
  return *config.python_environment.python_version;
}

// An empty list passes the check; only a list that was never set fails it.
const PathList &site_package_path_of(const ConfigFile &config) {
  TORVANE_CHECK(config.python_environment.site_package_path.has_value(),
                "site_package_path is set by configuration completion");
  return *config.python_environment.site_package_path;
}

// Whether `dir` lies below (or is) an entry of the site-package lists, by whole components.
bool inside_site_packages(const ConfigFile &config, const fs::path &dir) {
  for (const fs::path &site : site_package_path_of(config)) {
    if (path_starts_with(dir.native(), site.native())) return true;
  }
  for (const fs::path &site : config.python_environment.interpreter_site_package_path) {
    if (path_starts_with(dir.native(), site.native())) return true;
  }
  return false;
}

// `stat` follows symbolic links, so a link to a regular file counts. A directory named `b.conf`
// does not, and every `stat` failure reads as "no such file".
bool is_file(const fs::path &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The module `a.b.conf` whose last component is a listed extension, as a file a/b.conf (or
// a.b.conf, ...) under one of the search roots.
std::optional<ModuleFinding> find_with_extra_extension(const ConfigFile &config, ModuleName module,
                                                       std::vector<fs::path> *probed) {
  if (config.extra_file_extensions.empty()) return std::nullopt;
  std::vector<std::string_view> parts = module.components();
  // A bare `conf` has no stem to put before the extension. This also guarantees `n >= 2` below, so
  // `n - k` cannot wrap around.
  if (parts.size() < 2) return std::nullopt;
  std::string_view extension = parts.back();
  bool listed = false;
  for (const std::string &e : config.extra_file_extensions) listed = listed || e == extension;
  if (!listed) return std::nullopt;
  // A trailing underscore is removed only when the extension is in both lists. With `conf`,
  // `x.class_.y.conf` becomes the components x, class, y, conf; an extension found only in the
  // configuration leaves `class_` as it is.
  bool escapes_keywords = false;
  for (std::string_view e : keyword_escaping_extensions()) {
    escapes_keywords = escapes_keywords || e == extension;
  }
  std::vector<std::string> components;
  components.reserve(parts.size());
  for (std::string_view part : parts) {
    if (escapes_keywords && part.ends_with('_') &&
        is_reserved_keyword(part.substr(0, part.size() - 1))) {
      components.emplace_back(part.substr(0, part.size() - 1));
    } else {
      components.emplace_back(part);
    }
  }

  // The pointers refer to paths owned by `config`, so no path is copied. Their order is the
  // priority: search roots first, then site packages.
  std::vector<const fs::path *> roots;
  for (const fs::path &r : config.search_path_from_args) roots.push_back(&r);
  for (const fs::path &r : config.search_path) roots.push_back(&r);
  if (config.import_root && !config.disable_search_path_heuristics) {
    roots.push_back(&*config.import_root);
  }
  for (const fs::path &r : site_package_path_of(config)) roots.push_back(&r);
  for (const fs::path &r : config.python_environment.interpreter_site_package_path) {
    roots.push_back(&r);
  }

  const size_t n = components.size();
  for (const fs::path *root : roots) {
    fs::path dir = *root;
    // Start in the directory named by everything but the last two components, the shortest
    // possible file name being stem plus extension.
    for (size_t i = 0; i + 2 < n; ++i) dir /= components[i];
    // Each round moves one more component from the directory into the file name. For `q.r.conf`,
    // `k = 2` looks in q for `r.conf`, and `k = 3` looks in the root for `q.r.conf`.
    for (size_t k = 2; k <= n; ++k) {
      std::string name;
      for (size_t i = n - k; i < n; ++i) {
        if (i > n - k) name += '.';
        name += components[i];
      }
      // The stub is tried first, so `b.conf.pyi` beats a `b.conf` beside it.
      for (const char *suffix : {".pyi", ""}) {
        fs::path candidate = dir / (name + suffix);
        if (is_file(candidate)) return ModuleFinding::found(ModulePath::filesystem(candidate));
        // Only misses are recorded. Moving `candidate` is fine here because the hit has already
        // returned and the next round builds a new path.
        if (probed != nullptr) probed->push_back(std::move(candidate));
      }
      // `dir` holds `n - 2` components below the root, so it is back at the root exactly when `k
      // == n`.
      dir = dir.parent_path();
    }
  }
  return std::nullopt;
}

// The built-in stub of another distribution for a site-packages import, or the load error of
// an archive that failed.
// An archive that cannot hold the module is not unpacked for it.
std::optional<ModuleFinding> builtin_third_party_stub(ModuleName module) {
  if (BundledTypeshedThirdParty::may_hold(module)) {
    auto distributions = bundled_typeshed_third_party();
    // A failed load is returned as an error finding instead of an empty result, so it is not taken
    // for "no stub", and the second archive is not asked.
    if (!distributions.ok()) {
      return ModuleFinding::error(FindError::missing_import(distributions.error(), module));
    }
    if (auto path = (*distributions)->find(module)) return ModuleFinding::found(*path);
  }
  if (BundledThirdParty::may_hold(module)) {
    auto packages = bundled_third_party();
    if (!packages.ok())
      return ModuleFinding::error(FindError::missing_import(packages.error(), module));
    if (auto path = (*packages)->find(module)) return ModuleFinding::found(*path);
  }
  return std::nullopt;
}

} // namespace

std::span<const std::string_view> keyword_escaping_extensions() {
  // Static storage keeps the array alive after the call, which the returned span depends on.
  static constexpr std::string_view kExtensions[] = {"conf", "cfg", "config", "rules", "thrift"};
  return kExtensions;
}

std::optional<ModuleFinding>
find_directory_relative_fallback_import(const ConfigFile &config, ModuleName module,
                                        const fs::path *origin, std::optional<ModuleStyle> style,
                                        std::vector<fs::path> *probed, DirEntryCache &cache,
                                        FileSystemStats *stats) {
  const auto *walk_up = config.fallback_search_path.cache();
  if (walk_up == nullptr || origin == nullptr) return std::nullopt;
  // There is nothing to walk up from a bare relative name such as `main.py`, or from `/`, which is
  // its own parent.
  if (!origin->has_parent_path() || origin->parent_path() == *origin) return std::nullopt;
  SharedPaths ancestors = walk_up->get_ancestors(origin->parent_path());
  return find_relative_to_ancestors(module, *ancestors, style, probed, cache, stats);
}

ModuleFinding find_import_with_mode(const ConfigFile &config, ModuleName module, FindMode mode,
                                    DirEntryCache &cache, const ModulePath *origin,
                                    std::vector<fs::path> *probed, FileSystemStats *stats) {
  // Without a preference `style` stays empty. The tests below then treat it as "not executable",
  // so stubs remain allowed.
  std::optional<ModuleStyle> style;
  if (mode.preference) style = mode.preference->style;
  const bool include_replaced = mode.preference && mode.preference->include_replaced;
  const bool heuristics = !config.disable_search_path_heuristics;
  // Filled by `find_module` across all groups in search order, and read only from step 11 on.
  std::vector<fs::path> namespaces;
  auto group = [&](const RootSeq &roots, const SitePackageContext *site = nullptr) {
    return find_module(module, roots, style, probed, cache, stats, &namespaces, site);
  };

  // 1. The custom typeshed's version filter.
  std::optional<fs::path> custom_stdlib;
  // Decided here but applied in step 6, so an excluded module can still be found in the
  // build-system prefixes or the search roots.
  bool stdlib_excluded = false;
  if (config.typeshed_path) {
    custom_stdlib = *config.typeshed_path / "stdlib";
    const PythonVersion &version = python_version_of(config);
    // The local handle holds the table while its raw pointer is in use.
    SharedVersionTable table = custom_typeshed_versions(*custom_stdlib);
    stdlib_excluded = custom_typeshed_excludes(table.get(), module, version);
  }

  // 2. Replaced with `Any`.
  if (!include_replaced && module.as_str() != "builtins" &&
      config.module_matches_config(origin, module, &ConfigBase::get_replace_imports_with_any)) {
    // Returning before any root is read means a project file of the same name cannot undo the
    // replacement. `builtins` is exempt even when a wildcard matches it.
    return ModuleFinding::error(FindError::ignored());
  }

  // 3. Build-system prefixes.
  if (config.build_system) {
    if (auto found = group(RootSeq(config.build_system->search_path_prefix))) return *found;
  }

  // 4. Source database.
  if (config.source_db) {
    // A miss in the database is not final; the search goes on with the roots.
    if (auto path = config.source_db->lookup(module, origin, style)) {
      return ModuleFinding::found(*path);
    }
  }

  // 5. Search roots.
  {
    // Left empty, the span adds no root to the group. Otherwise it views the configured path in
    // place.
    std::span<const fs::path> import_root;
    if (config.import_root && heuristics) import_root = std::span(&*config.import_root, 1);
    if (auto found =
            group(RootSeq(config.search_path_from_args, config.search_path, import_root))) {
      return *found;
    }
  }

  // 6. The standard library.
  if (!stdlib_excluded) {
    // A custom typeshed takes the place of the built-in stubs entirely: a miss in it does not fall
    // back to them. It is searched for executables too, whereas the built-in stubs are skipped for
    // those.
    if (custom_stdlib) {
      if (auto found = group(RootSeq::single(*custom_stdlib))) return *found;
    } else if (style != ModuleStyle::Executable) {
      auto stdlib = typeshed();
      // Without its archive the standard library cannot be ruled out, so the search stops here
      // instead of answering from a later group.
      if (!stdlib.ok())
        return ModuleFinding::error(FindError::missing_import(stdlib.error(), module));
      std::optional<ModulePath> path;
      if (origin != nullptr && origin->kind() == ModulePathKind::BundledTypeshed) {
        // The stubs import one another whatever the configured version.
        path = (*stdlib)->find_any_version(module);
      } else {
        path = (*stdlib)->find_for_python_version(module, python_version_of(config));
      }
      if (path) return ModuleFinding::found(*path);
    }
  }

  // 7. Fallback search path, list form.
  if (heuristics) {
    if (const SharedPaths *list = config.fallback_search_path.explicit_paths()) {
      // The filter is passed by address, so it has to stay a named local that outlives the `group`
      // call.
      RootFilter outside_site_packages = [&](const fs::path &dir) {
        return !inside_site_packages(config, dir);
      };
      if (auto found = group(RootSeq(**list).filtered(&outside_site_packages))) return *found;
    }
  }

  // 8. The interpreter's standard library.
  if (style == ModuleStyle::Executable && mode.interpreter_stdlib) {
    if (auto found = group(RootSeq(config.python_environment.interpreter_stdlib_path))) {
      return *found;
    }
  }

  // 9. Site packages.
  {
    SitePackageContext site;
    // Fetched before the search because `find_module` weighs the stub against what is installed.
    // Executable requests leave it empty, so they can get the source.
    if (style != ModuleStyle::Executable) site.builtin_stub = builtin_third_party_stub(module);
    site.from_config_file = config.source.kind == ConfigSourceKind::File;
    site.replace_untyped =
        !mode.preference && config.module_matches_config(
                                origin, module, &ConfigBase::get_replace_untyped_imports_with_any);
    if (auto found = group(RootSeq(site_package_path_of(config),
                                   config.python_environment.interpreter_site_package_path),
                           &site)) {
      return *found;
    }
  }

  // 10. Extra file extensions.
  if (auto found = find_with_extra_extension(config, module, probed)) return *found;

  // 11. Namespace packages.
  if (!namespaces.empty() && !mode.preference) {
    // The directories may come from different groups. One outside site packages is enough to keep
    // the module a namespace package instead of an ignored untyped install.
    bool all_in_site_packages = true;
    for (const fs::path &dir : namespaces) {
      all_in_site_packages = all_in_site_packages && inside_site_packages(config, dir);
    }
    if (all_in_site_packages &&
        config.module_matches_config(origin, module,
                                     &ConfigBase::get_replace_untyped_imports_with_any)) {
      return ModuleFinding::error(FindError::ignored());
    }
    // The front entry comes from the earliest group that had such a directory.
    return ModuleFinding::found(ModulePath::namespace_(namespaces.front()));
  }

  // 12. Relative to the importing file.
  const fs::path *origin_path = origin != nullptr ? &origin->as_path() : nullptr;
  // The emptiness test still matters after step 11, which a preference skips: a name that matched
  // a namespace directory gets no relative fallback.
  if (namespaces.empty() && heuristics) {
    if (auto found = find_directory_relative_fallback_import(config, module, origin_path, style,
                                                             probed, cache, stats)) {
      return *found;
    }
  }

  // 13. Missing imports silenced.
  if (config.module_matches_config(origin, module, &ConfigBase::get_ignore_missing_imports)) {
    // Reached only when no earlier step answered, so the setting does not hide a module that can
    // be found.
    return ModuleFinding::error(FindError::ignored());
  }

  // 14. Not found.
  return ModuleFinding::error(FindError::import_lookup_path(
      config.structured_import_lookup_path(origin_path), module, config.source));
}

FindError FindError::import_lookup_path(std::span<const ImportLookupPathPart> parts,
                                        ModuleName module, const ConfigSource &source) {
  std::string suffix;
  // Sources without a path leave this empty.
  const std::string where = source.path ? path_display(*source.path) : std::string();
  switch (source.kind) {
  case ConfigSourceKind::File:
    suffix = fmt::format(" (from config in `{}`)", where);
    break;
  case ConfigSourceKind::PythonToolMarker:
  case ConfigSourceKind::Marker:
    suffix = fmt::format(" (from default config for project root marked by `{}`)", where);
    break;
  case ConfigSourceKind::FailedParse:
    suffix = fmt::format(" (from default config for `{}` which failed to parse)", where);
    break;
  case ConfigSourceKind::Synthetic:
    break;
  }
  std::vector<std::string> lines;
  // Reserves the first line for the heading, whose wording depends on whether any location
  // follows.
  lines.emplace_back();
  for (const ImportLookupPathPart &part : parts) {
    // Empty parts are dropped so that the size test below counts only printed locations. With
    // none, the size is 1 and the heading says nothing was configured.
    if (!part.is_empty()) lines.push_back(part.to_string());
  }
  lines[0] = lines.size() > 1 ? fmt::format("Looked in these locations{}:", suffix)
                              : fmt::format("No search path or site package path{}", suffix);
  return not_found(module, std::move(lines));
}

} // namespace torvane
