/*
 * Gives a project without a Torvane configuration file its settings, and later tells the user
 * where they came from. apply_unconfigured_resolver_if_applicable replaces such a configuration
 * with a command-line preset, with settings migrated from a nearby mypy or pyright configuration,
 * or with the basic fallback. The origin travels inside the configuration as its preset
 * provenance. After a run, decide_upsell reads it back from the checked modules, and
 * write_unconfigured_upsell turns it into the hint.
 */
#include "lib/commands/unconfigured.h"

#include "config/finder.h"
#include "config/migration/driver.h"
#include "config/migration/pyright.h"
#include "config/migration/run.h"
#include "lib/state/state.h"
#include "util/fs.h"
#include "util/log.h"

#include <fmt/format.h>

#include <mutex>
#include <set>

namespace torvane::commands {

namespace {

// A mypy configuration the migration cannot read (setup.cfg) is named, not passed over: once
// per file in a process, which resolves a directory's configuration more than once.
void warn_unsupported_mypy_config(const std::filesystem::path &root) {
  // Called on both paths where migrate_nearby finds nothing to migrate, so an unreadable mypy file
  // is mentioned only when no other settings were taken.
  std::optional<std::filesystem::path> unsupported = migration::find_unsupported_mypy_config(root);
  if (!unsupported) return;
  static std::mutex mutex;
  static std::set<std::filesystem::path> warned;
  {
    std::lock_guard lock(mutex);
    // insert reports false for a path already in the set, which makes the check and the marking
    // one step under the lock. Of two threads that arrive with the same file, only one goes on to
    // log, and it does so after the lock is released.
    if (!warned.insert(*unsupported).second) return;
  }
  TORVANE_LOG_WARN("The mypy settings in `{}` are not used: {}", unsupported->native(),
                   migration::unsupported_config_message(*unsupported));
}

// The settings of the nearest other checker's configuration above `root`, or nothing when
// there is none (or a pyproject.toml without any of the three tables).
Result<std::optional<std::pair<ConfigFile, MigratedFrom>>>
migrate_nearby(const std::filesystem::path &root) {
  using Found = std::optional<std::pair<ConfigFile, MigratedFrom>>;
  using namespace migration;
  std::optional<std::filesystem::path> found = find_upward_config(root, MigrationSource::Auto);
  if (!found) {
    warn_unsupported_mypy_config(root);
    return Found();
  }
  const std::string path = found->native();
  const std::string name = found->filename().string();
  MigrationRun run;
  MigratedFrom from;
  // The file name alone selects the parser. Each branch fills `run` with the converted settings
  // and `from` with their origin; the last field of `from`, the settings that were not migrated,
  // is filled in after the branches.
  if (name == "pyrightconfig.json") {
    auto text = read_to_string(*found, ReadLimit::Small);
    if (!text.ok())
      return std::move(text).error().context(
          fmt::format("While reading pyright config at {}", path));
    auto parsed = PyrightConfig::parse(*text);
    if (!parsed.ok())
      return std::move(parsed).error().context(
          fmt::format("While parsing pyright config at {}", path));
    run = convert(std::move(parsed).value());
    from = MigratedFrom{MigratedFromKind::Pyright, false, Preset::Default, {}};
  } else if (name == "mypy.ini") {
    TORVANE_TRY(run, parse_mypy_config(*found));
    from = MigratedFrom{MigratedFromKind::Mypy, false, Preset::Default, {}};
  } else {
    // find_upward_config must not return any other name; a new candidate there needs its own
    // branch here.
    TORVANE_CHECK(name == "pyproject.toml", "find_upward_config gives one of its candidate names");
    auto text = read_to_string(*found, ReadLimit::Small);
    if (!text.ok())
      return std::move(text).error().context(
          fmt::format("While reading pyproject.toml at {}", path));
    const std::string context = fmt::format("While parsing pyproject.toml at {}", path);
    // The first table present wins, in the order mypy, pyright, basedpyright, and tables are never
    // combined. A file with both `[tool.mypy]` and `[tool.pyright]` is migrated from mypy alone.
    if (has_toml_section(*text, "tool.mypy")) {
      auto parsed = parse_pyproject_config(*text);
      if (!parsed.ok()) return std::move(parsed).error().context(context);
      run = std::move(parsed).value();
      from = MigratedFrom{MigratedFromKind::Mypy, true, Preset::Default, {}};
    } else if (const bool pyright = has_toml_section(*text, "tool.pyright");
               pyright || has_toml_section(*text, "tool.basedpyright")) {
      // One parser serves both the pyright and the basedpyright table; `pyright` is kept so that
      // the origin can name the right one.
      auto parsed = parse_pyproject_toml(*text);
      if (!parsed.ok()) return std::move(parsed).error().context(context);
      run = convert(std::move(parsed).value());
      from = pyright ? MigratedFrom{MigratedFromKind::Pyright, true, Preset::Default, {}}
                     : MigratedFrom{MigratedFromKind::BasedPyright,
                                    true,
                                    run.config.preset.value_or(Preset::Default),
                                    {}};
    } else {
      // A pyproject.toml without these tables ends the search: this function does not look further
      // up for another file.
      warn_unsupported_mypy_config(root);
      return Found();
    }
  }
  // A reference into `run`, so `run` has to live until the configuration is moved out in the
  // return statement.
  ConfigFile &config = run.config;
  // A migrated configuration that names no files to include would otherwise leave the project with
  // an empty include list.
  if (config.project_includes.empty())
    config.project_includes = ConfigFile::default_project_includes();
  from.not_migrated = std::move(run.not_migrated);
  return Found(std::pair{std::move(config), std::move(from)});
}

} // namespace

// Empty for a configuration whose settings did not come from the resolver below, which is how
// decide_upsell knows that no hint is due.
std::optional<UnconfiguredResolution> unconfigured_resolution(const ConfigFile &config) {
  return config.preset_provenance;
}

void apply_unconfigured_resolver_if_applicable(ConfigFile &config,
                                               const std::optional<std::filesystem::path> &root,
                                               std::optional<Preset> preset) {
  // Nothing changes without a root, or when the settings come from a Torvane file, from a preset
  // already set, or from an earlier resolution. The provenance check keeps a resolved
  // configuration from being migrated again.
  if (!root || config.source.kind == ConfigSourceKind::File || config.preset ||
      config.preset_provenance)
    return;
  ConfigFile replacement;
  // A preset from the command line skips the search for other checkers' settings entirely.
  if (preset) {
    replacement.project_includes = ConfigFile::default_project_includes();
    replacement.preset = *preset;
    replacement.preset_provenance = UnconfiguredResolution::command_line_preset();
  } else {
    // There are three outcomes: an error and an empty result both lead to the basic fallback, and
    // only a found configuration is used. A broken mypy or pyright file therefore never fails the
    // run.
    auto migrated = migrate_nearby(*root);
    if (!migrated.ok()) {
      // The hint after the run already says the basic preset is in use.
      TORVANE_LOG_DEBUG("Failed to migrate nearby mypy/pyright config; falling back to Basic "
                        "preset: {}",
                        migrated.error().alternate());
      replacement = basic_fallback();
    } else if (*migrated) {
      replacement = std::move((*migrated)->first);
      replacement.preset_provenance = UnconfiguredResolution::migrated_from((*migrated)->second);
    } else {
      replacement = basic_fallback();
    }
  }
  // Only these four fields survive from the original configuration; the assignment at the end
  // discards everything else in it. A new field that must outlast the resolution has to be copied
  // here.
  replacement.source = config.source;
  replacement.import_root = config.import_root;
  replacement.fallback_search_path = config.fallback_search_path;
  replacement.extended_config_paths = config.extended_config_paths;
  // Runs after the copies above, so that it works on the complete replacement.
  replacement.rewrite_with_path_to_config(*root);
  config = std::move(replacement);
}

std::optional<UpsellResolution> decide_upsell(const UpsellSource &source,
                                              std::span<const Handle> handles,
                                              const Transaction &transaction) {
  // A source that already holds a resolution is returned as it is, without looking at the handles.
  if (const auto *r = std::get_if<UpsellResolution>(&source)) return *r;
  if (std::holds_alternative<UpsellNone>(source)) return std::nullopt;
  std::optional<ArcConfigFile> first;
  // A hint is due only if the modules agree on one configuration. Handles without a configuration
  // are passed over: A, none, A gives A's resolution, while A, B gives no hint, even if both were
  // resolved in the same way.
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
  return UpsellResolution{*resolution};
}

namespace {

// What the hint says the settings came from, and their preset.
std::string settings_line(const UnconfiguredResolution &resolution) {
  using Kind = UnconfiguredResolution::Kind;
  // Covers every kind but Migrated. The command-line preset, for which this text would be wrong,
  // is turned away by the caller first.
  if (resolution.kind != Kind::Migrated) return "No `torvane.toml` found — using preset `basic`.\n";
  const MigratedFrom &migrated = resolution.migrated;
  const char *from = nullptr;
  std::string_view preset_name = "default";
  switch (migrated.kind) {
  case MigratedFromKind::Mypy:
    from = migrated.from_pyproject ? "`[tool.mypy]` in your `pyproject.toml`" : "your `mypy.ini`";
    // The name shown for mypy is fixed here and not read from `migrated.preset`, which
    // migrate_nearby leaves at Default for mypy. The line then ends in "(preset: legacy)".
    preset_name = "legacy";
    break;
  case MigratedFromKind::Pyright:
    from = migrated.from_pyproject ? "`[tool.pyright]` in your `pyproject.toml`"
                                   : "your `pyrightconfig.json`";
    break;
  // No choice of file is needed here, as migrate_nearby produces this kind only from a
  // pyproject.toml. It is also the only kind whose preset comes from the migrated settings.
  case MigratedFromKind::BasedPyright:
    from = "`[tool.basedpyright]` in your `pyproject.toml`";
    preset_name = to_name(migrated.preset);
    break;
  }
  return fmt::format("No `torvane.toml` found — using settings imported from {} (preset: {}).\n",
                     from, preset_name);
}

} // namespace

Status write_unconfigured_upsell(const UnconfiguredResolution &resolution, std::FILE *out) {
  // A user who chose the preset on the command line gets no hint, and this counts as success.
  if (resolution.kind == UnconfiguredResolution::Kind::CommandLinePreset) return Ok{};
  std::vector<std::string> lines{settings_line(resolution)};
  if (resolution.kind == UnconfiguredResolution::Kind::Migrated) {
    // The extra line appears only when some settings were left behind. A migrated project thus
    // gets three or four lines, and the basic fallback gets three.
    if (std::optional<std::string> dropped =
            migration::not_migrated_message(resolution.migrated.not_migrated))
      lines.push_back(*dropped + ".\n");
  }
  lines.emplace_back("Run `torvane init` to continue setting up Torvane.\n");
  lines.push_back(fmt::format("Docs: {}\n", kInstallDocs));
  for (const std::string &line : lines) {
    // A short write stops the output at once, so the lines before it may already have been written
    // when the error is returned.
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
      return Error::format("failed to write the setup hint: {}", std::strerror(errno));
    }
  }
  std::fflush(out);
  return Ok{};
}

} // namespace torvane::commands
