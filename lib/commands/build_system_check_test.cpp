// End to end through a build system: a project of several targets (a generated target under
// `buck-out`, targets whose roots overlap under `src`, per-target Python versions) is checked
// through a custom query command (a stand-in script printing the manifest) and gives the same
// diagnostics as the same files laid out plainly; the database is re-queried only when the
// files asked about change (or a rebuild is forced), and a changed answer drops the cached
// per-target settings. Also `tolk-check` and `bazel-check` on their inputs, their output read
// back as JSON.

#include "build_system/cache.h"
#include "build_system/testing/stand_in.h"
#include "lib/commands/config_finder.h"
#include "lib/commands/dispatch.h"
#include "lib/commands/handles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <set>
#include <tuple>

namespace torvane::commands {
namespace {

namespace fs = std::filesystem;
using testing_support::manifest_printer;
using testing_support::runs;
using ConfigTree = testing_support::TempTree;

std::string read_text(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program's command line in `dir`; gives the exit code.
int run_in(const fs::path &dir, std::vector<std::string> args) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  args.insert(args.begin(), "torvane");
  auto outcome = run(std::move(args));
  fs::current_path(before);
  if (!outcome.ok()) ADD_FAILURE() << failure_line(outcome.error());
  return outcome.ok() ? static_cast<int>(*outcome) : -1;
}

using Finding = std::tuple<std::string, int, int, std::string, std::string>;

// (file name, line, column, kind, message) of every record of a JSON error document.
std::set<Finding> findings(const nlohmann::json &records) {
  std::set<Finding> out;
  for (const auto &r : records) {
    out.emplace(fs::path(r["path"].get<std::string>()).filename().native(), r["line"].get<int>(),
                r["column"].get<int>(), r["name"].get<std::string>(),
                r["concise_description"].get<std::string>());
  }
  return out;
}

const char *const kMain = R"(import sys
from api.models import Model
from legacy.old import OLD

m: Model = Model()
y: str = OLD
if sys.version_info >= (3, 10):
    z: int = "a"
)";
const char *const kOld = R"(import sys

OLD: int = 1
if sys.version_info >= (3, 10):
    w: int = "b"
else:
    v: str = 1
)";
const char *const kModels = "class Model: ...\nbad: int = None\n";

class BuildSystemCheck : public ::testing::Test {
protected:
  static void SetUpTestSuite() { install_source_db_opener(); }

  // The build-system layout: one configuration, three targets.
  void lay_out_build_system() {
    const fs::path bs = tree / "bs";
    query = manifest_printer(tree);
    tree.file("bs/torvane.toml",
              "skip-interpreter-query = true\n[build-system]\ntype = \"custom\"\n"
              "command = [\"" +
                  query.native() + "\"]\n");
    tree.file("bs/src/app/main.py", kMain);
    tree.file("bs/src/app/BUCK");
    tree.file("bs/src/legacy/old.py", kOld);
    tree.file("bs/buck-out/gen/api/__init__.py");
    tree.file("bs/buck-out/gen/api/models.py", kModels);
    write_manifest("");
  }
  void write_manifest(const std::string &extra) {
    auto lib = [](std::string srcs, std::string version, std::string more = "") {
      return R"({"srcs": )" + srcs + R"(, "python_version": ")" + version +
             R"(", "python_platform": "linux")" + more + "}";
    };
    tree.file(
        "manifest.json",
        R"({"db": {
                "//app": )" +
            lib(R"({"app.main": ["src/app/main.py"]})", "3.12",
                R"(, "deps": ["//legacy", "//gen-alias"], "buildfile_path": "src/app/BUCK")") +
            R"(,
                "//legacy": )" +
            lib(R"({"legacy.old": ["src/legacy/old.py"]})", "3.8",
                R"(, "buildfile_path": "src/legacy/BUCK")") +
            R"(,
                "//gen-alias": {"alias": "//gen"},
                "//gen": )" +
            lib(R"({"api": ["api/__init__.py"], "api.models": ["api/models.py"]})", "3.12",
                R"(, "relative_to": "buck-out/gen")") +
            R"(},
              "root": ")" +
            (tree / "bs").native() + "\"" + extra + "}");
  }
  // The same files laid out plainly: one configuration per target.
  void lay_out_plainly() {
    tree.file("plain/p1/torvane.toml", "skip-interpreter-query = true\npython-version = "
                                       "\"3.12\"\nsearch-path = [\"../p2\", \"../gen\"]\n");
    tree.file("plain/p1/app/main.py", kMain);
    tree.file("plain/p2/torvane.toml", "skip-interpreter-query = true\npython-version = \"3.8\"\n");
    tree.file("plain/p2/legacy/old.py", kOld);
    tree.file("plain/gen/torvane.toml",
              "skip-interpreter-query = true\npython-version = \"3.12\"\n");
    tree.file("plain/gen/api/__init__.py");
    tree.file("plain/gen/api/models.py", kModels);
  }
  std::set<Finding> check(const fs::path &dir, std::vector<std::string> files) {
    const fs::path out = tree / "out.json";
    std::vector<std::string> args = {"check", "--output-format", "json", "-o", out.native()};
    // Absolute paths: the program reads the current directory once per process.
    for (const std::string &f : files) args.push_back((dir / f).native());
    run_in(dir, args);
    auto doc = nlohmann::json::parse(read_text(out), nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << read_text(out);
    return doc.is_discarded() ? std::set<Finding>{} : findings(doc["errors"]);
  }

  ConfigTree tree;
  fs::path query;
};

TEST_F(BuildSystemCheck, SameDiagnosticsAsAPlainLayout) {
  lay_out_build_system();
  lay_out_plainly();
  const std::set<Finding> through_targets =
      check(tree / "bs", {"src/app/main.py", "src/legacy/old.py", "buck-out/gen/api/__init__.py",
                          "buck-out/gen/api/models.py"});
  const std::set<Finding> plain =
      check(tree / "plain",
            {"p1/app/main.py", "p2/legacy/old.py", "gen/api/__init__.py", "gen/api/models.py"});
  EXPECT_EQ(through_targets, plain);
  // Per-target versions: the 3.12 branch is checked in main.py, the 3.8 one in old.py.
  std::set<std::pair<std::string, int>> where;
  for (const Finding &f : through_targets) where.emplace(std::get<0>(f), std::get<1>(f));
  EXPECT_TRUE(where.count({"main.py", 6}));
  EXPECT_TRUE(where.count({"main.py", 8}));
  EXPECT_TRUE(where.count({"old.py", 7}));
  EXPECT_FALSE(where.count({"old.py", 5}));
  EXPECT_TRUE(where.count({"models.py", 2}));
  EXPECT_EQ(runs(tree), 1u);
}

TEST_F(BuildSystemCheck, RequeriesOnlyWhenInputsChange) {
  lay_out_build_system();
  ConfigFinder finder = default_config_finder_with_overrides(ConfigOverrideArgs{}, std::nullopt);
  Handles listed = Handles::from_paths({tree / "bs/src/app/main.py"});
  auto first = listed.all(finder);
  ASSERT_EQ(first.handles.size(), 1u);
  EXPECT_EQ(first.handles[0].module().as_str(), "app.main");
  EXPECT_EQ(first.handles[0].sys_info().version(), PythonVersion(3, 12, 0));
  EXPECT_EQ(first.changed_configs.size(), 1u);
  EXPECT_EQ(runs(tree), 1u);
  // The same files again: nothing is run, nothing changed.
  auto again = listed.all(finder);
  EXPECT_TRUE(again.changed_configs.empty());
  EXPECT_EQ(runs(tree), 1u);
  // A new file: queried again; the answer is the same, so no configuration changed.
  listed.insert(ModulePath::filesystem(tree / "bs/src/legacy/old.py"));
  auto more = listed.all(finder);
  EXPECT_EQ(runs(tree), 2u);
  EXPECT_TRUE(more.changed_configs.empty());
  EXPECT_EQ(more.handles[1].sys_info().version(), PythonVersion(3, 8, 0));
  // The build system now names settings for every file: after the next query of changed inputs
  // the cached settings are dropped and the new block applies.
  const ModulePath main = ModulePath::filesystem(tree / "bs/src/app/main.py");
  ArcConfigFile config =
      finder.python_file(ModuleNameWithKind{ModuleName::from_str("app.main")}, main);
  EXPECT_TRUE(config->check_unannotated_defs(main));
  write_manifest(
      R"(, "configs": {"lax": {"check-unannotated-defs": false}}, "default_config": "lax")");
  listed.insert(ModulePath::filesystem(tree / "bs/buck-out/gen/api/models.py"));
  auto changed = listed.all(finder);
  EXPECT_EQ(runs(tree), 3u);
  EXPECT_EQ(changed.changed_configs.size(), 1u);
  EXPECT_FALSE(config->check_unannotated_defs(main));
}

TEST_F(BuildSystemCheck, QueryFailuresAreReportedAndTheRunGoesOn) {
  lay_out_build_system();
  tree.file("manifest.json", "this is not a manifest");
  const std::set<Finding> out = check(tree / "bs", {"src/legacy/old.py"});
  // Without an answer the file is checked under the configuration's own settings.
  EXPECT_FALSE(out.empty());
}

TEST_F(BuildSystemCheck, TolkCheckWritesItsErrorDocument) {
  tree.file(
      "t/src/pkg/mod.py",
      "from typing import reveal_type\nx: int = 'a'\nreveal_type(x)\ny: str = 1  # type: ignore\n");
  tree.file("t/src/pkg/warn.py", "import os\nz = 1  # type: ignore\n");
  tree.file("t/deps/dep.py", "d: int = 'b'\n");
  tree.file("t/sources.json",
            R"([["pkg/mod.py", "src/pkg/mod.py"], ["pkg/warn.py", "src/pkg/warn.py"]])");
  tree.file("t/deps.json", R"([["dep.py", "deps/dep.py"]])");
  tree.file("t/input.json", R"({"dependencies": ["deps.json"], "py_version": "3.12",
                                "sources": ["sources.json"], "system_platform": "linux"})");
  const fs::path out = tree / "t/out.json";
  EXPECT_EQ(
      run_in(tree / "t", {"tolk-check", "input.json", "-o", out.native(), "--include-suppressed"}),
      0);
  auto doc = nlohmann::json::parse(read_text(out));
  std::vector<std::string> seen;
  for (const auto &r : doc["errors"]) {
    seen.push_back(r["path"].get<std::string>() + ":" + std::to_string(r["line"].get<int>()) + ":" +
                   r["name"].get<std::string>() + (r.contains("suppressed") ? ":suppressed" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"src/pkg/mod.py:2:bad-assignment",
                                            "src/pkg/mod.py:3:reveal-type",
                                            "src/pkg/warn.py:2:unused-type-ignore",
                                            "src/pkg/mod.py:4:bad-assignment:suppressed"}));
  EXPECT_EQ(read_text(out).find('\n'), std::string::npos);

  // Dependencies are checked on request.
  EXPECT_EQ(
      run_in(tree / "t", {"tolk-check", "input.json", "-o", out.native(), "--check-dependencies"}),
      0);
  EXPECT_NE(read_text(out).find("deps/dep.py"), std::string::npos);
  // The corvik report: the project file names the module's files, which are there.
  const fs::path report = tree / "t/corvik";
  EXPECT_EQ(run_in(tree / "t", {"tolk-check", "input.json", "-o", out.native(), "--report-corvik",
                                report.native(), "--report-corvik-format", "json"}),
            0);
  auto project = nlohmann::json::parse(read_text(report / "torvane.corvik.json"));
  bool listed = false;
  for (const auto &[id, m] : project["modules"].items()) {
    if (m["module_name"] != "pkg.mod") continue;
    listed = m.value("is_internal", false);
    const std::string file = m["info_filename"].get<std::string>();
    for (const char *kind : {"definitions", "type_of_expressions", "call_graphs"}) {
      EXPECT_TRUE(fs::exists(report / kind / file)) << kind << "/" << file;
    }
  }
  EXPECT_TRUE(listed);
  // Its errors file holds what the document lists but the suppressed errors.
  std::multiset<std::string> reported;
  const auto errors_file = nlohmann::json::parse(read_text(report / "errors.json"));
  for (const auto &e : errors_file["errors"]) {
    reported.insert(e["module_name"].get<std::string>() + ":" + e["kind"].get<std::string>());
  }
  EXPECT_EQ(reported, (std::multiset<std::string>{"pkg.mod:bad-assignment", "pkg.mod:reveal-type",
                                                  "pkg.warn:unused-import"}));
  // A manifest that lists a module twice, here also as a dependency, still gets its report.
  tree.file("t/twice.json",
            R"([["pkg/mod.py", "src/pkg/mod.py"], ["pkg/mod.py", "src/pkg/mod.py"]])");
  tree.file("t/twice_input.json", R"({"dependencies": ["twice.json"], "py_version": "3.12",
                                      "sources": ["twice.json"], "system_platform": "linux"})");
  const fs::path twice = tree / "t/corvik_twice";
  EXPECT_EQ(run_in(tree / "t",
                   {"tolk-check", "twice_input.json", "-o", out.native(), "--check-dependencies",
                    "--report-corvik", twice.native(), "--report-corvik-format", "json"}),
            0);
  EXPECT_TRUE(fs::exists(twice / "torvane.corvik.json"));
  // Bad input fails the command; nothing is written.
  tree.file("t/bad.json", "{\"sources\": []}");
  fs::remove(out);
  auto failed = run({"torvane", "tolk-check", (tree / "t/bad.json").native(), "-o", out.native()});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failure_line(failed.error()).find("failed to parse input JSON"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
  auto regex = run({"torvane", "tolk-check", (tree / "t/input.json").native(),
                    "--skip-dependency-modules", "("});
  ASSERT_FALSE(regex.ok());
  EXPECT_NE(failure_line(regex.error()).find("invalid --skip-dependency-modules `(`"),
            std::string::npos);
}

// The body of an unannotated function is left unchecked by tolk-check's own settings, and by
// a preset that says so, but a corvik report describes every function: then it is checked.
TEST_F(BuildSystemCheck, TolkCheckChecksUnannotatedBodiesForACorvikReport) {
  tree.file("u/src/plain.py", "def f(x):\n    y: int = 'a'\n    return y\n");
  tree.file("u/sources.json", R"([["plain.py", "src/plain.py"]])");
  tree.file("u/input.json", R"({"dependencies": [], "py_version": "3.12",
                                "sources": ["sources.json"], "system_platform": "linux"})");
  const fs::path out = tree / "u/out.json";
  auto names = [&] {
    std::vector<std::string> seen;
    const auto doc = nlohmann::json::parse(read_text(out));
    for (const auto &r : doc["errors"]) seen.push_back(r["name"].get<std::string>());
    return seen;
  };
  struct Case {
    std::vector<std::string> extra;
    std::vector<std::string> expected;
  };
  const fs::path report = tree / "u/corvik";
  const std::vector<Case> cases = {
      {{}, {}},
      {{"--preset", "legacy"}, {}},
      {{"--report-corvik", report.native(), "--report-corvik-format", "json"}, {"bad-assignment"}},
      {{"--preset", "legacy", "--report-corvik", report.native(), "--report-corvik-format", "json"},
       {"bad-assignment"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"tolk-check", "input.json", "-o", out.native()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(run_in(tree / "u", args), 0) << ::testing::PrintToString(c.extra);
    EXPECT_EQ(names(), c.expected) << ::testing::PrintToString(c.extra);
  }
}

TEST_F(BuildSystemCheck, BazelCheckWritesDiagnosticsAndStatus) {
  tree.file(
      "b/pkg/mod.py",
      "from typing import reveal_type\nfrom gen.api import f\nx: int = f()\nreveal_type(x)\n");
  tree.file("b/bazel-out/gen/api.py", "def f() -> str: ...\n");
  tree.file("b/clean.py", "from typing import reveal_type\nreveal_type(1)\n");
  auto input = [](std::string roots) {
    return R"({"target": {"label": "@@//pkg:t", "workspace_name": "main", "package": "pkg", "name": "t",
               "rule_kind": "py_library"}, "check_roots": {"sources": )" +
           roots + R"(},
               "search_path": {"workspace_name": "main"},
               "path_overlays": [{"short_path": "gen/api.py", "path": "bazel-out/gen/api.py"}],
               "config": {"python_version": "3.12"}})";
  };
  tree.file("b/in.json", input(R"(["pkg/mod.py"])"));
  tree.file("b/clean.json", input(R"(["clean.py"])"));
  const fs::path out = tree / "b/out.json";
  EXPECT_EQ(run_in(tree / "b", {"bazel-check", "in.json", out.native()}), 1);
  auto doc = nlohmann::json::parse(read_text(out));
  ASSERT_EQ(doc["diagnostics"].size(), 2u);
  EXPECT_EQ(doc["diagnostics"][0]["target"], "//pkg:t");
  EXPECT_EQ(doc["diagnostics"][0]["name"], "bad-assignment");
  EXPECT_EQ(doc["diagnostics"][0]["path"], "pkg/mod.py");
  EXPECT_EQ(doc["diagnostics"][1]["name"], "reveal-type");
  // Only reveal_type output: written, status 0.
  EXPECT_EQ(run_in(tree / "b", {"bazel-check", "clean.json", out.native()}), 0);
  EXPECT_EQ(nlohmann::json::parse(read_text(out))["diagnostics"].size(), 1u);
  // A missing input: status 2 (exit code 3), the old output left alone.
  const std::string before = read_text(out);
  EXPECT_EQ(run_in(tree / "b", {"bazel-check", "missing.json", out.native()}), 3);
  EXPECT_EQ(read_text(out), before);
}

} // namespace
} // namespace torvane::commands
