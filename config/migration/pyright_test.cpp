/*
 * Tests how pyright settings are read and how their rule levels become severities. Sources go in
 * as literal text, JSON through `PyrightConfig::parse` and TOML through `parse_pyproject_toml`,
 * and the checks look at the resulting fields or at the text of `alternate()`. Refusals sit in
 * tables that pair an input with a fragment its message has to contain, so a new case is one more
 * row. Two small lookups connect names to data: `rule` finds a slot of `levels`, `kind` finds the
 * key for a converted table.
 */
#include "config/migration/pyright.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace torvane::migration {
namespace {

// The position of a key in `rule_names()` is also its slot in `levels`. An unlisted key gives
// `names.size()`, one past the last slot, so the result may index `levels` only for a listed key.
size_t rule(std::string_view key) {
  const auto &names = RuleOverrides::rule_names();
  return static_cast<size_t>(std::find(names.begin(), names.end(), key) - names.begin());
}

// The lookup result is dereferenced directly, so the name has to be an existing error kind.
ErrorKind kind(std::string_view name) { return *find_error_kind(name); }

// One document mixes the lenient syntax (line and block comments, trailing commas, a comment after
// the closing brace) with the different value forms that fields and rules accept.
TEST(PyrightConfig, ReadsJsonWithComments) {
  auto config = PyrightConfig::parse(R"(// pyright settings
{
  /* block */ "include": ["src", "tests",],
  "exclude": ["**/node_modules"],
  "extraPaths": ["lib"],
  "stubPath": "typings",
  "pythonVersion": "3.12",
  "pythonPlatform": "Linux",
  "typeCheckingMode": "strict",
  "baselineFile": null,
  "reportMissingImports": false,
  "reportCallIssue": {"warning": null},
  "reportUnknownMemberType": "information",
  "unknownKey": [1, {"x": 2}],
  "executionEnvironments": [
    {"root": "src/web", "pythonVersion": "3.9", "reportMissingImports": "warning"},
    {"root": "scripts",},
  ],
}
// after
)");
  ASSERT_TRUE(config.ok()) << config.error().alternate();
  EXPECT_EQ(config->include->size(), 2u);
  EXPECT_EQ(config->exclude->size(), 1u);
  EXPECT_EQ(*config->extra_paths, std::vector<std::filesystem::path>{"lib"});
  EXPECT_EQ(config->stub_path, std::filesystem::path("typings"));
  EXPECT_EQ(config->python_version, PythonVersion(3, 12, 0));
  EXPECT_EQ(config->python_platform, "Linux");
  EXPECT_EQ(config->type_checking_mode, pyright::TypeCheckingMode::Strict);
  // An explicit `null` leaves this field unset, as if the key were missing.
  EXPECT_EQ(config->baseline_file, std::nullopt);
  // `false` is a set level, `Ignore`, and not an unset rule.
  EXPECT_EQ(config->rules.levels[rule("reportMissingImports")], Severity::Ignore);
  // The object form `{"warning": null}` reads the same as the string `"warning"`.
  EXPECT_EQ(config->rules.levels[rule("reportCallIssue")], Severity::Warn);
  ASSERT_EQ(config->execution_environments.size(), 2u);
  EXPECT_EQ(config->execution_environments[0].root, "src/web");
  // The environment keeps its own level: the top-level `false` for the same rule does not reach
  // it.
  EXPECT_EQ(config->execution_environments[0].rules.levels[rule("reportMissingImports")],
            Severity::Warn);
  // An environment's version is not read: the key is only kept by name.
  EXPECT_EQ(config->execution_environments[0].other_keys,
            std::vector<std::string>{"pythonVersion"});
  EXPECT_FALSE(config->from_basedpyright);
  auto empty = PyrightConfig::parse("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->rules, RuleOverrides{});
  EXPECT_FALSE(empty->include.has_value());
}

// The inputs run from broken syntax to well-formed JSON with a wrong type, spelling or repeated
// key. Spelling is exact: `Strict` and `Warning` fail on their capital, and `warn` is refused
// although the severity is called `Warn`. A repeated rule is an error even when its first value is
// `null`.
TEST(PyrightConfig, RejectsBadInput) {
  struct Case {
    std::string_view text;
    std::string_view contains;
  } cases[] = {
      {"{} x", "trailing characters"},
      {"{/* open", "block comment"},
      {"{} / x", "expected `/` or `*`"},
      {"[]", "expected struct PyrightConfig"},
      {"{\"include\": [\"a\"],, }", "expected value"},
      {"{\"include\": [\"a\"] \"exclude\": []}", "expected `,` or `}`"},
      {"{\"typeCheckingMode\": \"Strict\"}", "unknown variant `Strict`"},
      {"{\"pythonVersion\": 3.12}", "expected Python version"},
      {"{\"pythonVersion\": \"x\"}", "Invalid version string"},
      {"{\"executionEnvironments\": null}", "expected a sequence"},
      {"{\"executionEnvironments\": [{\"extraPaths\": []}]}", "missing field `root`"},
      {"{\"include\": [], \"include\": []}", "duplicate field `include`"},
      {"{\"reportCallIssue\": null, \"reportCallIssue\": \"error\"}",
       "duplicate field `reportCallIssue`"},
      {"{\"reportCallIssue\": \"Warning\"}", "DiagnosticLevelOrBool"},
      {"{\"reportCallIssue\": \"warn\"}", "DiagnosticLevelOrBool"},
      {"{\"reportCallIssue\": 1}", "DiagnosticLevelOrBool"},
      {"{\"reportCallIssue\": {\"error\": 1}}", "DiagnosticLevelOrBool"},
      {"{\"reportCallIssue\": {}}", "DiagnosticLevelOrBool"},
      {"{\"include\": [\"[\"]}", "Failed to deserialize as Glob"},
  };
  for (const Case &c : cases) {
    auto config = PyrightConfig::parse(c.text);
    // An accepted text ends the whole test here, because the next check needs an error to read.
    ASSERT_FALSE(config.ok()) << c.text;
    EXPECT_NE(config.error().alternate().find(c.contains), std::string::npos)
        << c.text << " -> " << config.error().alternate();
  }
  // A refused pattern is named by the construction error alone, not the matcher's reason.
  auto bad_glob = PyrightConfig::parse("{\"exclude\": [\"a[.py\"]}");
  ASSERT_FALSE(bad_glob.ok());
  // Full equality, not a fragment, shows that nothing follows the pattern but the position.
  // Counted from 1, column 14 is the opening quote of `"a[.py"`.
  EXPECT_EQ(bad_glob.error().alternate(),
            "Failed to deserialize as Glob: While constructing glob pattern from a[.py at line 1 "
            "column 14");
}

// The two table names share one reader, and `from_basedpyright` records which was found. An empty
// `[tool.pyright]` header still counts as a section, so it conflicts with a filled
// `[tool.basedpyright]`.
TEST(PyrightConfig, PyprojectTables) {
  auto based =
      parse_pyproject_toml("[tool.basedpyright]\nreportMissingImports = \"warning\"\n"
                           "[[tool.basedpyright.executionEnvironments]]\nroot = \"src\"\n");
  ASSERT_TRUE(based.ok()) << based.error().alternate();
  EXPECT_TRUE(based->from_basedpyright);
  EXPECT_EQ(based->execution_environments.size(), 1u);
  auto plain = parse_pyproject_toml("[tool.pyright]\ninclude = [\"src\"]\n");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->from_basedpyright);
  struct Case {
    std::string_view text;
    std::string_view contains;
  } cases[] = {
      {"[tool.mypy]\nstrict = true\n", "No [tool.pyright] section found in pyproject.toml"},
      {"[project]\nname = 'x'\n", "No [tool.pyright] section found in pyproject.toml"},
      {"[tool.pyright]\n[tool.basedpyright]\nreportAny = true\n",
       "Both `[tool.pyright]` and `[tool.basedpyright]` sections are not supported."},
      {"[tool.pyright]\nexecutionEnvironments = {root = 'x'}\n", "expected a sequence"},
      {"[tool.pyright]\ninclude = 'src'\n", "tool.pyright.include"},
      {"[project\n", "TOML parse error"},
  };
  for (const Case &c : cases) {
    auto config = parse_pyproject_toml(c.text);
    ASSERT_FALSE(config.ok()) << c.text;
    EXPECT_NE(config.error().alternate().find(c.contains), std::string::npos)
        << c.text << " -> " << config.error().alternate();
  }
}

// The rules read are a fixed list; other report keys, however close to one, stay outside it:
// no value check, no error kind, and named among the table's other keys.
TEST(RuleOverrides, ReadsOnlyTheListedRules) {
  const auto &names = RuleOverrides::rule_names();
  EXPECT_EQ(names.size(), 61u);
  EXPECT_EQ(names.front(), "reportMissingImports");
  EXPECT_EQ(names.back(), "reportUnsupportedDunderAll");
  for (std::string_view unread : {"reportUnnecessaryTypeIgnoreComment", "reportUnusedImport",
                                  "reportUnusedVariable", "reportUnusedCallResult"}) {
    // The index past the end is how `rule` reports that a key is not listed.
    EXPECT_EQ(rule(unread), names.size()) << unread;
    // The value 5 would be refused for a listed rule, so a successful parse shows that the value
    // went unchecked. The doubled braces are fmt's escape for literal ones.
    auto config =
        PyrightConfig::parse(fmt::format(R"({{"{}": 5, "reportCallIssue": false}})", unread));
    ASSERT_TRUE(config.ok()) << unread << ": " << config.error().alternate();
    EXPECT_EQ(config->other_keys, std::vector<std::string>{std::string(unread)});
    auto table = config->rules.to_config();
    ASSERT_TRUE(table);
    // `reportCallIssue` alone accounts for the 8 kinds; a larger table would mean that the unread
    // key added some.
    EXPECT_EQ(table->size(), 8u) << unread;
  }
}

TEST(RuleOverrides, ToConfig) {
  auto convert = [](std::vector<std::pair<std::string_view, Severity>> set) {
    RuleOverrides r;
    // Keys used here must be listed ones, as the index goes straight into `levels`.
    for (const auto &[key, severity] : set) r.levels[rule(key)] = severity;
    return r.to_config();
  };
  EXPECT_EQ(convert({}), std::nullopt);
  // A set rule can name no error kind at all; the result is then nothing, not an empty table.
  EXPECT_EQ(convert({{"reportUnhashable", Severity::Error}}), std::nullopt);
  // `missing-import` comes out as `Warn` although `reportMissingImports` itself is set to
  // `Ignore`: the higher level wins whichever rule brings it.
  auto imports = convert({{"reportMissingImports", Severity::Ignore},
                          {"reportImplicitRelativeImport", Severity::Warn}});
  ASSERT_TRUE(imports);
  EXPECT_EQ(imports->get(kind("missing-import")), Severity::Warn);
  EXPECT_EQ(imports->get(kind("fallback-search-path-relative-import")), Severity::Warn);
  auto attr = convert({{"reportOptionalMemberAccess", Severity::Ignore},
                       {"reportAttributeAccessIssue", Severity::Error}});
  EXPECT_EQ(attr->get(kind("missing-attribute")), Severity::Error);
  // The highest level is taken per kind, not per table: the shared `unknown-from-error` rises from
  // `Info` to `Warn`, while `unknown-attribute-type` stays at `Info`.
  auto unknown = convert(
      {{"reportUnknownMemberType", Severity::Info}, {"reportUnknownArgumentType", Severity::Warn}});
  EXPECT_EQ(unknown->get(kind("unknown-from-error")), Severity::Warn);
  EXPECT_EQ(unknown->get(kind("unknown-attribute-type")), Severity::Info);
  EXPECT_EQ(unknown->get(kind("unknown-argument-type")), Severity::Warn);
  auto uninit = convert({{"reportUninitializedInstanceVariable", Severity::Error}});
  EXPECT_EQ(uninit->size(), 1u);
  EXPECT_EQ(uninit->get(kind("implicitly-defined-attribute")), Severity::Error);
}

} // namespace
} // namespace torvane::migration
