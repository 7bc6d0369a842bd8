// File: config/migration/migraters.cpp

#include "config/migration/migraters.h"

#include "config/migration/mypy/error_codes.h"
#include "config/migration/mypy/exclude_regex.h"

#include <fmt/format.h>

namespace torvane::migration {

namespace {

constexpr std::string_view kMypy = "mypy";

bool is_module_section(std::string_view name) {
  return name.size() >= 5 && name.substr(0, 5) == "mypy-";
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  while (true) {
    const size_t at = text.find_first_of(separators);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

} // namespace

ModuleWildcards module_wildcards(const std::vector<std::string> &texts) {
  ModuleWildcards out;
  for (std::string_view text : texts) {
    if (is_module_section(text)) text.remove_prefix(5);
    for (std::string_view piece : split_any(text, ",")) {
      if (piece.empty()) continue;
      auto wildcard = ModuleWildcard::new_(piece);
      if (wildcard.ok()) out.push_back(std::move(wildcard).value());
    }
  }
  return out;
}

// --- ProjectIncludes ----------------------------------------------------------------------------

Status ProjectIncludes::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::vector<std::string> entries;
  for (std::string_view key : {"files", "packages", "modules"}) {
    for (const std::string &entry : string_to_array(mypy.get(kMypy, key))) {
      std::string expanded = expand_config_file_dir(entry);
      if (!expanded.empty()) entries.push_back(std::move(expanded));
    }
  }
  if (entries.empty()) return Error("No project includes found in mypy config");
  TORVANE_TRY(config.project_includes, Globs::parse(entries));
  return Ok{};
}

Status ProjectIncludes::migrate_from_pyright(const PyrightConfig &pyright,
                                             ConfigFile &config) const {
  if (!pyright.include) return Error("No project includes found in pyright config");
  if (pyright.include->empty()) return Error("Empty project includes found in pyright config");
  config.project_includes = *pyright.include;
  return Ok{};
}

// --- ProjectExcludes ----------------------------------------------------------------------------

Status ProjectExcludes::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::optional<std::string> exclude = mypy.get(kMypy, "exclude");
  if (!exclude) return Error("No exclude found in mypy config");
  TORVANE_TRY(std::vector<std::string> patterns, exclude_regex_to_patterns(*exclude));
  TORVANE_TRY(config.project_excludes, Globs::parse(patterns));
  return Ok{};
}

Status ProjectExcludes::migrate_from_pyright(const PyrightConfig &pyright,
                                             ConfigFile &config) const {
  if (!pyright.exclude || pyright.exclude->empty())
    return Error("No project excludes found in pyright config");
  config.project_excludes = *pyright.exclude;
  return Ok{};
}

// --- PythonInterpreter --------------------------------------------------------------------------

Status PythonInterpreter::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::optional<std::string> executable = mypy.get(kMypy, "python_executable");
  if (!executable) return Error("No python_executable found in mypy config");
  config.interpreters.python_interpreter_path =
      ConfigOrigin<std::filesystem::path>::config_file(expand_config_file_dir(*executable));
  return Ok{};
}

Status PythonInterpreter::migrate_from_pyright(const PyrightConfig &, ConfigFile &) const {
  return Error("Pyright does not have a direct equivalent for python_interpreter_path");
}

// --- PythonPlatformConfig -----------------------------------------------------------------------

Status PythonPlatformConfig::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::optional<std::string> platform = mypy.get(kMypy, "platform");
  if (!platform) return Error("No platform found in mypy config");
  config.python_environment.python_platform = PythonPlatform::new_(*platform);
  return Ok{};
}

Status PythonPlatformConfig::migrate_from_pyright(const PyrightConfig &pyright,
                                                  ConfigFile &config) const {
  if (pyright.python_platform) {
    config.python_environment.python_platform = PythonPlatform::new_(*pyright.python_platform);
  } else if (pyright.from_basedpyright) {
    config.python_environment.python_platform = PythonPlatform::new_("all");
  } else {
    return Error("No python_platform found in pyright config");
  }
  return Ok{};
}

// --- PythonVersionConfig ------------------------------------------------------------------------

Status PythonVersionConfig::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::optional<std::string> version = mypy.get(kMypy, "python_version");
  if (!version) return Error("No python_version found in mypy config");
  auto parsed = PythonVersion::from_str(*version);
  if (parsed.ok()) {
    config.python_environment.python_version = *parsed;
  } else {
    config.python_environment.python_version.reset();
  }
  return Ok{};
}

Status PythonVersionConfig::migrate_from_pyright(const PyrightConfig &pyright,
                                                 ConfigFile &config) const {
  if (!pyright.python_version) return Error("No python_version found in pyright config");
  config.python_environment.python_version = *pyright.python_version;
  return Ok{};
}

// --- SearchPath ---------------------------------------------------------------------------------

Status SearchPath::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::optional<std::string> value = mypy.get(kMypy, "mypy_path");
  if (!value) return Error("No mypy_path found in mypy config");
  std::vector<std::filesystem::path> paths;
  for (std::string_view piece : split_any(*value, ",:")) {
    std::string expanded = expand_config_file_dir(trim_space(piece));
    if (!expanded.empty()) paths.emplace_back(expanded);
  }
  if (paths.empty()) return Error("Empty search paths found in mypy config");
  config.search_path = std::move(paths);
  return Ok{};
}

Status SearchPath::migrate_from_pyright(const PyrightConfig &pyright, ConfigFile &config) const {
  if (!pyright.extra_paths) return Error("No search paths found in pyright config");
  if (pyright.extra_paths->empty()) return Error("Empty search paths found in pyright config");
  config.search_path = *pyright.extra_paths;
  return Ok{};
}

// --- SitePackagePath ----------------------------------------------------------------------------

Status SitePackagePath::migrate_from_mypy(const IniModel &, ConfigFile &) const {
  return Error("No site package path found in mypy config");
}

Status SitePackagePath::migrate_from_pyright(const PyrightConfig &pyright,
                                             ConfigFile &config) const {
  if (!pyright.stub_path) return Error("No stub path found in pyright config");
  config.python_environment.site_package_path = PathList{*pyright.stub_path};
  return Ok{};
}

// --- IgnoreMissingImports -----------------------------------------------------------------------

Status IgnoreMissingImports::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::vector<std::string> ignore;
  std::vector<std::string> replace;
  std::vector<std::string> untyped;
  const bool global_ignore = mypy.get_bool_lenient(kMypy, "ignore_missing_imports") == true;
  if (global_ignore) ignore.emplace_back("*");
  const bool global_skip = mypy.get(kMypy, "follow_imports") == std::optional<std::string>("skip");
  if (global_skip) replace.emplace_back("*");
  const bool global_untyped =
      mypy.get_bool_lenient(kMypy, "follow_untyped_imports").value_or(false);
  for (const std::string &section : mypy.sections()) {
    if (!is_module_section(section)) continue;
    if (!global_ignore && mypy.get_bool_lenient(section, "ignore_missing_imports") == true)
      ignore.push_back(section);
    if (!global_skip && mypy.get(section, "follow_imports") == std::optional<std::string>("skip"))
      replace.push_back(section);
    const std::optional<bool> follow = mypy.get_bool_lenient(section, "follow_untyped_imports");
    if (follow && *follow != global_untyped) {
      for (std::string_view piece : split_any(std::string_view(section).substr(5), ",")) {
        untyped.push_back(*follow ? fmt::format("!{}", piece) : std::string(piece));
      }
    }
  }
  if (global_untyped && untyped.empty()) {
    untyped.emplace_back("!*");
  } else if (!global_untyped && !untyped.empty()) {
    untyped.emplace_back("*");
  }
  auto write = [](std::optional<ModuleWildcards> &setting, const std::vector<std::string> &list) {
    ModuleWildcards wildcards = module_wildcards(list);
    if (!wildcards.empty()) setting = std::move(wildcards);
  };
  write(config.root.ignore_missing_imports, ignore);
  write(config.root.replace_imports_with_any, replace);
  write(config.root.replace_untyped_imports_with_any, untyped);
  return Ok{};
}

Status IgnoreMissingImports::migrate_from_pyright(const PyrightConfig &, ConfigFile &) const {
  return Error("Pyright does not have direct equivalents for mypy's import handling options");
}

// --- TypeCheckingMode ---------------------------------------------------------------------------

Status TypeCheckingMode::migrate_from_mypy(const IniModel &, ConfigFile &) const {
  return Error("Mypy does not have direct equivalents for Pyright's type checking mode");
}

Status TypeCheckingMode::migrate_from_pyright(const PyrightConfig &pyright,
                                              ConfigFile &config) const {
  using Mode = pyright::TypeCheckingMode;
  config.preset.reset();
  const std::optional<Mode> mode = pyright.type_checking_mode;
  if (mode == Mode::Off) {
    config.preset = Preset::Off;
  } else if (pyright.from_basedpyright &&
             (!mode || *mode == Mode::Recommended || *mode == Mode::All)) {
    config.preset = Preset::All;
  }
  return Ok{};
}

// --- ErrorCodes ---------------------------------------------------------------------------------

Status ErrorCodes::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  auto flag = [&mypy](std::string_view key) {
    return mypy.get_bool_lenient(kMypy, key).value_or(false);
  };
  MypyErrorFlags flags;
  flags.warn_return_any = flag("warn_return_any");
  flags.warn_redundant_casts = flag("warn_redundant_casts");
  flags.disallow_untyped_defs = flag("disallow_untyped_defs");
  flags.disallow_incomplete_defs = flag("disallow_incomplete_defs");
  flags.disallow_any_generics = flag("disallow_any_generics");
  flags.disallow_any_explicit = flag("disallow_any_explicit");
  flags.strict = flag("strict");
  flags.report_deprecated_as_note = flag("report_deprecated_as_note");
  flags.allow_redefinition = flag("allow_redefinition");
  std::optional<ErrorDisplayConfig> table =
      make_error_config(flags, string_to_array(mypy.get(kMypy, "disable_error_code")),
                        string_to_array(mypy.get(kMypy, "enable_error_code")));
  config.preset = Preset::Legacy;
  if (table) config.root.errors = std::move(*table);
  return Ok{};
}

Status ErrorCodes::migrate_from_pyright(const PyrightConfig &pyright, ConfigFile &config) const {
  std::optional<ErrorDisplayConfig> table = pyright.rules.to_config();
  if (!table) return Error("No error settings found in pyright config");
  config.root.errors = std::move(*table);
  return Ok{};
}

// --- SubConfigs ---------------------------------------------------------------------------------

Status SubConfigs::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::vector<std::pair<std::string, ErrorDisplayConfig>> kept;
  for (const std::string &section : mypy.sections()) {
    if (!is_module_section(section)) continue;
    std::vector<std::string> disabled = string_to_array(mypy.get(section, "disable_error_code"));
    std::vector<std::string> enabled = string_to_array(mypy.get(section, "enable_error_code"));
    if (disabled.empty() && enabled.empty()) continue;
    std::optional<ErrorDisplayConfig> table =
        make_error_config(std::nullopt, std::move(disabled), std::move(enabled));
    if (table) kept.emplace_back(section.substr(5), std::move(*table));
  }
  if (kept.empty()) return Error("No sub configs found in mypy config");
  std::vector<SubConfig> subconfigs;
  for (const auto &[modules, table] : kept) {
    for (std::string_view piece : split_any(modules, ",")) {
      piece = trim_space(piece);
      if (piece.empty()) continue;
      std::string pattern(piece);
      std::replace(pattern.begin(), pattern.end(), '.', '/');
      std::string globbed;
      for (char c : pattern) {
        if (c == '*') {
          globbed += "**";
        } else {
          globbed.push_back(c);
        }
      }
      TORVANE_TRY(Glob glob, Glob::parse(globbed));
      SubConfig sub{std::move(glob), ConfigBase{}};
      sub.settings.errors = table;
      subconfigs.push_back(std::move(sub));
    }
  }
  if (subconfigs.empty()) return Error("No valid sub configs found in mypy config");
  config.subconfigs = std::move(subconfigs);
  return Ok{};
}

Status SubConfigs::migrate_from_pyright(const PyrightConfig &pyright, ConfigFile &config) const {
  if (pyright.execution_environments.empty())
    return Error("No execution environments found in pyright config");
  std::vector<SubConfig> subconfigs;
  for (const ExecEnv &env : pyright.execution_environments) {
    TORVANE_TRY(Glob glob, Glob::parse(env.root));
    SubConfig sub{std::move(glob), ConfigBase{}};
    sub.settings.errors = env.rules.to_config();
    subconfigs.push_back(std::move(sub));
  }
  config.subconfigs = std::move(subconfigs);
  return Ok{};
}

// --- UntypedDefBehaviorConfig -------------------------------------------------------------------

Status UntypedDefBehaviorConfig::migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const {
  std::optional<bool> check = mypy.get_bool_lenient(kMypy, "check_untyped_defs");
  if (!check && mypy.get_bool_lenient(kMypy, "strict") == true) check = true;
  if (!check) return Error("No check_untyped_defs or strict found in mypy config");
  config.root.check_unannotated_defs = *check;
  config.root.infer_return_types = InferReturnTypes::Never;
  return Ok{};
}

Status UntypedDefBehaviorConfig::migrate_from_pyright(const PyrightConfig &, ConfigFile &) const {
  return Error("Pyright does not have a direct equivalent to check_untyped_defs");
}

} // namespace torvane::migration
