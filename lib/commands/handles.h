// The listed files of a run as module paths (`Handles`), and their handles under the
// configuration that governs each: grouped by configuration, in the order configurations are
// first met. On the way, build-system source databases catch up with the listed files; the
// configurations whose database changed come back so that a watching run can drop their
// import-finding caches.

#pragma once

#include "config/config_file.h"
#include "config/finder.h"
#include "ordered_containers/small_set.h"
#include "python_model/handle.h"
#include "python_model/module_path.h"
#include "util/glob.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvane::commands {

class Handles {
public:
  // Every path once, in listing order.
  static Handles new_(FilesIter files);
  static Handles from_paths(const std::vector<std::filesystem::path> &paths);

  struct All {
    std::vector<Handle> handles;
    std::vector<ArcConfigFile> changed_configs;
    std::vector<ConfigError> errors;
  };
  // Handles grouped by configuration. Every file gets one: a file outside every import root
  // is named from a fallback root, or `__unknown__` when none holds it.
  All all(const ConfigFinder &finder) const;

  size_t size() const { return paths_.len(); }
  const SmallSet<ModulePath> &paths() const { return paths_; }
  void insert(const ModulePath &path) { paths_.insert(path); }
  void remove(const ModulePath &path) { paths_.shift_remove(path); }
  bool contains(const ModulePath &path) const { return paths_.contains(path); }

private:
  SmallSet<ModulePath> paths_;
};

// `--relative-to` when given, else the current directory, else the empty path.
std::filesystem::path resolve_relative_to(const std::optional<std::string> &relative_to);

} // namespace torvane::commands
