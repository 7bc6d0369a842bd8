// `ConfigFinder`: which configuration governs each Python file. It searches upward from the
// file's directory for configuration and project-marker files, in three groups tried one after
// the other over the whole walk:
//   1. torvane.toml, .torvane.toml, pyproject.toml accepted when it is a real configuration (or
//      one that failed to parse: a broken configuration is not skipped for one further up);
//   2. pyproject.toml of another Python tool (ruff, mypy, pyright);
//   3. pyproject.toml, mypy.ini, pyrightconfig.json marking a project root.
// So a torvane.toml anywhere above a file beats a nearer pyproject.toml that only configures
// another tool, which beats a nearer mypy.ini.
//
// Cost: answers are cached per directory and each configuration file is loaded once per finder,
// so all files under one configuration share one `ConfigFile` by identity, a directory is searched
// once however many files it holds, and a file's problems are reported once. Any thread may ask;
// concurrent first requests for one file wait for one load.
//
// Also `ConfigFileKind` (the kinds of configuration file `init` looks for) and `basic_fallback`
// (the configuration of a project without one).

#pragma once

#include "config/config_file.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "util/lock.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane {

template <typename V> class UpwardSearch;

class ConfigFinder {
public:
  // Consulted first for every file: a configuration, nothing, or an error (recorded at error
  // severity, after which the search goes on).
  using Before =
      std::function<Result<std::optional<ArcConfigFile>>(ModuleName, const ModulePath &)>;
  // Loads one configuration file; never fails (problems come with the configuration).
  using Loader = std::function<std::pair<ArcConfigFile, std::vector<ConfigError>>(
      const std::filesystem::path &)>;
  // The configuration of a file that the search does not settle.
  using Fallback = std::function<ArcConfigFile(const ModuleNameWithKind &, const ModulePath &)>;
  using Clear = std::function<void()>;

  static ConfigFinder new_custom(Before before, std::shared_ptr<const Loader> loader,
                                 std::shared_ptr<const Fallback> fallback, Clear clear);
  // Answers `config` for every file; nothing is ever searched or read.
  static ConfigFinder new_constant(ArcConfigFile config);

  ConfigFinder(ConfigFinder &&other) noexcept;
  ConfigFinder &operator=(ConfigFinder &&) = delete;
  ~ConfigFinder();

  // The configuration governing the module. Never fails.
  ArcConfigFile python_file(const ModuleNameWithKind &name, const ModulePath &path) const;

  // Takes every collected problem out, in collection order.
  std::vector<ConfigError> errors() const;
  void add_errors(std::vector<ConfigError> errors) const;
  // Takes the problems out and logs each (`ConfigError::print`).
  void print_errors() const;
  // Empties both search caches, calls the clear function, then empties the problem list.
  void clear() const;

private:
  struct Search;
  ConfigFinder(Before before, std::shared_ptr<const Loader> loader,
               std::shared_ptr<const Fallback> fallback, Clear clear);
  std::shared_ptr<Search> make_search() const;

  Before before_;
  std::shared_ptr<const Loader> loader_;
  std::shared_ptr<const Fallback> fallback_;
  Clear clear_;
  std::shared_ptr<Mutex<std::vector<ConfigError>>> errors_;
  // Swapped for a fresh one when cleared, so lookups running meanwhile finish on the old one.
  mutable std::atomic<std::shared_ptr<Search>> search_;
};

enum class ConfigFileKind : uint8_t { MyPy, Pyright, BasedPyright, Torvane, Pyproject };
// "MyPy", "Pyright", "BasedPyright", "Torvane", "Pyproject".
std::string_view to_string(ConfigFileKind kind);
// "mypy.ini", "pyrightconfig.json", "torvane.toml", "pyproject.toml"; none for BasedPyright.
std::optional<std::string_view> dedicated_file_name(ConfigFileKind kind);
// Whether `path` is, or (for a directory) contains, a configuration of that kind; a pyproject.toml
// counts when it has the kind's `[tool.<kind>]` table.
Result<bool> check_for_existing_config(ConfigFileKind kind, const std::filesystem::path &path);

// The configuration of a project that has none: the default configuration with the default
// includes and the `basic` preset (recorded as chosen by this fallback). Complete it before use.
ConfigFile basic_fallback();

} // namespace torvane
