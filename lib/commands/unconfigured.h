// Projects without a configuration of their own. Before a synthesized configuration is used,
// `apply_unconfigured_resolver_if_applicable` gives it real settings: those of another checker's
// configuration found nearby (mypy.ini, pyrightconfig.json, or a `[tool.mypy]`,
// `[tool.pyright]` or `[tool.basedpyright]` table), migrated in memory; else the `basic` preset,
// or the preset given on the command line. The configuration records how (its
// `preset_provenance` marker). After a run, `decide_upsell` and `write_unconfigured_upsell` print a
// short hint on standard error saying which settings were used and that `torvane init` writes a
// configuration. A migration that fails is only logged at debug level: the project then gets
// `basic`.

#pragma once

#include "config/config_file.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>

namespace torvane {
class Transaction;
}

namespace torvane::commands {

// The marker of a configuration whose settings the program chose (config/config_file.h).
std::optional<UnconfiguredResolution> unconfigured_resolution(const ConfigFile &config);

struct UpsellNone {};
struct UpsellFromFiles {};
struct UpsellResolution {
  UnconfiguredResolution resolution;
};
// Decided by the file listing: the marker of the project's configuration, nothing, or (for
// file arguments) the configurations of the run's modules, after the run.
using UpsellSource = std::variant<UpsellNone, UpsellFromFiles, UpsellResolution>;

// Acts only with a root, on a configuration not read from a file of this program, without a
// preset and without a marker.
void apply_unconfigured_resolver_if_applicable(ConfigFile &config,
                                               const std::optional<std::filesystem::path> &root,
                                               std::optional<Preset> preset);

std::optional<UpsellResolution> decide_upsell(const UpsellSource &source,
                                              std::span<const Handle> handles,
                                              const Transaction &transaction);

// The hint; nothing for a preset from the command line. Fails when a write fails.
Status write_unconfigured_upsell(const UnconfiguredResolution &resolution, std::FILE *out);

inline constexpr const char *kInstallDocs = "https://torvane.dev/en/docs/installation/";

} // namespace torvane::commands
