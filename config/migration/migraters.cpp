#include "config/migration/migraters.h"

#include "config/migration/mypy/error_codes.h"
#include "config/migration/mypy/exclude_regex.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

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

// A mypy module pattern as a path pattern: "." separates components, a "*" stands for any run
// of components.
std::string module_path_pattern(std::string_view module) {
  std::string out;
  for (char c : module) {
    if (c == '.') {
      out.push_back('/');
    } else if (c == '*') {
      out += "**";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The file patterns of the modules a mypy module pattern names: `pkg.mod` is pkg/mod.py(i) or
// the package pkg/mod/__init__.py(i); `pkg.*` is pkg itself and everything below it.
std::vector<std::string> module_file_patterns(std::string_view module) {
  if (module == "*") return {"**"};
  if (module.size() > 2 && module.substr(module.size() - 2) == ".*") {
    const std::string stem = module_path_pattern(module.substr(0, module.size() - 2));
    return {stem + ".py*", stem};
  }
  const std::string path = module_path_pattern(module);
  return {path + ".py*", path + "/__init__.py*"};
}

// The file patterns of a per-module section's module pattern, at any depth (the leading "**"
// also keeps a missing directory from being reported as covering no file).
std::vector<std::string> section_file_patterns(std::string_view module) {
  if (module == "*") return {"**"};
  if (module.size() > 2 && module.substr(module.size() - 2) == ".*") {
    const std::string stem = module_path_pattern(module.substr(0, module.size() - 2));
    return {"**/" + stem + ".py*", "**/" + stem + "/"};
  }
  const std::string path = module_path_pattern(module);
  return {"**/" + path + ".py*", "**/" + path + "/__init__.py*"};
}

// The module patterns of a "mypy-" section name, trimmed, empty ones dropped.
std::vector<std::string_view> section_modules(std::string_view section) {
  std::vector<std::string_view> out;
  for (std::string_view piece : split_any(section.substr(5), ",")) {
    piece = trim_space(piece);
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

// The file patterns of the per-module sections that set `ignore_errors`: mypy still analyses
// those modules but reports nothing in them, which is what leaving them out of the project
// does here.
std::vector<std::string> ignored_module_patterns(const IniModel &mypy) {
  std::vector<std::string> out;
  for (const std::string &section : mypy.sections()) {
    if (!is_module_section(section)) continue;
    if (mypy.get_bool_lenient(section, "ignore_errors") != true) continue;
    for (std::string_view module : section_modules(section)) {
      for (std::string &pattern : module_file_patterns(module)) out.push_back(std::move(pattern));
    }
  }
  return out;
}

// The mypy switches that bear on error kinds, with the field each sets.
struct Switch {
  std::string_view key;
  bool MypyErrorFlags::*field;
};
constexpr Switch kSwitches[] = {
    {"warn_return_any", &MypyErrorFlags::warn_return_any},
    {"warn_redundant_casts", &MypyErrorFlags::warn_redundant_casts},
    {"disallow_untyped_defs", &MypyErrorFlags::disallow_untyped_defs},
    {"disallow_incomplete_defs", &MypyErrorFlags::disallow_incomplete_defs},
    {"disallow_any_generics", &MypyErrorFlags::disallow_any_generics},
    {"disallow_any_explicit", &MypyErrorFlags::disallow_any_explicit},
    {"strict", &MypyErrorFlags::strict},
    {"report_deprecated_as_note", &MypyErrorFlags::report_deprecated_as_note},
    {"allow_redefinition", &MypyErrorFlags::allow_redefinition},
    {"warn_unreachable", &MypyErrorFlags::warn_unreachable},
    {"strict_equality", &MypyErrorFlags::strict_equality},
};

// The switches of one section, each as written (unset when missing or no boolean).
struct SectionFlags {
  std::array<std::optional<bool>, std::size(kSwitches)> values;

  static SectionFlags read(const IniModel &mypy, std::string_view section) {
    SectionFlags out;
    for (size_t i = 0; i < std::size(kSwitches); ++i)
      out.values[i] = mypy.get_bool_lenient(section, kSwitches[i].key);
    return out;
  }
  std::optional<bool> &operator[](bool MypyErrorFlags::*field) {
    for (size_t i = 0; i < std::size(kSwitches); ++i) {
      if (kSwitches[i].field == field) return values[i];
    }
    TORVANE_UNREACHABLE("every switch field is in the table");
  }
  // The switches that are on (missing or unreadable counts as off).
  MypyErrorFlags on() const {
    MypyErrorFlags f;
    for (size_t i = 0; i < std::size(kSwitches); ++i)
      f.*(kSwitches[i].field) = values[i].value_or(false);
    return f;
  }
};

// The error table of one per-module section: its code lists and the switches it turns on,
// and, where it turns off a switch the global section turns on, that switch's kinds ignored.
// Strictness is global only in mypy, so a section's `strict` is not read.
std::optional<ErrorDisplayConfig> section_errors(const IniModel &mypy, std::string_view section,
                                                 const MypyErrorFlags &global) {
  SectionFlags flags = SectionFlags::read(mypy, section);
  flags[&MypyErrorFlags::strict].reset();
  std::optional<ErrorDisplayConfig> table =
      make_error_config(flags.on(), string_to_array(mypy.get(section, "disable_error_code")),
                        string_to_array(mypy.get(section, "enable_error_code")));
  ErrorDisplayConfig off = table ? std::move(*table) : ErrorDisplayConfig();
  auto turn_off = [&off](std::optional<bool> local, bool global_on,
                         std::initializer_list<std::string_view> kinds) {
    if (local != false || !global_on) return;
    for (std::string_view name : kinds) off.insert(*find_error_kind(name), Severity::Ignore);
  };
  using F = MypyErrorFlags;
  turn_off(flags[&F::warn_return_any], global.warn_return_any || global.strict, {"no-any-return"});
  // Unannotated definitions stay reported while either untyped-def switch is in effect, unless
  // the section turns `disallow_untyped_defs` off itself: one kind here covers functions with no
  // annotation and with some, and the section's own word is kept (`not_migrated` names what
  // `disallow_incomplete_defs` loses then).
  const bool untyped_global =
      global.disallow_untyped_defs || global.disallow_incomplete_defs || global.strict;
  const bool untyped_here =
      flags[&F::disallow_untyped_defs] != false &&
      (flags[&F::disallow_untyped_defs].value_or(global.disallow_untyped_defs || global.strict) ||
       flags[&F::disallow_incomplete_defs].value_or(global.disallow_incomplete_defs ||
                                                    global.strict));
  turn_off(untyped_here ? std::nullopt : std::optional<bool>(false), untyped_global,
           {"implicit-any-parameter", "unannotated-return"});
  turn_off(flags[&F::disallow_any_generics], global.disallow_any_generics || global.strict,
           {"implicit-any"});
  turn_off(flags[&F::disallow_any_explicit], global.disallow_any_explicit, {"explicit-any"});
  turn_off(flags[&F::warn_unreachable], global.warn_unreachable, {"unreachable"});
  turn_off(flags[&F::strict_equality], global.strict_equality, {"incompatible-comparison"});
  if (off.empty()) return std::nullopt;
  return off;
}

// mypy picks the most specific section for a module: a concrete name before any pattern, a
// longer pattern before a shorter one; sub-configurations apply the first that matches.
bool more_specific(std::string_view a, std::string_view b) {
  const bool a_wild = a.find('*') != std::string_view::npos;
  const bool b_wild = b.find('*') != std::string_view::npos;
  if (a_wild != b_wild) return !a_wild;
  return a_wild && a.size() > b.size();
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
  std::vector<std::string> patterns;
  std::optional<Error> failure;
  if (std::optional<std::string> exclude = mypy.get(kMypy, "exclude")) {
    auto converted = exclude_regex_to_patterns(*exclude);
    if (converted.ok()) {
      patterns = std::move(converted).value().patterns;
    } else {
      failure = std::move(converted).error();
    }
  }
  for (std::string &pattern : ignored_module_patterns(mypy)) patterns.push_back(std::move(pattern));
  if (patterns.empty()) {
    if (failure) return std::move(*failure);
    return Error("No exclude found in mypy config");
  }
  TORVANE_TRY(config.project_excludes, Globs::parse(patterns));
  return Ok{};
}

Status ProjectExcludes::migrate_from_pyright(const PyrightConfig &pyright,
                                             ConfigFile &config) const {
  // `ignore` keeps files in the analysis but reports nothing in them: project excludes do that
  // here (an excluded file is still analysed when the project imports it).
  std::vector<Glob> globs;
  for (const std::optional<Globs> *list : {&pyright.exclude, &pyright.ignore}) {
    if (!*list) continue;
    for (const Glob &glob : (*list)->globs()) globs.push_back(glob);
  }
  if (globs.empty()) return Error("No project excludes found in pyright config");
  config.project_excludes = Globs(std::move(globs));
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
  const MypyErrorFlags flags = SectionFlags::read(mypy, kMypy).on();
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
  const MypyErrorFlags global = SectionFlags::read(mypy, kMypy).on();
  // One settings block per section, then one sub-configuration per module pattern of it.
  std::vector<std::pair<std::string_view, ConfigBase>> kept;
  std::vector<std::string> sections = mypy.sections();
  for (const std::string &section : sections) {
    if (!is_module_section(section)) continue;
    ConfigBase settings;
    settings.errors = section_errors(mypy, section, global);
    settings.check_unannotated_defs = mypy.get_bool_lenient(section, "check_untyped_defs");
    if (!settings.errors && !settings.check_unannotated_defs) continue;
    for (std::string_view module : section_modules(section)) kept.emplace_back(module, settings);
  }
  if (kept.empty()) return Error("No sub configs found in mypy config");
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto &a, const auto &b) { return more_specific(a.first, b.first); });
  // A section names modules; a sub-configuration matches files: the module's file or its
  // package's `__init__` (`pkg.*`: the package and all below it), at any depth, as mypy finds
  // a module by its name below whichever search root holds it (`src/pkg/mod.py` too).
  std::vector<SubConfig> subconfigs;
  for (auto &[module, settings] : kept) {
    for (const std::string &pattern : section_file_patterns(module)) {
      TORVANE_TRY(Glob glob, Glob::parse(pattern));
      subconfigs.push_back(SubConfig{std::move(glob), settings});
    }
  }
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
    // An environment that changes no rule would only shadow later ones.
    if (!sub.settings.errors) continue;
    subconfigs.push_back(std::move(sub));
  }
  if (subconfigs.empty()) return Error("No execution environment changes a rule");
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

// --- Options left behind ---------------------------------------------------------------------
//
// Every option of the source that no migrater carries over, so that `init` (and a `check` that
// migrates on the fly) can name them instead of dropping them without a word. The tables list
// what the migraters above read; an option they read but whose value has no counterpart
// (`follow_imports = silent`, a pyright mode without a preset) is named with its value.

namespace {

template <size_t N> bool listed(const std::string_view (&keys)[N], std::string_view key) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// The keys of the section "mypy" that some migrater reads.
constexpr std::string_view kGlobalKeys[] = {
    "files",
    "packages",
    "modules",
    "exclude",
    "python_executable",
    "platform",
    "python_version",
    "mypy_path",
    "ignore_missing_imports",
    "follow_imports",
    "follow_untyped_imports",
    "warn_return_any",
    "warn_redundant_casts",
    "disallow_untyped_defs",
    "disallow_incomplete_defs",
    "disallow_any_generics",
    "disallow_any_explicit",
    "strict",
    "report_deprecated_as_note",
    "allow_redefinition",
    "warn_unreachable",
    "strict_equality",
    "disable_error_code",
    "enable_error_code",
    "check_untyped_defs",
};

// The keys of a per-module section that some migrater reads.
constexpr std::string_view kModuleKeys[] = {
    "ignore_missing_imports",   "follow_imports",        "follow_untyped_imports",
    "disable_error_code",       "enable_error_code",     "ignore_errors",
    "check_untyped_defs",       "warn_return_any",       "disallow_untyped_defs",
    "disallow_incomplete_defs", "disallow_any_generics", "disallow_any_explicit",
    "allow_redefinition",       "warn_unreachable",      "strict_equality",
};

std::string in_section(std::string_view section, std::string name) {
  if (section == "mypy") return name;
  return fmt::format("[{}] {}", section, name);
}

// Whether a read key's value is one the migraters carry; "follow_imports" carries only the
// default and "skip", "python_version" only a version.
bool value_carried(std::string_view key, const std::optional<std::string> &value) {
  if (!value) return true;
  if (key == "follow_imports") return *value == "normal" || *value == "skip";
  if (key == "python_version") return PythonVersion::from_str(*value).ok();
  return true;
}

} // namespace

std::vector<std::string> not_migrated(const IniModel &mypy) {
  std::vector<std::string> out;
  for (const std::string &name : mypy.sections()) {
    const bool global = name == "mypy";
    if (!global && !is_module_section(name)) continue;
    const IniModel::Section *section = mypy.section(name);
    if (!section) continue;
    for (const auto &[key, value] : *section) {
      const bool read = global ? listed(kGlobalKeys, key) : listed(kModuleKeys, key);
      if (!read) {
        out.push_back(in_section(name, key));
      } else if (!value_carried(key, value)) {
        out.push_back(in_section(name, fmt::format("{} = {}", key, *value)));
      }
    }
  }
  for (const auto &[section, key] : mypy.unread()) out.push_back(in_section(section, key));
  // What the globs of `exclude` cannot keep.
  if (std::optional<std::string> exclude = mypy.get("mypy", "exclude")) {
    auto converted = exclude_regex_to_patterns(*exclude);
    if (!converted.ok()) {
      out.push_back(fmt::format("exclude (not read: {})", converted.error().root_cause()));
    } else {
      for (const std::string &note : converted->notes)
        out.push_back(fmt::format("exclude (where {})", note));
    }
  }
  // `disallow_incomplete_defs` reports partly annotated functions only; the kinds here cover
  // functions without any annotation as well.
  const bool global_untyped = mypy.get_bool_lenient("mypy", "disallow_untyped_defs") == true ||
                              mypy.get_bool_lenient("mypy", "strict") == true;
  for (const std::string &name : mypy.sections()) {
    if (name != "mypy" && !is_module_section(name)) continue;
    if (mypy.get_bool_lenient(name, "disallow_incomplete_defs") != true) continue;
    const std::optional<bool> untyped = mypy.get_bool_lenient(name, "disallow_untyped_defs");
    if (untyped == false) {
      out.push_back(in_section(
          name, "disallow_incomplete_defs beside disallow_untyped_defs = False (one error kind "
                "covers functions with no annotation and with some: neither is reported there)"));
    } else if (untyped != true && !global_untyped) {
      out.push_back(in_section(name, "disallow_incomplete_defs without disallow_untyped_defs (one "
                                     "error kind covers functions with no annotation and with "
                                     "some: both are reported)"));
    }
  }
  return out;
}

std::vector<std::string> not_migrated(const PyrightConfig &pyright) {
  std::vector<std::string> out = pyright.other_keys;
  // The modes that leave the preset unset although a preset of that name exists.
  if (pyright.type_checking_mode == pyright::TypeCheckingMode::Basic)
    out.emplace_back("typeCheckingMode = basic");
  if (pyright.type_checking_mode == pyright::TypeCheckingMode::Strict)
    out.emplace_back("typeCheckingMode = strict");
  // Rules this program has no error kind for.
  const auto &names = RuleOverrides::rule_names();
  for (size_t i = 0; i < kRuleCount; ++i) {
    if (!pyright.rules.levels[i]) continue;
    RuleOverrides alone;
    alone.levels[i] = pyright.rules.levels[i];
    if (!alone.to_config()) out.emplace_back(names[i]);
  }
  for (const ExecEnv &env : pyright.execution_environments) {
    auto name = [&env](std::string_view key) {
      return fmt::format("executionEnvironments[{}].{}", env.root, key);
    };
    for (size_t i = 0; i < kRuleCount; ++i) {
      if (!env.rules.levels[i]) continue;
      RuleOverrides alone;
      alone.levels[i] = env.rules.levels[i];
      if (!alone.to_config()) out.push_back(name(names[i]));
    }
    for (const std::string &key : env.other_keys) out.push_back(name(key));
  }
  return out;
}

} // namespace torvane::migration
