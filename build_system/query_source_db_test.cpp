// The query source database against stand-in query commands (scripts that print manifests, or
// fail, hang, print garbage): the queriers' command lines and failures, re-querying only on
// changed inputs, the update's normalisation and tables, lookups, and the shared cache.

#include "build_system/cache.h"
#include "build_system/query_source_db.h"
#include "build_system/testing/stand_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace torvane {
namespace {

using testing_support::manifest_printer;
using testing_support::runs;
using testing_support::script;
using testing_support::TempTree;

// Reads the file as raw bytes, so its length can be compared with a byte count such as
// `stdout_size`. A file that can't be opened gives an empty string, not a failure.
std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

SmallSet<Include> includes(std::initializer_list<Include> items) {
  SmallSet<Include> out;
  for (const Include &i : items) out.insert(i);
  return out;
}

std::shared_ptr<const SourceDbQuerier>
custom(std::vector<std::string> command,
       std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  auto q = std::make_shared<CustomQuerier>(CustomQueryArgs{std::move(command), std::nullopt});
  q->time_limit = limit;
  return q;
}

// `EXPECT_FALSE` lets the test go on, so an unexpected success returns the text "<ok>". The
// caller's comparison then fails readably, where asking a successful result for its error would
// not be valid.
std::string error_of(const SourceDbQueryOutput &out) {
  EXPECT_FALSE(out.manifest.ok());
  return out.manifest.ok() ? "<ok>" : out.manifest.error().alternate();
}

TEST(Querier, CommandLinesAndArgumentFile) {
  // With every option set, the order counts: the isolation directory stands before the `qorm`
  // subcommand, while the build-ID file and the extra arguments follow it and the query's own
  // target comes last.
  QormQuerier tolk(QormArgs{"iso", std::vector<std::string>{"a", "b"}});
  QueryCommand cmd = tolk.construct_command(std::filesystem::path("/tmp/id"));
  EXPECT_EQ(cmd.program, "tolk2");
  EXPECT_EQ(cmd.args,
            (std::vector<std::string>{"--isolation-dir", "iso", "qorm", "--write-build-id",
                                      "/tmp/id", "--reuse-current-config", "a", "b",
                                      "prelude//python/sourcedb/torvane.qorm:main"}));
  // Default arguments and no build-ID path drop the optional parts completely, leaving no empty
  // strings or flags without a value.
  EXPECT_EQ(QormQuerier(QormArgs{}).construct_command(std::nullopt).args,
            (std::vector<std::string>{"qorm", "--reuse-current-config",
                                      "prelude//python/sourcedb/torvane.qorm:main"}));
  // A custom command is split: its first element is the program and the rest are the arguments.
  // The build-ID path passed below leaves no trace in them.
  CustomQuerier mine(CustomQueryArgs{{"my-query", "--fast"}, std::nullopt});
  EXPECT_EQ(mine.construct_command(std::filesystem::path("/id")).args,
            std::vector<std::string>{"--fast"});

  TempTree tree;
  tree.file("manifest.json", R"({"db": {}, "root": "/r"})");
  auto querier = custom({manifest_printer(tree).native(), "--fast"});
  SourceDbQueryOutput out =
      querier->query_source_db(includes({Include::target(Target::from_string("//t:t")),
                                         Include::path(InternedPath::from_path("/r/a.py"))}),
                               tree.root());
  ASSERT_TRUE(out.manifest.ok()) << out.manifest.error().alternate();
  // The recorded text starts at the `--` separator and does not hold the command's own `--fast`.
  // Each input takes two lines, a flag for its kind and then its value.
  EXPECT_EQ(read_file(tree / "last-args.txt"), "--\n--target\n//t:t\n--file\n/r/a.py");
  EXPECT_EQ(out.exit_reason->name(), "success");
  EXPECT_EQ(out.stdout_size, read_file(tree / "manifest.json").size());
  EXPECT_FALSE(out.build_id.has_value());

  // No inputs: nothing runs.
  SourceDbQueryOutput none = querier->query_source_db({}, tree.root());
  // With an empty input set the root of the answer is the working directory that was passed in.
  // The run count stays at the one from the query above.
  EXPECT_EQ(none.manifest.value().root, tree.root());
  EXPECT_EQ(runs(tree), 1u);
}

TEST(Querier, FailuresBecomeErrors) {
  TempTree tree;
  const auto in = includes({Include::path(InternedPath::from_path("/r/a.py"))});
  // Writes to both streams before failing, to show that both reach the message. The blank line
  // after "partial" in the expected text is the newline of `echo` followed by the one of the
  // message format.
  auto failing = script(tree, "fail", "echo partial; echo oops >&2; exit 3");
  SourceDbQueryOutput failed = custom({failing.native()})->query_source_db(in, tree.root());
  EXPECT_EQ(error_of(failed), "Source DB query failed...\nSTDOUT: partial\n\nSTDERR: oops\n");
  EXPECT_EQ(failed.exit_reason->name(), "user_error");
  // The command did print something, but a failed run reports no output size.
  EXPECT_FALSE(failed.stdout_size.has_value());

  std::string body = "{\n\"db\": {\n";
  for (int i = 0; i < 60; ++i) body += "\"//t" + std::to_string(i) + "\": {\"alias\": \"x\"},\n";
  body += "\"//bad\": 1\n}, \"root\": \"/r\"}";
  tree.file("garbage.json", body);
  auto garbage = script(tree, "garbage", "cat '" + (tree / "garbage.json").native() + "'");
  const std::string message =
      error_of(custom({garbage.native()})->query_source_db(in, tree.root()));
  EXPECT_TRUE(message.starts_with("Context: ```\n\"//t30\"")) << message;
  EXPECT_NE(message.find("\"//bad\": 1 # THIS LINE HAS A PROBLEM\n}, \"root\": \"/r\"}\n```"),
            std::string::npos)
      << message;
  // The command in the message ends in an argument starting with `@`. The test stops at that sign
  // because the file name after it is not fixed.
  EXPECT_NE(message.find("Failed to construct valid `TargetManifestDatabase` from querier result. "
                         "Command run: " +
                         garbage.native() + " @"),
            std::string::npos);
  EXPECT_NE(
      message.find("data did not match any variant of untagged enum TargetManifest at line 63"),
      std::string::npos);

  // Exits with success but prints nothing, so the failure comes from parsing. The excerpt has no
  // line to show and uses a placeholder.
  auto silent = script(tree, "silent", "true");
  EXPECT_TRUE(error_of(custom({silent.native()})->query_source_db(in, tree.root()))
                  .starts_with("Context: ```\n<empty output>\n\n```: "));

  // A program that can't be started has its own message, without an excerpt, naming both the
  // command and the working directory.
  EXPECT_TRUE(error_of(custom({(tree / "missing").native()})->query_source_db(in, tree.root()))
                  .starts_with("Failed to run source DB query command `" +
                               (tree / "missing").native() + "` with working directory `" +
                               tree.root().native() + "`"));

  // A query that hangs is stopped at the time limit.
  auto hang = script(tree, "hang", "sleep 30");
  // The 20-second bound lies between the 300 ms limit and the script's 30-second sleep. A slow
  // machine still passes, but waiting for the script to end by itself would not.
  const auto start = std::chrono::steady_clock::now();
  SourceDbQueryOutput hung =
      custom({hang.native()}, std::chrono::milliseconds(300))->query_source_db(in, tree.root());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_NE(error_of(hung).find("did not finish within 0.3 seconds"), std::string::npos);
}

// The tolk querier passes a build-ID file, reads back what the tool wrote there unchanged, and
// removes both of its files; a query killed by a signal has no exit reason.
TEST(Querier, BuildIdTempFilesAndSignals) {
  TempTree tree;
  tree.file("manifest.json", R"({"db": {}, "root": "/r"})");
  const std::string dir = tree.root().native();
  // The script walks through its arguments. After `--write-build-id` it writes an ID to the path
  // that follows, notes that path and shifts once more to skip it. For an argument starting with
  // `@` it notes the rest as the argument file. Last it prints the manifest, so the query succeeds
  // and the notes can be checked afterwards.
  script(tree, "bin/tolk2",
         "while [ $# -gt 0 ]; do\n"
         "  case $1 in --write-build-id) printf 'id-7\\n' > \"$2\"; echo \"$2\" > '" +
             dir + "/id-file.txt'; shift;; @*) echo \"${1#@}\" > '" + dir +
             "/arg-file.txt';; esac\n"
             "  shift\n"
             "done\n"
             "cat '" +
             dir + "/manifest.json'");
  const char *old = std::getenv("PATH");
  // Copied into a string because `setenv` may invalidate the pointer that `getenv` returned.
  const std::string saved = old ? old : "";
  setenv("PATH", ((tree / "bin").native() + ":" + saved).c_str(), 1);
  const auto in = includes({Include::path(InternedPath::from_path("/r/a.py"))});
  SourceDbQueryOutput out = QormQuerier(QormArgs{}).query_source_db(in, tree.root());
  // Restored before the first `ASSERT`, which returns from the test on failure and would leave the
  // changed PATH to later tests in the process.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(out.manifest.ok()) << out.manifest.error().alternate();
  EXPECT_EQ(out.build_id, "id-7\n");
  // `echo` ended the noted path with a newline, which must go before the text can name a file.
  auto written_path = [&](std::string_view name) {
    std::string text = read_file(tree / name);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return std::filesystem::path(text);
  };
  const std::filesystem::path id_file = written_path("id-file.txt");
  const std::filesystem::path arg_file = written_path("arg-file.txt");
  // The name checks give the existence checks below their meaning: if the script had noted
  // nothing, the path would be empty and would "not exist" either way.
  EXPECT_TRUE(id_file.filename().native().starts_with("torvane_build_id_")) << id_file;
  EXPECT_TRUE(arg_file.filename().native().starts_with("torvane_build_query_")) << arg_file;
  EXPECT_FALSE(std::filesystem::exists(id_file));
  EXPECT_FALSE(std::filesystem::exists(arg_file));

  // `$$` is the process ID of the shell running the script, so the script kills itself and ends
  // without an exit code.
  auto killed = script(tree, "killed", "kill -9 $$");
  SourceDbQueryOutput died = custom({killed.native()})->query_source_db(in, tree.root());
  EXPECT_TRUE(error_of(died).starts_with("Source DB query failed...\nSTDOUT: "));
  EXPECT_FALSE(died.exit_reason.has_value());
  // The query did run, so it has a duration. Parsing was not reached, so that duration is absent.
  EXPECT_TRUE(died.query_duration.has_value());
  EXPECT_FALSE(died.parse_duration.has_value());
}

TEST(Querier, ExitReasonsAndExcerpts) {
  // Codes above 128 follow the shell convention of 128 plus the signal number: 130 - 128 = 2. The
  // code 200 is also above 128, yet it is reported whole as `other_200`, not as signal 72.
  EXPECT_EQ(TolkExitReason::from_exit_code(130).name(), "signal_2");
  EXPECT_EQ(TolkExitReason::from_exit_code(7).name(), "other_7");
  EXPECT_EQ(TolkExitReason::from_exit_code(200).name(), "other_200");
  EXPECT_EQ(TolkExitReason::from_exit_code(64).name(), "test_nothing");
  std::string text;
  for (int i = 1; i <= 100; ++i) text += std::to_string(i) + "\n";
  const std::string excerpt = format_parse_error_context(text, 50);
  EXPECT_TRUE(excerpt.starts_with("Context: ```\n20\n21\n"));
  EXPECT_NE(excerpt.find("\n50 # THIS LINE HAS A PROBLEM\n51\n"), std::string::npos);
  EXPECT_TRUE(excerpt.ends_with("\n70\n```"));
  EXPECT_EQ(format_parse_error_context("a\r\nb", 9),
            "Context: ```\na\nb # THIS LINE HAS A PROBLEM\n```");
}

TEST(Querier, RepoRootFromTheTolkTool) {
  TempTree tree;
  // Prints the root with blanks around it and then exits with 1. The expected result is the
  // trimmed path, so here the exit code does not turn usable output into an error.
  script(tree, "bin/tolk2", "echo '  /the/root  '; exit 1");
  const char *old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", ((tree / "bin").native() + ":" + saved).c_str(), 1);
  auto root = get_repo_root(QormArgs{}, tree.root());
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root.value(), "/the/root");
}

// A database over a stand-in command printing `manifest.json`.
struct Fixture {
  // Declared before `db` because members are destroyed in reverse order: the database goes first,
  // while the tree holding its command still exists.
  TempTree tree;
  std::shared_ptr<QuerySourceDatabase> db;

  // Construction runs no query. A test must write `manifest.json` before its first `query`, and
  // can replace it between queries to change the next answer.
  explicit Fixture(std::vector<Target> catch_all = {}, bool only = false) {
    db = std::make_shared<QuerySourceDatabase>(InternedPath::from_path(tree.root()),
                                               custom({manifest_printer(tree).native()}),
                                               std::move(catch_all), only);
  }
  void manifest(const std::string &json) { tree.file("manifest.json", json); }
  // The names are taken relative to the tree and need not exist on disk; most tests query files
  // they have not created. An empty list passes an empty set, which is a case of its own.
  SourceDbQueryResult query(std::initializer_list<std::string_view> files, bool force = false) {
    SmallSet<InternedPath> paths;
    for (std::string_view f : files) paths.insert(InternedPath::from_path(tree / f));
    return db->query_source_db(std::move(paths), force);
  }
  ModulePath at(std::string_view relative) const { return ModulePath::filesystem(tree / relative); }
  // Looks up `module` as if imported by the file `from`, which decides the target where the search
  // starts. The result is made relative to the tree, so expectations don't depend on where the
  // temporary directory lies.
  std::optional<std::string> lookup(std::string_view module, std::string_view from,
                                    std::optional<ModuleStyle> style = std::nullopt) const {
    const ModulePath origin = at(from);
    auto found = db->lookup(ModuleName::from_str(module), &origin, style);
    if (!found) return std::nullopt;
    return std::filesystem::relative(found->as_path(), tree.root()).native();
  }
};

// Builds one library entry as JSON text. `srcs` is a complete JSON object, and `extra` is pasted
// straight after the last field, so a non-empty one must begin with a comma, as in `, "deps":
// ["//b"]`.
std::string lib(std::string srcs, std::string extra = "") {
  return R"({"srcs": )" + srcs + R"(, "python_version": "3.12", "python_platform": "linux")" +
         extra + "}";
}

TEST(QuerySourceDatabase, RequeriesOnlyWhenInputsChange) {
  Fixture f;
  f.manifest(R"({"db": {"//a": )" + lib(R"({"a": ["a.py"]})") + R"(}, "root": "."})");
  auto first = f.query({"a.py", "b.py"});
  ASSERT_TRUE(first.changed.ok()) << first.changed.error().alternate();
  EXPECT_TRUE(first.changed.value());
  EXPECT_EQ(first.stats.file_count, 2u);
  EXPECT_EQ(first.stats.exit_reason, "success");
  EXPECT_TRUE(f.db->may_contain_module(ModuleName::from_str("a")));
  // Same files in another order: not run again.
  EXPECT_FALSE(f.query({"b.py", "a.py"}).changed.value());
  EXPECT_EQ(runs(f.tree), 1u);
  // Forced with the same answer: run, nothing changed.
  auto forced = f.query({"a.py", "b.py"}, true);
  // Forcing skips the comparison of inputs but not that of answers, so the command runs a second
  // time and the result is still "unchanged".
  EXPECT_FALSE(forced.changed.value());
  EXPECT_TRUE(forced.stats.forced);
  EXPECT_EQ(runs(f.tree), 2u);
  // A failing answer keeps the old state and the next call runs again.
  f.manifest("not json");
  // This is the third run: the failure is in reading the answer, after the command has been
  // started.
  EXPECT_FALSE(f.query({"c.py"}).changed.ok());
  EXPECT_TRUE(f.db->may_contain_module(ModuleName::from_str("a")));
  f.manifest(R"({"db": {}, "root": "."})");
  // Asks for the same file as the failed call. It runs again because the failed call's inputs were
  // not kept as the last ones; otherwise this would count as unchanged and the old tables would
  // stay.
  EXPECT_TRUE(f.query({"c.py"}).changed.value());
  EXPECT_EQ(runs(f.tree), 4u);
  EXPECT_FALSE(f.db->may_contain_module(ModuleName::from_str("a")));
  // An empty set after a query differs from it: nothing runs, the tables empty out.
  f.manifest(R"({"db": {"//a": )" + lib(R"({"a": ["a.py"]})") + R"(}, "root": "."})");
  // Fills the tables again first. The previous answer was empty, so going straight to an empty set
  // would have left nothing to change.
  EXPECT_TRUE(f.query({"a.py"}).changed.value());
  EXPECT_TRUE(f.query({}).changed.value());
  EXPECT_EQ(runs(f.tree), 5u);
}

TEST(QuerySourceDatabase, CatchAllOnlyIgnoresFiles) {
  Fixture f({Target::from_string("//all")}, true);
  f.manifest(R"({"db": {}, "root": "."})");
  EXPECT_TRUE(f.query({"a.py"}).changed.ok());
  // A different file, but in this mode the inputs are just the catch-all targets. The input set
  // equals the last one, so the command is not run again and the file count is 0.
  auto again = f.query({"b.py"});
  EXPECT_EQ(again.stats.file_count, 0u);
  EXPECT_EQ(runs(f.tree), 1u);
  EXPECT_EQ(read_file(f.tree / "last-args.txt"), "--\n--target\n//all");
}

TEST(QuerySourceDatabase, UpdateNormalisesAndDerivesTables) {
  Fixture f;
  // Created on disk because the link below needs a real directory to resolve to. The other sources
  // in the manifest exist by name alone.
  f.tree.file("real/pkg/mod.py");
  std::filesystem::create_directory_symlink(f.tree / "real", f.tree / "link");
  // `//b` lists one module twice, as a stub and as a source. Its two dependencies both end at
  // `//c`: `//alias1` goes through `//alias2`, and `//alias2` points there directly. `//a` repeats
  // a source of `//b` to force a choice of owner.
  f.manifest(R"({"db": {
      "//b": )" +
             lib(R"({"foo-stubs.bar": ["s/foo-stubs/bar.pyi"], "foo.bar": ["t/foo/bar.py"]})",
                 R"(, "buildfile_path": "b/BUCK", "deps": ["//alias1", "//alias2"])") +
             R"(,
      "//alias1": {"alias": "//alias2"}, "//alias2": {"alias": "//c"},
      "//c": )" +
             lib(R"({"pkg.mod": ["pkg/mod.py"]})", R"(, "relative_to": "link", "config": "c")") +
             R"(,
      "//a": )" +
             lib(R"({"foo.bar": ["t/foo/bar.py"]})") + R"(},
    "root": ")" +
             f.tree.root().native() + R"(", "configs": {"c": {}}, "extra_filetypes": ["thrift"]})");
  // `x.py` appears nowhere in the answer. The queried files are inputs to the build system and do
  // not filter what is stored.
  auto q = f.query({"x.py"});
  ASSERT_TRUE(q.changed.ok()) << q.changed.error().alternate();
  // Stubs merged into one module, the package derived from the first path, not the stub name.
  EXPECT_TRUE(f.db->may_contain_module(ModuleName::from_str("foo")));
  EXPECT_FALSE(f.db->may_contain_module(ModuleName::from_str("foo-stubs.bar")));
  // Two targets list t/foo/bar.py: the smaller name owns it.
  const std::filesystem::path bar = f.tree / "t/foo/bar.py";
  EXPECT_EQ(f.db->get_target(&bar), Target::from_string("//a"));
  // Sources under `relative_to` join the resolved directory.
  auto handle = f.db->handle_from_module_path(f.at("real/pkg/mod.py"));
  // The path is asked for through `real`, although the manifest says `link`: the tables are keyed
  // by the resolved path.
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->module().as_str(), "pkg.mod");
  const std::filesystem::path mod = f.tree / "real/pkg/mod.py";
  EXPECT_EQ(f.db->get_target_config_name(&mod), ConfigName("c"));
  EXPECT_EQ(f.db->get_target_root(nullptr), std::nullopt);
  // The alias chain resolves: //b finds pkg.mod through //c.
  EXPECT_EQ(f.lookup("pkg.mod", "s/foo-stubs/bar.pyi"), "real/pkg/mod.py");
  // Watch globs: the default extensions, the extra type, then the build file's whole name.
  std::vector<std::string> globs;
  for (const WatchPattern &w : f.db->get_paths_to_watch()) globs.push_back(w.glob());
  EXPECT_EQ(globs, (std::vector<std::string>{"**/*.py", "**/*.pyi", "**/*.ipynb", "**/*.thrift",
                                             "**/BUCK"}));
  // Sources outside the build file's directory count as generated; all under `relative_to`.
  SmallSet<InternedPath> generated = f.db->get_generated_files();
  EXPECT_TRUE(generated.contains(InternedPath::from_path(f.tree / "real/pkg/mod.py")));
  // The build file is `b/BUCK`, so its directory is `b`, and `s/foo-stubs/bar.pyi` lies outside
  // it.
  EXPECT_TRUE(generated.contains(InternedPath::from_path(f.tree / "s/foo-stubs/bar.pyi")));
  // The same answer again changes nothing.
  EXPECT_FALSE(f.query({"x.py"}, true).changed.value());
}

TEST(QuerySourceDatabase, UndefinedConfigsAndAliasCycles) {
  Fixture f;
  f.manifest(R"({"db": {"//a": )" + lib(R"({"a": ["a.py"]})") + R"(}, "root": "."})");
  // Installs a good answer first, so that the check after the refusal can show it is still in
  // place.
  ASSERT_TRUE(f.query({"a.py"}).changed.value());
  // `one` is missing both as the config of `//x` and as the default, yet the message names it
  // once. `two` comes from `//y`, so the one error covers all undefined names.
  f.manifest(R"({"db": {"//x": )" + lib(R"({"x": ["x.py"]})", R"(, "config": "one")") +
             R"(, "//y": )" + lib(R"({"y": ["y.py"]})", R"(, "config": "two")") +
             R"(}, "root": ".", "default_config": "one"})");
  auto refused = f.query({"b.py"});
  ASSERT_FALSE(refused.changed.ok());
  EXPECT_EQ(refused.changed.error().message(),
            "Build system response refers to the following configs, which it does not define: "
            "`{one, two}`");
  EXPECT_TRUE(f.db->may_contain_module(ModuleName::from_str("a")));
  // `//x` depends on `//p`, which leads to `//q` and back to `//p`. Following the aliases would
  // not end, so the update has to notice the repeat and return an error.
  f.manifest(R"({"db": {"//x": )" + lib(R"({"x": ["x.py"]})", R"(, "deps": ["//p"])") +
             R"(, "//p": {"alias": "//q"}, "//q": {"alias": "//p"}}, "root": "."})");
  auto cycle = f.query({"c.py"});
  ASSERT_FALSE(cycle.changed.ok());
  EXPECT_NE(cycle.changed.error().message().find("cycle of aliases"), std::string::npos);
}

TEST(QuerySourceDatabase, LookupPreferences) {
  Fixture f({Target::from_string("//catch")});
  // `//a` reaches `//b` but not `//catch`. For `m`, the search meets `a/m.pyi` first and must
  // still go on to `//b`, where the `m-stubs` directory marks a stub package. `deep` is not listed
  // as a module; it is implied by sources under both `b/deep` and `c/deep`.
  f.manifest(
      R"({"db": {
      "//a": )" +
      lib(R"({"m": ["a/m.pyi"], "a.own": ["a/own.py"]})", R"(, "deps": ["//b"])") + R"(,
      "//b": )" +
      lib(R"({"m": ["b/m-stubs/m.pyi"], "e": ["b/e.pyi"], "deep.x.y": ["b/deep/x/y.py"], "deep.z.w": ["c/deep/z/w.py"]})") +
      R"(,
      "//catch": )" +
      lib(R"({"only.catch": ["c/only/catch.py"]})") + R"(
    }, "root": ")" +
      f.tree.root().native() + R"("})");
  ASSERT_TRUE(f.query({"a/own.py"}).changed.ok());
  // A stub-package file of a dependency beats the own non-stub-package file.
  EXPECT_EQ(f.lookup("m", "a/own.py"), "b/m-stubs/m.pyi");
  // Executable wanted, only a stub listed: the stub, as a fallback.
  EXPECT_EQ(f.lookup("e", "a/own.py", ModuleStyle::Executable), "b/e.pyi");
  // An implied package directory; the smallest of several.
  EXPECT_EQ(f.lookup("deep", "a/own.py"), "b/deep");
  // Not owned by anything: the catch-all targets.
  EXPECT_EQ(f.lookup("only.catch", "elsewhere.py"), "c/only/catch.py");
  // `a/own.py` does have an owner, but neither `//a` nor `//b` lists the module, so the catch-all
  // targets are tried after them.
  EXPECT_EQ(f.lookup("only.catch", "a/own.py"), "c/only/catch.py");
  // Unknown modules and lookups without an importing file.
  EXPECT_EQ(f.lookup("nope", "a/own.py"), std::nullopt);
  EXPECT_FALSE(f.db->lookup(ModuleName::from_str("m"), nullptr, std::nullopt).has_value());
  // One path, one ModulePath.
  const ModulePath origin = f.at("a/own.py");
  EXPECT_EQ(f.db->lookup(ModuleName::from_str("m"), &origin, std::nullopt),
            f.db->lookup(ModuleName::from_str("m"), &origin, std::nullopt));
}

// Readers see the old answer or the new one while re-queries exchange the tables.
TEST(QuerySourceDatabase, LookupsDuringRequeries) {
  Fixture f;
  const std::string root = f.tree.root().native();
  // The two answers differ just in the path of `m`. `o.py` is in both, so the importing file has
  // an owner at all times and its handle must be found whichever answer is current.
  auto answer = [&](const std::string &file) {
    return R"({"db": {"//a": )" + lib(R"({"m": [")" + file + R"("], "o": ["o.py"]})") +
           R"(}, "root": ")" + root + R"("})";
  };
  f.manifest(answer("one/m.py"));
  // The first answer must be in place before the readers start, or their early lookups would find
  // nothing and be counted as bad.
  ASSERT_TRUE(f.query({"o.py"}).changed.ok());
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const auto found = f.lookup("m", "o.py");
        // An empty result is unequal to both strings, so a lookup that finds nothing during an
        // exchange counts as bad too.
        if (found != "one/m.py" && found != "two/m.py") ++bad;
        if (!f.db->handle_from_module_path(f.at("o.py"))) ++bad;
        (void)f.db->get_paths_to_watch();
      }
    });
  }
  for (int i = 0; i < 6; ++i) {
    f.manifest(answer(i % 2 == 0 ? "two/m.py" : "one/m.py"));
    // Forced because the file is the same in every round. The first round switches to `two/m.py`
    // and later ones alternate, so each answer differs from the one before. `EXPECT` is used
    // because an early return would destroy running threads, which terminates the program.
    EXPECT_TRUE(f.query({"o.py"}, /*force=*/true).changed.ok());
  }
  // Set before joining, since the readers loop until they see it. `bad` is read after the joins,
  // when its count is final.
  done = true;
  for (std::thread &t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(SourceDbCache, SharesDatabasesByKey) {
  TempTree tree;
  const std::filesystem::path query = manifest_printer(tree);
  // The command and repository root are the same for each setting, so two settings differ just in
  // what a test changes on purpose.
  auto setting = [&](std::vector<Target> catch_all = {}) {
    BuildSystem b{CustomQueryArgs{{query.native()}, tree.root()}};
    b.catch_all_targets = std::move(catch_all);
    b.search_path_prefix = {"gen", "../shared", "/abs/x"};
    return b;
  };
  BuildSystem one = setting(), two = setting();
  // Neither this flag nor the differing project directories `p` and `q` keep the two settings from
  // sharing one database.
  two.ignore_if_build_system_missing = true;
  auto a = get_source_db(one, tree / "p");
  auto b = get_source_db(two, tree / "q");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value()->get(), b.value()->get());
  // The call also rewrites the setting it is given: relative prefixes are joined to the project
  // directory and normalised, so `../shared` below `p` becomes `shared` in the tree. The absolute
  // path stays as it is.
  EXPECT_EQ(one.search_path_prefix,
            (std::vector<std::filesystem::path>{tree / "p/gen", tree / "shared", "/abs/x"}));
  BuildSystem other = setting({Target::from_string("//t")});
  // Catch-all targets change what is queried, so they are part of the key and give a separate
  // database.
  EXPECT_NE(get_source_db(other, tree / "p").value()->get(), a.value()->get());
  // Dropped everywhere: the next call builds a new one.
  const SourceDatabase *old = a.value()->get();
  // Overwriting the results releases the shared pointers they held. Both must go, as either one
  // would keep the database alive.
  a = Error("dropped");
  b = Error("dropped");
  BuildSystem again = setting();
  auto fresh = get_source_db(again, tree / "p");
  ASSERT_TRUE(fresh.ok());
  // Checks for non-null only: a new database may be given the address of the freed one, so
  // comparing with `old` would prove nothing.
  EXPECT_NE(fresh.value()->get(), nullptr);
  (void)old;

  BuildSystem missing{CustomQueryArgs{{(tree / "no-such-query").native()}, std::nullopt}};
  EXPECT_EQ(get_source_db(missing, tree.root()).error().message(),
            "Build system configured, but could not be found on PATH.");
  missing.ignore_if_build_system_missing = true;
  // With the flag set, a missing command is a success holding no database. Callers must therefore
  // check for an error and for an empty value separately.
  EXPECT_FALSE(get_source_db(missing, tree.root()).value().has_value());
  // A file that exists but is not executable counts as missing.
  BuildSystem plain{CustomQueryArgs{{tree.file("plain", "x").native()}, std::nullopt}};
  EXPECT_FALSE(get_source_db(plain, tree.root()).ok());
}

// A PATH entry that begins with "~" is a directory below the home directory.
TEST(SourceDbCache, FindsTheQueryThroughAHomePathEntry) {
  TempTree tree;
  script(tree, "home/tools/my-query", "exit 0");
  // Copies the value, and keeps "not set" apart from "set but empty" so that each variable can be
  // put back exactly.
  const auto saved = [](const char *name) -> std::optional<std::string> {
    const char *v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> old_home = saved("HOME"), old_path = saved("PATH");
  setenv("HOME", (tree / "home").c_str(), 1);
  // The first entry doesn't exist, so the search must go on to the second, which stands for
  // `home/tools` in the tree.
  setenv("PATH", "/no-such-dir:~/tools", 1);
  BuildSystem found{CustomQueryArgs{{"my-query"}, tree.root()}};
  auto db = get_source_db(found, tree.root());
  // `~tools` would mean the home directory of a user called `tools`, not a directory below HOME,
  // so the command must not be found. PATH is changed between the two calls because each one
  // searches it afresh.
  setenv("PATH", "~tools", 1);
  BuildSystem other_user{CustomQueryArgs{{"my-query"}, tree.root()}};
  auto not_found = get_source_db(other_user, tree.root());
  // Both results are already held, so the environment is restored before any `ASSERT` can leave
  // the test.
  for (const auto &[name, value] : {std::pair{"HOME", old_home}, std::pair{"PATH", old_path}}) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ASSERT_TRUE(db.ok()) << db.error().alternate();
  EXPECT_TRUE(db.value().has_value());
  ASSERT_FALSE(not_found.ok());
  EXPECT_EQ(not_found.error().message(),
            "Build system configured, but could not be found on PATH.");
}

} // namespace
} // namespace torvane
