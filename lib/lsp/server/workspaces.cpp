/*
 * Decodes the editor's settings JSON, merges it into one `Workspace` per folder, and answers which
 * settings, folder or configuration files apply to a path. A message goes through
 * `LspConfig::read`, whose member readers pass the first error up, except that a bad `analysis` is
 * only dropped. `apply_client_configuration` then writes the decoded values into the workspace of
 * the scope. `settings_` is shared under a read-write lock, and the public lookups return copies,
 * so callers hold nothing that a later update could move. Apart from the settings, `record_config`
 * files weak references to loaded configurations, by source database and in one overall cache,
 * each under its own mutex.
 */
#include "lib/lsp/server/workspaces.h"

#include "util/log.h"
#include "util/path.h"
#include "util/value_description.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

namespace torvane::lsp {

namespace {

// The members of one settings structure, given as an object (by name) or as an array (by
// position, in the order of `keys`); an array may leave out only the members after the first
// `required`.
class Members {
public:
  static Result<Members> of(const nlohmann::json &value, std::string_view name,
                            std::span<const std::string_view> keys, size_t required) {
    // The object form gets no check of its names: missing ones are just not visited, and unknown
    // ones do reach `read`, so each reader has to let them pass.
    if (value.is_object()) return Members(value, keys);
    if (!value.is_array()) return invalid_type(value, name);
    // With 5 required of 7 keys, as for the analysis settings, arrays of 5, 6 or 7 elements are
    // accepted, while 4 or 8 give the length error.
    if (value.size() < required || value.size() > keys.size())
      return Error::format("invalid length {}, expected {} with {} elements", value.size(), name,
                           keys.size());
    return Members(value, keys);
  }

  // Calls `read` (name, value) for each member given, null included: in the object form in the
  // order the object keeps them, ascending byte order of names, and in the array form by
  // position. The first failure ends the walk, so of two bad members the one first in that
  // order is the one reported.
  template <typename F> Status visit(F read) const {
    if (value_->is_object()) {
      for (auto it = value_->begin(); it != value_->end(); ++it)
        TORVANE_RETURN_IF_ERROR(read(std::string_view(it.key()), *it));
      return Ok{};
    }
    // The second bound covers an array that left out trailing members; those are never visited and
    // keep the defaults of the structure being filled.
    for (size_t i = 0; i < keys_.size() && i < value_->size(); ++i)
      TORVANE_RETURN_IF_ERROR(read(keys_[i], (*value_)[i]));
    return Ok{};
  }

private:
  Members(const nlohmann::json &value, std::span<const std::string_view> keys)
      : value_(&value), keys_(keys) {}
  // Points into the caller's JSON and does not own it, so the value must outlive this object and
  // stay unchanged during `visit`.
  const nlohmann::json *value_;
  std::span<const std::string_view> keys_;
};

// Reads a member with `read` unless it is null, which leaves it absent.
template <typename T, typename F>
Status read_optional(const nlohmann::json &member, std::optional<T> &out, F read) {
  // Null is caught before `read` runs, since the readers themselves would refuse it as a wrong
  // type.
  if (member.is_null()) return Ok{};
  TORVANE_TRY(T value, read(member));
  // Assigned only after a successful read, so a failure leaves `out` as it was.
  out = std::move(value);
  return Ok{};
}

Result<bool> read_bool(const nlohmann::json &value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::string> read_string(const nlohmann::json &value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<std::vector<std::string>> read_strings(const nlohmann::json &value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  // One element that is not a string, null included, fails the whole list; no partial list is
  // returned.
  for (const nlohmann::json &item : value) {
    TORVANE_TRY(std::string text, read_string(item));
    out.push_back(std::move(text));
  }
  return out;
}

// Only the JSON types are checked here. The paths are kept as written: not made absolute and not
// looked up on disk.
Result<std::vector<std::filesystem::path>> read_paths(const nlohmann::json &value) {
  TORVANE_TRY(std::vector<std::string> texts, read_strings(value));
  return std::vector<std::filesystem::path>(texts.begin(), texts.end());
}

// An enumeration given by one of its names (or a one-member object holding the name and null).
template <typename E, size_t N>
Result<E> read_enum(const nlohmann::json &value, const std::string_view (&names)[N]) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    // For example, {"off": null} reads the same as the plain string "off".
    name = value.begin().key();
  } else {
    return invalid_type(value, "a string");
  }
  // The index of the matching name becomes the enumerator's value, so a name table must follow the
  // declaration order of its enumeration: "openFilesOnly" at index 1 becomes
  // `DiagnosticMode::OpenFilesOnly`. The comparison is exact, case included.
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  std::string expected;
  // Joins the names for the message: two give "`workspace` or `openFilesOnly`", and longer lists
  // use commas up to the last name.
  for (size_t i = 0; i < N; ++i)
    expected += fmt::format("{}`{}`", i == 0 ? "" : i + 1 == N ? " or " : ", ", names[i]);
  return Error::format("unknown variant `{}`, expected one of {}", name, expected);
}

// Position matters in these three tables, because `read_enum` casts the index. Inserting or moving
// a name without the same change in the enumeration would silently select another mode.
constexpr std::string_view kTypeCheckingModes[] = {"auto",    "off",    "basic", "legacy",
                                                   "default", "strict", "all"};
constexpr std::string_view kDisplayTypeErrors[] = {"default", "force-off", "force-on",
                                                   "error-missing-imports"};
constexpr std::string_view kDiagnosticModes[] = {"workspace", "openFilesOnly"};

Result<DiagnosticMode> read_diagnostic_mode(const nlohmann::json &value) {
  return read_enum<DiagnosticMode>(value, kDiagnosticModes);
}

// The order of these key tables is the order of the array form, so reordering one changes what
// existing arrays mean. The object form does not depend on it.
constexpr std::string_view kAnalysisKeys[] = {
    "diagnosticMode", "importFormat",       "completeFunctionParens", "autoImportCompletions",
    "inlayHints",     "showHoverGoToLinks", "inlayHintDebounceMs"};
constexpr std::string_view kTorvaneKeys[] = {
    "displayTypeErrors", "typeCheckingMode", "disableTypeErrors",        "disableLanguageServices",
    "extraPaths",        "extraSearchPaths", "extraProjectExcludes",     "runnableCodeLens",
    "diagnosticMode",    "analysis",         "disabledLanguageServices", "streamDiagnostics",
    "configPath"};
constexpr std::string_view kLspConfigKeys[] = {"analysis", "pythonPath", "torvane"};

Result<uint64_t> read_u64(const nlohmann::json &v) {
  // The JSON library keeps signed and unsigned integers as separate kinds, so a signed one is
  // accepted too if it is not negative. 250 passes, while -1 and 250.0 are refused.
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0))
    return invalid_type(v, "u64");
  return v.get<uint64_t>();
}

// Names that match no branch are ignored, so settings meant for other tools do no harm here. The
// last two keys may be left out of the array form.
Result<LspAnalysisConfig> read_analysis(const nlohmann::json &object) {
  TORVANE_TRY(const Members value,
              Members::of(object, "struct LspAnalysisConfig", kAnalysisKeys, 5));
  LspAnalysisConfig out;
  TORVANE_RETURN_IF_ERROR(
      value.visit([&](std::string_view key, const nlohmann::json &member) -> Status {
        if (key == "diagnosticMode")
          return read_optional(member, out.diagnostic_mode, read_diagnostic_mode);
        if (key == "importFormat") {
          // Null is handed on as well, here and for `inlayHints`: the `ide` decoder, not
          // `read_optional`, decides what it means.
          TORVANE_TRY(out.import_format, ide::decode_import_format(member));
        } else if (key == "completeFunctionParens") {
          return read_optional(member, out.complete_function_parens, read_bool);
        } else if (key == "autoImportCompletions") {
          return read_optional(member, out.auto_import_completions, read_bool);
        } else if (key == "inlayHints") {
          TORVANE_TRY(out.inlay_hints, ide::decode_inlay_hint_config(member));
        } else if (key == "showHoverGoToLinks") {
          return read_optional(member, out.show_hover_go_to_links, read_bool);
        } else if (key == "inlayHintDebounceMs") {
          return read_optional(member, out.inlay_hint_debounce_ms, read_u64);
        }
        return Ok{};
      }));
  return out;
}

// An `analysis` member that does not read is logged and counts as absent.
std::optional<LspAnalysisConfig> read_analysis_leniently(const nlohmann::json &member) {
  // An explicit null is an ordinary way to give no value, so it is not logged as a failure.
  if (member.is_null()) return std::nullopt;
  Result<LspAnalysisConfig> analysis = read_analysis(member);
  if (!analysis.ok()) {
    TORVANE_LOG_INFO("Could not decode analysis config: {}", analysis.error().message());
    return std::nullopt;
  }
  return std::move(analysis).value();
}

// The array form may have from 0 to 15 elements; services not given stay enabled. Flags do not go
// through `read_optional`, so a null flag is an error that fails the enclosing `torvane` section.
Result<DisabledLanguageServices> read_disabled(const nlohmann::json &object) {
  TORVANE_TRY(const Members value, Members::of(object, "struct DisabledLanguageServices",
                                               DisabledLanguageServices::kNames, 0));
  DisabledLanguageServices out;
  TORVANE_RETURN_IF_ERROR(
      value.visit([&](std::string_view key, const nlohmann::json &member) -> Status {
        const auto &names = DisabledLanguageServices::kNames;
        const auto name = std::find(std::begin(names), std::end(names), key);
        if (name == std::end(names)) return Ok{};
        TORVANE_TRY(bool flag, read_bool(member));
        // The slot is the name's index in `kNames`, which `is_disabled` relies on: "hover" sets
        // slot 9.
        out.disabled[static_cast<size_t>(std::distance(std::begin(names), name))] = flag;
        return Ok{};
      }));
  return out;
}

Result<std::vector<std::string>> read_globs(const nlohmann::json &v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> patterns;
  for (const nlohmann::json &item : v) {
    // Each element is one glob: anything but a string is refused as such.
    if (!item.is_string()) return invalid_type(item, "glob");
    // Parsed only to check the syntax. The text itself is returned, because the folder that the
    // pattern is relative to is not known until `pattern_from_folder` runs.
    Result<Glob> glob = Glob::parse(item.get<std::string>());
    if (!glob.ok())
      return Error::format("Failed to deserialize as Glob: {}", glob.error().message());
    patterns.push_back(item.get<std::string>());
  }
  return patterns;
}

// The array form must hold all 13 members. A bad member fails the whole structure, and through
// `LspConfig::read` the whole message, so one malformed glob also discards the `pythonPath` sent
// with it.
Result<TorvaneClientConfig> read_torvane(const nlohmann::json &object) {
  TORVANE_TRY(const Members value,
              Members::of(object, "struct TorvaneClientConfig", kTorvaneKeys, 13));
  TorvaneClientConfig out;
  auto read_mode = [](const nlohmann::json &v) {
    return read_enum<TypeCheckingMode>(v, kTypeCheckingModes);
  };
  auto read_display = [](const nlohmann::json &v) {
    return read_enum<DisplayTypeErrors>(v, kDisplayTypeErrors);
  };
  TORVANE_RETURN_IF_ERROR(
      value.visit([&](std::string_view key, const nlohmann::json &member) -> Status {
        if (key == "displayTypeErrors")
          return read_optional(member, out.display_type_errors, read_display);
        if (key == "typeCheckingMode")
          return read_optional(member, out.type_checking_mode, read_mode);
        if (key == "disableTypeErrors") {
          // The one member that has a value of its own when not given: null is refused.
          TORVANE_TRY(out.disable_type_errors, read_bool(member));
        } else if (key == "disableLanguageServices") {
          return read_optional(member, out.disable_language_services, read_bool);
        } else if (key == "extraPaths") {
          return read_optional(member, out.extra_paths, read_paths);
        } else if (key == "extraSearchPaths") {
          return read_optional(member, out.extra_search_paths, read_paths);
        } else if (key == "extraProjectExcludes") {
          return read_optional(member, out.extra_project_excludes, read_globs);
        } else if (key == "runnableCodeLens") {
          return read_optional(member, out.runnable_code_lens, read_bool);
        } else if (key == "diagnosticMode") {
          return read_optional(member, out.diagnostic_mode, read_diagnostic_mode);
        } else if (key == "analysis") {
          // The lenient reader reports no error, so broken analysis settings do not cost the other
          // members of this section.
          out.analysis = read_analysis_leniently(member);
        } else if (key == "disabledLanguageServices") {
          return read_optional(member, out.disabled_language_services, read_disabled);
        } else if (key == "streamDiagnostics") {
          return read_optional(member, out.stream_diagnostics, read_bool);
        } else if (key == "configPath") {
          return read_optional(member, out.config_path, read_string);
        }
        return Ok{};
      }));
  return out;
}

// Derives a type checking mode for clients that send only `displayTypeErrors`; an explicit
// `typeCheckingMode` takes precedence in `apply_client_configuration`.
std::optional<TypeCheckingMode> mode_from_display(std::optional<DisplayTypeErrors> display) {
  if (!display) return std::nullopt;
  switch (*display) {
  case DisplayTypeErrors::Default:
  case DisplayTypeErrors::ErrorMissingImports:
    return TypeCheckingMode::Auto;
  case DisplayTypeErrors::ForceOff:
    // Forcing errors off names no mode; the caller turns the same value into `disable_type_errors`
    // instead.
    return std::nullopt;
  case DisplayTypeErrors::ForceOn:
    return TypeCheckingMode::Default;
  }
  return std::nullopt;
}

// Whether `root` is a prefix of `path`, component by component.
size_t prefix_depth(const std::filesystem::path &root, const std::filesystem::path &path) {
  // Comparing whole components keeps "/w/app" from covering "/w/apple/m.py", which a comparison of
  // the text would allow.
  auto r = root.begin(), p = path.begin();
  size_t depth = 0;
  for (; r != root.end(); ++r, ++p, ++depth) {
    if (r->empty()) continue;
    if (p == path.end() || *r != *p) return 0;
  }
  // Zero is kept for "not a prefix", hence the added one: root "/w/app" with path "/w/app/m.py"
  // matches "/", "w" and "app" and gives 4. An empty root gives 1, so it covers any path but loses
  // to a deeper folder.
  return depth + 1;
}

// Whether two folder paths name the same folder: a trailing or a repeated separator makes no
// difference.
bool same_folder(const std::filesystem::path &a, const std::filesystem::path &b) {
  // A path with a trailing separator iterates with an empty last component, so "/w/app/" yields
  // one more element than "/w/app". Skipping empty components makes the two equal.
  auto skip_empty = [](auto it, auto end) {
    while (it != end && it->empty()) ++it;
    return it;
  };
  auto i = a.begin(), j = b.begin();
  for (;; ++i, ++j) {
    i = skip_empty(i, a.end());
    j = skip_empty(j, b.end());
    // Equal only if both paths end together. The comparison is purely textual: "." and ".." are
    // not resolved and links are not followed.
    if (i == a.end() || j == b.end()) return i == a.end() && j == b.end();
    if (*i != *j) return false;
  }
}

// An exclude pattern of a folder made absolute against it, as a configuration's own patterns
// are against its directory: the folder's glob characters escaped, "." and ".." resolved. A
// pattern that no longer reads as a glob then is joined to the folder as it is.
std::string pattern_from_folder(const std::filesystem::path &folder, const std::string &pattern) {
  // The folder is escaped so that a directory named "[x]" is matched literally and not as a
  // character class; the pattern keeps its own wildcards.
  std::string absolute =
      absolutize_from(std::filesystem::path(pattern), Glob::escape_path(folder)).native();
  if (Glob::parse(absolute).ok()) return absolute;
  // With the path `/` operator an absolute pattern replaces the folder, so only a relative one is
  // really joined.
  return (folder / pattern).string();
}

// Exclude lists compare as paths, so a settings value that only respells a pattern (a doubled
// or trailing separator) does not send every open file through a fresh configuration search.
bool same_patterns(const std::optional<std::vector<std::string>> &a,
                   const std::optional<std::vector<std::string>> &b) {
  // An absent list and an empty list count as different, and so do two lists with the same
  // patterns in another order.
  if (!a || !b) return !a && !b;
  // The form of `std::equal` with both end iterators returns false for different lengths without
  // reading past the shorter list.
  return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                    [](const std::string &x, const std::string &y) { return paths_equal(x, y); });
}

} // namespace

// Each number is an index into `kNames`, so the two tables must change together. Both semantic
// token requests share slot 13, which lets the single `semanticTokens` member switch off both.
bool DisabledLanguageServices::is_disabled(std::string_view method) const {
  // The sixteen methods the fifteen members switch off; any other method passes.
  static constexpr std::pair<std::string_view, size_t> kMethods[] = {
      {"textDocument/definition", 0},
      {"textDocument/declaration", 1},
      {"textDocument/typeDefinition", 2},
      {"textDocument/codeAction", 3},
      {"textDocument/completion", 4},
      {"textDocument/documentHighlight", 5},
      {"textDocument/references", 6},
      {"textDocument/rename", 7},
      {"textDocument/signatureHelp", 8},
      {"textDocument/hover", 9},
      {"textDocument/inlayHint", 10},
      {"textDocument/documentSymbol", 11},
      {"textDocument/codeLens", 12},
      {"textDocument/semanticTokens/full", 13},
      {"textDocument/semanticTokens/range", 13},
      {"textDocument/implementation", 14},
  };
  for (const auto &[name, index] : kMethods)
    if (name == method) return disabled[index];
  return false;
}

Result<LspConfig> LspConfig::read(const nlohmann::json &object) {
  // The array form needs exactly three elements, in the order analysis, pythonPath, torvane.
  TORVANE_TRY(const Members value, Members::of(object, "struct LspConfig", kLspConfigKeys, 3));
  LspConfig out;
  TORVANE_RETURN_IF_ERROR(
      value.visit([&](std::string_view key, const nlohmann::json &member) -> Status {
        if (key == "pythonPath") return read_optional(member, out.python_path, read_string);
        if (key == "torvane") return read_optional(member, out.torvane, read_torvane);
        if (key == "analysis") out.analysis = read_analysis_leniently(member);
        return Ok{};
      }));
  return out;
}

Workspaces::Workspaces(std::vector<std::filesystem::path> roots) {
  Settings &settings = settings_.get_mut();
  // Each folder starts with default settings, which stay in force until a client configuration
  // arrives for it.
  for (auto &root : roots) settings.folders.emplace_back(std::move(root), Workspace{});
}

// The result points into the settings, so it may be used only while the caller holds the lock:
// adding or removing a folder can move the elements. Null means that the scope names a folder not
// in the list.
Workspace *Workspaces::Settings::find(const std::optional<std::filesystem::path> &scope) {
  if (!scope) return &default_workspace;
  for (auto &[path, workspace] : folders)
    if (same_folder(path, *scope)) return &workspace;
  return nullptr;
}

void Workspaces::apply_client_configuration(bool &modified,
                                            const std::optional<std::filesystem::path> &scope,
                                            const nlohmann::json &value, bool type_server) {
  // Decoding comes before the write lock, so slow or malformed input does not hold up readers, and
  // a failed read returns before any setting is touched.
  Result<LspConfig> read = LspConfig::read(value);
  if (!read.ok()) {
    TORVANE_LOG_INFO("Could not decode `LspConfig` from {}, skipping client configuration "
                     "request: {}.",
                     value.dump(), read.error().message());
    return;
  }
  LspConfig config = std::move(read).value();
  auto settings = settings_.write();
  Workspace *workspace = settings->find(scope);
  if (!workspace) return;
  // A given path marks the settings as modified even when it equals the stored one; the comparison
  // with the old value is made only for some of the members below.
  if (config.python_path) {
    workspace->python_interpreter_path = std::filesystem::path(*config.python_path);
    modified = true;
  }
  // With `type_server` set the whole `torvane` section is skipped, while `pythonPath` and the
  // outer `analysis` still apply.
  if (config.torvane && !type_server) {
    TorvaneClientConfig &t = *config.torvane;
    if (t.extra_paths) {
      workspace->search_path = t.extra_paths;
      modified = true;
    }
    // Handled after `extraPaths` and stored in the same field, so `extraSearchPaths` wins when
    // both are given.
    if (t.extra_search_paths) {
      workspace->search_path = t.extra_search_paths;
      modified = true;
    }
    // Unlike the search path, an omitted list is not skipped: it clears the excludes set earlier.
    std::optional<std::vector<std::string>> excludes = t.extra_project_excludes;
    // Patterns are made absolute before the comparison because the stored ones already are;
    // comparing raw text would report a change on each message. The default workspace has no
    // folder, so its patterns stay as given.
    if (excludes && scope) {
      for (std::string &pattern : *excludes) pattern = pattern_from_folder(*scope, pattern);
    }
    if (!same_patterns(excludes, workspace->project_excludes)) {
      workspace->project_excludes = std::move(excludes);
      modified = true;
    }
    // These five keep their earlier value when not given and leave `modified` alone, since they
    // steer services and reporting, not the choice of configuration.
    if (t.disable_language_services)
      workspace->disable_language_services = *t.disable_language_services;
    if (t.disabled_language_services)
      workspace->disabled_language_services = t.disabled_language_services;
    if (t.runnable_code_lens) workspace->runnable_code_lens = *t.runnable_code_lens;
    if (t.stream_diagnostics) workspace->stream_diagnostics = t.stream_diagnostics;
    if (t.diagnostic_mode) workspace->diagnostic_mode = t.diagnostic_mode;
    // Here, and for the mode and the disable flag below, an omitted member resets the stored
    // value. A section without them returns the workspace to its defaults.
    if (workspace->display_type_errors != t.display_type_errors) {
      workspace->display_type_errors = t.display_type_errors;
      modified = true;
    }
    // Traced for "force-off" with no explicit mode: the mode becomes empty and `disable` below
    // becomes true. For "force-on" the mode is `Default` and `disable` follows
    // `disableTypeErrors`.
    const std::optional<TypeCheckingMode> mode =
        t.type_checking_mode ? t.type_checking_mode : mode_from_display(t.display_type_errors);
    if (workspace->type_checking_mode != mode) {
      workspace->type_checking_mode = mode;
      modified = true;
    }
    const bool disable =
        t.display_type_errors == DisplayTypeErrors::ForceOff || t.disable_type_errors;
    if (workspace->disable_type_errors != disable) {
      workspace->disable_type_errors = disable;
      modified = true;
    }
    if (t.analysis) {
      workspace->analysis_config = t.analysis;
      modified = true;
    }
    // Three cases: an omitted member keeps the stored path, an empty string removes it, and any
    // other text replaces it.
    if (t.config_path) {
      std::optional<std::filesystem::path> path;
      if (!t.config_path->empty()) {
        path = std::filesystem::path(*t.config_path);
        if (path->is_relative()) {
          if (scope) {
            // With scope "/w/app", "conf/t.toml" becomes "/w/app/conf/t.toml". The parts are only
            // joined, so any ".." stays in the path.
            path = *scope / *path;
          } else {
            // Without a folder the server's working directory is the base. The `error_code` form
            // keeps a failure from throwing; the path is then stored still relative, after a
            // warning.
            std::error_code error;
            std::filesystem::path cwd = std::filesystem::current_path(error);
            if (error) {
              TORVANE_LOG_WARN("Could not make the config path absolute: {}", error.message());
            } else {
              path = cwd / *path;
            }
          }
        }
      }
      workspace->config_path = std::move(path);
      modified = true;
    }
  }
  // Applied last, so the outer `analysis` replaces the one inside `torvane` when both were read.
  if (config.analysis) {
    workspace->analysis_config = config.analysis;
    modified = true;
  }
}

const std::pair<std::filesystem::path, Workspace> *
Workspaces::Settings::folder_for_path(const std::filesystem::path &path) const {
  const std::pair<std::filesystem::path, Workspace> *best = nullptr;
  size_t best_depth = 0;
  for (const auto &entry : folders) {
    const size_t depth = prefix_depth(entry.first, path);
    // With folders "/w" and "/w/app", the file "/w/app/m.py" scores 3 and 4, so the second wins in
    // whichever order they are stored. The result points into the settings and is valid only under
    // the caller's lock.
    if (depth > 0 && depth >= best_depth) {
      best = &entry;
      best_depth = depth;
    }
  }
  return best;
}

Workspace Workspaces::workspace_for_path(const std::filesystem::path &path) const {
  auto settings = settings_.read();
  const auto *folder = settings->folder_for_path(path);
  // Returns a copy, made while the read lock is held, so the caller can use it after later
  // updates.
  return folder ? folder->second : settings->default_workspace;
}

std::pair<Workspace, std::optional<std::filesystem::path>>
Workspaces::workspace_and_folder_for_path(const std::filesystem::path &path) const {
  auto settings = settings_.read();
  // Both halves come from one lookup under one lock, so the settings belong to the folder returned
  // with them even if folders change meanwhile.
  if (const auto *folder = settings->folder_for_path(path)) return {folder->second, folder->first};
  return {settings->default_workspace, std::nullopt};
}

DiagnosticMode Workspaces::diagnostic_mode(const std::filesystem::path &path) const {
  auto settings = settings_.read();
  const auto *entry = settings->folder_for_path(path);
  if (!entry) return DiagnosticMode::OpenFilesOnly;
  const Workspace *folder = &entry->second;
  // The workspace's own mode comes before the one in its analysis settings. The default workspace
  // is not consulted, so a mode set there has no effect on this answer.
  if (folder->diagnostic_mode) return *folder->diagnostic_mode;
  if (folder->analysis_config && folder->analysis_config->diagnostic_mode)
    return *folder->analysis_config->diagnostic_mode;
  return DiagnosticMode::OpenFilesOnly;
}

bool Workspaces::should_stream_diagnostics(const std::filesystem::path &path) const {
  // Streaming is on unless it was switched off; here the default workspace does count for files
  // outside the folders.
  return workspace_for_path(path).stream_diagnostics.value_or(true);
}

std::vector<std::filesystem::path> Workspaces::workspace_diagnostic_roots() const {
  auto settings = settings_.read();
  std::vector<std::filesystem::path> out;
  for (const auto &[root, folder] : settings->folders) {
    std::optional<DiagnosticMode> mode = folder.diagnostic_mode;
    // Must keep the same precedence as `diagnostic_mode`, or a folder could be listed here while
    // its files report another mode. A folder with no mode at all compares unequal below and is
    // left out.
    if (!mode && folder.analysis_config) mode = folder.analysis_config->diagnostic_mode;
    if (mode == DiagnosticMode::Workspace) out.push_back(root);
  }
  return out;
}

std::vector<std::filesystem::path> Workspaces::roots() const {
  auto settings = settings_.read();
  std::vector<std::filesystem::path> out;
  for (const auto &entry : settings->folders) out.push_back(entry.first);
  return out;
}

std::vector<std::filesystem::path> Workspaces::explicit_config_paths() const {
  auto settings = settings_.read();
  std::vector<std::filesystem::path> out;
  auto add = [&](const std::optional<std::filesystem::path> &path) {
    // Duplicates are found by comparing paths as written, so two spellings of one file can both
    // appear. The first occurrence sets the position.
    if (path && std::find(out.begin(), out.end(), *path) == out.end()) out.push_back(*path);
  };
  for (const auto &entry : settings->folders) add(entry.second.config_path);
  add(settings->default_workspace.config_path);
  return out;
}

void WeakConfigCache::insert(const ArcConfigFile &config) {
  // Nothing checks for an earlier entry, so a configuration inserted twice is returned twice while
  // it lives.
  configs_.lock()->emplace_back(config.shared());
}

std::vector<ArcConfigFile> WeakConfigCache::clean_and_get_configs() {
  auto configs = configs_.lock();
  std::vector<ArcConfigFile> out;
  size_t dropped = 0;
  std::vector<std::weak_ptr<const ConfigFile>> kept;
  kept.reserve(configs->size());
  for (auto &weak : *configs) {
    // Locking tests for life and takes ownership in one step, so a configuration found alive
    // cannot vanish before the caller receives it in `out`.
    std::shared_ptr<const ConfigFile> config = weak.lock();
    if (!config) {
      ++dropped;
      continue;
    }
    kept.push_back(std::move(weak));
    out.emplace_back(std::move(config));
  }
  *configs = std::move(kept);
  if (dropped > 0) TORVANE_LOG_INFO("Cleared {} dropped configs from config cache", dropped);
  return out;
}

void Workspaces::record_config(const ArcConfigFile &config) {
  // Configurations without a source database skip the index and go only into the overall cache.
  if (const std::shared_ptr<const SourceDatabase> &db = config->source_db) {
    auto source_db_configs = source_db_configs_.lock();
    // Compares ownership, not addresses, which also works once a database has expired. The stored
    // weak reference keeps its control block, so a new database cannot be mistaken for a dead one.
    auto same = [](const auto &a, const auto &b) {
      return !a.owner_before(b) && !b.owner_before(a);
    };
    auto it = std::find_if(source_db_configs->begin(), source_db_configs->end(),
                           [&](const auto &entry) { return same(entry.first, db); });
    if (it == source_db_configs->end()) {
      source_db_configs->emplace_back(db, std::vector<std::weak_ptr<const ConfigFile>>{});
      it = std::prev(source_db_configs->end());
    }
    it->second.emplace_back(config.shared());
  }
  // Runs after the block above has released its lock, so this function does not hold both mutexes
  // at once.
  loaded_configs_.insert(config);
}

std::vector<ArcConfigFile>
Workspaces::configs_for_source_dbs(const std::vector<std::shared_ptr<const SourceDatabase>> &dbs) {
  auto source_db_configs = source_db_configs_.lock();
  std::vector<ArcConfigFile> out;
  for (const auto &db : dbs) {
    for (const auto &[weak_db, configs] : *source_db_configs) {
      // The same ownership test as in `record_config`; the two must agree, or recorded
      // configurations would not be found.
      if (weak_db.owner_before(db) || db.owner_before(weak_db)) continue;
      for (const auto &weak : configs) {
        std::shared_ptr<const ConfigFile> config = weak.lock();
        if (!config) continue;
        ArcConfigFile arc(std::move(config));
        // The same configuration can be recorded more than once, and `dbs` may repeat a database,
        // so duplicates are dropped here. The order is that of `dbs`, then of recording.
        if (std::find(out.begin(), out.end(), arc) == out.end()) out.push_back(std::move(arc));
      }
    }
  }
  return out;
}

void Workspaces::add_folder(const std::filesystem::path &path) {
  auto settings = settings_.write();
  for (auto &entry : settings->folders) {
    if (same_folder(entry.first, path)) {
      // Adding a known folder again drops its settings but keeps its position and its stored
      // spelling, so "/w/app/" resets "/w/app" and does not create a second entry.
      entry.second = Workspace{};
      return;
    }
  }
  settings->folders.emplace_back(path, Workspace{});
}

void Workspaces::remove_folder(const std::filesystem::path &path) {
  // The temporary write guard lives until the end of the full statement, so the lock covers the
  // whole erase. An unknown path removes nothing; files of a removed folder fall to an enclosing
  // folder or the default workspace.
  std::erase_if(settings_.write()->folders,
                [&](const auto &entry) { return same_folder(entry.first, path); });
}

} // namespace torvane::lsp
