// Real-world configurations of mypy and pyright, each with the configuration it migrates to (as
// the TOML a user would find in the written torvane.toml), and the driver around them.

#include "config/config_file_io.h"
#include "config/migration/driver.h"
#include "config/migration/run.h"
#include "config/test_support.h"
#include "util/fs.h"

#include <gtest/gtest.h>

namespace torvane::migration {
namespace {

// Renders a config as the TOML that the cases compare against. A failed rendering is recorded
// without stopping the test, so the result is tested again before it is read; the caller then gets
// an empty string, and its own comparison fails under the case's name.
std::string toml_of(const ConfigFile &config) {
  auto text = to_string_pretty(config);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

// One source file and what its migration must give. The views point at string literals, which live
// as long as the program, so a row owns no text apart from the vector that holds its
// `not_migrated` views.
struct Case {
  // Printed when a check on the row fails; it plays no part in the migration.
  std::string_view name;
  // The file name decides the reader.
  std::string_view file;
  // Written to disk as it stands, so the indentation of continued INI lines and the JSON comments
  // and trailing commas are part of what is tested.
  std::string_view text;
  // Compared as a whole string, so the order of keys, the line breaks and the final newline count
  // as well as the values.
  std::string_view expected;
  // The options named as not migrated, in order.
  std::vector<std::string_view> not_migrated;
};

// Some rows depend on order. In the mixed-case row `[mypy-app.*]` comes before
// `[mypy-app.Tests.helpers]`, yet the expected sub-configs start with `helpers`, because a
// concrete module name sorts ahead of a pattern. In the first row `follow_untyped_imports` is
// False globally and True for `app.legacy.*`, which gives "!app.legacy.*" followed by the
// catch-all "*". In the strict pyright row `ignore` is written before `exclude`, but its glob
// comes last, since the migrater appends the `exclude` list first.
const Case kCases[] = {
    {"mypy.ini with per-module sections",
     "mypy.ini",
     R"([mypy]
python_version = 3.10
platform = darwin
files = src, tests
exclude = (?x)(
    ^build/
    | migrations/\d+_.*\.py$
  )
mypy_path = $MYPY_CONFIG_FILE_DIR/stubs:typings
python_executable = .venv/bin/python
warn_return_any = True
disallow_untyped_defs = True
check_untyped_defs = True
disable_error_code = import-untyped, annotation-unchecked
follow_untyped_imports = False

[mypy-django.*,celery.*]
ignore_missing_imports = True

[mypy-app.legacy.*]
disable_error_code = attr-defined, union-attr
follow_untyped_imports = True
)",
     R"toml(project-includes = [
    "src",
    "tests",
]
project-excludes = [
    "build/",
    "**/*migrations/*_*.py",
]
search-path = [
    "stubs",
    "typings",
]
python-interpreter-path = ".venv/bin/python"
python-platform = "darwin"
python-version = "3.10.0"
preset = "legacy"
ignore-missing-imports = [
    "django.*",
    "celery.*",
]
replace-untyped-imports-with-any = [
    "!app.legacy.*",
    "*",
]
check-unannotated-defs = true
infer-return-types = "never"

[errors]
implicit-any-parameter = "error"
no-any-return = "error"
unannotated-return = "error"
untyped-import = "ignore"

[[sub-config]]
matches = "**/app/legacy.py*"

[sub-config.errors]
missing-attribute = "ignore"

[[sub-config]]
matches = "**/app/legacy/"

[sub-config.errors]
missing-attribute = "ignore"
)toml",
     {"exclude (where a repetition of something other than `.` is taken as `*` (any run of "
      "characters))"}},
    {"[tool.mypy] with overrides",
     "pyproject.toml",
     R"([project]
name = "service"

[tool.mypy]
strict = true
python_version = "3.12"
exclude = ["^docs/", "setup\\.py$"]
enable_error_code = ["deprecated", "possibly-undefined"]
report_deprecated_as_note = true

[[tool.mypy.overrides]]
module = ["tests.*"]
disable_error_code = ["no-untyped-def"]

[[tool.mypy.overrides]]
module = "vendored.*"
follow_imports = "skip"
)",
     R"toml(project-excludes = [
    "docs/",
    "**/*setup.py",
]
python-version = "3.12.0"
preset = "legacy"
replace-imports-with-any = ["vendored.*"]
check-unannotated-defs = true
infer-return-types = "never"

[errors]
deprecated = "info"
implicit-any = "error"
implicit-any-parameter = "error"
method-assign = "error"
no-any-return = "error"
redundant-cast = "warn"
unannotated-return = "error"
unbound-name = "error"

[[sub-config]]
matches = "**/tests.py*"

[sub-config.errors]
implicit-any-parameter = "ignore"
unannotated-return = "ignore"

[[sub-config]]
matches = "**/tests/"

[sub-config.errors]
implicit-any-parameter = "ignore"
unannotated-return = "ignore"
)toml",
     {}},
    {"pyrightconfig.json with rule overrides and environments",
     "pyrightconfig.json",
     R"({
  // Project settings
  "include": ["src"],
  "exclude": ["**/__pycache__", "src/experimental"],
  "pythonVersion": "3.11",
  "pythonPlatform": "Linux",
  "typeCheckingMode": "standard",
  "reportMissingImports": "error",
  "reportMissingModuleSource": false,
  "reportOptionalMemberAccess": "warning",
  "reportPrivateUsage": "information",
  "executionEnvironments": [
    {"root": "src/legacy", "reportAttributeAccessIssue": "none"},
    {"root": "src/app"},
  ],
}
)",
     R"toml(project-includes = ["src"]
project-excludes = [
    "**/__pycache__",
    "src/experimental",
]
python-platform = "linux"
python-version = "3.11.0"
infer-with-first-use = false

[errors]
missing-attribute = "warn"
missing-import = "error"
missing-source = "ignore"
missing-source-for-stubs = "ignore"
protected-access = "info"

[[sub-config]]
matches = "src/legacy"

[sub-config.errors]
missing-attribute = "ignore"
missing-module-attribute = "ignore"
no-access = "ignore"
read-only = "ignore"
)toml",
     {}},
    {"[tool.basedpyright]",
     "pyproject.toml",
     R"([tool.basedpyright]
typeCheckingMode = "recommended"
reportAny = false
reportUnreachable = "hint"
)",
     R"toml(python-platform = "all"
preset = "all"
infer-with-first-use = false

[errors]
explicit-any-use = "ignore"
unreachable = "info"
unreachable-except-clause = "info"
unreachable-match-case = "info"
)toml",
     {}},
    {"pyright off mode",
     "pyrightconfig.json",
     R"({"typeCheckingMode": "off"})",
     R"toml(preset = "off"
infer-with-first-use = false
)toml",
     {}},
    {"mypy.ini with mixed-case modules and options without an equivalent",
     "mypy.ini",
     R"([mypy]
python_version = 3.11
plugins = mypy_django_plugin.main
disallow_untyped_defs = True
warn_unused_ignores = True
warn_unreachable = True
follow_imports = silent

[mypy-cx_Oracle]
ignore_missing_imports = True

[mypy-MySQLdb.*,PIL.*]
ignore_missing_imports = True

[mypy-*.migrations.*]
ignore_errors = True

[mypy-Legacy.Views]
ignore_errors = True

[mypy-app.*]
check_untyped_defs = True
warn_unused_ignores = False
strict_optional = False

[mypy-app.Tests.helpers]
disallow_untyped_defs = False
)",
     R"toml(project-excludes = [
    "**/migrations.py*",
    "**/migrations",
    "Legacy/Views.py*",
    "Legacy/Views/__init__.py*",
]
python-version = "3.11.0"
preset = "legacy"
ignore-missing-imports = [
    "cx_Oracle",
    "MySQLdb.*",
    "PIL.*",
]

[errors]
implicit-any-parameter = "error"
unannotated-return = "error"
unreachable = "error"

[[sub-config]]
matches = "**/app/Tests/helpers.py*"

[sub-config.errors]
implicit-any-parameter = "ignore"
unannotated-return = "ignore"

[[sub-config]]
matches = "**/app/Tests/helpers/__init__.py*"

[sub-config.errors]
implicit-any-parameter = "ignore"
unannotated-return = "ignore"

[[sub-config]]
matches = "**/app.py*"
check-unannotated-defs = true

[[sub-config]]
matches = "**/app/"
check-unannotated-defs = true
)toml",
     // warn_unused_ignores is not read, globally or per module: it is named.
     {"plugins", "warn_unused_ignores", "follow_imports = silent",
      "[mypy-app.*] warn_unused_ignores", "[mypy-app.*] strict_optional"}},
    {"[tool.mypy] overrides with per-module switches",
     "pyproject.toml",
     R"([tool.mypy]
plugins = ["pydantic.mypy"]
warn_unused_configs = true

[[tool.mypy.overrides]]
module = ["Service.API.*"]
disallow_untyped_defs = true
disallow_incomplete_defs = true
warn_unused_ignores = true

[[tool.mypy.overrides]]
module = "generated.*"
ignore_errors = true
implicit_reexport = true
)",
     R"toml(project-excludes = [
    "generated.py*",
    "generated",
]
preset = "legacy"

[[sub-config]]
matches = "**/Service/API.py*"

[sub-config.errors]
implicit-any-parameter = "error"
unannotated-return = "error"

[[sub-config]]
matches = "**/Service/API/"

[sub-config.errors]
implicit-any-parameter = "error"
unannotated-return = "error"
)toml",
     {"plugins", "warn_unused_configs", "[mypy-Service.API.*] warn_unused_ignores",
      "[mypy-generated.*] implicit_reexport"}},
    {"pyrightconfig.json with strict mode, ignore and environment versions (not read)",
     "pyrightconfig.json",
     R"({
  "include": ["src", "tests"],
  "ignore": ["src/Generated"],
  "exclude": ["**/node_modules"],
  "typeCheckingMode": "strict",
  "venvPath": ".",
  "venv": ".venv",
  "reportUnnecessaryTypeIgnoreComment": "warning",
  "reportUnhashable": "error",
  "executionEnvironments": [
    {"root": "src/Legacy", "pythonVersion": "3.9", "extraPaths": ["vendor"]},
    {"root": "tests", "pythonVersion": "3.9", "reportPrivateUsage": false},
  ],
}
)",
     R"toml(project-includes = [
    "src",
    "tests",
]
project-excludes = [
    "**/node_modules",
    "src/Generated",
]
infer-with-first-use = false

[[sub-config]]
matches = "tests"

[sub-config.errors]
protected-access = "ignore"
)toml",
     // Strict mode sets no preset: the mode is named among what is not carried over.
     {"venvPath", "venv", "reportUnnecessaryTypeIgnoreComment", "typeCheckingMode = strict",
      "reportUnhashable", "executionEnvironments[src/Legacy].pythonVersion",
      "executionEnvironments[src/Legacy].extraPaths",
      "executionEnvironments[tests].pythonVersion"}},
    {"pyproject.toml [tool.pyright] whose environments disagree on the version",
     "pyproject.toml",
     R"([tool.pyright]
pythonVersion = "3.12"
typeCheckingMode = "basic"

[[tool.pyright.executionEnvironments]]
root = "scripts"
pythonVersion = "3.8"
)",
     R"toml(python-version = "3.12.0"
infer-with-first-use = false
)toml",
     {"typeCheckingMode = basic", "executionEnvironments[scripts].pythonVersion"}},
    {"half-written mypy.ini",
     "mypy.ini",
     "[mypy]\npython_version = 3.x\nstrict = maybe\n",
     // "3.x" names no version: it is not read as 3.13, and it is named as not carried over.
     R"toml(preset = "legacy"
)toml",
     {"python_version = 3.x"}},
};

// Takes each row through the path a real file would take: write it, load it, then compare both the
// resulting config and the list of options left behind.
TEST(Migration, RealWorldConfigurations) {
  for (const Case &c : kCases) {
    // A new tree for each row keeps the sources apart, since several rows use the same file name,
    // such as mypy.ini or pyproject.toml.
    testing::TempTree tree;
    const std::filesystem::path file = tree.write(c.file, c.text);
    // With `Auto` the row does not say which tool it comes from; for pyproject.toml, where the
    // name fits both tools, the tables inside have to settle it.
    auto migrated = load_config_file(file, MigrationSource::Auto);
    // Fatal, because the checks below read the loaded value. It ends the whole test, so later rows
    // do not run after such a failure, whereas a mismatch below lets the loop go on.
    ASSERT_TRUE(migrated.ok()) << c.name << ": " << migrated.error().alternate();
    EXPECT_EQ(toml_of(migrated->config), c.expected) << c.name;
    // The views are copied into strings so that both sides have the same type. Order matters: for
    // pyright the unknown keys come first, then the mode, then rules without an error kind, then
    // the environments, which is why "typeCheckingMode = strict" stands between
    // `reportUnnecessaryTypeIgnoreComment` and `reportUnhashable`.
    EXPECT_EQ(migrated->not_migrated,
              std::vector<std::string>(c.not_migrated.begin(), c.not_migrated.end()))
        << c.name;
  }
}

// Covers input that must stop the load with an error, unlike a single option that cannot be
// carried over, which is merely named in `not_migrated`.
TEST(Migration, ParseFailuresAreErrors) {
  testing::TempTree tree;
  // The first three rows are broken in content: an unclosed section header, a doubled comma, and a
  // string where `include` takes a list. The last has a well-formed `[mypy]` section and is
  // refused for its file name.
  struct Bad {
    std::string_view file;
    std::string_view text;
    // A fragment of the error text; what surrounds it is left open.
    std::string_view contains;
  } cases[] = {
      {"mypy.ini", "[mypy\n", "While trying to read mypy config at"},
      {"pyrightconfig.json", "{\"include\": [\"src\"],, }", "expected value at line 1"},
      {"pyproject.toml", "[tool.pyright]\ninclude = 'src'\n",
       "Failed to load config from pyproject.toml"},
      {"setup.cfg", "[mypy]\n",
       "Currently only migration from pyrightconfig.json, mypy.ini, and "
       "pyproject.toml is supported"},
  };
  for (const Bad &c : cases) {
    // The rows can share one tree because their file names differ and the loader is given the
    // exact path.
    const std::filesystem::path file = tree.write(c.file, c.text);
    auto migrated = load_config_file(file, MigrationSource::Auto);
    // Must be fatal, since the next check reads the error, which exists only when the load failed.
    ASSERT_FALSE(migrated.ok()) << c.file;
    // `find` returns `npos` when the fragment is absent, so being unequal to it means that the
    // fragment was found.
    EXPECT_NE(migrated.error().alternate().find(c.contains), std::string::npos)
        << migrated.error().alternate();
  }
  // Neither the file nor its directory was created, so this reaches the read failure itself rather
  // than a parse error.
  auto missing = parse_mypy_config(tree.path("absent/mypy.ini"));
  ASSERT_FALSE(missing.ok());
  // Only the first 13 characters, the length of "couldn't read", are compared; the rest of the
  // cause is not pinned.
  EXPECT_EQ(missing.error().causes()[0].substr(0, 13), "couldn't read");
}

TEST(Migration, FindsAndChoosesSources) {
  testing::TempTree tree;
  tree.write("mypy.ini", "[mypy]\n");
  tree.write("pyrightconfig.json", "{}");
  tree.write("sub/pyproject.toml", "[project]\n");
  // Left empty, so that a search starting here has to climb to find anything.
  tree.mkdir("sub/deeper");
  // Both candidates lie in the same directory, and `Auto` takes mypy's.
  EXPECT_EQ(find_upward_config(tree.root(), MigrationSource::Auto), tree.path("mypy.ini"));
  // Naming a source passes over the other tool's file in the same directory.
  EXPECT_EQ(find_upward_config(tree.root(), MigrationSource::Pyright),
            tree.path("pyrightconfig.json"));
  // The nearest directory wins: sub/pyproject.toml is taken ahead of the root's mypy.ini although
  // it holds just a `[project]` table.
  EXPECT_EQ(find_upward_config(tree.path("sub/deeper"), MigrationSource::Auto),
            tree.path("sub/pyproject.toml"));

  // A section counts when it has a header line of its own, with spaces inside the brackets, a
  // trailing comment or a subtable such as `[tool.mypy.overrides]` allowed. Dotted keys, inline
  // tables and quoted names do not count, and `[tool.mypyx]` shows that a shared prefix is not
  // enough.
  struct Section {
    std::string_view text;
    bool found;
  } sections[] = {
      {"[tool.mypy]\n", true},
      {"[ tool.mypy ]  # comment\n", true},
      {"[[tool.mypy.overrides]]\n", true},
      {"[tool.mypy.overrides]\n", true},
      {"tool.mypy.strict = true\n", false},
      {"[tool]\nmypy = {strict = true}\n", false},
      {"[tool.\"mypy\"]\n", false},
      {"[tool.mypyx]\n", false},
  };
  for (const Section &c : sections) {
    EXPECT_EQ(has_toml_section(c.text, "tool.mypy"), c.found) << c.text;
  }

  // Both tables: auto migrates mypy; a table of neither kind falls to pyright's error.
  auto both = load_from_pyproject("[tool.mypy]\nstrict = true\n[tool.pyright]\n", tree.root(),
                                  MigrationSource::Auto);
  ASSERT_TRUE(both.ok());
  // `Legacy` is proof that mypy was chosen: the mypy migration sets it whatever the options are,
  // while the pyright checking mode leads to `Off`, `All` or no preset.
  EXPECT_EQ(both->config.preset, Preset::Legacy);
  auto neither = load_from_pyproject("[project]\n", tree.root(), MigrationSource::Auto);
  ASSERT_FALSE(neither.ok());
  EXPECT_EQ(neither.error().message(), "No [tool.pyright] section found in pyproject.toml");
}

// pyright's checking mode sets a preset only where the two mean the same: "off", and
// basedpyright's own default and strictest modes; "basic", "standard" and "strict" leave it unset.
TEST(Migration, CheckingModeToPreset) {
  using Mode = pyright::TypeCheckingMode;
  // The rows pair six modes and an unset mode with both values of `from_basedpyright`.
  // `Recommended`, `All` and the unset mode are where that flag changes the result.
  struct ModeCase {
    // Empty when the source names no mode; for basedpyright that counts as its default and gives
    // `Preset::All`.
    std::optional<Mode> mode;
    bool from_basedpyright;
    std::optional<Preset> preset;
  } cases[] = {
      {Mode::Off, false, Preset::Off},          {Mode::Off, true, Preset::Off},
      {Mode::Basic, false, std::nullopt},       {Mode::Basic, true, std::nullopt},
      {Mode::Standard, false, std::nullopt},    {Mode::Standard, true, std::nullopt},
      {Mode::Strict, false, std::nullopt},      {Mode::Strict, true, std::nullopt},
      {Mode::Recommended, false, std::nullopt}, {Mode::Recommended, true, Preset::All},
      {Mode::All, false, std::nullopt},         {Mode::All, true, Preset::All},
      {std::nullopt, false, std::nullopt},      {std::nullopt, true, Preset::All},
  };
  for (const ModeCase &c : cases) {
    // Built in memory, so the test exercises the conversion without a file or a parser.
    PyrightConfig pyright;
    pyright.type_checking_mode = c.mode;
    pyright.from_basedpyright = c.from_basedpyright;
    // The model is moved into `convert`, so the failure message reads from the row instead; an
    // unset mode is printed as -1.
    EXPECT_EQ(convert(std::move(pyright)).config.preset, c.preset)
        << (c.mode ? static_cast<int>(*c.mode) : -1) << " basedpyright " << c.from_basedpyright;
  }
}

// Follows the driver from source file to written output. The steps share one tree but work in
// separate directories, and some build on the files an earlier step left behind.
TEST(Migration, DriverWritesBesideTheSource) {
  testing::TempTree tree;
  tree.write("proj/mypy.ini", "[mypy]\nfiles = src\n");
  // A pyproject.toml without a tool table beside mypy.ini must not draw the output to itself: the
  // result still goes to torvane.toml.
  tree.write("proj/pyproject.toml", "[project]\nname = \"p\"\n");
  Args dry{tree.path("proj"), MigrationSource::Auto, /*dry_run=*/true, /*print_config=*/false};
  auto preview = dry.run();
  ASSERT_TRUE(preview.ok()) << preview.error().alternate();
  // A dry run still reports the path it would write to.
  EXPECT_EQ(preview->written, tree.path("proj/torvane.toml"));
  // Has to be checked before the real run below, which creates this very file.
  EXPECT_FALSE(std::filesystem::exists(tree.path("proj/torvane.toml")));

  Args real{tree.path("proj"), MigrationSource::Auto, false, false};
  ASSERT_TRUE(real.run().ok());
  // `files = src` becomes the include list, and the preset line appears for mypy sources even when
  // they set no error option.
  EXPECT_EQ(*read_to_string(tree.path("proj/torvane.toml"), ReadLimit::Small),
            "project-includes = [\"src\"]\npreset = \"legacy\"\n");

  tree.write("py/pyproject.toml", "[project]\nname = \"p\"\n\n[tool.basedpyright]\nreportAny = "
                                  "true\n");
  // Placed beside the source before the run, so that the driver can report it through
  // `found_baseline`.
  tree.write("py/.basedpyright/baseline.json", "{}");
  // Names the file itself, where the runs above were given a directory to search.
  Args pyproject{tree.path("py/pyproject.toml"), MigrationSource::Auto, false, false};
  auto outcome = pyproject.run();
  ASSERT_TRUE(outcome.ok()) << outcome.error().alternate();
  EXPECT_TRUE(outcome->found_baseline);
  // A pyproject.toml source is updated in place, so input and output are the same file and no
  // torvane.toml may appear next to it.
  EXPECT_EQ(outcome->written, tree.path("py/pyproject.toml"));
  EXPECT_FALSE(std::filesystem::exists(tree.path("py/torvane.toml")));
  const std::string updated = *read_to_string(tree.path("py/pyproject.toml"), ReadLimit::Small);
  // The user's own table must survive the rewrite, with the new section added to the file.
  EXPECT_NE(updated.find("[project]\nname = \"p\""), std::string::npos);
  EXPECT_NE(updated.find("[tool.torvane]"), std::string::npos);

  // Relies on the run above, which put the `[tool.torvane]` section into this file; without that
  // section the call is refused, as the last baseline check shows.
  ASSERT_TRUE(write_torvane_baseline(tree.path("py/pyproject.toml")).ok());
  // Header and key are searched as one piece of text, so this also fixes the key's place directly
  // below the header, where it belongs to that table.
  EXPECT_NE(read_to_string(tree.path("py/pyproject.toml"), ReadLimit::Small)
                ->find("[tool.torvane]\nbaseline = \"torvane_baseline.json\"\n"),
            std::string::npos);
  // An existing `baseline` is replaced where it stands rather than added a second time, since TOML
  // does not allow a key twice in one table. The `preset` line must come through unchanged.
  tree.write("t/torvane.toml", "baseline = \"old.json\"\npreset = \"basic\"\n");
  ASSERT_TRUE(write_torvane_baseline(tree.path("t/torvane.toml")).ok());
  EXPECT_EQ(*read_to_string(tree.path("t/torvane.toml"), ReadLimit::Small),
            "baseline = \"torvane_baseline.json\"\npreset = \"basic\"\n");
  const std::string no_table = "[project]\nname = \"x\"\n";
  tree.write("n/pyproject.toml", no_table);
  auto refused = write_torvane_baseline(tree.path("n/pyproject.toml"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("has no [tool.torvane] section"), std::string::npos);
  // A refused call must leave the file exactly as it was, so the text is compared with the string
  // that was written.
  EXPECT_EQ(*read_to_string(tree.path("n/pyproject.toml"), ReadLimit::Small), no_table);

  // The path does not exist at all, so the run has to fail while locating its source.
  Args missing{tree.path("nowhere"), MigrationSource::Auto, false, false};
  auto failed = missing.run();
  ASSERT_FALSE(failed.ok());
  // Compares the first 36 characters, the length of the expected wording, and leaves the remainder
  // of the message open.
  EXPECT_EQ(failed.error().message().substr(0, 36), "Could not find or access config file");
}

} // namespace
} // namespace torvane::migration
