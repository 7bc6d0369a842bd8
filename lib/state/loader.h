// Import finding as the engine does it: one memo table of lookups per configuration
// (`LoaderFindCache`), shared by every module that configuration governs, over the finder of
// lib/module. Each table answers a key once for its whole life: the first result stored
// wins, and a stale answer goes only with the whole table (file events replace every table).
//
// When no answer of a configuration can depend on the importing file (`ignore_origin`), one
// answer per module name serves every importer. Otherwise answers are kept per importing file,
// except that a module found in a built-in stub archive is shared at once by every importer.
//
// Also the wording of find errors as binding solving reports them (`display_find_error`),
// which puts a did-you-mean suggestion over a module that is not found.

#pragma once

#include "build_system/dir_entry_cache.h"
#include "config/config_file.h"
#include "graph/locked_map.h"
#include "lib/error/context.h"
#include "lib/module/finder.h"
#include "lib/module/finding.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

class LoaderFindCache {
public:
  explicit LoaderFindCache(ArcConfigFile config);
  LoaderFindCache(const LoaderFindCache &) = delete;
  LoaderFindCache &operator=(const LoaderFindCache &) = delete;

  const ArcConfigFile &config() const { return config_; }
  bool ignore_origin() const { return ignore_origin_; }

  // The plain lookup (stubs before sources). `origin` is the importing module's path.
  ModuleFinding find_import(ModuleName module, const ModulePath *origin, FileSystemStats *stats);
  // Prefers the executable module over its stub; falls back to the plain lookup when there is
  // no executable.
  ModuleFinding find_import_prefer_executable(ModuleName module, const ModulePath &origin,
                                              bool search_extra_roots, FileSystemStats *stats);
  // Also finds modules the configuration replaces with `Any` (the caller has established that
  // the plain answer was `Ignored` for that reason).
  ModuleFinding find_import_including_replaced(ModuleName module, const ModulePath *origin,
                                               ModuleStyle style,
                                               std::optional<ModuleStyle> fallback_style,
                                               bool search_extra_roots, FileSystemStats *stats);

  // Whether no answer of this configuration depends on the importing file.
  static bool origin_independent(const ConfigFile &config);

private:
  struct ImportKey {
    ModuleName module;
    std::optional<ModulePath> origin;
    friend bool operator==(const ImportKey &, const ImportKey &) = default;
    void hash_into(VantorHasher &h) const;
  };
  struct ExecutableKey {
    ModuleName module;
    ModulePath origin;
    bool search_extra_roots;
    friend bool operator==(const ExecutableKey &, const ExecutableKey &) = default;
    void hash_into(VantorHasher &h) const;
  };
  struct ReplacedKey {
    ModuleName module;
    std::optional<ModulePath> origin;
    ModuleStyle style;
    std::optional<ModuleStyle> fallback_style;
    bool search_extra_roots;
    friend bool operator==(const ReplacedKey &, const ReplacedKey &) = default;
    void hash_into(VantorHasher &h) const;
  };

  ModuleFinding run_finder(ModuleName module, FindMode mode, const ModulePath *origin,
                           FileSystemStats *stats);

  ArcConfigFile config_;
  LockedMap<ImportKey, ModuleFinding> import_cache_;
  LockedMap<ExecutableKey, std::optional<ModulePath>> executable_cache_;
  LockedMap<ReplacedKey, ModuleFinding> replaced_cache_;
  DirEntryCache dir_entries_;
  bool ignore_origin_;
};

// What binding solving shows for a find error: an optional context producer and the lines
// (headline first). A module that is not found gets "Did you mean `{}`?" over its lines when a
// module of the built-in third-party stubs is close enough to its name.
struct FindErrorDisplay {
  std::optional<std::function<error::ErrorContext()>> context;
  std::vector<std::string> lines;
};
FindErrorDisplay display_find_error(const FindError &error);

// The did-you-mean suggestion for a missing module (memoised for the life of the process).
std::optional<ModuleName> suggest_module(ModuleName missing);

} // namespace torvane
