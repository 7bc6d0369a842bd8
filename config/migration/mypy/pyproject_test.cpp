/*
 * Feeds TOML texts to the converter and checks the resulting sections, the keys set aside as
 * unread and the error messages. One large document covers the ordinary path, and short ones cover
 * the inputs that give no section and those that fail.
 */
#include "config/migration/mypy/pyproject.h"

#include <gtest/gtest.h>

namespace torvane::migration {
namespace {

TEST(PyprojectToIni, ConvertsTableAndOverrides) {
  // The document mixes known keys, two misspelled ones and three overrides. "Pkg.A" and "pkg.a"
  // differ only in case and come from different overrides, so mixing them up would show in the
  // checks below.
  auto model = pyproject_to_ini(R"(
[project]
name = "x"
[tool.ruff]
line-length = 100
[tool.mypy]
files = "src"
exclude = ["build/", "^docs/"]
disable_error_code = ["attr-defined", "union-attr"]
python_version = "3.11"
ignore_missing_imports = false
strict = true
Disallow_Untyped_Defs = true
follow-imports = "skip"
[[tool.mypy.overrides]]
module = ["Pkg.A", "pkg.b"]
ignore_missing_imports = true
[[tool.mypy.overrides]]
module = "quiet"
ignore_missing_imports = false
ignore_errors = true
plugins_here = 1
[[tool.mypy.overrides]]
module = "pkg.a"
follow_untyped_imports = false
)");
  ASSERT_TRUE(model.ok()) << model.error().alternate();
  EXPECT_EQ(model->get("mypy", "files"), "src");
  // The exclude patterns are joined with "|" into one regular expression, while the error codes
  // below get a comma.
  EXPECT_EQ(model->get("mypy", "exclude"), "build/|^docs/");
  EXPECT_EQ(model->get("mypy", "disable_error_code"), "attr-defined,union-attr");
  EXPECT_EQ(model->get("mypy", "python_version"), "3.11");
  // In the main table a false is written out; only an override drops it for this key.
  EXPECT_EQ(model->get("mypy", "ignore_missing_imports"), "false");
  EXPECT_EQ(model->get("mypy", "strict"), "true");
  // Keys outside the listed ones, dashed spellings included, never reach the sections: they
  // are kept aside, as written, to be named as not migrated.
  EXPECT_EQ(model->get("mypy", "disallow_untyped_defs"), std::nullopt);
  EXPECT_EQ(model->get("mypy", "follow-imports"), std::nullopt);
  using Unread = std::vector<std::pair<std::string, std::string>>;
  // The main table's unread keys come first, then those of the overrides, each under the section
  // name its module gives.
  EXPECT_EQ(model->unread(), (Unread{{"mypy", "Disallow_Untyped_Defs"},
                                     {"mypy", "follow-imports"},
                                     {"mypy-quiet", "plugins_here"}}));
  // Module patterns keep their case.
  EXPECT_EQ(model->sections(), (std::vector<std::string>{"mypy", "mypy-Pkg.A", "mypy-pkg.b",
                                                         "mypy-quiet", "mypy-pkg.a"}));
  EXPECT_EQ(model->get("mypy-Pkg.A", "ignore_missing_imports"), "True");
  // The exact name must win over "mypy-Pkg.A", which stands earlier, differs only in case and has
  // no such key.
  EXPECT_EQ(model->get("mypy-pkg.a", "follow_untyped_imports"), "false");
  EXPECT_EQ(model->get("mypy-pkg.b", "ignore_missing_imports"), "True");
  EXPECT_EQ(model->get("mypy-quiet", "ignore_errors"), "true");
  // An override's false is its default: it writes no key.
  EXPECT_EQ(model->get("mypy-quiet", "ignore_missing_imports"), std::nullopt);
}

TEST(PyprojectToIni, OnlyOverridesGiveNoMypySection) {
  // The first override has an option but no module, the second a module but no option. Sections
  // are made per module and by setting a key, so neither makes one.
  auto model = pyproject_to_ini("[[tool.mypy.overrides]]\nmodule = []\nignore_missing_imports = "
                                "true\n[[tool.mypy.overrides]]\nmodule = 'x'\n");
  ASSERT_TRUE(model.ok());
  EXPECT_TRUE(model->sections().empty());
  // An override that sets nothing but a false ignore_missing_imports makes no section.
  auto quiet = pyproject_to_ini(
      "[[tool.mypy.overrides]]\nmodule = ['a', 'b']\nignore_missing_imports = false\n");
  ASSERT_TRUE(quiet.ok());
  EXPECT_TRUE(quiet->sections().empty());
  auto files = pyproject_to_ini("[tool.mypy]\nfiles = []\n");
  ASSERT_TRUE(files.ok());
  // An empty list still writes its key, with empty text, so the lookup gives "" and not nothing.
  EXPECT_EQ(files->get("mypy", "files"), "");
}

TEST(PyprojectToIni, Failures) {
  // Cases match on a part of the message, because TOML errors also carry the position and the path
  // around it.
  struct Case {
    std::string_view text;
    std::string_view contains;
  } cases[] = {
      {"", "No [tool.mypy] section found in pyproject.toml"},
      {"[tool.ruff]\nx = 1\n", "No [tool.mypy] section found in pyproject.toml"},
      {"[tool.mypy]\npython_version = 3.11\n", "expected a string"},
      {"[tool.mypy]\nstrict = \"true\"\n", "expected a boolean"},
      {"[tool.mypy]\nfiles = [1]\n", "StringOrList"},
      {"[[tool.mypy.overrides]]\nignore_missing_imports = true\n", "missing field `module`"},
      {"[tool.mypy]\noverrides = {module = 'x'}\n", "expected a sequence"},
      {"[tool]\nmypy = \"x\"\n", "struct MypySection"},
      {"[tool.mypy\n", "TOML parse error"},
  };
  for (const Case &c : cases) {
    auto model = pyproject_to_ini(c.text);
    ASSERT_FALSE(model.ok()) << c.text;
    // The empty text is a valid TOML document, so it fails for the missing table and not for its
    // syntax.
    EXPECT_NE(model.error().alternate().find(c.contains), std::string::npos)
        << c.text << " -> " << model.error().alternate();
  }
}

} // namespace
} // namespace torvane::migration
