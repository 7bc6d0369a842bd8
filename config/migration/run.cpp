/*
 * Turns a mypy or pyright model into a configuration by passing one default `ConfigFile` through a
 * fixed sequence of migraters, each of which edits it in place. Both mypy entry points first
 * reduce their input to an `IniModel` and then share `run_mypy`, while pyright models go through
 * `convert`. Each run also returns the names of the options left behind, computed from the source
 * model and not from the finished configuration.
 */
#include "config/migration/run.h"

#include "config/migration/migraters.h"
#include "config/migration/mypy/pyproject.h"
#include "util/fs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace torvane::migration {

namespace {

// The migraters are constant objects built once and reused by later calls, so a run's results live
// only in `config`. A later migrater receives what earlier ones wrote, which makes the order of
// the array part of the behaviour.
MigrationRun run_mypy(const IniModel &mypy) {
  static const ProjectIncludes includes;
  static const ProjectExcludes excludes;
  static const PythonInterpreter interpreter;
  static const PythonPlatformConfig platform;
  static const PythonVersionConfig version;
  static const IgnoreMissingImports imports;
  static const SearchPath search_path;
  static const TypeCheckingMode mode;
  static const ErrorCodes codes;
  static const SubConfigs subconfigs;
  static const UntypedDefBehaviorConfig untyped;
  static const ConfigOptionMigrater *const order[] = {
      &includes,    &excludes, &interpreter, &platform,   &version, &imports,
      &search_path, &mode,     &codes,       &subconfigs, &untyped};
  ConfigFile config = ConfigFile::default_();
  for (const ConfigOptionMigrater *m : order) {
    // A migrater that found nothing leaves the configuration as it was.
    (void)m->migrate_from_mypy(mypy, config);
  }
  // Moving `config` out first is fine, since `not_migrated` reads only the source model.
  return MigrationRun{std::move(config), not_migrated(mypy)};
}

} // namespace

Result<MigrationRun> parse_mypy_config(const std::filesystem::path &path) {
  // Built up front because the read failure and the syntax failure both carry it.
  const std::string context = fmt::format("While trying to read mypy config at {}", path.native());
  auto text = read(path, ReadLimit::Small);
  if (!text.ok()) {
    return Error::format("couldn't read {}: {}", path.native(), text.error().root_cause())
        .context(context);
  }
  auto model = IniModel::parse(*text);
  if (!model.ok()) return std::move(model).error().context(context);
  return run_mypy(*model);
}

// An error from `pyproject_to_ini` is returned without added context, as there is no path to name
// here.
Result<MigrationRun> parse_pyproject_config(std::string_view text) {
  TORVANE_TRY(IniModel model, pyproject_to_ini(text));
  return run_mypy(model);
}

MigrationRun convert(PyrightConfig pyright) {
  static const ProjectIncludes includes;
  static const ProjectExcludes excludes;
  static const PythonInterpreter interpreter;
  static const PythonVersionConfig version;
  static const PythonPlatformConfig platform;
  static const SearchPath search_path;
  static const SitePackagePath site_packages;
  static const IgnoreMissingImports imports;
  static const TypeCheckingMode mode;
  static const ErrorCodes codes;
  static const SubConfigs subconfigs;
  static const ConfigOptionMigrater *const order[] = {
      &includes,      &excludes, &interpreter, &version, &platform,  &search_path,
      &site_packages, &imports,  &mode,        &codes,   &subconfigs};
  ConfigFile config = ConfigFile::default_();
  for (const ConfigOptionMigrater *m : order) (void)m->migrate_from_pyright(pyright, config);
  // Set after the loop, so the value holds whatever the migraters wrote. The test below it fires
  // only for an explicit `false`: an unset option compares unequal and leaves `enabled_ignores`
  // alone.
  config.root.infer_with_first_use = false;
  // Turned off, only this program's own comments suppress (pyright's own stay pyright's).
  if (pyright.enable_type_ignore_comments == false)
    config.root.enabled_ignores = SmallSet<Tool>{Tool::Torvane};
  return MigrationRun{std::move(config), not_migrated(pyright)};
}

std::optional<std::string> not_migrated_message(const std::vector<std::string> &names) {
  if (names.empty()) return std::nullopt;
  return fmt::format("Not migrated: {}", fmt::join(names, ", "));
}

} // namespace torvane::migration
