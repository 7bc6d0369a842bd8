// How the commands find configurations. `standard_config_finder` builds a `ConfigFinder` from
// four hooks: files claimed by a build system's source database get that database's
// configuration; configuration files are loaded and passed through a `ConfigConfigurer`; a
// file without any configuration gets one synthesized for its import root (when its module
// name is certain) or for its directory, and built-in stubs get their archive's. Every
// configuration, loaded or synthesized, passes through the configurer once before use: for
// the command line that applies the unconfigured-project fallback and the overrides.
//
// Also the explicit `--config` file and the gate that ends a command on error-severity
// configuration problems (exit code 4 for a `required-version` mismatch, 1 otherwise).

#pragma once

#include "config/args.h"
#include "config/config_file.h"
#include "config/finder.h"
#include "lib/commands/status.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane::commands {

class ConfigConfigurer {
public:
  virtual ~ConfigConfigurer() = default;
  // Finishes `config` (found for `root`, with the problems found so far) for use.
  virtual std::pair<ArcConfigFile, std::vector<ConfigError>>
  configure(const std::optional<std::filesystem::path> &root, ConfigFile config,
            std::vector<ConfigError> errors) const = 0;
};

using SharedConfigurer = std::shared_ptr<const ConfigConfigurer>;
// Wraps the configurer of a finder once, when the finder is made (other front ends add
// behaviour through it; the command line gives none).
using ConfigurerWrapper = std::function<SharedConfigurer(SharedConfigurer)>;

// The command line's configurer: the unconfigured-project fallback, then the overrides.
class DefaultConfigConfigurerWithOverrides final : public ConfigConfigurer {
public:
  explicit DefaultConfigConfigurerWithOverrides(ConfigOverrideArgs overrides)
      : overrides_(std::move(overrides)) {}
  std::pair<ArcConfigFile, std::vector<ConfigError>>
  configure(const std::optional<std::filesystem::path> &root, ConfigFile config,
            std::vector<ConfigError> errors) const override;

private:
  ConfigOverrideArgs overrides_;
};

ConfigFinder standard_config_finder(SharedConfigurer configurer,
                                    const std::optional<ConfigurerWrapper> &wrapper);
ConfigFinder default_config_finder_with_overrides(ConfigOverrideArgs overrides,
                                                  const std::optional<ConfigurerWrapper> &wrapper);

// The configuration at `path` with the overrides applied: the loading problems, then those of
// the overrides.
std::pair<ArcConfigFile, std::vector<ConfigError>>
get_explicit_config(const std::filesystem::path &path, const ConfigOverrideArgs &overrides);

// With an error-severity problem: prints every problem, then fails with the version mismatch
// (when one of them is) or "Fatal configuration error". Otherwise hands them to the finder,
// which reports them with the run.
CommandResult<Ok> add_config_errors(const ConfigFinder &finder, std::vector<ConfigError> errors);

} // namespace torvane::commands
