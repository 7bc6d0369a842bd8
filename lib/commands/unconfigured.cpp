// File: lib/commands/unconfigured.cpp

#include "lib/commands/unconfigured.h"

#include "config/finder.h"
#include "lib/state/state.h"
#include "util/log.h"

#include <fmt/format.h>

namespace torvane::commands {

std::optional<UnconfiguredResolution> unconfigured_resolution(const ConfigFile &config) {
  if (!config.preset_provenance) return std::nullopt;
  switch (*config.preset_provenance) {
  case PresetProvenance::CommandLine:
    return UnconfiguredResolution::CommandLinePreset;
  case PresetProvenance::BasicFallback:
    return UnconfiguredResolution::BasicPreset;
  }
  return std::nullopt;
}

void apply_unconfigured_resolver_if_applicable(ConfigFile &config,
                                               const std::optional<std::filesystem::path> &root,
                                               std::optional<Preset> preset) {
  if (!root || config.source.kind == ConfigSourceKind::File || config.preset ||
      config.preset_provenance)
    return;
  ConfigFile replacement;
  if (preset) {
    replacement.project_includes = ConfigFile::default_project_includes();
    replacement.preset = *preset;
    replacement.preset_provenance = PresetProvenance::CommandLine;
  } else {
    // A nearby mypy or pyright configuration is not migrated yet: the project gets `basic`.
    if (config.source.kind == ConfigSourceKind::Marker ||
        config.source.kind == ConfigSourceKind::PythonToolMarker) {
      TORVANE_LOG_DEBUG("Failed to migrate nearby mypy/pyright config; falling back to Basic "
                        "preset: migrating `{}` is not supported yet",
                        config.source.path ? config.source.path->native() : std::string());
    }
    replacement = basic_fallback();
  }
  replacement.source = config.source;
  replacement.import_root = config.import_root;
  replacement.fallback_search_path = config.fallback_search_path;
  replacement.extended_config_paths = config.extended_config_paths;
  replacement.rewrite_with_path_to_config(*root);
  config = std::move(replacement);
}

std::optional<UnconfiguredResolution> decide_upsell(const UpsellSource &source,
                                                    std::span<const Handle> handles,
                                                    const Transaction &transaction) {
  if (const auto *r = std::get_if<UpsellResolution>(&source)) return r->resolution;
  if (std::holds_alternative<UpsellNone>(source)) return std::nullopt;
  std::optional<ArcConfigFile> first;
  for (const Handle &h : handles) {
    std::optional<ArcConfigFile> config = transaction.get_config(h);
    if (!config) continue;
    if (!first)
      first = *config;
    else if (!(*first == *config))
      return std::nullopt;
  }
  if (!first) return std::nullopt;
  return unconfigured_resolution(**first);
}

Status write_unconfigured_upsell(UnconfiguredResolution resolution, std::FILE *out) {
  if (resolution == UnconfiguredResolution::CommandLinePreset) return Ok{};
  const std::string lines[] = {
      "No `torvane.toml` found — using preset `basic`.\n",
      "Run `torvane init` to continue setting up Torvane.\n",
      fmt::format("Docs: {}\n", kInstallDocs),
  };
  for (const std::string &line : lines) {
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
      return Error::format("failed to write the setup hint: {}", std::strerror(errno));
    }
  }
  std::fflush(out);
  return Ok{};
}

} // namespace torvane::commands
