/*
 * Opens the source database for a configured build system and shares it between configurations
 * that would query the same thing. A call checks that the query program exists, finds the
 * repository root, makes the search prefixes absolute, and then looks for a live database under a
 * key of root, arguments and catch-all settings. The process-wide list holds weak references, so
 * callers keep a database alive.
 */
#include "build_system/cache.h"

#include "build_system/query_source_db.h"
#include "config/interpreters.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/path.h"

#include <tuple>

namespace torvane {

namespace {

struct CacheKey {
  std::filesystem::path repo_root;
  BuildSystemArgs args;
  std::vector<Target> catch_all_targets;
  bool catch_all_targets_only;
  friend bool operator==(const CacheKey &a, const CacheKey &b) {
    return paths_equal(a.repo_root.native(), b.repo_root.native()) && a.args == b.args &&
           a.catch_all_targets == b.catch_all_targets &&
           a.catch_all_targets_only == b.catch_all_targets_only;
  }
};

// Few entries (one per distinct table of a run): a list searched in order is enough.
using CacheEntries = std::vector<std::pair<CacheKey, std::weak_ptr<const SourceDatabase>>>;

// Allocated once and never destroyed, so it stays usable while other static objects are being torn
// down.
Mutex<CacheEntries> &cache() {
  static auto *instance = new Mutex<CacheEntries>();
  return *instance;
}

// For a custom query the command must have at least one element, since its first one is taken as
// the program.
std::string_view query_executable(const BuildSystemArgs &args) {
  if (std::holds_alternative<QormArgs>(args)) return "tolk2";
  return std::get<CustomQueryArgs>(args).command.front();
}

} // namespace

Result<std::optional<std::shared_ptr<const SourceDatabase>>>
get_source_db(BuildSystem &build_system, const std::filesystem::path &config_dir) {
  using Out = std::optional<std::shared_ptr<const SourceDatabase>>;
  if (!which(query_executable(build_system.args)).ok()) {
    // An empty optional means "no database, carry on", as distinct from the error below.
    if (build_system.ignore_if_build_system_missing) return Out();
    return Error("Build system configured, but could not be found on PATH.");
  }
  std::filesystem::path repo_root;
  if (const auto *custom = std::get_if<CustomQueryArgs>(&build_system.args)) {
    repo_root = custom->repo_root ? *custom->repo_root : config_dir;
  } else {
    TORVANE_TRY(repo_root, get_repo_root(std::get<QormArgs>(build_system.args), config_dir));
  }
  // Rewrites the caller's configuration, on cache hits too. Repeating it is harmless: joining
  // config_dir with an absolute path yields that absolute path.
  for (std::filesystem::path &prefix : build_system.search_path_prefix) {
    prefix = absolutize(config_dir / prefix);
  }

  // Held until return, so two threads asking for the same key cannot both build a database.
  auto entries = cache().lock();
  CacheKey key{repo_root, build_system.args, build_system.catch_all_targets,
               build_system.catch_all_targets_only};
  auto entry =
      std::find_if(entries->begin(), entries->end(), [&](const auto &e) { return e.first == key; });
  if (entry != entries->end()) {
    // An expired reference falls through to a rebuild, and its slot is reused below instead of
    // adding a second entry with an equal key.
    if (std::shared_ptr<const SourceDatabase> live = entry->second.lock()) return Out(live);
  }
  TORVANE_LOG_INFO("Loading new build system at {}: {}", path_display(config_dir),
                   to_string(build_system.args));
  std::shared_ptr<const SourceDbQuerier> querier;
  if (const auto *custom = std::get_if<CustomQueryArgs>(&build_system.args)) {
    querier = std::make_shared<const CustomQuerier>(*custom);
  } else {
    querier = std::make_shared<const QormQuerier>(std::get<QormArgs>(build_system.args));
  }
  auto db = std::make_shared<const QuerySourceDatabase>(
      InternedPath::from_path(repo_root), std::move(querier), build_system.catch_all_targets,
      build_system.catch_all_targets_only);
  if (entry != entries->end()) {
    entry->second = db;
  } else {
    entries->emplace_back(std::move(key), db);
  }
  return Out(std::shared_ptr<const SourceDatabase>(std::move(db)));
}

void install_source_db_opener() { set_source_db_opener(get_source_db); }

} // namespace torvane
