/*
 * Reads a pyright configuration, from JSON with comments or from a pyproject.toml table, and maps
 * its report rules to error kinds. Both sources are first brought to a DocValue tree, which one
 * Reader walks; a flag on the reader selects how errors are worded. Named settings go into typed
 * fields, rule levels into an array indexed like kRules, and remaining keys into a list kept with
 * the result. RuleOverrides::to_config later combines the levels into one severity per error kind.
 */
#include "config/migration/pyright.h"

#include "config/error_kind.h"
#include "config/migration/internal/doc.h"
#include "config/toml_value.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::migration {

namespace {

// A rule and the error kinds it controls. Unused slots are empty views, which to_config skips.
// reportCallIssue fills all eight, so a rule with more kinds needs a larger array.
struct Rule {
  std::string_view key;
  std::array<std::string_view, 8> kinds;
};

// In field order.
constexpr Rule kRules[kRuleCount] = {
    {"reportMissingImports", {"missing-import"}},
    {"reportMissingModuleSource", {"missing-source", "missing-source-for-stubs"}},
    {"reportMissingTypeStubs", {"untyped-import"}},
    {"reportInvalidTypeForm",
     {"invalid-annotation", "invalid-literal", "invalid-type-alias", "not-a-type"}},
    {"reportExplicitAny", {"explicit-any"}},
    {"reportAny", {"explicit-any-use"}},
    {"reportAbstractUsage", {"bad-instantiation"}},
    {"reportArgumentType", {"bad-argument-type", "invalid-argument"}},
    {"reportAssertTypeFailure", {"assert-type"}},
    {"reportAssignmentType", {"bad-assignment", "bad-unpacking", "bad-typed-dict-key"}},
    {"reportAttributeAccessIssue",
     {"missing-attribute", "missing-module-attribute", "no-access", "read-only"}},
    {"reportCallIssue",
     {"missing-argument", "bad-argument-count", "unexpected-positional-argument",
      "unexpected-keyword", "bad-keyword-argument", "no-matching-overload",
      "incompatible-overload-argument", "not-callable"}},
    {"reportInconsistentOverload", {"inconsistent-overload", "invalid-overload"}},
    {"reportIndexIssue", {"bad-index"}},
    {"reportInvalidTypeArguments", {"bad-specialization"}},
    {"reportNoOverloadImplementation", {"invalid-overload"}},
    {"reportOperatorIssue", {"unsupported-operation", "invalid-argument", "not-callable"}},
    {"reportOptionalSubscript", {"unsupported-operation"}},
    {"reportOptionalMemberAccess", {"missing-attribute"}},
    {"reportOptionalCall", {"not-callable"}},
    {"reportOptionalIterable", {"not-iterable"}},
    {"reportOptionalContextManager", {"bad-context-manager"}},
    {"reportOptionalOperand", {"unsupported-operation"}},
    {"reportReturnType", {"bad-return", "invalid-yield"}},
    {"reportTypedDictNotRequiredAccess", {"not-required-key-access"}},
    {"reportPrivateUsage", {"protected-access"}},
    {"reportDeprecated", {"deprecated"}},
    {"reportIncompatibleMethodOverride", {"bad-override"}},
    {"reportIncompatibleVariableOverride", {"bad-override"}},
    {"reportPossiblyUnboundVariable", {"unbound-name"}},
    {"reportUninitializedInstanceVariable", {"implicitly-defined-attribute"}},
    {"reportInvalidStringEscapeSequence", {}},
    {"reportUnknownParameterType", {"implicit-any-parameter"}},
    {"reportUnknownArgumentType", {"unknown-argument-type", "unknown-from-error"}},
    {"reportUnknownLambdaType",
     {"implicit-any-lambda", "unknown-return-type", "unknown-from-error"}},
    {"reportUnknownVariableType",
     {"unknown-variable-type", "unknown-return-type", "unknown-from-error"}},
    {"reportUnknownMemberType",
     {"unknown-attribute-type", "unknown-attribute-access", "unknown-from-error"}},
    {"reportMissingParameterType", {"implicit-any-parameter"}},
    {"reportInvalidTypeVarUse", {"invalid-type-var"}},
    {"reportUnnecessaryIsInstance", {"redundant-condition"}},
    {"reportUnnecessaryCast", {"redundant-cast"}},
    {"reportUnnecessaryComparison", {"incompatible-comparison", "unnecessary-comparison"}},
    {"reportUnnecessaryContains", {}},
    {"reportAssertAlwaysTrue", {}},
    {"reportUndefinedVariable", {"unknown-name"}},
    {"reportUnboundVariable", {"unbound-name"}},
    {"reportUnhashable", {}},
    {"reportUnusedCoroutine", {"unused-coroutine"}},
    {"reportFunctionMemberAccess", {"missing-attribute"}},
    {"reportImplicitOverride", {"missing-override-decorator"}},
    {"reportIncompatibleUnannotatedOverride", {"bad-override-mutable-attribute"}},
    {"reportUnannotatedClassAttribute", {}},
    {"reportUntypedClassDecorator", {"untyped-class-decorator"}},
    {"reportUntypedFunctionDecorator", {"untyped-function-decorator"}},
    {"reportUntypedNamedTuple", {"untyped-namedtuple"}},
    {"reportRedeclaration", {"redefinition"}},
    {"reportMatchNotExhaustive", {"non-exhaustive-match"}},
    {"reportUnreachable", {"unreachable", "unreachable-except-clause", "unreachable-match-case"}},
    {"reportImplicitRelativeImport", {"missing-import", "fallback-search-path-relative-import"}},
    {"reportMissingTypeArgument", {"implicit-any-type-argument"}},
    {"reportUnsupportedDunderAll", {"bad-dunder-all", "unresolvable-dunder-all"}},
};

// Must keep the order of pyright::TypeCheckingMode, because the index found here is cast straight
// to that enumeration.
constexpr std::string_view kModeNames[] = {"off",    "basic",       "standard",
                                           "strict", "recommended", "all"};

// The settings PyrightConfig reads by name. Each entry needs its branch in Reader::config: without
// one the key would be accepted and its value ignored, and a branch without an entry here is never
// reached, as the key goes to other_keys first.
constexpr std::string_view kNamedKeys[] = {"include",
                                           "exclude",
                                           "extraPaths",
                                           "stubPath",
                                           "pythonPlatform",
                                           "pythonVersion",
                                           "typeCheckingMode",
                                           "executionEnvironments",
                                           "baselineFile",
                                           "ignore",
                                           "enableTypeIgnoreComments"};

// The index is shared by kRules, the levels of RuleOverrides and the `seen` flags, so it can be
// used in any of them.
std::optional<size_t> rule_index(std::string_view key) {
  for (size_t i = 0; i < kRuleCount; ++i) {
    if (kRules[i].key == key) return i;
  }
  return std::nullopt;
}

// Level names are matched exactly, so "Error" is unknown. "hint" and "information" both become
// Info.
std::optional<Severity> level_severity(std::string_view level) {
  if (level == "none") return Severity::Ignore;
  if (level == "hint" || level == "information") return Severity::Info;
  if (level == "warning") return Severity::Warn;
  if (level == "error") return Severity::Error;
  return std::nullopt;
}

// Reads values at their places in the document and words the errors for its syntax.
struct Reader {
  std::string_view source;
  bool toml = false;

  Error fail(const DocValue &at, std::string_view path, std::string message) const {
    if (toml) {
      TomlPosition position;
      position.line = at.line;
      position.column = at.column;
      return Error(toml_error_text(
          source, position, path.empty() ? message : fmt::format("{}\nin `{}`", message, path)));
    }
    if (at.line == 0) return Error(std::move(message));
    return Error::format("{} at line {} column {}", message, at.line, at.column);
  }
  Error invalid_type(const DocValue &at, std::string_view path, std::string_view expected) const {
    return fail(at, path, fmt::format("invalid type: {}, expected {}", describe(at), expected));
  }

  // Gives the severity of one rule value: true is Error, false is Ignore, and a string must be a
  // level name. Null leaves the rule unset, which differs from false: an unset rule contributes
  // nothing in to_config, while Ignore is a level of its own.
  Result<std::optional<Severity>> rule_level(const DocValue &v, std::string_view path) const {
    // One message serves every wrong form, so it is built up front, also for values that turn out
    // to be valid.
    const Error mismatch = fail(v, path,
                                "data did not match any variant of untagged enum "
                                "DiagnosticLevelOrBool");
    switch (v.kind) {
    case DocValue::Kind::Null:
      return std::optional<Severity>();
    case DocValue::Kind::Bool:
      return std::optional<Severity>(v.boolean ? Severity::Error : Severity::Ignore);
    case DocValue::Kind::String:
      if (auto s = level_severity(v.string)) return std::optional<Severity>(*s);
      return mismatch;
    case DocValue::Kind::Object:
      // The one-entry enumeration form: {"error": null}.
      if (v.entries.size() == 1 && v.entries[0].second.kind == DocValue::Kind::Null) {
        // An unknown level name in this form falls through to the same mismatch as an unknown
        // string.
        if (auto s = level_severity(v.entries[0].first)) return std::optional<Severity>(*s);
      }
      return mismatch;
    default:
      return mismatch;
    }
  }

  // Takes the rule keys of a table; other keys are left to the caller.
  Result<RuleOverrides> rules(const DocValue &table, std::string_view path) const {
    RuleOverrides out;
    std::array<bool, kRuleCount> seen{};
    for (const auto &[key, value] : table.entries) {
      const std::optional<size_t> index = rule_index(key);
      if (!index) continue;
      const std::string key_path = path.empty() ? key : fmt::format("{}.{}", path, key);
      // Entries are a list and may repeat a key, as JSON text can. The flag is kept apart from the
      // level because a null sets none: {"reportAny": null, "reportAny": true} is still a
      // duplicate.
      if (seen[*index]) return fail(value, key_path, fmt::format("duplicate field `{}`", key));
      seen[*index] = true;
      TORVANE_TRY(out.levels[*index], rule_level(value, key_path));
    }
    return out;
  }

  // Stops at the first item that is no string or no valid glob. The error has the item's place but
  // the path of the whole list.
  Result<Globs> globs(const DocValue &v, std::string_view path) const {
    if (v.kind != DocValue::Kind::Array) return invalid_type(v, path, "a sequence");
    std::vector<Glob> globs;
    for (const DocValue &item : v.items) {
      if (item.kind != DocValue::Kind::String) return invalid_type(item, path, "glob");
      auto glob = Glob::parse(item.string);
      if (!glob.ok()) {
        return fail(item, path,
                    fmt::format("Failed to deserialize as Glob: {}", glob.error().message()));
      }
      globs.push_back(std::move(glob).value());
    }
    return Globs(std::move(globs));
  }

  // `expected` changes nothing but the error text, so a version can ask for "Python version" where
  // others say "a string".
  Result<std::string> string(const DocValue &v, std::string_view path,
                             std::string_view expected = "a string") const {
    if (v.kind != DocValue::Kind::String) return invalid_type(v, path, expected);
    return v.string;
  }

  // Reads the entry in two passes: the first takes root and collects unknown keys, the second
  // takes the rules. An error about root is therefore reported before one about a rule, even if
  // the rule stands first.
  Result<ExecEnv> exec_env(const DocValue &v, std::string_view path) const {
    if (v.kind != DocValue::Kind::Object) return invalid_type(v, path, "struct ExecEnv");
    ExecEnv env;
    bool has_root = false;
    for (const auto &[key, value] : v.entries) {
      if (key != "root") {
        // Rule keys are passed over here because the second pass reads them; noting them would
        // list them as keys nobody took.
        if (!rule_index(key)) env.other_keys.push_back(key);
        continue;
      }
      const std::string key_path = fmt::format("{}.root", path);
      if (has_root) return fail(value, key_path, "duplicate field `root`");
      // A null root is a type error, unlike a null for most named settings of the top table.
      TORVANE_TRY(env.root, string(value, key_path));
      has_root = true;
    }
    if (!has_root) return fail(v, path, "missing field `root`");
    TORVANE_TRY(env.rules, rules(v, path));
    return env;
  }

  // Fills the settings from one table, for JSON as well as TOML. Named keys are handled in
  // document order and the rules in a second pass at the end. `path` is empty for a JSON document
  // and, for example, "tool.pyright" for TOML, so key paths read "include" or
  // "tool.pyright.include".
  Result<PyrightConfig> config(const DocValue &table, std::string_view path) const {
    if (table.kind != DocValue::Kind::Object)
      return invalid_type(table, path, "struct PyrightConfig");
    PyrightConfig out;
    std::array<bool, std::size(kNamedKeys)> seen{};
    for (const auto &[key, value] : table.entries) {
      const auto *named = std::find(std::begin(kNamedKeys), std::end(kNamedKeys), key);
      if (named == std::end(kNamedKeys)) {
        // A rule key is left for the second pass; anything else is kept so the caller can see what
        // was not read.
        if (!rule_index(key)) out.other_keys.push_back(key);
        continue;
      }
      const size_t index = static_cast<size_t>(named - std::begin(kNamedKeys));
      const std::string key_path = path.empty() ? key : fmt::format("{}.{}", path, key);
      // Comes before the null test, so a setting given once as null and once with a value is a
      // duplicate too.
      if (seen[index]) return fail(value, key_path, fmt::format("duplicate field `{}`", key));
      seen[index] = true;
      const bool null = value.kind == DocValue::Kind::Null;
      // Null means the same as leaving the setting out. The environments are the exception: a null
      // there goes on to its branch and fails as not being a sequence.
      if (null && key != "executionEnvironments") continue;
      if (key == "include" || key == "exclude" || key == "ignore") {
        TORVANE_TRY(Globs g, globs(value, key_path));
        (key == "include"   ? out.include
         : key == "exclude" ? out.exclude
                            : out.ignore) = std::move(g);
      } else if (key == "extraPaths") {
        // The list is built aside and assigned when complete, so an empty list still sets
        // extra_paths.
        if (value.kind != DocValue::Kind::Array) return invalid_type(value, key_path, "a sequence");
        std::vector<std::filesystem::path> paths;
        for (const DocValue &item : value.items) {
          TORVANE_TRY(std::string p, string(item, key_path));
          paths.emplace_back(p);
        }
        out.extra_paths = std::move(paths);
      } else if (key == "stubPath" || key == "baselineFile") {
        TORVANE_TRY(std::string p, string(value, key_path));
        (key == "stubPath" ? out.stub_path : out.baseline_file) = std::filesystem::path(p);
      } else if (key == "enableTypeIgnoreComments") {
        if (value.kind != DocValue::Kind::Bool) return invalid_type(value, key_path, "a boolean");
        out.enable_type_ignore_comments = value.boolean;
      } else if (key == "pythonPlatform") {
        TORVANE_TRY(out.python_platform, string(value, key_path));
      } else if (key == "pythonVersion") {
        TORVANE_TRY(std::string text, string(value, key_path, "Python version"));
        auto version = PythonVersion::from_str(text);
        // The version parser knows nothing of the document, so its message is given the place and
        // path of the value here.
        if (!version.ok()) return fail(value, key_path, version.error().alternate());
        out.python_version = *version;
      } else if (key == "typeCheckingMode") {
        TORVANE_TRY(std::string mode, string(value, key_path));
        const auto *m = std::find(std::begin(kModeNames), std::end(kModeNames), mode);
        if (m == std::end(kModeNames)) {
          return fail(value, key_path,
                      fmt::format("unknown variant `{}`, expected one of `off`, `basic`, "
                                  "`standard`, `strict`, `recommended`, `all`",
                                  mode));
        }
        // The pointer difference is the index of the name: "standard" is 2, so it becomes the
        // third enumerator.
        out.type_checking_mode = static_cast<pyright::TypeCheckingMode>(m - std::begin(kModeNames));
      } else if (key == "executionEnvironments") {
        if (value.kind != DocValue::Kind::Array) return invalid_type(value, key_path, "a sequence");
        for (size_t i = 0; i < value.items.size(); ++i) {
          // The index goes into the path, so a bad root in the second environment of a
          // pyproject.toml is reported at "tool.pyright.executionEnvironments[1].root".
          TORVANE_TRY(ExecEnv env, exec_env(value.items[i], fmt::format("{}[{}]", key_path, i)));
          out.execution_environments.push_back(std::move(env));
        }
      }
    }
    // Runs after the named settings, so an error in one of those is reported before an error in a
    // rule that stands above it.
    TORVANE_TRY(out.rules, rules(table, path));
    return out;
  }
};

} // namespace

// The names stand in the order of `levels`, so names[i] belongs to levels[i]. The array is built
// from kRules on the first call and shared afterwards, so the reference stays valid for the rest
// of the program.
const std::array<std::string_view, kRuleCount> &RuleOverrides::rule_names() {
  static const std::array<std::string_view, kRuleCount> names = [] {
    std::array<std::string_view, kRuleCount> out{};
    for (size_t i = 0; i < kRuleCount; ++i) out[i] = kRules[i].key;
    return out;
  }();
  return names;
}

// Gives nothing when no kind received a level. That includes the case where the rules set, such as
// reportUnhashable, have no kinds at all.
std::optional<ErrorDisplayConfig> RuleOverrides::to_config() const {
  // Each kind ends with the highest level among the set rules naming it, so the order in which
  // the rules are applied does not matter.
  ErrorDisplayConfig table;
  for (size_t i = 0; i < kRuleCount; ++i) {
    // A rule set to Ignore has a level and is not skipped here; it takes part like any other.
    if (!levels[i]) continue;
    for (std::string_view name : kRules[i].kinds) {
      if (name.empty()) continue;
      std::optional<ErrorKind> kind = find_error_kind(name);
      // The names come from kRules and not from user input, so a failure means that the table and
      // the list of error kinds have drifted apart, for instance after a kind was renamed.
      TORVANE_CHECK(kind.has_value(), "pyright rules name existing error kinds");
      std::optional<Severity> current = table.get(*kind);
      // Several rules can share a kind. With reportCallIssue false and reportOptionalCall
      // "warning", not-callable first gets Ignore and is then raised to Warn. The comparison
      // depends on Severity being ordered from Ignore up to Error.
      if (!current || *current < *levels[i]) table.insert(*kind, *levels[i]);
    }
  }
  if (table.empty()) return std::nullopt;
  return table;
}

// The whole JSON document is the configuration, so the path starts empty. The reader gets the same
// text that was parsed, as the places in the tree refer to it.
Result<PyrightConfig> PyrightConfig::parse(std::string_view text) {
  TORVANE_TRY(DocValue doc, parse_jsonc(text));
  return Reader{text, false}.config(doc, "");
}

// Accepts either `[tool.pyright]` or `[tool.basedpyright]`. The steps down to the section work on
// TOML values; the section is then converted so that the reader used for JSON can take it.
Result<PyrightConfig> parse_pyproject_toml(std::string_view text) {
  auto parsed = parse_toml_document(text);
  if (auto *syntax = std::get_if<TomlSyntaxError>(&parsed)) {
    return Error(toml_error_text(text, syntax->position, syntax->message));
  }
  const TomlTable &root = std::get<TomlTable>(parsed);
  const Reader reader{text, true};
  const TomlValue *tool = root.get("tool");
  if (!tool) return Error(std::string(kPyrightNotFound));
  // The reader words errors for DocValue, so the TOML value is converted even when it is only
  // needed for the message.
  if (!tool->is_table()) return reader.invalid_type(doc_from_toml(*tool), "tool", "struct Tool");
  const TomlValue *pyright = tool->as_table()->get("pyright");
  const TomlValue *based = tool->as_table()->get("basedpyright");
  // Checked before either table is read, so having both is reported even when one of them has
  // errors. After the next line exactly one pointer is set, which the choice between them below
  // relies on.
  if (pyright && based) return Error(std::string(kBothPyrightSections));
  if (!pyright && !based) return Error(std::string(kPyrightNotFound));
  TORVANE_TRY(PyrightConfig config, reader.config(doc_from_toml(pyright ? *pyright : *based),
                                                  pyright ? "tool.pyright" : "tool.basedpyright"));
  // The contents are read alike for both names, so this flag is what tells the caller which
  // section they came from.
  config.from_basedpyright = based != nullptr;
  return config;
}

} // namespace torvane::migration
