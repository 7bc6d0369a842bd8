// Tests of the configuration file format: reading every key with its aliases and defaults, the
// refusals with their positions, writing back in key order, and version requirements.

#include "config/config_file_io.h"
#include "config/pep440.h"
#include "config/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// `EXPECT_TRUE` records a failure without returning, which a function with a return value needs,
// since gtest's fatal `ASSERT_` macros only compile in `void` functions. After a refused text the
// caller gets a default configuration, so its later checks run against defaults and usually fail
// too; the first failure, which prints the text, is the one to read.
ConfigFile read(std::string_view text) {
  auto config = parse_config(text);
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().alternate()) << "\n" << text;
  return config.ok() ? std::move(config).value() : ConfigFile();
}

// Mirror of `read`: an accepted text is recorded as a failure and yields an empty string, which
// then also fails the comparisons in the callers. `alternate()` is used rather than `message()` so
// that the whole rendered error can be matched.
std::string refusal(std::string_view text) {
  auto config = parse_config(text);
  EXPECT_FALSE(config.ok()) << text;
  return config.ok() ? std::string() : config.error().alternate();
}

// Keeps the table's own order and drops the values, so comparing the result with a list checks the
// order of the keys as well as their presence.
std::vector<std::string> extra_keys(const TomlTable &table) {
  std::vector<std::string> out;
  for (const TomlEntry &e : table) out.push_back(e.key);
  return out;
}

TEST(ConfigFormat, EmptyDocumentDefaults) {
  const ConfigFile config = read("");
  // The include patterns start out non-empty. Tests that compare written text therefore clear them
  // after reading.
  EXPECT_EQ(config.project_includes.to_string(), "[**/*.py*, **/*.ipynb]");
  EXPECT_TRUE(config.use_ignore_files);
  EXPECT_EQ(config.baseline_matching_mode, BaselineMatchingMode::Column);
  EXPECT_EQ(config.baseline_format, BaselineFormat::Full);
  EXPECT_FALSE(config.disable_search_path_heuristics);
  EXPECT_FALSE(config.coverage.includes);
  EXPECT_TRUE(config.root.extras.empty());
  // The reader sees only text, so the configuration has no file as its source yet.
  EXPECT_EQ(config.source, ConfigSource::synthetic());
}

TEST(ConfigFormat, EveryKey) {
  // Spellings with dashes and underscores are mixed on purpose to cover the aliases. All top-level
  // keys must stand before `[errors]`: in TOML a key after a header belongs to that table, so
  // `unknown-top` placed lower down would land in the extras of another block.
  const ConfigFile config = read(R"(
required-version = ">=0.1"
extends = "../base.toml"
project_includes = ["src"]
project-excludes = ["src/gen/**"]
disable-project-excludes-heuristics = true
search_path = ["lib", "/abs"]
disable-search-path-heuristics = true
enable-fallback-search-path = true
typeshed-path = "typeshed"
baseline = "baseline.json"
baseline-error-level = "warn"
baseline-matching-mode = "concise-description"
baseline-format = { minimal = {} }
baseline-auto-update = true
output-format = "json"
python_interpreter = "venv/bin/python"
python-interpreter-find-command = ["uv", "python", "find"]
python_version = "3.11"
python-platform = ["linux", "darwin"]
site_package_path = ["site"]
stdlib_paths = ["/usr/lib/python3.11"]
preset = "strict"
check-unannotated-defs = false
use-ignore-files = false
min-severity = "info"
skip-lsp-config-indexing = true
extra-file-extensions = ["pyx"]
unknown-top = 1

[errors]
bad-return = "warn"

[[sub_config]]
matches = "tests/**"
strict-callable-subtyping = true
mystery = "x"

[coverage]
includes = ["src"]
other = true

[build-system]
type = "custom"
command = ["./query"]
search-path-prefix = ["gen"]
)");
  EXPECT_EQ(config.required_version, ">=0.1");
  EXPECT_EQ(config.extends, fs::path("../base.toml"));
  EXPECT_EQ(config.project_includes.to_string(), "[src]");
  EXPECT_TRUE(config.disable_project_excludes_heuristics);
  EXPECT_EQ(config.search_path, (std::vector<fs::path>{"lib", "/abs"}));
  EXPECT_EQ(config.typeshed_path, fs::path("typeshed"));
  EXPECT_EQ(config.baseline_error_level, Severity::Warn);
  EXPECT_EQ(config.baseline_matching_mode, BaselineMatchingMode::ConciseDescription);
  // The text gives the format as a table, `{ minimal = {} }`; the writing test gives it as a plain
  // string, `"full"`. Both shapes are accepted.
  EXPECT_EQ(config.baseline_format, BaselineFormat::Minimal);
  EXPECT_EQ(config.output_format, OutputFormat::Json);
  // The value is compared together with its origin, because the origin decides whether the path is
  // written back.
  EXPECT_EQ(config.interpreters.python_interpreter_path,
            ConfigOrigin<fs::path>::config_file("venv/bin/python"));
  EXPECT_EQ(config.interpreters.python_interpreter_find_command->to_string(), "uv python find");
  // A version without a patch number gets patch 0, so "3.11" reads as 3.11.0.
  EXPECT_EQ(config.python_environment.python_version, PythonVersion(3, 11, 0));
  // Platforms come out sorted, not in the order written: the text lists linux first.
  EXPECT_EQ(config.python_environment.python_platform->to_string(), "darwin, linux");
  EXPECT_EQ(config.python_environment.site_package_path, PathList{"site"});
  EXPECT_EQ(config.python_environment.interpreter_stdlib_path, PathList{"/usr/lib/python3.11"});
  EXPECT_EQ(config.preset, Preset::Strict);
  EXPECT_EQ(config.root.check_unannotated_defs, false);
  EXPECT_EQ(config.root.errors->get(ErrorKind::BadReturn), Severity::Warn);
  EXPECT_FALSE(config.use_ignore_files);
  EXPECT_EQ(config.min_severity, Severity::Info);
  EXPECT_EQ(config.extra_file_extensions, std::vector<std::string>{"pyx"});
  // Being the full list of extras, this also proves that each other top-level key in the text was
  // taken by some field, aliases included. A key that lost its reader would show up here.
  EXPECT_EQ(extra_keys(config.root.extras), std::vector<std::string>{"unknown-top"});
  // Fatal, because the lines below index element 0.
  ASSERT_EQ(config.subconfigs.size(), 1u);
  EXPECT_EQ(config.subconfigs[0].settings.strict_callable_subtyping, true);
  // Unknown keys stay with the block they were written in: `mystery` is in the extras of the
  // sub-config and, by the check above, not in those of the root.
  EXPECT_EQ(extra_keys(config.subconfigs[0].settings.extras), std::vector<std::string>{"mystery"});
  EXPECT_EQ(config.coverage.includes->to_string(), "[src]");
  EXPECT_FALSE(config.coverage.excludes);
  EXPECT_EQ(extra_keys(config.coverage.extra_keys), std::vector<std::string>{"other"});
  ASSERT_TRUE(config.build_system);
  EXPECT_EQ(to_string(config.build_system->args),
            "Custom(command: [\"./query\"], repo_root: None)");
  EXPECT_EQ(config.build_system->search_path_prefix, std::vector<fs::path>{"gen"});
}

// Each case pairs a text with a fragment of its error. Fragments are enough here because the
// position, the excerpt and the key path around the message are checked exactly in the next test.
TEST(ConfigFormat, Refusals) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  // A key given under two spellings is a duplicate, and the message uses the main spelling
  // whichever ones were written: `site-package-path` with `site_package_path` is reported as
  // `site-packages-path`, which appears nowhere in that text. Variant names are case-sensitive, so
  // `JSON` is refused. The `3.x` case includes a line break to pin the key path directly after the
  // message.
  const Case cases[] = {
      {"search-path = []\nsearch_path = []", "duplicate field `search-path`"},
      {"python_version = \"3.10\"\npython-version = \"3.11\"", "duplicate field `python-version`"},
      {"site-package-path = []\nsite_package_path = []", "duplicate field `site-packages-path`"},
      {"python-interpreter = \"a\"\npython-interpreter-path = \"b\"",
       "duplicate field `python-interpreter-path`"},
      {"use-ignore-files = \"false\"", "invalid type: string \"false\", expected a boolean"},
      {"output-format = \"JSON\"",
       "unknown variant `JSON`, expected one of `min-text`, `full-text`, `full-text-with-github`, "
       "`json`, `github`, `junit-xml`, `code-climate`, `sarif`, `omit-errors`"},
      {"[sub-config]\nmatches = \"x\"", "invalid type: map, expected a sequence"},
      {"[[sub-config]]\nstrict-callable-subtyping = true", "missing field `matches`"},
      {"[[coverage]]\nincludes = []", "invalid type: sequence, expected struct CoverageConfig"},
      {"extends = [\"a.toml\"]", "invalid type: sequence, expected path string"},
      {"python-interpreter-path = 3",
       "data did not match any variant of untagged enum ConfigOrigin"},
      {"python-interpreter-find-command = []",
       "`python-interpreter-find-command` must contain a program"},
      {"python-interpreter-find-command = [\"\", \"x\"]",
       "`python-interpreter-find-command` program must not be empty"},
      {"project-includes = \"src\"", "invalid type: string \"src\", expected a sequence"},
      {"project-includes = [\"[\"]",
       "Failed to deserialize as Glob: While constructing glob pattern from ["},
      {"ignore-missing-imports = [3]",
       "invalid type: integer `3`, expected A string regex pattern"},
      {"python-platform = 3", "data did not match any variant of untagged enum Platform"},
      {"[build-system]\ncommand = []", "missing field `type`"},
      {"[build-system]\ntype = \"make\"", "unknown variant `make`, expected `tolk` or `custom`"},
      {"[build-system]\ntype = \"custom\"\ncommand = []",
       "Cannot produce a Vec1 with a length of zero."},
      {"preset = { strict = 1 }", "expected table, found integer"},
      {"python-version = \"3.x\"", "Invalid version string: 3.x.\nin `python-version`"},
      {"python_version = \"3.12.\"", "Invalid version string: 3.12.."},
  };
  for (const Case &c : cases) {
    const std::string got = refusal(c.text);
    // The text and the full error are printed because the cases share this one line, so the line
    // number alone would not tell which one failed.
    EXPECT_NE(got.find(c.message), std::string::npos) << c.text << "\n---\n" << got;
  }
}

TEST(ConfigFormat, RefusalsPointAtTheSpotAndNameTheKey) {
  // `bad-return = ` takes 13 characters, so the refused value 1 starts at column 14 and the caret
  // stands under it. Elements of an array of tables are counted from 0 in the key path, while
  // lines and columns count from 1.
  EXPECT_EQ(
      refusal(
          "a = 1\n[[sub-config]]\nmatches = \"tests/**\"\n[sub-config.errors]\nbad-return = 1\n"),
      "TOML parse error at line 5, column 14\n"
      "  |\n"
      "5 | bad-return = 1\n"
      "  |              ^\n"
      "expected string or boolean, found 1\n"
      "in `sub-config[0].errors.bad-return`");
  // A duplicate is a fault of the key, so the carets underline the second key, all 11 characters
  // of it, and not its value. The message has the main spelling; the key path keeps the spelling
  // found in the text.
  EXPECT_EQ(refusal("search-path = []\nsearch_path = []\n"),
            "TOML parse error at line 2, column 1\n"
            "  |\n"
            "2 | search_path = []\n"
            "  | ^^^^^^^^^^^\n"
            "duplicate field `search-path`\n"
            "in `search_path`");
  // A missing key is placed at the element that lacks it, named without a dangling dot.
  const std::string missing = refusal("[[sub-config]]\nstrict-callable-subtyping = true\n");
  EXPECT_TRUE(missing.ends_with("missing field `matches`\nin `sub-config[0]`")) << missing;
  // A refused pattern is named by the construction error alone, not the matcher's reason.
  EXPECT_TRUE(refusal("project-includes = [\"a[.py\"]\n")
                  .ends_with("\nFailed to deserialize as Glob: While constructing glob pattern "
                             "from a[.py\nin `project-includes[0]`"))
      << refusal("project-includes = [\"a[.py\"]\n");
  // Syntax errors come from the TOML reader with its own position.
  const std::string syntax = refusal("a = [1,\n");
  // Only the opening is compared, which leaves the reader free to choose the position and wording
  // for an unclosed array.
  EXPECT_TRUE(syntax.starts_with("TOML parse error at line ")) << syntax;

  // The table form has no positions: the message and the key alone.
  TomlTable merged;
  // Built by hand to stand for the merged table of an `extends` chain; passing `std::nullopt`
  // below means there is no text to quote.
  merged.push_back("use-ignore-files", TomlValue("no"));
  auto from_table = config_file_from_table(TomlValue(merged), std::nullopt);
  ASSERT_FALSE(from_table.ok());
  // Exact equality, not a search for a fragment, is what proves that no position or excerpt
  // precedes the message.
  EXPECT_EQ(from_table.error().message(),
            "invalid type: string \"no\", expected a boolean\nin `use-ignore-files`");
}

TEST(ConfigFormat, PyprojectTables) {
  // An empty `[tool.ruff]` is enough to set the flag: the entry has to exist, its content does not
  // matter.
  auto with = parse_pyproject_toml(
      "[project]\nname = \"x\"\n[tool.ruff]\n[tool.torvane]\npreset = \"basic\"\n");
  ASSERT_TRUE(with.ok());
  EXPECT_TRUE(with->has_python_tool);
  EXPECT_EQ(with->config->preset, Preset::Basic);
  // A file without `[tool]` is still read successfully; it just carries no configuration.
  auto marker = parse_pyproject_toml("[project]\nname = \"x\"\n");
  EXPECT_FALSE(marker->config);
  EXPECT_FALSE(marker->has_python_tool);
  auto mypy = parse_pyproject_toml("[tool.mypy]\nstrict = true\n");
  EXPECT_TRUE(mypy->has_python_tool);
  // An empty table counts as a configuration, unlike a missing one. Callers can tell the two apart
  // by whether `config` holds a value.
  EXPECT_TRUE(parse_pyproject_toml("[tool.torvane]\n")->config.has_value());
  // An entry of the wrong type is refused, not treated as missing.
  auto bad = parse_pyproject_toml("[tool]\ntorvane = \"x\"\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("invalid type: string \"x\", expected struct ConfigFile"),
            std::string::npos);
  auto bad_tool = parse_pyproject_toml("tool = 1\n");
  ASSERT_FALSE(bad_tool.ok());
  EXPECT_NE(bad_tool.error().message().find("expected struct Tool"), std::string::npos);
}

TEST(ConfigFormat, WritingInKeyOrder) {
  // A default configuration gives empty text, not a list of default values.
  EXPECT_EQ(*to_string_pretty(ConfigFile::default_()), "");

  ConfigFile config = read(R"(
output-format = "json"
search_path = ["lib", "vendor"]
python_version = "3.12"
python-platform = ["win32", "linux"]
baseline-matching-mode = "column"
baseline-format = "full"
use-ignore-files = true
preset = "strict"
replace_imports_with_any = ["a.*", "!a.b"]
zz-unknown = { nested = 1 }
untyped_def_behavior = "check-and-infer-return-any"
[errors]
bad-return = "error"
[[sub-config]]
matches = "tests/**"
infer-with-first-use = false
[sub-config.errors]
bad-override = "ignore"
[coverage]
other = 1
)");
  // A path with the automatic origin is not written, so the expected text has no interpreter key.
  // The same field with the `config_file` origin is written in the `platforms` case below.
  config.interpreters.python_interpreter_path = ConfigOrigin<fs::path>::auto_("/usr/bin/python3");
  config.interpreters.skip_interpreter_query = false;
  config.project_includes = Globs();
  EXPECT_EQ(*to_string_pretty(config), R"(search-path = [
    "lib",
    "vendor",
]
output-format = "json"
python-platform = [
    "linux",
    "win32",
]
python-version = "3.12.0"
preset = "strict"
replace-imports-with-any = [
    "a.*",
    "!a.b",
]
untyped-def-behavior = "check-and-infer-return-any"

[errors]
bad-return = "error"

[zz-unknown]
nested = 1

[[sub-config]]
matches = "tests/**/*"
infer-with-first-use = false

[sub-config.errors]
bad-override = "ignore"
)");
  // Reading the text back gives the same configuration.
  ConfigFile back = read(*to_string_pretty(config));
  // The text has no `project-includes`, so reading it brought the default patterns back; they are
  // cleared again to match `config`.
  back.project_includes = Globs();
  // Comparing texts covers only what is written. The automatic interpreter path, for one, is lost
  // on the way without failing this check.
  EXPECT_EQ(*to_string_pretty(back), *to_string_pretty(config));

  ConfigFile platforms;
  platforms.python_environment.python_platform = PythonPlatform::all();
  // A list that was set but is empty is written as `[]`, so it stays distinct from one that was
  // never set.
  platforms.python_environment.site_package_path = PathList{};
  platforms.interpreters.python_interpreter_path = ConfigOrigin<fs::path>::config_file("py");
  platforms.interpreters.skip_interpreter_query = true;
  EXPECT_EQ(*to_string_pretty(platforms),
            "python-interpreter-path = \"py\"\nskip-interpreter-query = "
            "true\npython-platform = \"all\"\nsite-packages-path = []\n");

  ConfigFile bad_path;
  // The byte 0xff cannot occur in UTF-8, and TOML text must be UTF-8, so writing fails as a whole
  // instead of altering the path.
  bad_path.search_path = {fs::path(std::string("/bad\xff"))};
  EXPECT_EQ(to_string_pretty(bad_path).error().message(), "path contains invalid UTF-8 characters");
}

TEST(ConfigFormat, SortedTablesForDisplay) {
  // Every table is sorted, the outer one too; an array of tables keeps its items in order while
  // each item's keys are sorted.
  ConfigFile config = read(R"(
project-excludes = ["x"]
preset = "strict"
untyped_def_behavior = "check-and-infer-return-any"
zz-unknown = { z = 1, y = 2 }
[errors]
bad-return = "error"
[[sub-config]]
matches = "b/**"
infer-with-first-use = false
[[sub-config]]
matches = "a/**"
check-unannotated-defs = true
)");
  config.project_includes = Globs();
  config.interpreters.skip_interpreter_query = false;
  EXPECT_EQ(write_toml(sort_tables(*to_toml_table(config)), TomlLayout::Pretty),
            R"(preset = "strict"
project-excludes = ["x"]
untyped-def-behavior = "check-and-infer-return-any"

[errors]
bad-return = "error"

[[sub-config]]
infer-with-first-use = false
matches = "b/**/*"

[[sub-config]]
check-unannotated-defs = true
matches = "a/**/*"

[zz-unknown]
y = 2
z = 1
)");
  // Keys compare by their bytes: capitals and digits before lower-case letters.
  TomlTable mixed;
  // The bytes are 0x39 for `9`, 0x42 for `B` and 0x61 for `a`. A key that is a prefix of another
  // comes first, hence `a` before `a-b`.
  for (const char *key : {"b", "a-b", "B", "a", "9"}) mixed.push_back(key, TomlValue(1));
  EXPECT_EQ(extra_keys(sort_tables(std::move(mixed))),
            (std::vector<std::string>{"9", "B", "a", "a-b", "b"}));
}

TEST(ConfigFormat, AtomicWriteIntoADirectory) {
  TempTree tree;
  // An existing file makes the write a replacement; the exact comparison below shows that nothing
  // of the old content survives.
  tree.write("torvane.toml", "old = true\n");
  ConfigFile config;
  config.preset = Preset::Legacy;
  ASSERT_TRUE(write_to_toml_in_directory(config, tree.root()).ok());
  std::ifstream in(tree.path("torvane.toml"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "preset = \"legacy\"\n");
  // No temporary file is left behind.
  size_t files = 0;
  // The temporary file is created in this same directory, so one left over would raise the count
  // to 2.
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(tree.root())) ++files;
  EXPECT_EQ(files, 1u);

  // Missing directories are not created. The outer error names the directory, and its first cause,
  // from the atomic write, names the file.
  auto missing = write_to_toml_in_directory(config, tree.path("no/such/dir"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "Failed to write config to " + tree.path("no/such/dir").native());
  EXPECT_EQ(missing.error().causes()[0],
            "When writing file `" + tree.path("no/such/dir/torvane.toml").native() + "`");
}

TEST(Pep440, VersionsAndSpecifiers) {
  // Dereferences without a check, so it must only be given text that parses; the refused `one`
  // calls `parse` directly.
  auto v = [](std::string_view text) { return *Pep440Version::parse(text); };
  // Missing release parts count as zero. The checks below climb the order: dev, alpha, beta,
  // release candidate, final, then post-release or local version. An epoch outweighs the release
  // number, so `1!0.1` is above `2.0`.
  EXPECT_TRUE(v("1.0") == v("1.0.0"));
  EXPECT_TRUE(v("1.0.dev1") < v("1.0a1"));
  EXPECT_TRUE(v("1.0a1") < v("1.0b2"));
  EXPECT_TRUE(v("1.0rc1") < v("1.0"));
  EXPECT_TRUE(v("1.0") < v("1.0.post1"));
  EXPECT_TRUE(v("1.0") < v("1.0+local"));
  EXPECT_TRUE(v("2.0") < v("1!0.1"));
  EXPECT_TRUE(v("v1.0-ALPHA.2") == v("1.0a2"));
  EXPECT_FALSE(Pep440Version::parse("one").ok());

  struct Case {
    std::string_view spec;
    std::string_view version;
    bool contains;
  };
  // An empty specifier accepts the version, and a comma means both parts must hold. `~=0.1.0`
  // stays within 0.1.x, while `~=0.1` allows 0.9. `<1.0` rejects 1.0rc1 although it sorts lower,
  // but `<1.0rc2` accepts it because the bound is itself a pre-release; `>1.0` likewise rejects
  // 1.0.post1. `==1.0` ignores the local part `+abc`, whereas `===` compares the text, so 0.1 does
  // not match 0.1.0.
  const Case cases[] = {
      {"", "0.1.0", true},          {">=99", "0.1.0", false},
      {">=0.1, <1", "0.1.0", true}, {">=0.1,<0.1", "0.1.0", false},
      {"==0.1.*", "0.1.7", true},   {"==0.2.*", "0.1.7", false},
      {"!=0.1.*", "0.1.7", false},  {"~=0.1.0", "0.1.9", true},
      {"~=0.1.0", "0.2.0", false},  {"~=0.1", "0.9", true},
      {"<1.0", "1.0rc1", false},    {"<1.0rc2", "1.0rc1", true},
      {">1.0", "1.0.post1", false}, {">1.0.post1", "1.0.post2", true},
      {"==1.0", "1.0+abc", true},   {"===0.1.0", "0.1.0", true},
      {"===0.1", "0.1.0", false},
  };
  for (const Case &c : cases) {
    auto specifiers = VersionSpecifiers::parse(c.spec);
    // Fatal, because the next line dereferences the result; one specifier that fails to parse
    // therefore ends the test and skips the remaining cases.
    ASSERT_TRUE(specifiers.ok()) << c.spec;
    EXPECT_EQ(specifiers->contains(v(c.version)), c.contains) << c.spec << " / " << c.version;
  }
  // The three refusals are a word without an operator, `~=` with a single release part, which
  // leaves no prefix to hold fixed, and an operator without a version.
  EXPECT_FALSE(VersionSpecifiers::parse("latest").ok());
  EXPECT_FALSE(VersionSpecifiers::parse("~=1").ok());
  EXPECT_FALSE(VersionSpecifiers::parse(">=").ok());
}

} // namespace
} // namespace torvane
