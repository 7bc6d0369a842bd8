// `QuerySourceDatabase`: the live source database of a project whose configuration has a
// `build-system` table. `query_source_db` asks the build system (through a querier) for the
// manifests of the files about to be analysed and applies the answer with
// `update_with_target_manifest`: aliases resolved, stub suffixes stripped, paths ordered, rooted
// and canonicalised, packages derived, then compared with what is held; the tables are rebuilt
// and exchanged only when the answer differs. Lookups walk a target's dependencies breadth
// first, preferring a stub-package file, then a file of the wanted style, then any file, then
// the smallest implied package directory.
//
// Locks: `inner_` (reader-writer) over every answer, written only while the tables are
// exchanged; `includes_` (mutex) over the last inputs, held by a re-query for its whole run, so
// re-queries of one database run one after the other and the comparison before an exchange
// cannot be overtaken; `cached_modules_` (reader-writer), always taken after `inner_`. No lock
// of `inner_` is held while the build system runs.

#pragma once

#include "build_system/querier.h"
#include "config/source_database.h"
#include "util/lock.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

// One path always yields one and the same `ModulePath` for the life of a database.
class ModulePathCache {
public:
  ModulePath get(InternedPath path) const;
  size_t len() const { return map_.read()->len(); }

private:
  mutable RwLock<SmallMap<InternedPath, ModulePath>> map_;
};

// A remembered part of a watch glob: a file extension ("**/*.{}") or a whole file name
// ("**/{}").
struct WatchPatternPart {
  bool full_file_name = false;
  std::string text;
  friend bool operator==(const WatchPatternPart &, const WatchPatternPart &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u8(full_file_name ? 1 : 0);
    h.write_str(text);
  }
};

class QuerySourceDatabase final : public SourceDatabase, public LiveSourceDatabase {
public:
  QuerySourceDatabase(InternedPath repo_root, std::shared_ptr<const SourceDbQuerier> querier,
                      std::vector<Target> catch_all_targets, bool catch_all_targets_only);

  // --- SourceDatabase
  std::string debug() const override;
  bool may_contain_module(ModuleName module) const override;
  std::optional<ModulePath> lookup(ModuleName module, const ModulePath *origin,
                                   std::optional<ModuleStyle> style) const override;
  std::optional<Handle> handle_from_module_path(const ModulePath &path) const override;
  const LiveSourceDatabase *as_live_source_database() const override { return this; }

  // --- LiveSourceDatabase
  SourceDbQueryResult query_source_db(SmallSet<InternedPath> files, bool force) const override;
  SmallSet<WatchPattern> get_paths_to_watch() const override;
  std::optional<Target> get_target(const std::filesystem::path *path) const override;
  SmallSet<InternedPath> get_generated_files() const override;
  std::optional<std::filesystem::path>
  get_target_root(const std::filesystem::path *path) const override;
  std::optional<ConfigName>
  get_target_config_name(const std::filesystem::path *path) const override;
  std::optional<ConfigName> get_default_config_name() const override;
  std::optional<nlohmann::json> get_config(const ConfigName &name) const override;

  struct UpdateOutcome {
    bool changed = false;
    std::chrono::nanoseconds elapsed{};
  };
  // Applies one answer of the build system (called under `includes_` by the re-query; tests
  // call it directly).
  Result<UpdateOutcome> update_with_target_manifest(TargetManifestDatabase answer) const;

  const SourceDbQuerier &querier() const { return *querier_; }
  InternedPath repo_root() const { return repo_root_; }

private:
  struct Inner {
    SmallMap<Target, PythonLibraryManifest> db;
    SmallMap<InternedPath, Target> path_lookup;
    SmallMap<InternedPath, SmallSet<Target>> package_lookup;
    SmallSet<ModuleName> known_modules;
    SmallSet<WatchPatternPart> watched_patterns;
    SmallSet<std::string> extra_filetypes;
    SmallMap<ConfigName, nlohmann::json> configs;
    std::optional<ConfigName> default_config;
  };

  std::optional<ModulePath> lookup_from_target(const Inner &inner, Target start, ModuleName module,
                                               std::optional<ModuleStyle> style) const;

  mutable RwLock<Inner> inner_;
  mutable Mutex<SmallSet<Include>> includes_;
  InternedPath repo_root_;
  std::shared_ptr<const SourceDbQuerier> querier_;
  ModulePathCache cached_modules_;
  std::vector<Target> catch_all_targets_;
  bool catch_all_targets_only_;
};

} // namespace torvane
