// Keeping configurations current: refreshing their build systems' source databases (each
// database queried once with the union of the files of every configuration that shares it),
// the patterns of files whose changes matter, and which changed files reload configurations or
// invalidate interpreter queries.

#include "config/config_file.h"

#include "util/log.h"
#include "util/path.h"

#include <fmt/format.h>

namespace torvane {

namespace {

// One table for the whole process, made on first use and reached through its lock.
// `query_source_db` adds entries, `generated_file_config` looks them up and
// `clear_generated_file_configs` empties it.
RwLock<SmallMap<InternedPath, ArcConfigFile>> &generated_file_configs() {
  static RwLock<SmallMap<InternedPath, ArcConfigFile>> table;
  return table;
}

// The file's last name when it is a plain name (not a root, "." or "..").
std::optional<std::string> plain_file_name(const std::filesystem::path &path) {
  // Walks the whole path to keep its last component, so `a/b/..` and an empty path both give no
  // name.
  std::optional<PathComponent> last;
  PathComponents it(path.native());
  while (auto c = it.next()) last = c;
  if (!last || last->kind != PathComponentKind::Normal) return std::nullopt;
  return std::string(last->name);
}

// The text after the last dot; none for a name whose only dot leads it.
std::optional<std::string_view> extension(std::string_view name) {
  // `a.pth` gives `pth`, `x.tar.gz` gives `gz`, `a.` gives empty text and `.pth` gives none. The
  // result points into `name`, which must stay alive while it is used.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The telemetry of one database query: a sub-task from `start` to now carrying the query's
// statistics and error. Without a telemetry handle the statistics are dropped.
void log_telemetry(const std::optional<SubTaskTelemetry> &telemetry,
                   TelemetryClock::time_point start, TelemetrySourceDbRebuildInstanceStats stats,
                   const Error *error) {
  if (!telemetry) return;
  TelemetryEvent event = telemetry->new_task("source_db_rebuild_instance", start);
  // `error` is null for a query that succeeded.
  const SourceDbRebuildInstanceRecord record{std::move(stats), error};
  telemetry->finish_task(std::move(event), &record);
}

} // namespace

// The entry is copied while the read lock is held, so the caller's result does not depend on later
// changes to the table.
std::optional<ArcConfigFile> generated_file_config(const InternedPath &path) {
  auto table = generated_file_configs().read();
  if (const ArcConfigFile *config = table->get(path)) return *config;
  return std::nullopt;
}

void clear_generated_file_configs() { *generated_file_configs().write() = {}; }

// Works in two passes: configurations are first grouped by database, then each group is queried
// once. A group that fails is logged and skipped, so the remaining groups are still refreshed.
SourceDbReloadResult
ConfigFile::query_source_db(const SmallMap<ArcConfigFile, SmallSet<ModulePath>> &configs,
                            bool force, const std::optional<SubTaskTelemetry> &telemetry) {
  SourceDbReloadResult result;
  struct Group {
    std::shared_ptr<const SourceDatabase> db;
    std::vector<std::pair<ArcConfigFile, const SmallSet<ModulePath> *>> members;
  };
  std::vector<Group> groups;
  for (const auto &[config, files] : configs) {
    if (!config->source_db || config->source_db->as_live_source_database() == nullptr) continue;
    const std::shared_ptr<const SourceDatabase> &db = config->source_db;
    // Databases are matched by pointer, not by content: two separate objects describing the same
    // thing form two groups and are queried twice.
    auto it =
        std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.db == db; });
    if (it == groups.end()) {
      groups.push_back(Group{config->source_db, {}});
      it = std::prev(groups.end());
    }
    // The member keeps a pointer to the file set inside `configs`, so that map must not change
    // until the groups have been worked through.
    it->members.emplace_back(config, &files);
    // Files are counted per configuration, before the union. Two configurations with three files
    // each, two of them shared, add 6 here although the database is asked about 4.
    result.stats.file_count += files.size();
  }
  result.stats.source_db_count = groups.size();

  for (Group &group : groups) {
    const LiveSourceDatabase *live = group.db->as_live_source_database();
    TORVANE_CHECK(live != nullptr, "source_db was filtered to live source databases");
    // Taken before the union is built, so the reported time covers that work as well as the query.
    const TelemetryClock::time_point start = TelemetryClock::now();
    SmallSet<InternedPath> files;
    for (const auto &member : group.members) {
      for (const ModulePath &file : *member.second)
        files.insert(InternedPath::from_path(file.as_path()));
    }
    SourceDbQueryResult queried = live->query_source_db(std::move(files), force);
    // `changed` has three outcomes: an error, true or false. An error leaves the group's caches
    // and generated-file entries as they were.
    if (!queried.changed.ok()) {
      log_telemetry(telemetry, start, std::move(queried.stats), &queried.changed.error());
      const std::string text = queried.changed.error().alternate();
      TORVANE_LOG_ERROR("Error reloading source database for config: {}", text);
      // Only the first failure's text is returned; later ones are found in the log and in
      // telemetry.
      if (!result.error) result.error = text;
      continue;
    }
    SmallSet<InternedPath> generated = live->get_generated_files();
    if (!generated.empty()) {
      auto table = generated_file_configs().write();
      // This happens even when the query reports no change. A generated file is recorded under the
      // group's first configuration, so lookups do not yield the other members that share the
      // database.
      for (const InternedPath &path : generated) table->insert(path, group.members.front().first);
    }
    // Target configurations cached from the earlier answer may no longer hold, so the cache of
    // every member is emptied. The directories gathered alongside serve just the debug message.
    if (*queried.changed) {
      std::vector<std::filesystem::path> dirs;
      for (const auto &member : group.members) {
        *member.first->target_config_cache->write() = {};
        if (const std::filesystem::path *file = member.first->source.file_path();
            file && file->has_parent_path()) {
          dirs.push_back(file->parent_path());
        }
      }
      TORVANE_LOG_DEBUG("Performed grouped source db query for configs at {}", debug_paths(dirs));
      result.changed_source_dbs.push_back(group.db);
      result.stats.any_changed = true;
    }
    log_telemetry(telemetry, start, std::move(queried.stats), nullptr);
  }
  result.stats.forced = force;
  result.stats.had_error = result.error.has_value();
  return result;
}

// Patterns go into a set, so configurations that share a directory or root add them once.
// Databases are gathered on the way and asked for their own patterns after the loop, once per
// object.
SmallSet<WatchPattern> ConfigFile::get_paths_to_watch(const SmallSet<ArcConfigFile> &configs) {
  SmallSet<WatchPattern> patterns;
  std::vector<std::shared_ptr<const SourceDatabase>> dbs;
  // `is_watched_metadata` spells out the same four names, so a change to this list belongs there
  // too. Otherwise a file would be watched but not recognised as metadata.
  static constexpr std::string_view kConfigNames[] = {"torvane.toml", ".torvane.toml",
                                                      "pyproject.toml", "uv.lock"};
  static constexpr std::string_view kModuleExtensions[] = {"py",  "pyi", "ipynb", "pyc",
                                                           "pyx", "pyd", "so",    "dll"};
  for (const ArcConfigFile &config : configs) {
    // This must come before the `continue` for configurations without roots, or their databases
    // would not be watched.
    if (config->source_db && std::find(dbs.begin(), dbs.end(), config->source_db) == dbs.end()) {
      dbs.push_back(config->source_db);
    }
    if (const std::filesystem::path *file = config->source.file_path();
        file && file->has_parent_path()) {
      const InternedPath dir = InternedPath::from_path(file->parent_path());
      for (std::string_view name : kConfigNames) {
        patterns.insert(WatchPattern::root(dir, fmt::format("**/{}", name)));
      }
    }
    for (const auto &extended : config->extended_config_paths)
      patterns.insert(WatchPattern::file(extended));
    // This typeshed file says which standard library modules exist in which Python versions, so a
    // change to it can alter how imports resolve.
    if (config->typeshed_path) {
      patterns.insert(WatchPattern::file(*config->typeshed_path / "stdlib" / "VERSIONS"));
    }
    std::vector<std::filesystem::path> roots;
    roots.insert(roots.end(), config->search_path_from_args.begin(),
                 config->search_path_from_args.end());
    roots.insert(roots.end(), config->search_path.begin(), config->search_path.end());
    if (config->import_root && !config->disable_search_path_heuristics)
      roots.push_back(*config->import_root);
    const PythonEnvironment &env = config->python_environment;
    // Site directories are kept apart because they are used twice: as roots for module files and
    // for the `.pth` pattern below.
    std::vector<std::filesystem::path> sites;
    if (env.site_package_path)
      sites.insert(sites.end(), env.site_package_path->begin(), env.site_package_path->end());
    sites.insert(sites.end(), env.interpreter_site_package_path.begin(),
                 env.interpreter_site_package_path.end());
    roots.insert(roots.end(), sites.begin(), sites.end());
    // `sites` is part of `roots`, so when there are no roots there are no `.pth` patterns to add
    // either.
    if (roots.empty()) continue;
    for (const auto &root : roots) {
      const InternedPath dir = InternedPath::from_path(root);
      for (std::string_view ext : kModuleExtensions) {
        patterns.insert(WatchPattern::root(dir, fmt::format("**/*.{}", ext)));
      }
      for (const std::string &ext : config->extra_file_extensions) {
        patterns.insert(WatchPattern::root(dir, fmt::format("**/*.{}", ext)));
      }
    }
    for (const auto &site : sites)
      patterns.insert(WatchPattern::root(InternedPath::from_path(site), "*.pth"));
  }
  for (const auto &db : dbs) {
    if (const LiveSourceDatabase *live = db->as_live_source_database()) {
      for (const WatchPattern &pattern : live->get_paths_to_watch()) patterns.insert(pattern);
    }
  }
  return patterns;
}

// Judges by the last name alone, wherever the file lies and whether or not a configuration uses
// it.
bool ConfigFile::is_watched_metadata(const std::filesystem::path &path) {
  const std::optional<std::string> name = plain_file_name(path);
  if (!name) return false;
  // A missing extension compares unequal to the text, so a file named just `.pth` does not count.
  if (extension(*name) == "pth") return true;
  return *name == "uv.lock" || *name == "torvane.toml" || *name == ".torvane.toml" ||
         *name == "pyproject.toml";
}

// Narrower than `is_watched_metadata`: whatever passes here passes there too. A `.pth` file can
// add directories to the interpreter's search path, so earlier answers from the interpreter may be
// stale.
bool ConfigFile::invalidates_interpreter_queries(const std::filesystem::path &path) {
  const std::optional<std::string> name = plain_file_name(path);
  return name && extension(*name) == "pth";
}

} // namespace torvane
