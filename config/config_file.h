// `ConfigFile`: the resolved configuration of one project root, shared by identity among every
// Python file it governs. It goes through four stages:
//   1. read from a TOML table (config/config_file_io.h): every key with its default;
//   2. loaded and rooted at its file's directory (`from_file`, with `extends` chains): relative
//      paths and globs made absolute, the import root inferred, problems collected;
//   3. completed (`configure_at`): interpreter chosen and queried, presets and defaults applied,
//      suppression tools decided, source database opened, fallback search path installed;
//   4. shared read-only (ArcId). Only `target_config_cache` still changes afterwards.
//
// Alongside: `ConfigSource` (where a configuration came from), `ConfigError` (one problem with
// its severity), `SubConfig` (a settings block for the files a glob covers), the per-file
// settings (`check_unannotated_defs(path)` and the rest, `get_error_config`,
// `module_matches_config`) and what import finding needs (`structured_import_lookup_path`,
// `handle_from_module_path`).
//
// Copies (`clone`) share the source database, the cache of build-system settings blocks and the
// fallback search path's list or cache with the record they were copied from.

#pragma once

#include "config/build_system.h"
#include "config/config_base.h"
#include "config/environment.h"
#include "config/error_kind.h"
#include "config/interpreters.h"
#include "config/output_settings.h"
#include "config/search_path.h"
#include "config/source_database.h"
#include "config/toml_value.h"
#include "ordered_containers/small_map.h"
#include "python_model/handle.h"
#include "python_model/module_path.h"
#include "util/arc_id.h"
#include "util/check.h"
#include "util/glob.h"
#include "util/includes.h"
#include "util/lock.h"
#include "util/result.h"
#include "util/telemetry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// Where a configuration came from

enum class ConfigSourceKind : uint8_t {
  // Read from the program's configuration file or a `[tool.torvane]` table.
  File,
  // A pyproject.toml without `[tool.torvane]` whose `[tool]` has a ruff, mypy or pyright entry.
  PythonToolMarker,
  // A file that only marks a project root (pyproject.toml, mypy.ini, pyrightconfig.json).
  Marker,
  // A file that could not be read, parsed or extended.
  FailedParse,
  // Built by the program; may hold the directory it was made for.
  Synthetic,
};

struct ConfigSource {
  ConfigSourceKind kind = ConfigSourceKind::Synthetic;
  std::optional<std::filesystem::path> path;

  static ConfigSource file(std::filesystem::path p) {
    return {ConfigSourceKind::File, std::move(p)};
  }
  static ConfigSource python_tool_marker(std::filesystem::path p) {
    return {ConfigSourceKind::PythonToolMarker, std::move(p)};
  }
  static ConfigSource marker(std::filesystem::path p) {
    return {ConfigSourceKind::Marker, std::move(p)};
  }
  static ConfigSource failed_parse(std::filesystem::path p) {
    return {ConfigSourceKind::FailedParse, std::move(p)};
  }
  static ConfigSource synthetic(std::optional<std::filesystem::path> p = std::nullopt) {
    return {ConfigSourceKind::Synthetic, std::move(p)};
  }

  bool is_synthetic() const { return kind == ConfigSourceKind::Synthetic; }
  // The file of every kind but `Synthetic`.
  const std::filesystem::path *file_path() const {
    return kind == ConfigSourceKind::Synthetic || !path ? nullptr : &*path;
  }
  // File("/p/torvane.toml"), Synthetic(None), Synthetic(Some("/p")); `pretty` puts the value on
  // its own indented line.
  std::string debug(bool pretty = false) const;

  friend bool operator==(const ConfigSource &, const ConfigSource &) = default;
};

// ---------------------------------------------------------------------------------------------
// Configuration problems

struct ConfigError {
  // The problem with its causes, outermost first (for file-based problems the file's path).
  Error error;
  Severity severity = Severity::Error;
  // Only for a failed `required-version` check: the command reports it in place of the general
  // fatal-configuration failure.
  bool version_mismatch = false;

  static ConfigError error_(Error e) { return ConfigError{std::move(e), Severity::Error, false}; }
  static ConfigError warn(Error e) { return ConfigError{std::move(e), Severity::Warn, false}; }

  // The message and its causes on one line, each cause after ": ".
  std::string to_string() const { return error.alternate(); }
  // Logs the problem: error at error level, warn at warning level, info and hint at information
  // level, ignore not at all.
  void print() const;

  friend bool operator==(const ConfigError &, const ConfigError &) = default;
};

// Logs each problem at debug level when debug logging is on; the list is consumed either way.
void debug_log(std::vector<ConfigError> errors);

// ---------------------------------------------------------------------------------------------
// Parts of the record

struct SubConfig {
  // The files the sub-configuration applies to (absolute once the configuration is loaded).
  Glob matches;
  ConfigBase settings;

  // Whether the glob covers the module path's path (a path that is not UTF-8 is never covered).
  bool covers(const ModulePath &path) const { return matches.matches(path.as_path()); }
};

struct CoverageConfig {
  std::optional<Globs> includes;
  std::optional<Globs> excludes;
  TomlTable extra_keys;
  friend bool operator==(const CoverageConfig &, const CoverageConfig &) = default;
};

// Where the settings of a migrated configuration came from.
enum class MigratedFromKind : uint8_t { Mypy, Pyright, BasedPyright };
struct MigratedFrom {
  MigratedFromKind kind = MigratedFromKind::Mypy;
  // Mypy and Pyright: read from a `pyproject.toml` table rather than the checker's own file.
  bool from_pyproject = false;
  // BasedPyright: the migrated configuration's preset (`default` when it set none).
  Preset preset = Preset::Default;
  // The source's options the migrated configuration does not carry over, as the source names
  // them.
  std::vector<std::string> not_migrated;
  friend bool operator==(const MigratedFrom &, const MigratedFrom &) = default;
};

// How the program itself chose the settings of a configuration that no file of its own gave:
// a preset named on the command line, the `basic` fallback, or another checker's migrated
// configuration. The hint after a run tells the user which.
struct UnconfiguredResolution {
  enum class Kind : uint8_t { Migrated, BasicPreset, CommandLinePreset };
  Kind kind = Kind::BasicPreset;
  MigratedFrom migrated; // Migrated only
  static UnconfiguredResolution basic_preset() { return {Kind::BasicPreset, {}}; }
  static UnconfiguredResolution command_line_preset() { return {Kind::CommandLinePreset, {}}; }
  static UnconfiguredResolution migrated_from(MigratedFrom from) { return {Kind::Migrated, from}; }
  friend bool operator==(const UnconfiguredResolution &, const UnconfiguredResolution &) = default;
};

// Settings blocks of build-system configurations, by name; a null block records that the name
// has none. Entries are only added (and the whole map emptied when the build system changes).
using TargetConfigCache = RwLock<SmallMap<ConfigName, std::shared_ptr<const ConfigBase>>>;

// The error settings of one file.
class ErrorConfig {
public:
  ErrorConfig(const ErrorDisplayConfig *shared, std::optional<ErrorDisplayConfig> owned,
              bool ignore_errors_in_generated_code, SmallSet<Tool> enabled_ignores,
              TypeIgnoreUnknownTagBehavior type_ignore_unknown_tag_behavior)
      : shared_(shared), owned_(std::move(owned)),
        ignore_errors_in_generated_code(ignore_errors_in_generated_code),
        enabled_ignores(std::move(enabled_ignores)),
        type_ignore_unknown_tag_behavior(type_ignore_unknown_tag_behavior) {}

  // The configuration's table (valid as long as the configuration), or an own copy when a
  // build-system block changed it.
  const ErrorDisplayConfig &display_config() const { return owned_ ? *owned_ : *shared_; }

private:
  const ErrorDisplayConfig *shared_;
  std::optional<ErrorDisplayConfig> owned_;

public:
  bool ignore_errors_in_generated_code;
  SmallSet<Tool> enabled_ignores;
  TypeIgnoreUnknownTagBehavior type_ignore_unknown_tag_behavior;
};

// What a source-database refresh did.
struct SourceDbReloadResult {
  std::optional<std::string> error;
  TelemetrySourceDbRebuildStats stats;
  std::vector<std::shared_ptr<const SourceDatabase>> changed_source_dbs;
};

class ConfigFile;
using ArcConfigFile = ArcId<ConfigFile>;

// ---------------------------------------------------------------------------------------------
// The record

class ConfigFile {
public:
  // Fields in declaration order (the order of the configuration file's keys, which writers
  // follow). Fields without a key are marked.
  ConfigSource source; // no key
  std::optional<std::string> required_version;
  std::optional<std::filesystem::path> extends;
  Globs project_includes;
  Globs project_excludes;
  bool disable_project_excludes_heuristics = false;
  std::vector<std::filesystem::path> search_path_from_args; // no key: --search-path
  bool reveal_type_qualified_names = false;                 // no key: command line only
  std::vector<std::filesystem::path> search_path;
  std::optional<std::filesystem::path> import_root; // no key: inferred from the layout
  FallbackSearchPath fallback_search_path;          // no key
  bool disable_search_path_heuristics = false;
  bool enable_fallback_search_path = false;
  std::optional<std::filesystem::path> typeshed_path;
  std::optional<std::filesystem::path> baseline;
  std::optional<Severity> baseline_error_level;
  BaselineMatchingMode baseline_matching_mode = BaselineMatchingMode::Column;
  BaselineFormat baseline_format = BaselineFormat::Full;
  bool baseline_auto_update = false;
  std::optional<OutputFormat> output_format;
  Interpreters interpreters;
  PythonEnvironment python_environment;
  std::optional<Preset> preset;
  ConfigBase root;
  std::vector<SubConfig> subconfigs; // key `sub-config`
  CoverageConfig coverage;
  bool use_ignore_files = true;
  std::optional<BuildSystem> build_system;
  std::shared_ptr<const SourceDatabase> source_db; // no key
  std::shared_ptr<TargetConfigCache> target_config_cache = std::make_shared<TargetConfigCache>();
  std::optional<Severity> min_severity;
  bool skip_lsp_config_indexing = false;
  std::vector<std::string> extra_file_extensions;
  std::optional<UnconfiguredResolution> preset_provenance;  // no key
  std::vector<std::filesystem::path> extended_config_paths; // no key

  // The one-line summary of the configuration that debug logs show: "{source: .., project_includes:
  // [..], project_excludes: [..], search_path: [..], python_interpreter_path: ..,
  // python_environment:
  // {..}, replace_imports_with_any: [..], ignore_missing_imports: [..],
  // replace_untyped_imports_with_any: [..]}".
  std::string to_string() const;

  // --- Default configurations (config/config_file.cpp) ---------------------------------------

  // Optional settings unset, the others at their defaults, no files included.
  static ConfigFile default_() { return ConfigFile(); }
  // "**/*.py*" and "**/*.ipynb", not rooted.
  static Globs default_project_includes();
  // The configuration of a directory without a usable configuration file. `as_fallback` (the
  // finder's default for a directory) puts the layout's import root in the fallback search
  // path instead of `import_root`.
  static ConfigFile init_at_root(const std::filesystem::path &directory, ProjectLayout layout,
                                 bool as_fallback);
  // A copy sharing the source database, the settings cache and the fallback's list or cache.
  ConfigFile clone() const { return *this; }
  // Roots every relative path and glob at `directory`.
  void rewrite_with_path_to_config(const std::filesystem::path &directory);

  // --- Loading (config/loading.cpp) -------------------------------------------------------------

  // Loads the configuration file at `path` (own file, pyproject.toml, or a marker file of another
  // tool), follows its `extends` chain and roots it at its directory. Never fails: a file that
  // cannot be read or parsed gives the default configuration of its directory (source
  // `FailedParse`) and error-level problems, each beginning with the file's path.
  static std::pair<ConfigFile, std::vector<ConfigError>>
  from_file(const std::filesystem::path &path);

  // Writes the configuration as `torvane.toml` into `directory`, in the pretty layout and
  // atomically (config/config_file_io.cpp).
  Status write_to_toml_in_directory(const std::filesystem::path &directory) const;

  // --- Completion (config/configure.cpp) ------------------------------------------------------

  // Completes the configuration in place; `directory` stands for the configuration's directory
  // when it has no file. Never fails: the problems come back as warnings.
  std::vector<ConfigError> configure_at(const std::optional<std::filesystem::path> &directory);
  // Work for the current thread while the next configuration read from a file that it
  // completes chooses and queries its interpreter on a thread of its own: it is given a copy of
  // that configuration as it stands before its Python environment is known, at most once,
  // while this object lives. The works of all the live objects of a thread run there, the
  // outermost first.
  class WhileQuerying {
  public:
    explicit WhileQuerying(std::function<void(const ConfigFile &)> work);
    ~WhileQuerying();
    WhileQuerying(const WhileQuerying &) = delete;
    WhileQuerying &operator=(const WhileQuerying &) = delete;

  private:
    friend class ConfigFile;
    // The works not yet given of the live objects of this thread, the outermost first; each is
    // given once.
    static std::vector<std::function<void(const ConfigFile &)>> take_live_work();

    std::function<void(const ConfigFile &)> work_;
    WhileQuerying *outer_;
  };
  // `excludes` extended by the required excludes and one exclude per site-package directory.
  Globs get_full_project_excludes(Globs excludes) const;
  // "**/node_modules", "**/__pycache__", "**/venv/**".
  static Globs required_project_excludes();
  // The directory of the configuration file, else the directory a synthetic configuration was
  // made for.
  std::optional<std::filesystem::path>
  config_directory(const std::optional<std::filesystem::path> &directory = std::nullopt) const;

  // --- Per-file settings (config/per_file.cpp) ------------------------------------------------

  // Each answers from the file's build-system target block, then the default target block, then
  // the first covering sub-configuration that sets it, then the root (which completion fills;
  // an unset root value is a broken invariant).
  bool check_unannotated_defs(const ModulePath &path) const;
  InferReturnTypes infer_return_types(const ModulePath &path) const;
  bool infer_with_first_use(const ModulePath &path) const;
  bool strict_callable_subtyping(const ModulePath &path) const;
  bool strict_partial_subtyping(const ModulePath &path) const;
  bool spec_compliant_overloads(const ModulePath &path) const;
  bool legacy_overload_expansion(const ModulePath &path) const;
  bool treat_all_caps_as_final(const ModulePath &path) const;
  bool infer_param_types_from_docstring(const ModulePath &path) const;
  // An unset root reads as false.
  bool disable_type_errors_in_ide(const ModulePath &path) const;
  TypeIgnoreUnknownTagBehavior type_ignore_unknown_tag_behavior(const ModulePath &path) const;
  SmallSet<Tool> enabled_ignores(const ModulePath &path) const;
  // The error table of the file: the covering sub-configuration's or the root's, with a
  // build-system block's entries laid over it.
  ErrorConfig get_error_config(const ModulePath &path) const;

  // Step 1 of every lookup: the value from the file's build-system target block, then from the
  // default target block. Only for files, namespace directories and editor buffers, and only
  // with a live source database.
  template <typename F>
  auto get_from_target_config(const ModulePath &path, F &&accessor) const
      -> std::invoke_result_t<F, const ConfigBase &> {
    for (const bool default_block : {false, true}) {
      const std::shared_ptr<const ConfigBase> block = target_block(path, default_block);
      if (!block) continue;
      if (auto value = accessor(*block)) return value;
    }
    return {};
  }

  // Whether the wildcard list that governs the importing file selects `module`: the target's
  // list, the default target's, the first covering sub-configuration's that has one, else the
  // root's. A block that has the list decides, even when it is empty.
  bool module_matches_config(const ModulePath *origin, ModuleName module,
                             ModuleWildcardsGetter getter) const;

  // --- Import search path (config/search_path.cpp) --------------------------------------------

  // The parts of the import lookup path in search order, for the not-found message.
  std::vector<ImportLookupPathPart>
  structured_import_lookup_path(const std::filesystem::path *origin) const;
  // The handle under which the engine analyses the module at `path`.
  Handle handle_from_module_path(const ModulePath &path) const;
  // The project's file set: the includes and excludes (of the coverage table when
  // `for_coverage`), the hidden-directory filter and the ignore-file root.
  FilteredGlobs get_filtered_globs(const std::optional<Globs> &excludes, bool for_coverage) const;

  // --- Watched paths and source databases (config/watch.cpp) ----------------------------------

  // Each database's query becomes one telemetry sub-task under `telemetry`, when given.
  static SourceDbReloadResult
  query_source_db(const SmallMap<ArcConfigFile, SmallSet<ModulePath>> &configs, bool force,
                  const std::optional<SubTaskTelemetry> &telemetry = std::nullopt);
  static SmallSet<WatchPattern> get_paths_to_watch(const SmallSet<ArcConfigFile> &configs);
  // The change of such a file reloads configurations (.pth files, uv.lock, the configuration
  // file names).
  static bool is_watched_metadata(const std::filesystem::path &path);
  // A ".pth" file: its change invalidates interpreter queries.
  static bool invalidates_interpreter_queries(const std::filesystem::path &path);

private:
  std::shared_ptr<const ConfigBase> target_block(const ModulePath &path, bool default_block) const;
  template <typename T>
  T lookup(const ModulePath &path, std::optional<T> (ConfigBase::*getter)() const) const;
};

// The configuration of files generated by a build system, as reported by the last refresh.
std::optional<ArcConfigFile> generated_file_config(const InternedPath &path);
// Empties that table (the configuration finder does, together with its caches).
void clear_generated_file_configs();

// Succeeds when `path` exists; fails with "`{}` does not exist" when it does not. A failing
// existence check is logged at debug level and counts as success.
Status validate_path(const std::filesystem::path &path);

} // namespace torvane
