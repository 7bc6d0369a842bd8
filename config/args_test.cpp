// Tests of the command-line overrides: parsing the options, validating them, and applying them to
// configurations.

#include "config/args.h"
#include "config/test_support.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

struct Parsed {
  ConfigOverrideArgs args;
  std::vector<std::string> files;
  std::string error; // the parser's refusal, if any
};

// Parses like the check command would: the options plus positional files.
std::unique_ptr<Parsed> parse(std::vector<std::string> words) {
  auto parsed = std::make_unique<Parsed>();
  CLI::App app("check");
  parsed->args.augment_args(app);
  app.add_option("files", parsed->files);
  std::vector<const char *> argv = {"check"};
  for (const std::string &w : words) argv.push_back(w.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError &e) {
    parsed->error = e.what();
  }
  return parsed;
}

ConfigFile completed_base() {
  ConfigFile config;
  config.interpreters.skip_interpreter_query = true;
  return config;
}

// The repeatable environment options take one value per occurrence too: the words after it are
// files again, not more platforms or paths.
TEST(OverrideArgs, RepeatableEnvironmentOptionsTakeOneValueEach) {
  struct Case {
    std::vector<std::string> words;
    size_t platforms, search_paths, site_package_paths;
  };
  const std::vector<Case> cases = {
      {{"--python-platform", "linux", "a.py", "b.py"}, 1, 0, 0},
      {{"--search-path", "src", "a.py", "b.py"}, 0, 1, 0},
      {{"--site-package-path", "site", "a.py", "b.py"}, 0, 0, 1},
      {{"--python-platform", "linux", "a.py", "--python-platform", "darwin", "b.py"}, 2, 0, 0},
  };
  for (const Case &c : cases) {
    auto parsed = parse(c.words);
    SCOPED_TRACE(c.words.front());
    ASSERT_EQ(parsed->error, "");
    EXPECT_EQ(parsed->files, (std::vector<std::string>{"a.py", "b.py"}));
    const EnvironmentArgs &env = parsed->args.environment;
    EXPECT_EQ(env.python_platform.size(), c.platforms);
    EXPECT_EQ(env.search_path ? env.search_path->size() : 0u, c.search_paths);
    EXPECT_EQ(env.site_package_path ? env.site_package_path->size() : 0u, c.site_package_paths);
  }
}

TEST(OverrideArgs, BooleansNeedAnEqualsSign) {
  auto bare = parse({"--check-unannotated-defs", "false"});
  EXPECT_EQ(bare->args.check_unannotated_defs, true);
  EXPECT_EQ(bare->files, std::vector<std::string>{"false"});
  EXPECT_EQ(parse({"--check-unannotated-defs=false"})->args.check_unannotated_defs, false);
  EXPECT_FALSE(parse({"--check-unannotated-defs=yes"})->error.empty());
  EXPECT_FALSE(parse({})->args.check_unannotated_defs);
  EXPECT_FALSE(parse({})->args.environment.skip_interpreter_query);
  EXPECT_EQ(
      parse({"--disable-search-path-heuristics"})->args.environment.disable_search_path_heuristics,
      true);
  // These two need a value.
  EXPECT_FALSE(parse({"--tensor-shapes"})->error.empty());
  EXPECT_EQ(parse({"--tensor-shapes", "false"})->args.tensor_shapes, false);
  EXPECT_EQ(parse({"--pytorch-efficiency-lints=true"})->args.pytorch_efficiency_lints, true);
}

// A repeatable option takes one value per occurrence: the words after it stay files.
TEST(OverrideArgs, RepeatableOptionsTakeOneValueEach) {
  const std::vector<std::vector<std::string>> cases = {
      {"--ignore", "bad-return", "a.py"},
      {"--error", "bad-return,bad-override", "a.py"},
      {"--enabled-ignores", "type", "a.py"},
      {"--replace-imports-with-any", "x.*", "a.py"},
  };
  for (const auto &words : cases) {
    auto parsed = parse(words);
    EXPECT_EQ(parsed->error, "") << words[0];
    EXPECT_EQ(parsed->files, std::vector<std::string>{"a.py"}) << words[0];
  }
  auto twice = parse({"--ignore", "bad-return", "--ignore", "bad-override", "a.py"});
  EXPECT_EQ(twice->args.ignore.size(), 2u);
  EXPECT_EQ(twice->files, std::vector<std::string>{"a.py"});
}

TEST(OverrideArgs, ValuesAndLists) {
  auto parsed = parse({"--enabled-ignores",
                       "type,mypy",
                       "--enabled-ignores",
                       "pyright",
                       "--warn",
                       "bad-return",
                       "--warn",
                       "bad-return,bad-override",
                       "--replace-imports-with-any",
                       "a.b,c",
                       "-p",
                       "strict",
                       "--python-platform",
                       "linux",
                       "--python-platform",
                       "darwin",
                       "--search-path",
                       "rel",
                       "--search-path",
                       "/abs",
                       "--site-package-path",
                       "typed/as/is",
                       "--recursion-depth-limit",
                       "0",
                       "--python-version",
                       "3.10"});
  ASSERT_EQ(parsed->error, "");
  const ConfigOverrideArgs &args = parsed->args;
  EXPECT_EQ(args.enabled_ignores, (std::vector<Tool>{Tool::Type, Tool::Mypy, Tool::Pyright}));
  EXPECT_EQ(args.warn, (std::vector<ErrorKind>{ErrorKind::BadReturn, ErrorKind::BadReturn,
                                               ErrorKind::BadOverride}));
  EXPECT_EQ(args.replace_imports_with_any, std::vector<std::string>{"a.b,c"});
  EXPECT_EQ(args.environment.preset, Preset::Strict);
  EXPECT_EQ(args.environment.python_platform.size(), 2u);
  EXPECT_EQ(args.environment.search_path, (std::vector<fs::path>{absolutize("rel"), "/abs"}));
  EXPECT_EQ(args.environment.site_package_path, std::vector<fs::path>{"typed/as/is"});
  EXPECT_EQ(args.recursion_depth_limit, 0u);
  EXPECT_EQ(args.environment.python_version, PythonVersion(3, 10, 0));

  for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
           {"--preset", "Strict"},
           {"--recursion-depth-limit", "4294967296"},
           {"--recursion-depth-limit", "-1"},
           {"--python-version", "2.7"},
           {"--python-version", "3.x"},
           // The option takes a version as one writes it, of a Python that exists.
           {"--python-version", "4.0"},
           {"--python-version", "3.12.1.5"},
           {"--python-version", "-1"},
           {"--python-version", "python3.11"},
           {"--python-version", "3..1"},
           {"--error", "not-a-kind"},
           {"--python-interpreter-path", "/p", "--conda-environment", "e"},
           {"--skip-interpreter-query", "--fallback-python-interpreter-name", "py"},
           {"--site-packages-path", ""},
       }) {
    EXPECT_FALSE(parse(bad)->error.empty()) << bad[0];
  }
}

TEST(OverrideArgs, Validation) {
  TempTree tree;
  auto check = [](std::vector<std::string> words) {
    auto parsed = parse(std::move(words));
    EXPECT_EQ(parsed->error, "");
    auto status = parsed->args.validate();
    return status.ok() ? std::string() : status.error().alternate();
  };
  const std::string missing = tree.path("missing").native();
  EXPECT_EQ(check({"--site-package-path", missing}),
            "Invalid --site-packages-path: `" + missing + "` does not exist");
  EXPECT_EQ(check({"--search-path", missing, "--site-packages-path", missing}),
            "Invalid --site-packages-path: `" + missing + "` does not exist");
  EXPECT_EQ(check({"--search-path", missing, "--site-packages-path", tree.root().native()}),
            "Invalid --search-path: `" + missing + "` does not exist");
  EXPECT_EQ(check({"--error", "bad-return", "--ignore", "bad-return"}),
            "Error types are specified for both --ignore and --error: [BadReturn]");
  EXPECT_EQ(check({"--warn", "bad-return,bad-return"}), "");
  EXPECT_EQ(check({"--permissive-ignores=false", "--enabled-ignores", "type"}),
            "Cannot use both `--permissive-ignores` and `--enabled-ignores`");
  EXPECT_EQ(check({"--typeshed-path", missing}), "");
}

// An enumerated value outside its list is refused in the words every enumerated option of the
// command line uses, naming the accepted values.
TEST(OverrideArgs, EnumeratedValuesAreRefusedWithTheirList) {
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--preset", "bogus"},
       "--preset: invalid value 'bogus' [possible values: off, basic, legacy, default, strict, "
       "all]"},
      {{"--preset", "Strict"}, "invalid value 'Strict'"},
      {{"--preset", "strict"}, ""},
  };
  for (const auto &c : cases) {
    auto parsed = parse(c.words);
    if (c.error.empty())
      EXPECT_EQ(parsed->error, "") << c.words[1];
    else
      EXPECT_NE(parsed->error.find(c.error), std::string::npos) << parsed->error;
  }
}

// The help names each value by its value name alone, whatever check the option makes.
TEST(OverrideArgs, HelpShowsPlainValueNames) {
  CLI::App app("check");
  ConfigOverrideArgs args;
  args.augment_args(app);
  const std::string help = app.help();
  for (std::string_view name : {"RECURSION_DEPTH_LIMIT", "PYTHON_VERSION"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
    EXPECT_EQ(help.find(std::string(name) + ":"), std::string::npos) << help;
  }
}

// The booleans, like the enumerations, show their value name and list their two values.
TEST(OverrideArgs, HelpListsTheValuesOfBooleans) {
  CLI::App app("check");
  ConfigOverrideArgs args;
  args.augment_args(app);
  const struct {
    std::string_view option;
    std::string_view value_name;
  } cases[] = {
      {"--check-unannotated-defs", "CHECK_UNANNOTATED_DEFS"},
      {"--reveal-type-qualified-names", "REVEAL_TYPE_QUALIFIED_NAMES"},
      {"--disable-search-path-heuristics", "DISABLE_SEARCH_PATH_HEURISTICS"},
      {"--tensor-shapes", "TENSOR_SHAPES"},
      {"--pytorch-efficiency-lints", "PYTORCH_EFFICIENCY_LINTS"},
  };
  for (const auto &c : cases) {
    const CLI::Option *o = app.get_option(std::string(c.option));
    EXPECT_EQ(o->get_type_name(), c.value_name) << c.option;
    const std::string &help = o->get_description();
    EXPECT_NE(help.find("Possible values:\n  - true\n  - false"), std::string::npos) << help;
  }
}

TEST(OverrideArgs, SuppressionToolsRewriteWhatTheConfigurationUses) {
  struct Case {
    std::vector<std::string> words;
    std::optional<bool> permissive_before;
    std::optional<std::vector<Tool>> enabled_before;
    std::optional<bool> permissive_after;
    std::vector<Tool> completed;
  };
  const std::vector<Case> cases = {
      {{"--permissive-ignores=false"},
       std::nullopt,
       std::vector<Tool>{Tool::Pyright},
       std::nullopt,
       {Tool::Type, Tool::Torvane}},
      {{"--enabled-ignores", "mypy"}, true, std::nullopt, std::nullopt, {Tool::Mypy}},
      {{"--permissive-ignores"},
       std::nullopt,
       std::nullopt,
       true,
       std::vector<Tool>(kAllTools.begin(), kAllTools.end())},
  };
  for (const Case &c : cases) {
    auto parsed = parse(c.words);
    ConfigFile config = completed_base();
    config.root.permissive_ignores = c.permissive_before;
    if (c.enabled_before)
      config.root.enabled_ignores = SmallSet<Tool>::from_iter(*c.enabled_before);
    auto [done, errors] = parsed->args.override_config_at(std::move(config), std::nullopt);
    EXPECT_TRUE(errors.empty()) << c.words[0];
    EXPECT_EQ(done->root.permissive_ignores, c.permissive_after) << c.words[0];
    EXPECT_EQ(
        std::vector<Tool>(done->root.enabled_ignores->begin(), done->root.enabled_ignores->end()),
        c.completed)
        << c.words[0];
  }
}

TEST(OverrideArgs, ApplyingToAConfiguration) {
  auto parsed = parse({"--ignore",
                       "bad-return",
                       "--python-platform",
                       "linux",
                       "--python-platform",
                       "darwin",
                       "--python-platform",
                       "linux",
                       "--replace-imports-with-any",
                       "x.*",
                       "--recursion-depth-limit",
                       "0",
                       "--preset",
                       "basic",
                       "--search-path",
                       "/cli",
                       "--reveal-type-qualified-names",
                       "--tensor-shapes",
                       "false",
                       "--pytorch-efficiency-lints",
                       "false"});
  ConfigFile config = completed_base();
  config.root.errors = ErrorDisplayConfig{{ErrorKind::BadReturn, Severity::Error}};
  ConfigBase sub_settings;
  sub_settings.errors = ErrorDisplayConfig{{ErrorKind::BadReturn, Severity::Warn}};
  config.subconfigs.push_back(SubConfig{*Glob::parse("/p/**"), sub_settings});
  config.subconfigs.push_back(SubConfig{*Glob::parse("/q/**"), ConfigBase()});
  config.search_path = {"/tmp"};
  auto [done, errors] = parsed->args.override_config_at(std::move(config), std::nullopt);
  std::vector<std::string> texts;
  for (const ConfigError &e : errors) texts.push_back(e.to_string());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "`--tensor-shapes` is deprecated and has no effect. Tensor shape support is "
                       "enabled when `dimkits` is resolvable.",
                       "`--pytorch-efficiency-lints` is deprecated. Set "
                       "`--warn=pytorch-efficiency-lints` instead."}));
  EXPECT_EQ(done->root.errors->get(ErrorKind::BadReturn), Severity::Ignore);
  EXPECT_EQ(done->subconfigs[0].settings.errors->get(ErrorKind::BadReturn), Severity::Ignore);
  EXPECT_EQ(done->subconfigs[1].settings.errors->get(ErrorKind::BadReturn), Severity::Ignore);
  EXPECT_EQ(done->python_environment.python_platform->to_string(), "darwin, linux");
  EXPECT_EQ(done->root.recursion_depth_limit, 0u);
  EXPECT_EQ(done->root.pytorch_efficiency_lints, false);
  EXPECT_EQ(done->preset, Preset::Basic);
  EXPECT_EQ(done->preset_provenance, UnconfiguredResolution::command_line_preset());
  EXPECT_EQ(done->search_path_from_args, std::vector<fs::path>{"/cli"});
  EXPECT_EQ(done->search_path, std::vector<fs::path>{"/tmp"});
  EXPECT_TRUE(done->reveal_type_qualified_names);
  // The preset fills what the file left open; the command line's severity wins over all.
  EXPECT_EQ(done->root.errors->get(ErrorKind::MissingImport), Severity::Error);
  EXPECT_TRUE(done->module_matches_config(nullptr, ModuleName::from_str("x.y"),
                                          &ConfigBase::get_replace_imports_with_any));
}

// Without severity options a sub-configuration that has no `errors` table keeps none, so a file
// it covers takes its severities from the next covering sub-configuration that has one.
TEST(OverrideArgs, SubConfigurationsWithoutSeveritiesStayWithoutATable) {
  const ModulePath file = ModulePath::filesystem("/p/sub/x.py");
  struct Case {
    std::vector<std::string> words;
    std::optional<Severity> bad_return; // not asked when absent
    std::optional<Severity> bad_assignment;
  };
  const Case cases[] = {
      {{}, Severity::Ignore, std::nullopt},
      {{"--strict-callable-subtyping"}, Severity::Ignore, std::nullopt},
      // A named kind reaches every scope.
      {{"--warn", "bad-assignment"}, std::nullopt, Severity::Warn},
  };
  for (const Case &c : cases) {
    auto parsed = parse(c.words);
    ASSERT_EQ(parsed->error, "");
    ConfigFile config = completed_base();
    ConfigBase first;
    first.strict_callable_subtyping = true;
    ConfigBase second;
    second.errors = ErrorDisplayConfig{{ErrorKind::BadReturn, Severity::Ignore}};
    config.subconfigs.push_back(SubConfig{*Glob::parse("/p"), first});
    config.subconfigs.push_back(SubConfig{*Glob::parse("/p/**"), second});
    auto [done, errors] = parsed->args.override_config_at(std::move(config), std::nullopt);
    const ErrorDisplayConfig &table = done->get_error_config(file).display_config();
    const std::string words = fmt::format("{}", fmt::join(c.words, " "));
    if (c.bad_return) {
      EXPECT_EQ(table.severity(ErrorKind::BadReturn), *c.bad_return) << words;
    }
    EXPECT_EQ(table.get(ErrorKind::BadAssignment), c.bad_assignment) << words;
  }
}

TEST(OverrideArgs, InterpreterOptions) {
  // The file skips the query and names an interpreter: the path goes.
  ConfigFile skipping = completed_base();
  skipping.interpreters.python_interpreter_path = ConfigOrigin<fs::path>::config_file("/py");
  auto [a, a_errors] = parse({})->args.override_config_at(std::move(skipping), std::nullopt);
  EXPECT_TRUE(a->interpreters.skip_interpreter_query);
  EXPECT_FALSE(a->interpreters.python_interpreter_path);

  // A path on the command line turns the query back on, with the command line's origin.
  TempTree tree;
  const fs::path python = tree.script(
      "python",
      R"(echo '{"python_platform": "linux", "python_version": "3.9.2", "site_package_path": []}')");
  ConfigFile file_skips = completed_base();
  auto [b, b_errors] = parse({"--python-interpreter-path", python.native()})
                           ->args.override_config_at(std::move(file_skips), std::nullopt);
  EXPECT_FALSE(b->interpreters.skip_interpreter_query);
  EXPECT_EQ(b->interpreters.python_interpreter_path->origin, ConfigOriginKind::CommandLine);
  EXPECT_EQ(b->python_environment.python_version, PythonVersion(3, 9, 2));

  // A version given on the command line is never replaced by the query.
  ConfigFile versioned;
  auto [c, c_errors] =
      parse({"--python-interpreter-path", python.native(), "--python-version", "3.12"})
          ->args.override_config_at(std::move(versioned), std::nullopt);
  EXPECT_EQ(c->python_environment.python_version, PythonVersion(3, 12, 0));
}

} // namespace
} // namespace torvane
