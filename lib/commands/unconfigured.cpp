// File: lib/commands/unconfigured.cpp

#include "lib/commands/unconfigured.h"

#include "config/finder.h"
#include "config/migration/driver.h"
#include "config/migration/pyright.h"
#include "config/migration/run.h"
#include "lib/state/state.h"
#include "util/fs.h"
#include "util/log.h"

#include "util/lock.h"

#include <fmt/format.h>

#include <map>

namespace torvane::commands {

namespace {

// The roots whose settings were migrated, with where from. A migrated configuration carries no
// preset provenance: the upsell finds its origin here, by the configuration's directory.
Mutex<std::map<std::string, UnconfiguredResolution>> &migrated_roots() {
  static Mutex<std::map<std::string, UnconfiguredResolution>> roots;
  return roots;
}

std::string root_key(const std::filesystem::path &root) {
  std::filesystem::path normal = root.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal.native();
}

// The directory a configuration without a file of its own was made for.
std::optional<std::filesystem::path> made_for(const ConfigFile &config) {
  if (const std::filesystem::path *file = config.source.file_path()) return file->parent_path();
  return config.source.path;
}

// The settings of the nearest other checker's configuration above `root`, or nothing when
// there is none (or a pyproject.toml without any of the three tables).
Result<std::optional<std::pair<ConfigFile, UnconfiguredResolution>>>
migrate_nearby(const std::filesystem::path &root) {
  using Found = std::optional<std::pair<ConfigFile, UnconfiguredResolution>>;
  using namespace migration;
  std::optional<std::filesystem::path> found = find_upward_config(root, MigrationSource::Auto);
  if (!found) return Found();
  const std::string path = found->native();
  const std::string name = found->filename().string();
  ConfigFile config;
  UnconfiguredResolution from = UnconfiguredResolution::BasicPreset;
  if (name == "pyrightconfig.json") {
    auto text = read_to_string(*found);
    if (!text.ok())
      return std::move(text).error().context(
          fmt::format("While reading pyright config at {}", path));
    auto parsed = PyrightConfig::parse(*text);
    if (!parsed.ok())
      return std::move(parsed).error().context(
          fmt::format("While parsing pyright config at {}", path));
    config = convert(std::move(parsed).value());
    from = UnconfiguredResolution::MigratedPyrightJson;
  } else if (name == "mypy.ini") {
    TORVANE_TRY(config, parse_mypy_config(*found));
    from = UnconfiguredResolution::MigratedMypyIni;
  } else {
    TORVANE_CHECK(name == "pyproject.toml", "find_upward_config gives one of its candidate names");
    auto text = read_to_string(*found);
    if (!text.ok())
      return std::move(text).error().context(
          fmt::format("While reading pyproject.toml at {}", path));
    const std::string context = fmt::format("While parsing pyproject.toml at {}", path);
    if (has_toml_section(*text, "tool.mypy")) {
      auto parsed = parse_pyproject_config(*text);
      if (!parsed.ok()) return std::move(parsed).error().context(context);
      config = std::move(parsed).value();
      from = UnconfiguredResolution::MigratedMypyPyproject;
    } else if (const bool pyright = has_toml_section(*text, "tool.pyright");
               pyright || has_toml_section(*text, "tool.basedpyright")) {
      auto parsed = parse_pyproject_toml(*text);
      if (!parsed.ok()) return std::move(parsed).error().context(context);
      config = convert(std::move(parsed).value());
      from = pyright ? UnconfiguredResolution::MigratedPyrightPyproject
                     : UnconfiguredResolution::MigratedBasedPyright;
    } else {
      return Found();
    }
  }
  if (config.project_includes.empty())
    config.project_includes = ConfigFile::default_project_includes();
  return Found(std::pair{std::move(config), from});
}

} // namespace

std::optional<UnconfiguredResolution> unconfigured_resolution(const ConfigFile &config) {
  if (config.preset_provenance) {
    switch (*config.preset_provenance) {
    case PresetProvenance::CommandLine:
      return UnconfiguredResolution::CommandLinePreset;
    case PresetProvenance::BasicFallback:
      return UnconfiguredResolution::BasicPreset;
    }
    return std::nullopt;
  }
  if (config.source.kind == ConfigSourceKind::File) return std::nullopt;
  const std::optional<std::filesystem::path> directory = made_for(config);
  if (!directory) return std::nullopt;
  auto roots = migrated_roots().lock();
  auto it = roots->find(root_key(*directory));
  if (it == roots->end()) return std::nullopt;
  return it->second;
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
    auto migrated = migrate_nearby(*root);
    if (!migrated.ok()) {
      TORVANE_LOG_DEBUG("Failed to migrate nearby mypy/pyright config; falling back to Basic "
                        "preset: {}",
                        migrated.error().alternate());
      replacement = basic_fallback();
    } else if (*migrated) {
      replacement = std::move((*migrated)->first);
      migrated_roots().lock()->insert_or_assign(root_key(*root), (*migrated)->second);
    } else {
      replacement = basic_fallback();
    }
  }
  replacement.source = config.source;
  replacement.import_root = config.import_root;
  replacement.fallback_search_path = config.fallback_search_path;
  replacement.extended_config_paths = config.extended_config_paths;
  replacement.rewrite_with_path_to_config(*root);
  config = std::move(replacement);
}

std::optional<UpsellResolution> decide_upsell(const UpsellSource &source,
                                              std::span<const Handle> handles,
                                              const Transaction &transaction) {
  if (const auto *r = std::get_if<UpsellResolution>(&source)) return *r;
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
  std::optional<UnconfiguredResolution> resolution = unconfigured_resolution(**first);
  if (!resolution) return std::nullopt;
  return UpsellResolution{*resolution, (*first)->preset};
}

namespace {

// What the hint says the settings came from, and their preset.
std::string settings_line(UnconfiguredResolution resolution, std::optional<Preset> preset) {
  const char *from = nullptr;
  std::string_view preset_name = "default";
  switch (resolution) {
  case UnconfiguredResolution::BasicPreset:
  case UnconfiguredResolution::CommandLinePreset:
    return "No `torvane.toml` found — using preset `basic`.\n";
  case UnconfiguredResolution::MigratedMypyIni:
    from = "your `mypy.ini`";
    preset_name = "legacy";
    break;
  case UnconfiguredResolution::MigratedMypyPyproject:
    from = "`[tool.mypy]` in your `pyproject.toml`";
    preset_name = "legacy";
    break;
  case UnconfiguredResolution::MigratedPyrightJson:
    from = "your `pyrightconfig.json`";
    break;
  case UnconfiguredResolution::MigratedPyrightPyproject:
    from = "`[tool.pyright]` in your `pyproject.toml`";
    break;
  case UnconfiguredResolution::MigratedBasedPyright:
    from = "`[tool.basedpyright]` in your `pyproject.toml`";
    if (preset) preset_name = to_name(*preset);
    break;
  }
  return fmt::format("No `torvane.toml` found — using settings imported from {} (preset: {}).\n",
                     from, preset_name);
}

} // namespace

Status write_unconfigured_upsell(UnconfiguredResolution resolution, std::FILE *out,
                                 std::optional<Preset> preset) {
  if (resolution == UnconfiguredResolution::CommandLinePreset) return Ok{};
  const std::string lines[] = {
      settings_line(resolution, preset),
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
