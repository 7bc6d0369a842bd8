/*
 * Reads configuration out of TOML values and writes it back as TOML. Reading sorts the entries of
 * one table in passes: the table's own keys first, then the interpreter keys, then the environment
 * keys, and what remains goes to config_base_from_toml. All passes share one TomlLocation, moved
 * to each entry before it is read, so that a failure deep inside a reader is reported by located()
 * with the right position and key path. Writing goes the other way: to_toml_table collects the
 * settings worth storing, to_string_pretty renders them, and the result replaces torvane.toml in a
 * directory.
 */
#include "config/config_file_io.h"

#include "config/config_base_io.h"
#include "config/internal/text.h"
#include "util/atomic_file.h"
#include "util/check.h"
#include "util/path.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace torvane {

namespace {

// ---------------------------------------------------------------------------------------------
// Value readers

Result<std::string> read_string(const TomlValue &value, std::string_view expected = "a string") {
  // The string is copied out, so the result does not depend on the lifetime of the TOML value. The
  // `expected` text appears only in the type error, which lets callers such as read_path name what
  // they wanted.
  if (const std::string *s = value.as_string()) return *s;
  return toml_invalid_type(value, expected);
}

Result<std::filesystem::path> read_path(const TomlValue &value) {
  TORVANE_TRY(std::string text, read_string(value, "path string"));
  return std::filesystem::path(std::move(text));
}

// Reads a list of paths and fails on the first bad element. Before each element `where` is moved
// to it, so for key "search-path" a wrong third item is reported as `search-path[2]`. An empty
// list is valid and gives an empty vector.
Result<std::vector<std::filesystem::path>> read_paths(const TomlValue &value, std::string_view key,
                                                      TomlLocation &where) {
  const TomlArray *items = value.as_array();
  if (items == nullptr) return toml_invalid_type(value, "a sequence");
  std::vector<std::filesystem::path> out;
  for (size_t i = 0; i < items->size(); ++i) {
    where.at((*items)[i].position, fmt::format("{}[{}]", key, i));
    TORVANE_TRY(std::filesystem::path p, read_path((*items)[i]));
    out.push_back(std::move(p));
  }
  return out;
}

// The same walk as read_paths, with plain strings as elements and the same indexed key for errors.
Result<std::vector<std::string>> read_strings(const TomlValue &value, std::string_view key,
                                              TomlLocation &where) {
  const TomlArray *items = value.as_array();
  if (items == nullptr) return toml_invalid_type(value, "a sequence");
  std::vector<std::string> out;
  for (size_t i = 0; i < items->size(); ++i) {
    where.at((*items)[i].position, fmt::format("{}[{}]", key, i));
    TORVANE_TRY(std::string s, read_string((*items)[i]));
    out.push_back(std::move(s));
  }
  return out;
}

// Fails in two ways: with a type error when the value is no string, and with the parser's message
// wrapped in a fixed prefix when the string is not a valid pattern.
Result<Glob> read_glob(const TomlValue &value) {
  TORVANE_TRY(std::string text, read_string(value, "glob"));
  auto glob = Glob::parse(text);
  if (!glob.ok()) return Error::format("Failed to deserialize as Glob: {}", glob.error().message());
  return std::move(glob).value();
}

// One invalid pattern rejects the whole list; no partial set of globs is returned.
Result<Globs> read_globs(const TomlValue &value, std::string_view key, TomlLocation &where) {
  const TomlArray *items = value.as_array();
  if (items == nullptr) return toml_invalid_type(value, "a sequence");
  std::vector<Glob> out;
  for (size_t i = 0; i < items->size(); ++i) {
    where.at((*items)[i].position, fmt::format("{}[{}]", key, i));
    TORVANE_TRY(Glob glob, read_glob((*items)[i]));
    out.push_back(std::move(glob));
  }
  return Globs(std::move(out));
}

// The position of a name in kNames is cast straight to Severity, so the order here must follow the
// order of the enum's values. For example "info" has index 2 and becomes the Severity with value
// 2.
Result<Severity> read_severity(const TomlValue &value) {
  static constexpr std::array<std::string_view, 5> kNames = {"ignore", "hint", "info", "warn",
                                                             "error"};
  TORVANE_TRY(size_t index, owner_enum_from_toml(value, kNames));
  return static_cast<Severity>(index);
}

// Relies on the same rule as read_severity: `names` must list the spellings in the order of E's
// values, counted from zero without gaps, since the index is cast unchecked.
template <typename E>
Result<E> read_enum(const TomlValue &value, std::span<const std::string_view> names) {
  TORVANE_TRY(size_t index, owner_enum_from_toml(value, names));
  return static_cast<E>(index);
}

constexpr std::string_view kUntaggedOrigin =
    "data did not match any variant of untagged enum ConfigOrigin";

// Wraps a string from the file so that its origin stays known. to_toml_table later looks at that
// origin for the interpreter path. A value that is not a string gets the untagged enum message
// rather than a type error.
template <typename T> Result<ConfigOrigin<T>> read_origin(const TomlValue &value) {
  const std::string *text = value.as_string();
  if (text == nullptr) return Error(std::string(kUntaggedOrigin));
  return ConfigOrigin<T>::config_file(T(*text));
}

// Accepts one name or a list of names, the two forms that platform_value writes. A single element
// that is not a string fails the whole value, with the same message as a value of a wrong type.
// The location is not moved to the element, so the error points at the key.
Result<PythonPlatform> read_platform(const TomlValue &value) {
  constexpr std::string_view kUntaggedPlatform =
      "data did not match any variant of untagged enum Platform";
  if (const std::string *s = value.as_string()) return PythonPlatform::new_(*s);
  if (const TomlArray *items = value.as_array()) {
    std::vector<std::string> names;
    for (const TomlValue &item : *items) {
      const std::string *s = item.as_string();
      if (s == nullptr) return Error(std::string(kUntaggedPlatform));
      names.push_back(*s);
    }
    return PythonPlatform::new_many(std::move(names));
  }
  return Error(std::string(kUntaggedPlatform));
}

// The version has to be a quoted string. An unquoted 3.12 is a float in TOML and is refused by
// read_string before any version parsing.
Result<PythonVersion> read_version(const TomlValue &value) {
  TORVANE_TRY(std::string text, read_string(value, "Python version"));
  return PythonVersion::from_str(text);
}

// Joins a reader to the field it fills: on success the value is moved in, on failure the field
// keeps what it had and the error goes up. T and U are separate parameters so that a reader of U
// can also fill a std::optional<U>.
template <typename T, typename U> Status assign(T &field, Result<U> read) {
  if (!read.ok()) return std::move(read).error();
  field = std::move(read).value();
  return Ok{};
}

// ---------------------------------------------------------------------------------------------
// Keys

// A key of a table with its alternative spellings; the first spelling names the field.
struct KeyInfo {
  // Entries with fewer than three spellings leave the rest as empty views.
  std::array<std::string_view, 3> spellings;
  bool matches(std::string_view key) const {
    for (std::string_view s : spellings) {
      // Unused slots are empty, and TOML allows a quoted empty key, so without the empty check a
      // key "" would match the first entry that has a free slot.
      if (!s.empty() && s == key) return true;
    }
    return false;
  }
  std::string_view main() const { return spellings[0]; }
};

// Each enumerator's value is its index in kOwnKeys. read_table casts the index it finds to this
// type, so a new key has to be added at the same place in both lists.
enum class OwnKey : uint8_t {
  RequiredVersion,
  Extends,
  ProjectIncludes,
  ProjectExcludes,
  DisableProjectExcludesHeuristics,
  SearchPath,
  DisableSearchPathHeuristics,
  EnableFallbackSearchPath,
  TypeshedPath,
  Baseline,
  BaselineErrorLevel,
  BaselineMatchingMode,
  BaselineFormat,
  BaselineAutoUpdate,
  OutputFormat,
  Preset,
  SubConfig,
  Coverage,
  UseIgnoreFiles,
  BuildSystem,
  MinSeverity,
  SkipLspConfigIndexing,
  ExtraFileExtensions,
};
// Must stay in the order of OwnKey. The first spelling is also the one used in duplicate errors,
// in the paths of nested elements and in config_file_key_names.
constexpr std::array<KeyInfo, 23> kOwnKeys = {{
    {{"required-version"}},
    {{"extends"}},
    {{"project-includes", "project_includes"}},
    {{"project-excludes", "project_excludes"}},
    {{"disable-project-excludes-heuristics"}},
    {{"search-path", "search_path"}},
    {{"disable-search-path-heuristics"}},
    {{"enable-fallback-search-path"}},
    {{"typeshed-path"}},
    {{"baseline"}},
    {{"baseline-error-level"}},
    {{"baseline-matching-mode"}},
    {{"baseline-format"}},
    {{"baseline-auto-update"}},
    {{"output-format"}},
    {{"preset"}},
    {{"sub-config", "sub_config"}},
    {{"coverage"}},
    {{"use-ignore-files"}},
    {{"build-system"}},
    {{"min-severity"}},
    {{"skip-lsp-config-indexing"}},
    {{"extra-file-extensions"}},
}};

// Indexes kInterpreterKeys in the same way: read_interpreter_key casts the index back to this
// enum, so the order of both must agree.
enum class InterpreterKey : uint8_t { Path, FallbackName, FindCommand, Conda, Skip };
constexpr std::array<KeyInfo, 5> kInterpreterKeys = {{
    {{"python-interpreter-path", "python-interpreter", "python_interpreter"}},
    {{"fallback-python-interpreter-name"}},
    {{"python-interpreter-find-command"}},
    {{"conda-environment"}},
    {{"skip-interpreter-query"}},
}};

// Indexes kEnvironmentKeys, and read_environment_key depends on the two having the same order.
enum class EnvironmentKey : uint8_t { Platform, Version, SitePackages, Stdlib };
constexpr std::array<KeyInfo, 4> kEnvironmentKeys = {{
    {{"python-platform", "python_platform"}},
    {{"python-version", "python_version"}},
    {{"site-packages-path", "site-package-path", "site_package_path"}},
    {{"interpreter-stdlib-path", "stdlib_paths"}},
}};

} // namespace

// Lists the main spellings only, without the alternatives. Interpreter and environment keys are
// included because they sit at the top level of the file next to the others, although the config
// keeps them in nested structs.
std::vector<std::string_view> config_file_key_names() {
  std::vector<std::string_view> out = config_base_key_names();
  for (const KeyInfo &k : kOwnKeys) out.push_back(k.main());
  for (const KeyInfo &k : kInterpreterKeys) out.push_back(k.main());
  for (const KeyInfo &k : kEnvironmentKeys) out.push_back(k.main());
  return out;
}

namespace {

// Returns the index of the first entry with a matching spelling. Callers use that index both for
// their `seen` flags and, after a cast, as the enum value.
template <size_t N>
std::optional<size_t> find_key(const std::array<KeyInfo, N> &keys, std::string_view key) {
  for (size_t i = 0; i < N; ++i) {
    if (keys[i].matches(key)) return i;
  }
  return std::nullopt;
}

// Takes the entries of `keys` out of `pairs` (in order) and reads each with `read`.
template <size_t N, typename F>
Status take_block(std::vector<TomlEntry> &pairs, const std::array<KeyInfo, N> &keys,
                  std::string_view prefix, TomlLocation &where, F &&read) {
  // Flags are kept per field, not per spelling. A table with both `python-version` and
  // `python_version` therefore fails at the second one, even though the two TOML keys differ.
  std::array<bool, N> seen{};
  std::vector<TomlEntry> rest;
  rest.reserve(pairs.size());
  for (TomlEntry &pair : pairs) {
    const std::optional<size_t> key = find_key(keys, pair.key);
    if (!key) {
      // Entries of other blocks are moved on in their original order, which keeps them in file
      // order for the next pass.
      rest.push_back(std::move(pair));
      continue;
    }
    const std::string path = std::string(prefix) + pair.key;
    if (seen[*key]) {
      where.at(pair.key_position, path);
      return Error::format("duplicate field `{}`", keys[*key].main());
    }
    seen[*key] = true;
    where.at(pair.value.position, path);
    TORVANE_RETURN_IF_ERROR(read(*key, pair.value));
  }
  // Only reached on success. After an early return `pairs` still holds entries that were already
  // moved from, so a caller must not go on using it; read_table returns at once in that case.
  pairs = std::move(rest);
  return Ok{};
}

// `key` must be an index into kInterpreterKeys, as take_block passes it. No location is handed in,
// so errors in a list element are reported under the key itself, without an index.
Status read_interpreter_key(Interpreters &out, size_t key, const TomlValue &value) {
  switch (static_cast<InterpreterKey>(key)) {
  case InterpreterKey::Path:
    return assign(out.python_interpreter_path, read_origin<std::filesystem::path>(value));
  case InterpreterKey::FallbackName:
    return assign(out.fallback_python_interpreter_name, read_origin<std::string>(value));
  case InterpreterKey::FindCommand: {
    const TomlArray *items = value.as_array();
    if (items == nullptr) return toml_invalid_type(value, "a sequence");
    // The command is built in a local and stored only once it has passed the checks below, so a
    // rejected list leaves the config's command as it was.
    InterpreterDiscoveryCommand command;
    for (const TomlValue &item : *items) {
      TORVANE_TRY(std::string s, read_string(item));
      command.args.push_back(std::move(s));
    }
    if (command.args.empty())
      return Error("`python-interpreter-find-command` must contain a program");
    // The first element is the program to run, so it may not be empty. Later elements are its
    // arguments, and an empty string is allowed there.
    if (command.args.front().empty()) {
      return Error("`python-interpreter-find-command` program must not be empty");
    }
    out.python_interpreter_find_command = std::move(command);
    return Ok{};
  }
  case InterpreterKey::Conda:
    return assign(out.conda_environment, read_origin<std::string>(value));
  case InterpreterKey::Skip:
    return assign(out.skip_interpreter_query, bool_from_toml(value));
  }
  TORVANE_UNREACHABLE("unknown interpreter key");
}

// `path` is used only by the list-valued keys, which append an element index to it. read_table
// passes the main spelling, so a bad first item under `site_package_path` is reported as
// `site-packages-path[0]`.
Status read_environment_key(PythonEnvironment &out, size_t key, const TomlValue &value,
                            std::string_view path, TomlLocation &where) {
  switch (static_cast<EnvironmentKey>(key)) {
  case EnvironmentKey::Platform:
    return assign(out.python_platform, read_platform(value));
  case EnvironmentKey::Version:
    return assign(out.python_version, read_version(value));
  case EnvironmentKey::SitePackages:
    return assign(out.site_package_path, read_paths(value, path, where));
  case EnvironmentKey::Stdlib:
    return assign(out.interpreter_stdlib_path, read_paths(value, path, where));
  }
  TORVANE_UNREACHABLE("unknown environment key");
}

// Splits one element of the sub-config list into its required `matches` glob and the settings that
// remain. `prefix` has to end in a dot, as in "sub-config[1].", so that appending a key gives
// "sub-config[1].matches".
Result<SubConfig> read_sub_config(const TomlValue &value, std::string_view prefix,
                                  TomlLocation &where) {
  const TomlTable *table = value.as_table();
  if (table == nullptr) return toml_invalid_type(value, "struct SubConfig");
  std::optional<Glob> matches;
  std::vector<TomlEntry> rest;
  for (const TomlEntry &entry : *table) {
    if (entry.key != "matches") {
      // Everything but `matches` is copied aside in order. Whether these keys are known is left to
      // config_base_from_toml, which gets the same prefix for its locations.
      rest.push_back(entry);
      continue;
    }
    const std::string path = std::string(prefix) + "matches";
    if (matches) {
      where.at(entry.key_position, path);
      return Error("duplicate field `matches`");
    }
    where.at(entry.value.position, path);
    TORVANE_TRY(matches, read_glob(entry.value));
  }
  // An absent key has no position of its own, so the error points at the table when its position
  // is known and at the value otherwise. This check can only come after the loop, as `matches` may
  // stand anywhere in the table.
  if (!matches) {
    // The prefix ends in the dot that joins it to a key; the element itself is named without it.
    std::string_view element = prefix;
    if (element.ends_with('.')) element.remove_suffix(1);
    where.at(table->position.known() ? table->position : value.position, std::string(element));
    return Error("missing field `matches`");
  }
  TORVANE_TRY(ConfigBase settings, config_base_from_toml(std::move(rest), prefix, where));
  return SubConfig{std::move(*matches), std::move(settings)};
}

// Unknown keys are not an error here: they are kept with their values in extra_keys, in file
// order. `includes` and `excludes` stay unset when absent, which differs from an empty list.
Result<CoverageConfig> read_coverage(const TomlValue &value, TomlLocation &where) {
  const TomlTable *table = value.as_table();
  if (table == nullptr) return toml_invalid_type(value, "struct CoverageConfig");
  CoverageConfig out;
  bool seen_includes = false, seen_excludes = false;
  for (const TomlEntry &entry : *table) {
    const std::string path = "coverage." + entry.key;
    const bool includes = entry.key == "includes";
    if (!includes && entry.key != "excludes") {
      out.extra_keys.entries_mut().push_back(entry);
      continue;
    }
    // A reference to the flag of the key at hand, so the check and the update below serve both
    // keys.
    bool &seen = includes ? seen_includes : seen_excludes;
    if (seen) {
      where.at(entry.key_position, path);
      return Error::format("duplicate field `{}`", entry.key);
    }
    seen = true;
    where.at(entry.value.position, path);
    TORVANE_TRY(Globs globs, read_globs(entry.value, path, where));
    (includes ? out.includes : out.excludes) = std::move(globs);
  }
  return out;
}

// Reads one value into its field. `path` is the main spelling of the key and serves as the base
// for element paths in lists. Repeated keys must be caught by the caller, because the sub-config
// case appends to what is already there.
Status read_own_key(ConfigFile &out, OwnKey key, const TomlValue &value, const std::string &path,
                    TomlLocation &where) {
  switch (key) {
  case OwnKey::RequiredVersion:
    return assign(out.required_version, read_string(value));
  case OwnKey::Extends:
    return assign(out.extends, read_path(value));
  case OwnKey::ProjectIncludes:
    return assign(out.project_includes, read_globs(value, path, where));
  case OwnKey::ProjectExcludes:
    return assign(out.project_excludes, read_globs(value, path, where));
  case OwnKey::DisableProjectExcludesHeuristics:
    return assign(out.disable_project_excludes_heuristics, bool_from_toml(value));
  case OwnKey::SearchPath:
    return assign(out.search_path, read_paths(value, path, where));
  case OwnKey::DisableSearchPathHeuristics:
    return assign(out.disable_search_path_heuristics, bool_from_toml(value));
  case OwnKey::EnableFallbackSearchPath:
    return assign(out.enable_fallback_search_path, bool_from_toml(value));
  case OwnKey::TypeshedPath:
    return assign(out.typeshed_path, read_path(value));
  case OwnKey::Baseline:
    return assign(out.baseline, read_path(value));
  case OwnKey::BaselineErrorLevel:
    return assign(out.baseline_error_level, read_severity(value));
  case OwnKey::BaselineMatchingMode:
    return assign(out.baseline_matching_mode,
                  read_enum<BaselineMatchingMode>(value, baseline_matching_mode_names()));
  case OwnKey::BaselineFormat:
    return assign(out.baseline_format, read_enum<BaselineFormat>(value, baseline_format_names()));
  case OwnKey::BaselineAutoUpdate:
    return assign(out.baseline_auto_update, bool_from_toml(value));
  case OwnKey::OutputFormat:
    return assign(out.output_format, read_enum<OutputFormat>(value, output_format_names()));
  case OwnKey::Preset:
    return assign(out.preset, preset_from_toml(value));
  case OwnKey::SubConfig: {
    const TomlArray *items = value.as_array();
    if (items == nullptr) return toml_invalid_type(value, "a sequence");
    for (size_t i = 0; i < items->size(); ++i) {
      // With path "sub-config" and i = 1 this gives "sub-config[1].". The location uses it without
      // the final dot, while read_sub_config needs the dot to join its keys.
      const std::string prefix = fmt::format("{}[{}].", path, i);
      where.at((*items)[i].position, prefix.substr(0, prefix.size() - 1));
      TORVANE_TRY(SubConfig sub, read_sub_config((*items)[i], prefix, where));
      out.subconfigs.push_back(std::move(sub));
    }
    return Ok{};
  }
  case OwnKey::Coverage:
    return assign(out.coverage, read_coverage(value, where));
  case OwnKey::UseIgnoreFiles:
    return assign(out.use_ignore_files, bool_from_toml(value));
  case OwnKey::BuildSystem:
    return assign(out.build_system, build_system_from_toml(value));
  case OwnKey::MinSeverity:
    return assign(out.min_severity, read_severity(value));
  case OwnKey::SkipLspConfigIndexing:
    return assign(out.skip_lsp_config_indexing, bool_from_toml(value));
  case OwnKey::ExtraFileExtensions:
    return assign(out.extra_file_extensions, read_strings(value, path, where));
  }
  TORVANE_UNREACHABLE("unknown configuration key");
}

// Runs the passes over one table. The order of the passes decides which error is seen first: a bad
// own key near the end of the file is reported before a bad interpreter key at its start. On
// failure the half-filled config is dropped and `where` stays at the entry that failed.
Result<ConfigFile> read_table(const TomlValue &value, TomlLocation &where) {
  const TomlTable *table = value.as_table();
  if (table == nullptr) return toml_invalid_type(value, "struct ConfigFile");
  ConfigFile out;
  // Set before the entries are read, so the defaults hold only when the key is absent. An explicit
  // list replaces them, even an empty one.
  out.project_includes = ConfigFile::default_project_includes();
  std::array<bool, kOwnKeys.size()> seen{};
  std::vector<TomlEntry> leftovers;
  for (const TomlEntry &entry : *table) {
    const std::optional<size_t> key = find_key(kOwnKeys, entry.key);
    if (!key) {
      // The table is const, so unclaimed entries are copied. The later passes then shrink this
      // vector step by step.
      leftovers.push_back(entry);
      continue;
    }
    // Paths of nested elements use the main spelling, while the location of the entry itself uses
    // the key as written. For `search_path`, a wrong type is reported as `search_path` and a wrong
    // first item as `search-path[0]`.
    const std::string path = std::string(kOwnKeys[*key].main());
    if (seen[*key]) {
      where.at(entry.key_position, entry.key);
      return Error::format("duplicate field `{}`", kOwnKeys[*key].main());
    }
    seen[*key] = true;
    where.at(entry.value.position, entry.key);
    TORVANE_RETURN_IF_ERROR(read_own_key(out, static_cast<OwnKey>(*key), entry.value, path, where));
  }
  TORVANE_RETURN_IF_ERROR(
      take_block(leftovers, kInterpreterKeys, "", where, [&](size_t key, const TomlValue &v) {
        return read_interpreter_key(out.interpreters, key, v);
      }));
  TORVANE_RETURN_IF_ERROR(
      take_block(leftovers, kEnvironmentKeys, "", where, [&](size_t key, const TomlValue &v) {
        return read_environment_key(out.python_environment, key, v, kEnvironmentKeys[key].main(),
                                    where);
      }));
  // Has to come last: it takes the vector over, and by now both blocks have removed their keys
  // from it.
  TORVANE_TRY(out.root, config_base_from_toml(std::move(leftovers), "", where));
  return out;
}

// The located form of a reading error: the excerpt when the source text is known, then the
// message, then the key path.
Error located(Error error, const TomlLocation &where, std::optional<std::string_view> source) {
  // Extends the message before the excerpt is built, so the key path is part of the text given to
  // toml_error_text. An empty key, as with a value that is no table at all, adds no "in" line.
  std::string message = error.alternate();
  if (!where.key.empty()) message += fmt::format("\nin `{}`", where.key);
  if (source) return Error(toml_error_text(*source, where.position, message));
  return Error(std::move(message));
}

// A syntax error carries its own position and is formatted right away. There is no key path to
// add, since no table exists yet.
Result<TomlTable> parse_document(std::string_view text) {
  auto parsed = parse_toml_document(text);
  if (auto *error = std::get_if<TomlSyntaxError>(&parsed)) {
    return Error(toml_error_text(text, error->position, error->message));
  }
  return std::get<TomlTable>(std::move(parsed));
}

} // namespace

// Entry point for a table that is already parsed. The location starts at the table, so an error
// raised before any key is reached still has a position. Without source text the error holds the
// message and key path but no excerpt.
Result<ConfigFile> config_file_from_table(const TomlValue &table,
                                          std::optional<std::string_view> source_text) {
  TomlLocation where;
  where.position = table.position;
  auto read = read_table(table, where);
  if (!read.ok()) return located(std::move(read).error(), where, source_text);
  return read;
}

Result<ConfigFile> parse_config(std::string_view text) {
  TORVANE_TRY(TomlTable document, parse_document(text));
  return config_file_from_table(TomlValue(std::move(document)), text);
}

// Takes the config from [tool.torvane] and notes whether other Python tools are set up. A document
// without `tool` gives the default result, and one without `tool.torvane` leaves `config` unset;
// neither is an error. Key paths in errors are relative to the torvane table, so they read
// `search-path` and not `tool.torvane.search-path`.
Result<PyProjectConfig> parse_pyproject_toml(std::string_view text) {
  TORVANE_TRY(TomlTable document, parse_document(text));
  PyProjectConfig out;
  const TomlEntry *tool = document.entry("tool");
  if (tool == nullptr) return out;
  const TomlTable *tools = tool->value.as_table();
  if (tools == nullptr) {
    TomlLocation where;
    where.at(tool->value.position, "tool");
    return located(toml_invalid_type(tool->value, "struct Tool"), where, text);
  }
  // Only the presence of the key counts, whatever its value is. A header such as [tool.ruff.lint]
  // is enough, because TOML creates `ruff` implicitly.
  for (const char *name : {"ruff", "mypy", "pyright"}) {
    out.has_python_tool = out.has_python_tool || tools->contains(name);
  }
  if (const TomlValue *own = tools->get("torvane")) {
    TORVANE_TRY(ConfigFile config, config_file_from_table(*own, text));
    out.config = std::move(config);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// The lossy conversion replaces invalid sequences, so the text is valid exactly when it comes back
// unchanged.
bool is_utf8(std::string_view text) { return config_internal::utf8_lossy(text) == text; }

// TOML text must be UTF-8 while a POSIX path may hold arbitrary bytes. Such a path is refused, as
// writing a replaced form would name a different file.
Result<TomlValue> path_value(const std::filesystem::path &path) {
  if (!is_utf8(path.native())) return Error("path contains invalid UTF-8 characters");
  return TomlValue(path.native());
}

// A single path that cannot be written fails the whole list, so no shortened list ends up in the
// file.
Result<TomlValue> paths_value(const std::vector<std::filesystem::path> &paths) {
  TomlArray items;
  for (const auto &p : paths) {
    TORVANE_TRY(TomlValue v, path_value(p));
    items.push_back(std::move(v));
  }
  return TomlValue(std::move(items));
}

TomlValue globs_value(const Globs &globs) {
  TomlArray items;
  for (const Glob &g : globs.globs()) items.emplace_back(g.as_str());
  return TomlValue(std::move(items));
}

// Uses the shortest form that read_platform accepts: "all", a single name as a plain string, or a
// list. For example, linux alone becomes "linux", while linux and darwin become a list in sorted
// order, so equal sets give equal output.
TomlValue platform_value(const PythonPlatform &platform) {
  if (platform.is_all()) return TomlValue("all");
  std::vector<std::string_view> names = platform.sorted_platforms();
  if (names.size() == 1) return TomlValue(names.front());
  TomlArray items(names.begin(), names.end());
  return TomlValue(std::move(items));
}

} // namespace

// Builds the table under the main spellings, so the reader accepts each key again. Optional fields
// are written when set, lists when not empty, and most flags only when they differ from the value
// that needs no mention. Fails only on paths that are not UTF-8.
Result<TomlTable> to_toml_table(const ConfigFile &config) {
  TomlTable out;
  auto put = [&](std::string_view key, TomlValue value) {
    out.push_back(std::string(key), std::move(value));
  };
  if (config.required_version) put("required-version", TomlValue(*config.required_version));
  if (config.extends) {
    TORVANE_TRY(TomlValue v, path_value(*config.extends));
    put("extends", std::move(v));
  }
  if (!config.project_includes.empty())
    put("project-includes", globs_value(config.project_includes));
  if (!config.project_excludes.empty())
    put("project-excludes", globs_value(config.project_excludes));
  if (config.disable_project_excludes_heuristics)
    put("disable-project-excludes-heuristics", TomlValue(true));
  if (!config.search_path.empty()) {
    TORVANE_TRY(TomlValue v, paths_value(config.search_path));
    put("search-path", std::move(v));
  }
  if (config.disable_search_path_heuristics) put("disable-search-path-heuristics", TomlValue(true));
  if (config.enable_fallback_search_path) put("enable-fallback-search-path", TomlValue(true));
  if (config.typeshed_path) {
    TORVANE_TRY(TomlValue v, path_value(*config.typeshed_path));
    put("typeshed-path", std::move(v));
  }
  if (config.baseline) {
    TORVANE_TRY(TomlValue v, path_value(*config.baseline));
    put("baseline", std::move(v));
  }
  if (config.baseline_error_level)
    put("baseline-error-level", TomlValue(to_name(*config.baseline_error_level)));
  // Column is left out as the mode that needs no entry, and Full is treated the same way for the
  // format below.
  if (config.baseline_matching_mode != BaselineMatchingMode::Column) {
    put("baseline-matching-mode", TomlValue(to_name(config.baseline_matching_mode)));
  }
  if (config.baseline_format != BaselineFormat::Full) {
    put("baseline-format", TomlValue(to_name(config.baseline_format)));
  }
  if (config.baseline_auto_update) put("baseline-auto-update", TomlValue(true));
  if (config.output_format) put("output-format", TomlValue(to_name(*config.output_format)));

  const Interpreters &interpreters = config.interpreters;
  // Only a path that came from a config file is written back. One with another origin, such as a
  // path found by other means, would otherwise become a fixed setting.
  if (interpreters.python_interpreter_path &&
      interpreters.python_interpreter_path->origin == ConfigOriginKind::ConfigFile) {
    TORVANE_TRY(TomlValue v, path_value(interpreters.python_interpreter_path->value));
    put("python-interpreter-path", std::move(v));
  }
  if (interpreters.fallback_python_interpreter_name) {
    put("fallback-python-interpreter-name",
        TomlValue(interpreters.fallback_python_interpreter_name->value));
  }
  if (interpreters.python_interpreter_find_command) {
    const auto &args = interpreters.python_interpreter_find_command->args;
    put("python-interpreter-find-command", TomlValue(TomlArray(args.begin(), args.end())));
  }
  if (interpreters.conda_environment)
    put("conda-environment", TomlValue(interpreters.conda_environment->value));
  if (interpreters.skip_interpreter_query) put("skip-interpreter-query", TomlValue(true));

  const PythonEnvironment &env = config.python_environment;
  if (env.python_platform) put("python-platform", platform_value(*env.python_platform));
  if (env.python_version) put("python-version", TomlValue(fmt::format("{}", *env.python_version)));
  if (env.site_package_path) {
    TORVANE_TRY(TomlValue v, paths_value(*env.site_package_path));
    put("site-packages-path", std::move(v));
  }

  // These two add their keys straight to `out`, among the top-level keys, rather than under a
  // table of their own.
  preset_to_toml(config.preset, out);
  config_base_to_toml(config.root, out);

  if (!config.subconfigs.empty()) {
    TomlArray subs;
    for (const SubConfig &sub : config.subconfigs) {
      TomlTable entry;
      // `matches` is put first and the settings follow in the same table, the flat shape that
      // read_sub_config takes apart.
      entry.push_back("matches", TomlValue(sub.matches.as_str()));
      config_base_to_toml(sub.settings, entry);
      subs.emplace_back(std::move(entry));
    }
    put("sub-config", TomlValue(std::move(subs)));
  }
  if (config.coverage.includes || config.coverage.excludes) {
    TomlTable coverage;
    if (config.coverage.includes)
      coverage.push_back("includes", globs_value(*config.coverage.includes));
    if (config.coverage.excludes)
      coverage.push_back("excludes", globs_value(*config.coverage.excludes));
    for (const TomlEntry &extra : config.coverage.extra_keys)
      coverage.push_back(extra.key, extra.value);
    put("coverage", TomlValue(std::move(coverage)));
  }
  // The reverse of the other flags: only false is written, so a missing key stands for true.
  if (!config.use_ignore_files) put("use-ignore-files", TomlValue(false));
  if (config.build_system) {
    // The conversion below does not return a Result, so the paths it will write have to be checked
    // for UTF-8 beforehand.
    for (const auto &p : config.build_system->search_path_prefix) {
      if (!is_utf8(p.native())) return Error("path contains invalid UTF-8 characters");
    }
    put("build-system", TomlValue(build_system_to_toml(*config.build_system)));
  }
  if (config.min_severity) put("min-severity", TomlValue(to_name(*config.min_severity)));
  if (config.skip_lsp_config_indexing) put("skip-lsp-config-indexing", TomlValue(true));
  if (!config.extra_file_extensions.empty()) {
    const auto &exts = config.extra_file_extensions;
    put("extra-file-extensions", TomlValue(TomlArray(exts.begin(), exts.end())));
  }
  return out;
}

namespace {

// Carries the sorting down through nested values. Items of an array keep their order, since it has
// meaning in TOML; only tables within them are sorted. Other values pass through unchanged.
TomlValue sort_tables_in(TomlValue value) {
  if (TomlTable *table = value.as_table_mut()) {
    *table = sort_tables(std::move(*table));
  } else if (TomlArray *items = value.as_array_mut()) {
    for (TomlValue &item : *items) item = sort_tables_in(std::move(item));
  }
  return value;
}

} // namespace

// Sorts by key at this level, then recurses into the values through sort_tables_in. Keys compare
// byte by byte, so uppercase ASCII comes before lowercase.
TomlTable sort_tables(TomlTable table) {
  std::vector<TomlEntry> &entries = table.entries_mut();
  // Keys are unique within a table, so the sort need not be stable.
  std::sort(entries.begin(), entries.end(),
            [](const TomlEntry &a, const TomlEntry &b) { return a.key < b.key; });
  for (TomlEntry &entry : entries) entry.value = sort_tables_in(std::move(entry.value));
  return table;
}

Result<std::string> to_string_pretty(const ConfigFile &config) {
  TORVANE_TRY(TomlTable table, to_toml_table(config));
  return write_toml(table, TomlLayout::Pretty);
}

// Adds the file's path to the error, so callers need not name the file again.
Status write_file_atomically(const std::filesystem::path &path, std::string_view text) {
  auto written = replace_file_atomically(path, text, std::nullopt);
  if (!written.ok()) {
    return std::move(written).error().context(
        fmt::format("When writing file `{}`", path_display(path)));
  }
  return Ok{};
}

Status write_to_toml_in_directory(const ConfigFile &config,
                                  const std::filesystem::path &directory) {
  // The text is complete before the file is touched, so a config that cannot be serialized leaves
  // an existing torvane.toml as it is.
  auto text = to_string_pretty(config);
  if (!text.ok()) return std::move(text).error().context("Failed to serialize config to TOML");
  auto written = write_file_atomically(directory / "torvane.toml", *text);
  if (!written.ok()) {
    return std::move(written).error().context(
        fmt::format("Failed to write config to {}", path_display(directory)));
  }
  return Ok{};
}

Status ConfigFile::write_to_toml_in_directory(const std::filesystem::path &directory) const {
  // The namespace has to be spelled out: inside the member, the plain name finds the member
  // itself, which hides the free function and does not take two arguments.
  return torvane::write_to_toml_in_directory(*this, directory);
}

} // namespace torvane
