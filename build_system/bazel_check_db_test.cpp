// The bazel-check input: reading, the path rules with their messages, and the module map.

#include "build_system/bazel_check_db.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace torvane {
namespace {

// Splices raw JSON fragments into one document, so each argument must already be valid JSON of the
// right shape. The target is fixed to workspace `main` and label `@@//pkg:t`, which is why
// expected messages name them. Passing "{}" as check_roots leaves out both lists, which lets a
// test reach the rules on search paths, overlays or configuration without any file to check.
std::string input(std::string check_roots,
                  std::string search_path = R"({"workspace_name": "main"})",
                  std::string overlays = "[]", std::string config = "{}") {
  return R"({"target": {"label": "@@//pkg:t", "workspace_name": "main", "package": "pkg",
             "name": "t", "rule_kind": "py_library"}, "check_roots": )" +
         check_roots + R"(, "search_path": )" + search_path + R"(, "path_overlays": )" + overlays +
         R"(, "config": )" + config + "}";
}

// A parse error returns here before planning starts, so callers see reading failures and planning
// failures through the same Result.
Result<BazelCheckPlan> plan(const std::string &text) {
  TORVANE_TRY(BazelCheckInput in, parse_bazel_check_input(text));
  return plan_bazel_check(in);
}

// Gives the error with its outer context joined in front of the cause. An unexpected success
// becomes "<ok>", which matches no expected message and so fails the comparison with a readable
// value.
std::string failure(const std::string &text) {
  auto p = plan(text);
  return p.ok() ? "<ok>" : p.error().alternate();
}

TEST(BazelCheckInput, ReadingAndConfig) {
  // The document also lacks check_roots and search_path, yet `label` is the field reported: the
  // target's own fields are read before those absences are noticed.
  EXPECT_EQ(parse_bazel_check_input(R"({"target": {}})").error().message(),
            "missing field `label`");
  // The trailing comma makes this invalid JSON. Only a fragment of the message is compared,
  // because its remaining text is not fixed here.
  EXPECT_NE(parse_bazel_check_input("{\"a\": 1,}").error().message().find("syntax error"),
            std::string::npos);
  auto p = plan(input(R"({"sources": ["pkg/mod.py"]})"));
  ASSERT_TRUE(p.ok()) << p.error().alternate();
  EXPECT_EQ(p.value().config.python_version, PythonVersion(3, 13, 0));
  EXPECT_FALSE(p.value().config.preset.has_value());
  // Finding the text at position 0 requires the message to start with this context while leaving
  // the cause after it open. Preset names are matched with their case, so `Strict` is refused.
  EXPECT_EQ(failure(input("{}", R"({"workspace_name": "main"})", "[]", R"({"preset": "Strict"})"))
                .find("invalid Bazel input config `preset`"),
            0u);
  auto severities = parse_bazel_config(BazelConfig{
      std::nullopt, std::nullopt, std::nullopt, nlohmann::json::parse(R"({"reveal-type": true})")});
  ASSERT_TRUE(severities.ok());
  // A JSON number is not converted to a boolean: 1 is an error although `true` is accepted above.
  EXPECT_EQ(parse_bazel_config(BazelConfig{std::nullopt, std::nullopt, std::nullopt,
                                           nlohmann::json::parse(R"({"bad-return": 1})")})
                .error()
                .alternate(),
            "invalid Bazel input config `error_severities`: expected string or boolean, found 1");
}

TEST(BazelCheckInput, PathRules) {
  struct Case {
    std::string value;
    // Passed as allow_external, which decides whether a leading `../<repo>/` is acceptable.
    bool external;
    std::string message; // empty: accepted
  };
  // The rows also pin which rule answers when several could. `../../x.py` has a second `..` where
  // the repository name belongs, so it gets the prefix message, while `.././x.py` has `.` there
  // and gets the component message. With external paths disallowed, `../ext` gets the shorter `..`
  // message that mentions no exception.
  const Case cases[] = {
      {"../ext/pkg/mod.py", true, ""},
      {"../../x.py", true,
       "Bazel short path `../../x.py` has invalid external prefix; expected `../<repo>/...`"},
      {".././x.py", true, "Bazel short path `.././x.py` must not contain `.` components"},
      {"pkg/../mod.py", true,
       "Bazel short path `pkg/../mod.py` must not contain `..` except leading `../` for external "
       "repos"},
      {"../ext", false, "Bazel short path `../ext` must not contain `..`"},
      {"./pkg/mod.py", true, "Bazel short path `./pkg/mod.py` must not contain `.` components"},
      {"pkg/./mod.py", true, "Bazel short path `pkg/./mod.py` must not contain `.` components"},
      {"pkg//mod.py", true,
       "Bazel short path `pkg//mod.py` must not contain empty components or trailing slashes"},
      {"/abs/mod.py", true, "Bazel short path `/abs/mod.py` must be relative, not absolute"},
      {"", true, "Bazel short path must not be empty"},
  };
  for (const Case &c : cases) {
    Status s = validate_relative_path(c.value, "short path", false, c.external);
    // Runs only if the first check passed, so the earlier failure is the one compared.
    // `/abs/mod.py` would otherwise split into an empty first component, but it is reported as
    // absolute.
    if (s.ok()) s = validate_no_empty_or_cur_dir_components(c.value, "short path");
    EXPECT_EQ(s.ok() ? std::string() : s.error().message(), c.message) << c.value;
  }
  EXPECT_EQ(failure(input(R"({"sources": ["/abs/mod.py"]})")),
            "invalid Bazel check root `/abs/mod.py` for target `@@//pkg:t`: Bazel short path "
            "`/abs/mod.py` must be relative, not absolute");
  EXPECT_EQ(failure(input(R"({"sources": ["x.pyw"]})")),
            "Bazel check root `x.pyw` for target `@@//pkg:t` is not a Python file");
  // The root is validated even though python_import_all_repositories is left at false and the list
  // would not be used for imports.
  EXPECT_EQ(
      failure(input("{}", R"({"workspace_name": "main", "repository_roots": ["pkg/sub/"]})")),
      "Bazel repository root `pkg/sub/` must not contain empty components or trailing slashes");
  // The helper keeps the target in `main`, so changing only the search path's workspace produces
  // the mismatch.
  EXPECT_EQ(failure(input("{}", R"({"workspace_name": "other"})")),
            "Bazel input target workspace `main` does not match search path workspace `other` for "
            "target `@@//pkg:t`");
  EXPECT_EQ(
      failure(input("{}", R"({"workspace_name": "main", "python_import_all_repositories": true})")),
      "`python_import_all_repositories` is true but `repository_roots` is empty for "
      "workspace `main`");
}

TEST(BazelCheckPlan, OverlaysRootsAndCandidates) {
  // Overlays: one moves a check root, one duplicates harmlessly, one adds a generated stub.
  auto p = plan(input(R"({"sources": ["pkg/mod.py"], "stubs": ["pkg/mod.py"]})",
                      R"({"workspace_name": "main", "explicit_imports": ["main/gen"]})",
                      R"([{"short_path": "pkg/mod.py", "path": "bazel-out/pkg/mod.py"},
                          {"short_path": "pkg/mod.py", "path": "bazel-out/pkg/mod.py"},
                          {"short_path": "gen/api-stubs/api.pyi", "path": "bazel-out/gen/api.pyi"}])"));
  ASSERT_TRUE(p.ok()) << p.error().alternate();
  std::vector<std::string> roots;
  for (const BazelSearchRoot &r : p.value().search_roots) {
    roots.push_back(r.logical_root.native() + "=" + r.physical_root.native());
  }
  // Explicit imports come before the workspace root. The physical side drops the main workspace's
  // name: `main/gen` is found at `gen`, and `main` itself at `.`.
  EXPECT_EQ(roots, (std::vector<std::string>{"main/gen=gen", "main=."}));
  const BazelCheckSourceDatabase &db = p.value().database;
  std::vector<std::string> checked;
  for (const Handle &h : db.modules_to_check()) {
    checked.push_back(std::string(h.module().as_str()) + "=" + h.path().as_path().native());
  }
  // The check root listed twice, moved by its overlay, is checked once; the overlay-only stub
  // is importable (by the first root it lies under) but not checked.
  EXPECT_EQ(checked, std::vector<std::string>{"pkg.mod=bazel-out/pkg/mod.py"});
  // The logical path is `main/gen/api-stubs/api.pyi`. Under the root `main/gen` that leaves
  // `api-stubs/api.pyi`, and dropping the `-stubs` suffix gives `api.api`. The physical path plays
  // no part in the name.
  const auto api = db.lookup(ModuleName::from_str("api.api"), nullptr, std::nullopt);
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ(api->as_path(), "bazel-out/gen/api.pyi");
  // `../ext/lib/x.py` becomes the logical path `ext/lib/x.py`, and the only root is `main`, so no
  // module name can be derived and the whole plan fails.
  EXPECT_NE(
      failure(input(R"({"sources": ["../ext/lib/x.py"]})"))
          .find("Bazel check root `../ext/lib/x.py` for target `@@//pkg:t` is not importable: "
                "Bazel logical path `ext/lib/x.py` is not under any search root"),
      std::string::npos);
  // Repeating an overlay is accepted only when both physical paths agree; here `main/a.py` would
  // have two different places.
  EXPECT_EQ(
      failure(input(
          "{}", R"({"workspace_name": "main"})",
          R"([{"short_path": "a.py", "path": "x/a.py"}, {"short_path": "a.py", "path": "y/a.py"}])")),
      "Bazel path overlay `a.py` for target `@@//pkg:t` conflicts with another overlay for "
      "normalized path `main/a.py`");
  // An overlay may move a file but not change its style, since `.py` is Executable and `.pyi` is
  // Interface.
  EXPECT_EQ(failure(input("{}", R"({"workspace_name": "main"})",
                          R"([{"short_path": "a.py", "path": "x/a.pyi"}])")),
            "Bazel logical path `main/a.py` has style `Executable`, but physical path `x/a.pyi` "
            "has style `Interface`");
}

TEST(BazelCheckPlan, ModuleMap) {
  auto p = plan(
      input(R"({"sources": ["pkg/mod.py", "pkg/mod.pyi", "app/main.py"], "stubs": ["pkg/mod.py"]})",
            R"({"workspace_name": "main", "main_file_directory": "app",
                          "repository_roots": ["zeta", "alpha"]})",
            R"([{"short_path": "foo-stubs/__init__.pyi", "path": "out/foo-stubs/__init__.pyi"}])",
            R"({"python_version": "3.10"})"));
  ASSERT_TRUE(p.ok()) << p.error().alternate();
  std::vector<std::string> roots;
  for (const BazelSearchRoot &r : p.value().search_roots) roots.push_back(r.logical_root.native());
  // repository_roots is given without python_import_all_repositories, so `zeta` and `alpha` add no
  // roots. The main file's directory comes before the workspace root.
  EXPECT_EQ(roots, (std::vector<std::string>{"main/app", "main"}));
  const BazelCheckSourceDatabase &db = p.value().database;
  std::vector<std::string> checked;
  for (const Handle &h : db.modules_to_check()) {
    checked.push_back(std::string(h.module().as_str()) + "=" + h.path().as_path().native());
  }
  // Modules follow the order of the inputs, but files of one module follow their rank, so
  // `mod.pyi` precedes `mod.py` although it is listed second. `app/main.py` is named `main`, not
  // `app.main`, because `main/app` is the earlier root.
  EXPECT_EQ(checked, (std::vector<std::string>{"pkg.mod=pkg/mod.pyi", "pkg.mod=pkg/mod.py",
                                               "main=app/main.py"}));
  const ModuleName mod = ModuleName::from_str("pkg.mod");
  EXPECT_EQ(db.lookup(mod, nullptr, std::nullopt)->as_path(), "pkg/mod.pyi");
  // The style request passes over the better-ranked `.pyi` and returns the first Executable
  // candidate.
  EXPECT_EQ(db.lookup(mod, nullptr, ModuleStyle::Executable)->as_path(), "pkg/mod.py");
  // The generated stub package is importable as `foo`.
  EXPECT_TRUE(db.may_contain_module(ModuleName::from_str("foo")));
  EXPECT_EQ(bazel_output_label("@@//pkg:t"), "//pkg:t");
  // Only a leading `@@` is removed; a single `@` names a repository and must stay.
  EXPECT_EQ(bazel_output_label("@repo//pkg:t"), "@repo//pkg:t");
}

// Importing every repository: the repository roots sorted by their bytes, each at its physical
// place; the main workspace's own root is then not added. A file of another repository takes its
// name under its repository's root, and the stub package ranks before a better root.
TEST(BazelCheckPlan, AllRepositoriesAndRanks) {
  auto p =
      plan(input(R"({"sources": ["../zeta/foo/__init__.py", "../alpha/foo-stubs/__init__.pyi"]})",
                 R"({"workspace_name": "main", "python_import_all_repositories": true,
                          "repository_roots": ["zeta", "alpha", "main"]})"));
  ASSERT_TRUE(p.ok()) << p.error().alternate();
  std::vector<std::string> roots;
  for (const BazelSearchRoot &r : p.value().search_roots) {
    roots.push_back(r.logical_root.native() + "=" + r.physical_root.native());
  }
  EXPECT_EQ(roots,
            (std::vector<std::string>{"alpha=external/alpha", "main=.", "zeta=external/zeta"}));
  const BazelCheckSourceDatabase &db = p.value().database;
  const ModuleName foo = ModuleName::from_str("foo");
  // `foo-stubs/__init__.pyi` loses its suffix and its `__init__`, so it shares the name `foo` with
  // the file from `zeta`.
  EXPECT_EQ(db.lookup(foo, nullptr, std::nullopt)->as_path(),
            "external/alpha/foo-stubs/__init__.pyi");
  EXPECT_EQ(db.lookup(foo, nullptr, ModuleStyle::Executable)->as_path(),
            "external/zeta/foo/__init__.py");
  // Both files remain check roots with handles of their own, even though they share one module
  // name.
  EXPECT_EQ(db.modules_to_check().size(), 2u);
  EXPECT_FALSE(db.as_live_source_database());
}

// A large target: every file is listed as a source and as a stub, and every other one is moved
// by an overlay. Each file is one entry, checked once at its overlay's place when it has one,
// and an overlay of a check root adds no input of its own.
TEST(BazelCheckPlan, LargeTargetMergesEveryFileOnce) {
  constexpr int kFiles = 3000;
  std::string roots;
  std::string overlays;
  for (int i = 0; i < kFiles; ++i) {
    // The name keeps its JSON quotes, so the same string serves as an array element and as a
    // short_path value.
    const std::string file = fmt::format("\"pkg/m{}.py\"", i);
    roots += (i ? ", " : "") + file;
    if (i % 2 == 0) {
      overlays += fmt::format("{}{{\"short_path\": {}, \"path\": \"out/m{}.py\"}}",
                              overlays.empty() ? "" : ", ", file, i);
    }
  }
  // `{0}` is used twice to put the same list in both fields; doubled braces are literal ones.
  auto p = plan(input(fmt::format(R"({{"sources": [{0}], "stubs": [{0}]}})", roots),
                      R"({"workspace_name": "main"})", "[" + overlays + "]"));
  ASSERT_TRUE(p.ok()) << p.error().alternate();
  const BazelCheckSourceDatabase &db = p.value().database;
  // The 6000 listed paths give 3000 handles. This must be an ASSERT, because the loop below
  // indexes the vector.
  ASSERT_EQ(db.modules_to_check().size(), static_cast<size_t>(kFiles));
  // Samples both ends and both parities: 0 and 1500 were moved to `out/`, while 1 and 2999 stay in
  // `pkg/`. Indexing by i also checks that input order is kept.
  for (int i : {0, 1, 1500, kFiles - 1}) {
    const Handle &h = db.modules_to_check()[static_cast<size_t>(i)];
    EXPECT_EQ(h.module().as_str(), fmt::format("pkg.m{}", i));
    EXPECT_EQ(h.path().as_path().native(),
              i % 2 == 0 ? fmt::format("out/m{}.py", i) : fmt::format("pkg/m{}.py", i));
  }
}

} // namespace
} // namespace torvane
