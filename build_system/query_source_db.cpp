/*
 * Tells which file a module name means for a given importing file, from tables built out of the
 * build system's last good answer. `query_source_db` collects the inputs, runs the querier when
 * they changed or when forced, and hands the manifest to `update_with_target_manifest`. That
 * normalises and checks it, builds a fresh `Inner` and swaps it in under the write lock. The
 * lookups read that `Inner`, whose maps refer to each other and must be built together from one
 * answer. `includes_` remembers the inputs of the last successful query.
 */
#include "build_system/query_source_db.h"

#include "build_system/internal/text.h"
#include "util/check.h"
#include "util/log.h"
#include "util/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>

namespace torvane {

// --- ModulePathCache ---------------------------------------------------------------------------

ModulePath ModulePathCache::get(InternedPath path) const {
  if (const ModulePath *found = map_.read()->get(path)) return *found;
  auto map = map_.write();
  // Looked up again because another thread may have added the path between the two locks; its
  // entry is then returned and no second one is made.
  if (const ModulePath *found = map->get(path)) return *found;
  ModulePath made = ModulePath::filesystem(path.as_path());
  map->insert(path, made);
  return made;
}

// --- Construction and debug --------------------------------------------------------------------

QuerySourceDatabase::QuerySourceDatabase(InternedPath repo_root,
                                         std::shared_ptr<const SourceDbQuerier> querier,
                                         std::vector<Target> catch_all_targets,
                                         bool catch_all_targets_only)
    : repo_root_(repo_root), querier_(std::move(querier)),
      catch_all_targets_(std::move(catch_all_targets)),
      catch_all_targets_only_(catch_all_targets_only) {}

std::string QuerySourceDatabase::debug() const {
  std::string targets;
  for (const Target t : catch_all_targets_)
    targets += (targets.empty() ? "" : ", ") + std::string(t.as_str());
  return fmt::format("QuerySourceDatabase {{ repo_root: {}, querier: {}, catch_all_targets: [{}], "
                     "catch_all_targets_only: {}, known_modules: {}, cached_modules: {} }}",
                     repo_root_, querier_->debug(), targets, catch_all_targets_only_,
                     inner_.read()->known_modules.len(), cached_modules_.len());
}

// --- Lookups -----------------------------------------------------------------------------------

namespace {

// The first path of the wanted style (the first interface when none is wanted); else the first
// path, as a fallback.
struct Chosen {
  InternedPath path;
  bool exact;
};

// `paths` must not be empty, since the fallback takes its front. With no style given and an
// interface in second place, the second path is returned as exact; without an interface the first
// is returned as inexact.
Chosen choose_path(const ModulePaths &paths, std::optional<ModuleStyle> style) {
  const ModuleStyle wanted = style.value_or(ModuleStyle::Interface);
  for (InternedPath p : paths) {
    if (module_style_of_path(p.as_path()) == wanted) return {p, true};
  }
  return {paths.front(), false};
}

} // namespace

bool QuerySourceDatabase::may_contain_module(ModuleName module) const {
  // Covers the sources and packages of all targets, so true does not promise that `lookup` finds
  // the module from a given origin, whose target may not depend on the one that has it.
  return inner_.read()->known_modules.contains(module);
}

std::optional<ModulePath>
QuerySourceDatabase::lookup_from_target(const Inner &inner, Target start, ModuleName module,
                                        std::optional<ModuleStyle> style) const {
  // The search goes breadth first through the dependencies, so nearer targets are met first. By
  // rank the result is an exact path from a stubs package, the first other exact path, an inexact
  // path (from a stubs package if there is one), and last a package.
  std::deque<Target> queue{start};
  SmallSet<Target> visited;
  std::vector<ModulePath> package_candidates;
  std::optional<ModulePath> exact, fallback;
  bool fallback_from_stubs = false;
  while (!queue.empty()) {
    const Target target = queue.front();
    queue.pop_front();
    // `insert` tells whether the target was there already.
    if (visited.insert(target)) continue;
    const PythonLibraryManifest *manifest = inner.db.get(target);
    if (manifest == nullptr) continue;
    if (const ModulePaths *paths = manifest->srcs.get(module)) {
      const Chosen chosen = choose_path(*paths, style);
      const ModulePath found = cached_modules_.get(chosen.path);
      const bool from_stubs = path_is_from_stubs_package(chosen.path.as_path());
      if (chosen.exact) {
        // Nothing can outrank this, so the search ends. An exact path from elsewhere is only
        // remembered, because a stubs package further down the graph still goes before it.
        if (from_stubs) return found;
        if (!exact) exact = found;
      } else if (!fallback || (from_stubs && !fallback_from_stubs)) {
        fallback = found;
        fallback_from_stubs = from_stubs;
      }
    } else if (const ModulePaths *paths = manifest->packages.get(module)) {
      const ModulePath candidate = cached_modules_.get(choose_path(*paths, style).path);
      if (std::find(package_candidates.begin(), package_candidates.end(), candidate) ==
          package_candidates.end()) {
        package_candidates.push_back(candidate);
      }
    }
    // Dependencies are followed even when this target has the module, since a stubs package may
    // still turn up below it. `visited` keeps cycles from running forever.
    for (const Target dep : manifest->deps) queue.push_back(dep);
  }
  if (exact) return exact;
  if (fallback) return fallback;
  if (package_candidates.empty()) return std::nullopt;
  // The least candidate is taken, not the first found, so the order of the dependencies does not
  // decide which package is returned.
  return *std::min_element(package_candidates.begin(), package_candidates.end());
}

std::optional<ModulePath> QuerySourceDatabase::lookup(ModuleName module, const ModulePath *origin,
                                                      std::optional<ModuleStyle> style) const {
  if (origin == nullptr) return std::nullopt;
  const InternedPath from = InternedPath::from_path(origin->as_path());
  auto inner = inner_.read();
  if (!inner->known_modules.contains(module)) return std::nullopt;
  if (const Target *owner = inner->path_lookup.get(from)) {
    if (auto found = lookup_from_target(*inner, *owner, module, style)) return found;
  }
  if (const SmallSet<Target> *owners = inner->package_lookup.get(from)) {
    std::optional<ModulePath> first_package;
    // The origin is a package path here. Only the owners themselves are searched, not their
    // dependencies; a source in one of them beats a package, and the first package found is the
    // second choice.
    for (const Target target : *owners) {
      const PythonLibraryManifest *manifest = inner->db.get(target);
      if (manifest == nullptr) continue;
      if (const ModulePaths *paths = manifest->srcs.get(module)) {
        return cached_modules_.get(choose_path(*paths, style).path);
      }
      if (const ModulePaths *paths = manifest->packages.get(module); paths && !first_package) {
        first_package = cached_modules_.get(choose_path(*paths, style).path);
      }
    }
    // Returned even when empty, so an origin that is a known package path never reaches the
    // catch-all targets.
    return first_package;
  }
  for (const Target target : catch_all_targets_) {
    if (auto found = lookup_from_target(*inner, target, module, style)) return found;
  }
  return std::nullopt;
}

std::optional<Handle> QuerySourceDatabase::handle_from_module_path(const ModulePath &path) const {
  const InternedPath file = InternedPath::from_path(path.as_path());
  auto inner = inner_.read();
  const Target *owner = inner->path_lookup.get(file);
  if (owner == nullptr) return std::nullopt;
  const PythonLibraryManifest *manifest = inner->db.get(*owner);
  // This holds because `path_lookup` and `db` are filled from the same table and swapped in
  // together.
  TORVANE_CHECK(manifest != nullptr, "every owner in path_lookup has a manifest");
  // The owner's sources are scanned, since no table leads from a file to its module name. Where a
  // file is listed under two names, the first entry decides.
  for (const auto &entry : manifest->srcs) {
    if (std::find(entry.value.begin(), entry.value.end(), file) != entry.value.end()) {
      return Handle(ModuleNameWithKind{entry.key}, path, manifest->sys_info);
    }
  }
  TORVANE_UNREACHABLE("a path in path_lookup is a source of its owner");
}

SmallSet<WatchPattern> QuerySourceDatabase::get_paths_to_watch() const {
  SmallSet<WatchPattern> out;
  // The guard is named: a temporary in the loop's range would unlock before the loop runs.
  const auto inner = inner_.read();
  for (const WatchPatternPart &part : inner->watched_patterns) {
    out.insert(WatchPattern::root(repo_root_,
                                  part.full_file_name ? "**/" + part.text : "**/*." + part.text));
  }
  return out;
}

std::optional<Target> QuerySourceDatabase::get_target(const std::filesystem::path *path) const {
  if (path == nullptr) return std::nullopt;
  const InternedPath file = InternedPath::from_path(*path);
  if (const Target *owner = inner_.read()->path_lookup.get(file)) return *owner;
  return std::nullopt;
}

SmallSet<InternedPath> QuerySourceDatabase::get_generated_files() const {
  SmallSet<InternedPath> out;
  auto inner = inner_.read();
  for (const auto &entry : inner->db) {
    const PythonLibraryManifest &m = entry.value;
    // Without `relative_to`, a source counts as generated when it lies outside the build file's
    // directory; a build file without a parent leaves nothing to compare with. With the build file
    // /r/a/BUILD, /r/out/x.py is returned and /r/a/x.py is not.
    if (!m.relative_to && !m.buildfile_path.has_parent_path()) continue;
    const std::string build_dir = m.buildfile_path.parent_path().native();
    for (const auto &src : m.srcs) {
      for (InternedPath p : src.value) {
        if (m.relative_to || !path_starts_with(p.as_path().native(), build_dir)) out.insert(p);
      }
    }
  }
  return out;
}

std::optional<std::filesystem::path>
QuerySourceDatabase::get_target_root(const std::filesystem::path *path) const {
  const std::optional<Target> target = get_target(path);
  if (!target) return std::nullopt;
  const PythonLibraryManifest *m = inner_.read()->db.get(*target);
  if (m == nullptr) return std::nullopt;
  return m->root;
}

std::optional<ConfigName>
QuerySourceDatabase::get_target_config_name(const std::filesystem::path *path) const {
  const std::optional<Target> target = get_target(path);
  if (!target) return std::nullopt;
  const PythonLibraryManifest *m = inner_.read()->db.get(*target);
  if (m == nullptr) return std::nullopt;
  return m->config;
}

std::optional<ConfigName> QuerySourceDatabase::get_default_config_name() const {
  return inner_.read()->default_config;
}

std::optional<nlohmann::json> QuerySourceDatabase::get_config(const ConfigName &name) const {
  if (const nlohmann::json *block = inner_.read()->configs.get(name)) return *block;
  return std::nullopt;
}

// --- Re-query ----------------------------------------------------------------------------------

SourceDbQueryResult QuerySourceDatabase::query_source_db(SmallSet<InternedPath> files,
                                                         bool force) const {
  // Dropped before the inputs are compared, so in this mode a different set of files causes no
  // query, and `file_count` is 0.
  if (catch_all_targets_only_) files = {};
  SmallSet<Include> inputs;
  for (InternedPath f : files) inputs.insert(Include::path(f));
  for (const Target t : catch_all_targets_) inputs.insert(Include::target(t));

  SourceDbQueryResult out{false, {}};
  out.stats.file_count = files.len();
  out.stats.forced = force;
  // Held to the end of the function, so calls run one after another: a second caller waits for the
  // query and then compares its inputs with the ones just stored.
  auto stored = includes_.lock();
  if (!force && *stored == inputs) {
    TORVANE_LOG_DEBUG("Not querying Tolk source DB, since no inputs have changed");
    return out;
  }
  TORVANE_LOG_INFO("Querying Tolk for source DB");
  SourceDbQueryOutput answer = querier_->query_source_db(inputs, repo_root_.as_path());
  out.stats.stdout_bytes = answer.stdout_size;
  out.stats.build_id = answer.build_id;
  if (answer.exit_reason) out.stats.exit_reason = answer.exit_reason->name();
  out.stats.query_duration = answer.query_duration;
  out.stats.parse_duration = answer.parse_duration;
  // A failed query or update returns without touching the stored inputs or the tables, so lookups
  // keep using the last good answer, and inputs that differ from the stored ones are queried again
  // next time.
  if (!answer.manifest.ok()) {
    out.changed = std::move(answer.manifest).error();
    return out;
  }
  TORVANE_LOG_INFO("Finished querying Tolk for source DB");
  auto updated = update_with_target_manifest(std::move(answer.manifest).value());
  if (!updated.ok()) {
    out.changed = std::move(updated).error();
    return out;
  }
  *stored = std::move(inputs);
  out.stats.changed = updated.value().changed;
  out.stats.update_duration = updated.value().elapsed;
  out.changed = updated.value().changed;
  return out;
}

// --- Update ------------------------------------------------------------------------------------

namespace {

std::filesystem::path canonical_or(const std::filesystem::path &path) {
  std::error_code ec;
  // `canonical` needs the path to exist; one that does not, or that cannot be resolved, stays as
  // it was given.
  std::filesystem::path out = std::filesystem::canonical(path, ec);
  return ec ? path : out;
}

// The alias chain from `target` to a library (or an unknown target). A chain that comes back to
// an alias already met is refused.
Result<Target> resolve_alias(Target target, const SmallMap<Target, Target> &aliases) {
  SmallSet<Target> seen;
  while (const Target *next = aliases.get(target)) {
    // `insert` is true for an alias met before. With a to b and b to c the result is c; with a to
    // b and b to a the third step meets a again and is refused.
    if (seen.insert(target)) {
      return Error::format("Build system response has a cycle of aliases through `{}`", target);
    }
    target = *next;
  }
  return target;
}

// Stub suffixes stripped (merged lists keep the first module's place), paths ordered, rooted and
// canonicalised, the build file rooted.
PythonLibraryManifest normalise(const PythonLibraryManifest &in,
                                const std::filesystem::path &root) {
  PythonLibraryManifest m;
  m.sys_info = in.sys_info;
  m.root = in.root;
  m.config = in.config;
  for (const auto &entry : in.srcs) {
    const ModuleName name = strip_stubs_suffixes(entry.key);
    if (ModulePaths *merged = m.srcs.get_mut(name)) {
      merged->insert(merged->end(), entry.value.begin(), entry.value.end());
    } else {
      m.srcs.insert(name, entry.value);
    }
  }
  const std::filesystem::path base_root = in.root ? *in.root : root;
  std::filesystem::path source_base = base_root;
  if (in.relative_to) {
    m.relative_to = base_root / *in.relative_to;
    source_base = canonical_or(*m.relative_to);
  }
  for (ModulePaths &paths : m.srcs.values_mut()) {
    // The sort is stable, so paths that rank alike keep the order of the answer. The order counts
    // later: `choose_path` takes the first path of a style and `derive_packages` looks at the
    // front one.
    std::stable_sort(paths.begin(), paths.end(), [](InternedPath a, InternedPath b) {
      return stub_path_comes_first(a.as_path(), b.as_path());
    });
    for (InternedPath &p : paths) {
      std::filesystem::path joined = source_base / p.as_path();
      if (!in.relative_to && !path_starts_with(p.as_path().native(), in.buildfile_path.native())) {
        joined = canonical_or(joined);
      }
      p = InternedPath::new_(std::move(joined));
    }
  }
  m.buildfile_path = base_root / in.buildfile_path;
  return m;
}

void derive_packages(PythonLibraryManifest &m) {
  for (const auto &entry : m.srcs) {
    // Only the first path places the packages, so the list must not be empty. For a.b.c in
    // /r/a/b/c.py the loop adds a.b as /r/a/b and a as /r/a. For a.b in /r/a/b/__init__.py, `dir`
    // starts at /r/a/b instead of the file, so that a is again /r/a.
    const std::filesystem::path &first = entry.value.front().as_path();
    std::filesystem::path dir = first;
    if (first.stem() == "__init__") {
      m.packages.insert(entry.key, entry.value);
      dir = first.parent_path();
    }
    std::string_view name = entry.key.as_str();
    for (size_t dot = name.rfind('.'); dot != std::string_view::npos; dot = name.rfind('.')) {
      name = name.substr(0, dot);
      if (dir.has_parent_path()) dir = dir.parent_path();
      const ModuleName package = ModuleName::from_str(name);
      // The first entry recorded for a package stays; one already known through its init file is
      // not replaced by a bare directory.
      if (!m.packages.contains_key(package)) {
        m.packages.insert(package, ModulePaths{InternedPath::from_path(dir)});
      }
    }
  }
}

void record_watched_part(const std::filesystem::path &path, SmallSet<std::string> &extensions,
                         SmallSet<std::string> &names) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "..") return;
  // /r/a/x.py adds the extension `py`; a file without an extension is watched by its full name.
  if (auto ext = file_extension(path)) {
    extensions.insert(build_system_internal::utf8_lossy(*ext));
  } else {
    names.insert(build_system_internal::utf8_lossy(name.native()));
  }
}

std::string configs_debug(const SmallSet<ConfigName> &names) {
  std::string out = "{";
  bool first = true;
  for (const ConfigName &n : names) {
    out += (first ? "" : ", ") + std::string(n.as_str());
    first = false;
  }
  return out + "}";
}

} // namespace

Result<QuerySourceDatabase::UpdateOutcome>
QuerySourceDatabase::update_with_target_manifest(TargetManifestDatabase answer) const {
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::max(std::chrono::nanoseconds(0), std::chrono::steady_clock::now() - start);
  };
  // Gathered first, because a dependency may name an alias that comes later in the answer.
  SmallMap<Target, Target> aliases;
  for (const auto &entry : answer.db) {
    if (const Target *alias = std::get_if<Target>(&entry.value.value))
      aliases.insert(entry.key, *alias);
  }
  SmallMap<Target, PythonLibraryManifest> normalised;
  for (const auto &entry : answer.db) {
    const PythonLibraryManifest *library = entry.value.library();
    if (library == nullptr) continue;
    PythonLibraryManifest m = normalise(*library, answer.root);
    for (const Target dep : library->deps) {
      TORVANE_TRY(Target resolved, resolve_alias(dep, aliases));
      m.deps.insert(resolved);
    }
    derive_packages(m);
    normalised.insert(entry.key, std::move(m));
  }

  {
    // The stored tables hold normalised manifests, so the new ones can be compared only now. The
    // braces release the read lock before the write lock is taken below.
    auto inner = inner_.read();
    const bool unchanged =
        normalised == inner->db && answer.extra_filetypes == inner->extra_filetypes &&
        answer.configs == inner->configs && answer.default_config == inner->default_config;
    if (unchanged) {
      TORVANE_LOG_DEBUG("No source DB changes from Tolk query");
      return UpdateOutcome{false, elapsed()};
    }
  }

  // The undefined names are gathered for one message. This comes before the tables are replaced,
  // so an answer that is refused changes nothing.
  SmallSet<ConfigName> undefined;
  for (const auto &entry : normalised) {
    if (entry.value.config && !answer.configs.contains_key(*entry.value.config)) {
      undefined.insert(*entry.value.config);
    }
  }
  if (answer.default_config && !answer.configs.contains_key(*answer.default_config)) {
    undefined.insert(*answer.default_config);
  }
  if (!undefined.empty()) {
    return Error::format(
        "Build system response refers to the following configs, which it does not define: `{}`",
        configs_debug(undefined));
  }

  Inner fresh;
  SmallSet<std::string> extensions{"py", "pyi", "ipynb"};
  SmallSet<std::string> names;
  for (const auto &entry : normalised) {
    const Target target = entry.key;
    const PythonLibraryManifest &m = entry.value;
    for (const auto &src : m.srcs) fresh.known_modules.insert(src.key);
    for (const auto &pkg : m.packages) fresh.known_modules.insert(pkg.key);
    for (const auto &src : m.srcs) {
      for (InternedPath p : src.value) {
        if (Target *owner = fresh.path_lookup.get_mut(p)) {
          // Of several targets with the same file, the one with the smallest name owns it,
          // whatever their order in the answer: between //b:y and //a:x it is //a:x.
          if (target.as_str() < owner->as_str()) *owner = target;
        } else {
          fresh.path_lookup.insert(p, target);
        }
        record_watched_part(p.as_path(), extensions, names);
      }
    }
    for (const auto &pkg : m.packages) {
      for (InternedPath p : pkg.value) {
        if (SmallSet<Target> *owners = fresh.package_lookup.get_mut(p)) {
          // Unlike a source file, a package path keeps each of its targets, and `lookup` goes
          // through them in turn.
          owners->insert(target);
        } else {
          fresh.package_lookup.insert(p, SmallSet<Target>{target});
        }
      }
    }
    record_watched_part(m.buildfile_path, extensions, names);
  }
  for (const std::string &t : answer.extra_filetypes) extensions.insert(t);
  for (const std::string &e : extensions) fresh.watched_patterns.insert(WatchPatternPart{false, e});
  for (const std::string &n : names) fresh.watched_patterns.insert(WatchPatternPart{true, n});
  fresh.db = std::move(normalised);
  fresh.extra_filetypes = std::move(answer.extra_filetypes);
  fresh.configs = std::move(answer.configs);
  fresh.default_config = std::move(answer.default_config);
  {
    auto inner = inner_.write();
    // The swap keeps the write lock short, and a reader holding the lock sees either the old
    // tables or the new ones, not a mix.
    std::swap(*inner, fresh);
  }
  // `fresh` now holds the old tables, released here, after the write lock.
  TORVANE_LOG_DEBUG("Finished updating source DB with Tolk response");
  return UpdateOutcome{true, elapsed()};
}

} // namespace torvane
