// The interfaces through which configuration and import finding ask a build system about the
// project: `SourceDatabase` (modules, handles) and its live extension `LiveSourceDatabase`
// (re-querying, per-target settings, watch patterns), and the small records that cross them:
// `Target`, `ConfigName`, `WatchPattern` and the statistics of one re-query.
//
// Declared here, below the configuration that holds a database, so that a configuration can use
// one; the implementations (the query-based database, the databases of the batch commands) live
// with the build-system integration, a layer above. Every operation may be called from any
// thread; implementations guard their own state.

#pragma once

#include "graph/interned_path.h"
#include "ordered_containers/hash.h"
#include "ordered_containers/intern.h"
#include "ordered_containers/path_hash.h"
#include "ordered_containers/small_set.h"
#include "python_model/handle.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "util/path.h"
#include "util/result.h"

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace torvane {

// The name of a build target; interned, so equality and hashing work on the handle.
class Target {
public:
  static Target from_string(std::string_view text) { return Target(TARGET_INTERNER.intern(text)); }
  std::string_view as_str() const { return *handle_; }
  friend bool operator==(Target a, Target b) { return a.handle_ == b.handle_; }
  void hash_into(VantorHasher &h) const { h.write_u64(handle_.stored_hash()); }

private:
  explicit Target(Intern<std::string> handle) : handle_(handle) {}
  Intern<std::string> handle_;
};

// The name of one settings block in a build system's manifest; shared text, compared by text.
class ConfigName {
public:
  explicit ConfigName(std::string text)
      : text_(std::make_shared<const std::string>(std::move(text))) {}
  std::string_view as_str() const { return *text_; }
  friend bool operator==(const ConfigName &a, const ConfigName &b) {
    return a.text_ == b.text_ || *a.text_ == *b.text_;
  }
  void hash_into(VantorHasher &h) const { h.write_str(*text_); }

private:
  std::shared_ptr<const std::string> text_;
};

// A file-watch pattern: a glob rooted at a directory, or one exact path.
class WatchPattern {
public:
  static WatchPattern root(InternedPath root, std::string glob) {
    return WatchPattern(root, std::move(glob));
  }
  static WatchPattern file(std::filesystem::path path) { return WatchPattern(std::move(path)); }

  bool is_root() const { return root_.has_value(); }
  // The root of a rooted glob.
  const std::optional<InternedPath> &root_dir() const { return root_; }
  // The glob text of a rooted glob.
  const std::string &glob() const { return glob_; }
  // The path of an exact-path pattern.
  const std::filesystem::path &path() const { return path_; }

  // Root(/r, **/*.py) or File(/r/a.toml).
  std::string debug() const;

  friend bool operator==(const WatchPattern &a, const WatchPattern &b) {
    if (a.root_.has_value() != b.root_.has_value()) return false;
    if (a.root_) return *a.root_ == *b.root_ && a.glob_ == b.glob_;
    return paths_equal(a.path_.native(), b.path_.native());
  }
  void hash_into(VantorHasher &h) const {
    h.write_u8(root_ ? 0 : 1);
    if (root_) {
      root_->hash_into(h);
      h.write_str(glob_);
    } else {
      write_path(h, path_.native());
    }
  }

private:
  WatchPattern(InternedPath root, std::string glob) : root_(root), glob_(std::move(glob)) {}
  explicit WatchPattern(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<InternedPath> root_;
  std::string glob_;
  std::filesystem::path path_;
};

// Statistics of one query of a live database; the caller keeps them for telemetry.
struct TelemetrySourceDbRebuildInstanceStats {
  uint64_t file_count = 0;
  bool forced = false;
  bool changed = false;
  std::optional<uint64_t> stdout_bytes;
  std::optional<std::string> build_id;
  std::optional<std::string> exit_reason;
  std::optional<std::chrono::nanoseconds> query_duration;
  std::optional<std::chrono::nanoseconds> parse_duration;
  std::optional<std::chrono::nanoseconds> update_duration;
};

// What the telemetry record of one database query hands its sink as the pass-through
// argument: the query's statistics and, when it failed, its error (null otherwise).
struct SourceDbRebuildInstanceRecord {
  TelemetrySourceDbRebuildInstanceStats stats;
  const Error *error = nullptr;
};

// Statistics of one grouped refresh of several configurations' databases.
struct TelemetrySourceDbRebuildStats {
  uint64_t source_db_count = 0;
  uint64_t file_count = 0;
  bool any_changed = false;
  bool forced = false;
  bool had_error = false;
};

class LiveSourceDatabase;

class SourceDatabase {
public:
  virtual ~SourceDatabase() = default;

  virtual std::string debug() const = 0;
  // False means `lookup` cannot find the module.
  virtual bool may_contain_module(ModuleName module) const = 0;
  // The module as seen from the importing file (null when there is none); absent when the
  // database has no answer and the caller goes on with its own search.
  virtual std::optional<ModulePath> lookup(ModuleName module, const ModulePath *origin,
                                           std::optional<ModuleStyle> style) const = 0;
  // The handle of a file the database lists (with its target's version and platform).
  virtual std::optional<Handle> handle_from_module_path(const ModulePath &path) const = 0;
  // The same object as a live database, when it is one.
  virtual const LiveSourceDatabase *as_live_source_database() const { return nullptr; }
};

struct SourceDbQueryResult {
  // Whether anything changed, or why the query failed.
  Result<bool> changed;
  TelemetrySourceDbRebuildInstanceStats stats;
};

class LiveSourceDatabase {
public:
  virtual ~LiveSourceDatabase() = default;

  // Brings the database up to date for these files; skips the build system when the inputs are
  // unchanged and `force` is off.
  virtual SourceDbQueryResult query_source_db(SmallSet<InternedPath> files, bool force) const = 0;
  virtual SmallSet<WatchPattern> get_paths_to_watch() const = 0;
  virtual std::optional<Target> get_target(const std::filesystem::path *path) const = 0;
  virtual SmallSet<InternedPath> get_generated_files() const = 0;
  virtual std::optional<std::filesystem::path>
  get_target_root(const std::filesystem::path *path) const = 0;
  virtual std::optional<ConfigName>
  get_target_config_name(const std::filesystem::path *path) const = 0;
  virtual std::optional<ConfigName> get_default_config_name() const = 0;
  // A copy of the named settings block as the build system printed it.
  virtual std::optional<nlohmann::json> get_config(const ConfigName &name) const = 0;
};

} // namespace torvane

template <> struct fmt::formatter<torvane::Target> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(torvane::Target t, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(t.as_str(), ctx);
  }
};
template <> struct fmt::formatter<torvane::ConfigName> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(const torvane::ConfigName &n, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(n.as_str(), ctx);
  }
};
