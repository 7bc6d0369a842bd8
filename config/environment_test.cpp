// Tests of the interpreter query: real interpreters (Debian's python3 and, where installed, the
// pyenv ones), fake interpreters that reply with fixed text, broken and hanging ones, the cache,
// editable installs and the merge of configured and queried values. Also the choice of the
// interpreter.

#include "config/environment.h"
#include "config/interpreter_cache.h"
#include "config/interpreters.h"
#include "config/process.h"
#include "config/test_support.h"
#include "util/testing/scoped_variable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace torvane {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// A fake interpreter: counts its runs in a file and prints `reply`.
fs::path fake_interpreter(const TempTree &tree, std::string_view name, std::string_view reply,
                          int exit_code = 0) {
  // The counter does not exist until the script first runs, and each run appends one line to it.
  // The reply sits in a file of its own and is printed with cat, so its quotes need no escaping
  // for the shell. Because both names derive from `name`, a second fake of the same name in one
  // tree would add to the same count.
  const fs::path counter = tree.path(std::string(name) + ".runs");
  const fs::path reply_file = tree.write(std::string(name) + ".reply", reply);
  return tree.script(std::string(name),
                     fmt::format("echo run >> '{}'\ncat '{}'\nexit {}", counter.native(),
                                 reply_file.native(), exit_code));
}

// An interpreter that was never started has no counter file; the stream then fails to open, the
// loop body is not entered and the result is 0.
int runs(const TempTree &tree, std::string_view name) {
  std::ifstream in(tree.path(std::string(name) + ".runs"));
  int n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

// Queries an interpreter that is expected to fail and returns the text of its error. Both halves
// of the contract are checked: the caller gets the fallback environment and an error together.
// Without an error the result is an empty string, so the caller's comparison fails instead of
// reading an empty optional. Tests also call it just to trigger one more query.
std::string failure(const fs::path &interpreter) {
  auto [env, error] = PythonEnvironment::get_interpreter_env(interpreter);
  EXPECT_EQ(env, PythonEnvironment::fallback_environment());
  EXPECT_TRUE(error.has_value());
  return error ? error->message() : std::string();
}

// The first line of a query failure's message. It ends in a newline, and the specific cause
// follows directly, so tests append the cause to it.
std::string prefix(const fs::path &interpreter) {
  return fmt::format("Failed to query interpreter at {}, falling back to default Python "
                     "environment settings\n",
                     interpreter.native());
}

// Pins the query script by its length and its number of newlines. An edit to the script, even in
// white space, has to update these numbers too.
TEST(InterpreterQuery, ScriptShape) {
  const std::string_view script = interpreter_query_script();
  EXPECT_EQ(script.size(), 892u);
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 15);
}

TEST(InterpreterQuery, DebianPython) {
  const fs::path python = "/usr/bin/python3";
  // The test needs a real interpreter, so a machine without one skips it rather than failing.
  if (!fs::exists(python)) GTEST_SKIP() << "no /usr/bin/python3";
  auto [env, error] = PythonEnvironment::get_interpreter_env(python);
  ASSERT_FALSE(error) << error->report();
  ASSERT_TRUE(env.python_version);
  EXPECT_EQ(env.python_version->major, 3u);
  EXPECT_EQ(env.python_platform->to_string(), "linux");
  // The directories that the interpreter reports land in `interpreter_site_package_path`;
  // `site_package_path` stays an empty list after a query.
  EXPECT_EQ(env.site_package_path, PathList{});
  EXPECT_FALSE(env.interpreter_stdlib_path.empty());
  // Matching on "packages" accepts both `dist-packages`, Debian's name, and the usual
  // `site-packages`. One such entry is enough.
  bool has_dist_packages = false;
  for (const fs::path &p : env.interpreter_site_package_path) {
    has_dist_packages = has_dist_packages || p.native().find("packages") != std::string::npos;
    // Python's own search path normally holds a zipped standard library and `lib-dynload`. Neither
    // holds installed packages, so neither may show up among the site-package directories.
    EXPECT_EQ(p.native().find(".zip"), std::string::npos);
    EXPECT_FALSE(p.native().ends_with("/lib-dynload"));
  }
  EXPECT_TRUE(has_dist_packages);
}

TEST(InterpreterQuery, PyenvPythons) {
  const char *home = std::getenv("HOME");
  // pyenv names each installation's directory after its version, so the directory name doubles as
  // the expected answer below.
  const fs::path versions = fs::path(home ? home : "/root") / ".pyenv" / "versions";
  int queried = 0;
  for (const char *version : {"3.12.1", "3.8.18"}) {
    const fs::path python = versions / version / "bin" / "python3";
    // Each version is optional. The count of queried ones separates a pass from a run in which
    // nothing was tested, which is reported as skipped.
    if (!fs::exists(python)) continue;
    auto [env, error] = PythonEnvironment::get_interpreter_env(python);
    ASSERT_FALSE(error) << error->report();
    EXPECT_EQ(fmt::format("{}", *env.python_version), version);
    ++queried;
  }
  if (queried == 0) GTEST_SKIP() << "no pyenv interpreters";
}

TEST(InterpreterQuery, BrokenInterpreters) {
  TempTree tree;
  // Here the process cannot be started at all, so the cause is the system's error text with its
  // number, and there is no output to quote.
  const fs::path missing = tree.path("no-such-python");
  EXPECT_EQ(failure(missing), prefix(missing) + "No such file or directory (os error 2)");

  // A non-zero exit puts both streams into the message. The blank line after `partial` comes from
  // two newlines: the one echo printed and the one in the message's own layout. The captured text
  // is therefore quoted untrimmed.
  const fs::path exits = tree.script("exits", "echo partial; echo oops >&2; exit 1");
  EXPECT_EQ(failure(exits), prefix(exits) + fmt::format("Unable to query interpreter {} for "
                                                        "environment info:\nSTDOUT: partial\n\n"
                                                        "STDERR: oops\n",
                                                        exits.native()));

  // The exit status is 0 here, so the failure comes from reading the reply. Just the start is
  // compared, because the rest is the JSON parser's own description of the position and the token.
  const fs::path garbage = tree.script("garbage", "echo 'this is not json'");
  EXPECT_TRUE(failure(garbage).starts_with(prefix(garbage) + "parse error")) << failure(garbage);

  // The octal escapes produce the bytes 0xFF and 0xFE, which cannot occur in UTF-8. The message
  // speaks of stdout and not of a parse error, so the encoding is checked before the JSON is read.
  const fs::path not_utf8 = tree.script("not-utf8", "printf '\\377\\376'");
  EXPECT_EQ(failure(not_utf8),
            prefix(not_utf8) +
                fmt::format("while parsing Python interpreter (`{}`) stdout for environment "
                            "configuration",
                            not_utf8.native()));

  // The file exists but has no execute permission, which gives error 13 where the missing file
  // gave error 2.
  const fs::path not_executable = tree.write("plain-file", "python");
  EXPECT_TRUE(failure(not_executable).ends_with("Permission denied (os error 13)"));
}

TEST(InterpreterQuery, HangingInterpreterIsStopped) {
  TempTree tree;
  // The timeout is shared by the whole process, so the old value is saved here and put back after
  // the query; otherwise later tests would run with 300 ms.
  const auto previous = interpreter_query_timeout();
  set_interpreter_query_timeout(std::chrono::milliseconds(300));
  // The script starts a child that would keep the output pipe open for a long time.
  const fs::path hangs = tree.script("hangs", "sleep 30 & sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const std::string message = failure(hangs);
  const auto took = std::chrono::steady_clock::now() - start;
  // The checks inside `failure` are of the EXPECT kind, which do not leave the function, so this
  // line is reached even when they fail.
  set_interpreter_query_timeout(previous);
  // Five seconds leaves ample room above the 300 ms limit on a slow machine, yet is far below the
  // 30 seconds that waiting for either sleep would take.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(message, prefix(hangs) + fmt::format("Python interpreter `{}` did not answer within "
                                                 "300 ms and was stopped; check that it starts "
                                                 "without waiting for input",
                                                 hangs.native()));
}

TEST(InterpreterQuery, RepliesAreReadStrictly) {
  TempTree tree;
  struct Case {
    std::string name;
    std::string reply;
    // A `{}` in the text stands for the interpreter's path and is filled in when the messages are
    // compared.
    std::string error; // empty: success
  };
  // The cases also fix the order of the checks. "no-platform" has a null version as well, yet the
  // platform is named; "null-version" has no site packages, yet the version is named. A null
  // counts as absent. "twice" lacks the other fields but reports the duplicate, so duplicates are
  // found while reading, before required fields are checked. In the array form fields go by
  // position, and three elements are enough although the message for two speaks of five.
  const std::vector<Case> cases = {
      {"ok-minimal",
       R"({"python_platform": "darwin", "python_version": "3.11.2", "site_package_path": ["/s"]})",
       ""},
      {"ok-extra",
       R"({"python_platform": "linux", "python_version": "3.12.0", "site_package_path": [], "other": 1})",
       ""},
      {"ok-array", R"(["linux", "3.12.0", ["/s"]])", ""},
      {"null-version", R"({"python_platform": "linux", "python_version": null})",
       "Expected `python_version` from Python interpreter query to be non-empty"},
      {"no-platform", R"({"python_version": null})",
       "Expected `python_platform` from Python interpreter query to be non-empty"},
      {"no-site", R"({"python_platform": "linux", "python_version": "3.12.0"})",
       "Expected `site_package_path` from Python interpreter query to be non-empty"},
      {"twice", R"({"python_platform": "linux", "python_platform": "darwin"})",
       "duplicate field `python_platform`"},
      {"urls-object",
       R"({"python_platform": "linux", "python_version": "3.12.0", "site_package_path": [], "distribution_urls": {}})",
       "Expected `distribution_urls` from Python interpreter (`{}`) query to be an array"},
      {"short-array", R"(["linux", "3.12.0"])",
       "invalid length 2, expected struct QueryOutput with 5 elements"},
      {"number", "3", "invalid type: integer `3`, expected struct QueryOutput"},
      {"old-version",
       R"({"python_platform": "linux", "python_version": "2.7.18", "site_package_path": []})",
       "Python version 2.7.18 is not supported; the minimum supported version is 3.5.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a script of its own name. Answers are remembered per interpreter path, so a
    // shared path would return the first case's result for the later ones.
    const fs::path python = fake_interpreter(tree, c.name, c.reply);
    auto [env, error] = PythonEnvironment::get_interpreter_env(python);
    if (c.error.empty()) {
      EXPECT_FALSE(error) << error->message();
      // None of the successful replies carries standard library paths or distribution URLs, so
      // leaving those out is allowed and yields empty lists.
      EXPECT_TRUE(env.interpreter_stdlib_path.empty());
      EXPECT_TRUE(env.interpreter_editable_path.empty());
    } else {
      ASSERT_TRUE(error);
      // The expected text is used as a format string. Texts without `{}` come out unchanged, since
      // fmt ignores surplus arguments; a literal brace in a new case would have to be doubled.
      EXPECT_EQ(error->message(),
                prefix(python) + fmt::format(fmt::runtime(c.error), python.native()));
    }
  }
}

TEST(InterpreterQuery, CachedPerInterpreterUntilForgotten) {
  TempTree tree;
  const fs::path ok = fake_interpreter(
      tree, "cached",
      R"({"python_platform": "linux", "python_version": "3.12.0", "site_package_path": ["/site/a"]})");
  // Failures are remembered as well: the second `failure` call below must give the same message
  // without starting the script again.
  const fs::path bad = fake_interpreter(tree, "failing", "not json");
  auto first = PythonEnvironment::get_interpreter_env(ok);
  // The same interpreter spelled with a doubled separator is the same key.
  auto second = PythonEnvironment::get_interpreter_env(ok.parent_path().native() + "//cached");
  EXPECT_EQ(first.first, second.first);
  EXPECT_EQ(runs(tree, "cached"), 1);
  const std::string bad_first = failure(bad);
  EXPECT_EQ(failure(bad), bad_first);
  EXPECT_EQ(runs(tree, "failing"), 1);

  // Forgetting an unrelated directory drops the failure only.
  const std::vector<fs::path> unrelated = {"/elsewhere"};
  // After this call the successful answer is still served from memory, so its count stays at 1,
  // while the failing script runs a second time. A failure names no directories that could be
  // compared with the list.
  forget_interpreter_queries(unrelated);
  (void)PythonEnvironment::get_interpreter_env(ok);
  (void)failure(bad);
  EXPECT_EQ(runs(tree, "cached"), 1);
  EXPECT_EQ(runs(tree, "failing"), 2);

  // The reply said `/site/a` and the list says `/site/a/`; the trailing separator must not prevent
  // the match. The failure is dropped again too, so the counts go from 1 to 2 and from 2 to 3.
  const std::vector<fs::path> site = {"/site/a/"};
  forget_interpreter_queries(site);
  (void)PythonEnvironment::get_interpreter_env(ok);
  EXPECT_EQ(runs(tree, "cached"), 2);
  (void)failure(bad);
  EXPECT_EQ(runs(tree, "failing"), 3);
  // An empty list touches nothing.
  forget_interpreter_queries({});
  (void)failure(bad);
  (void)PythonEnvironment::get_interpreter_env(ok);
  EXPECT_EQ(runs(tree, "failing"), 3);
  EXPECT_EQ(runs(tree, "cached"), 2);
}

using testing::ScopedVariable;

// Fake interpreters are scripts, whose answers are not kept unless asked.
class KeepingScripts {
public:
  // The switch is global, so it is tied to a scope. Leaving the scope sets it to false rather than
  // to its earlier value, which means that instances are not meant to be nested.
  KeepingScripts() { set_keep_script_interpreters(true); }
  ~KeepingScripts() { set_keep_script_interpreters(false); }
};

// Doubled braces are fmt's escape for the JSON object's own braces. The site directory goes in as
// the site-package path and its parent as the standard library path. The paths are inserted as
// they are, so they must not contain quotes or backslashes.
std::string reply_with_site(const fs::path &site) {
  return fmt::format(R"({{"python_platform": "linux", "python_version": "3.12.1", )"
                     R"("site_package_path": ["{}"], "stdlib_paths": ["{}"]}})",
                     site.native(), site.parent_path().native());
}

// Sets a time counted back from now. Tests choose clearly different offsets, such as 100 and then
// 50 seconds, so that a change shows even where the file system's clock is coarse or two writes
// happen within one tick.
void set_mtime(const fs::path &path, int seconds_back) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_back));
}

TEST(InterpreterCache, KeptAnswersSpareTheInterpreterWhileTheirFactsHold) {
  TempTree tree;
  const ScopedVariable cache_home("XDG_CACHE_HOME", tree.path("cache").native());
  const KeepingScripts keeping;
  // This is an ASSERT because everything after it writes to the cache: if the variable were not
  // honoured, the test would go on to touch the user's real cache directory.
  ASSERT_EQ(interpreter_cache_directory(), tree.path("cache") / "torvane" / "interpreters");
  const fs::path site = tree.mkdir("lib/site");
  const fs::path python = fake_interpreter(tree, "python", reply_with_site(site));
  set_mtime(python, 100);
  auto queried = PythonEnvironment::get_interpreter_env(python);
  ASSERT_FALSE(queried.second.has_value());
  EXPECT_EQ(runs(tree, "python"), 1);

  // What a later run reads: the same environment, without starting the interpreter.
  EXPECT_EQ(load_kept_interpreter_env(python), queried.first);

  struct Change {
    const char *what;
    std::function<void()> make;
  };
  // Declared outside the table so that the variable set by a change outlives the lambda: it must
  // still be set when the entry is loaded afterwards. It is put back at the end of the test.
  std::optional<ScopedVariable> pythonpath;
  const Change changes[] = {
      {"the interpreter's modification time", [&] { set_mtime(python, 50); }},
      {"a package installed into a site-package directory",
       [&] {
         // Creating a subdirectory updates the parent's modification time by itself; setting it
         // explicitly makes the difference certain.
         tree.mkdir("lib/site/newpkg");
         set_mtime(site, 10);
       }},
      {"a .pth file rewritten",
       [&] {
         // Creating the file alters the directory too, which would be enough to invalidate the
         // entry. The entry is therefore kept again once the file exists, and then the file's own
         // time is moved, leaving that as the sole difference.
         tree.write("lib/site/extra.pth", "/x\n");
         set_mtime(site, 20);
         keep_interpreter_env(python, queried.first);
         set_mtime(tree.path("lib/site/extra.pth"), 5);
       }},
      {"PYTHONPATH", [&] { pythonpath.emplace("PYTHONPATH", "/elsewhere"); }},
      {"a virtual environment's settings beside it",
       [&] { tree.write("pyvenv.cfg", "home = /x\n"); }},
  };
  // The changes pile up from one round to the next. Keeping the entry again at the start of each
  // round records the present state, and the ASSERT shows that it loads, so a miss after `make`
  // can be put down to that one change.
  for (const Change &change : changes) {
    keep_interpreter_env(python, queried.first);
    ASSERT_TRUE(load_kept_interpreter_env(python).has_value()) << change.what;
    change.make();
    EXPECT_FALSE(load_kept_interpreter_env(python).has_value()) << change.what;
  }
}

TEST(InterpreterCache, StaleCorruptOrMissingEntriesAreQueriedAndRewritten) {
  TempTree tree;
  const ScopedVariable cache_home("XDG_CACHE_HOME", tree.path("cache").native());
  const KeepingScripts keeping;
  const fs::path site = tree.mkdir("lib/site");
  // What an earlier run kept: told apart from the interpreter's own answer by its version.
  PythonEnvironment earlier = PythonEnvironment::fallback_environment();
  // The fake interpreters answer 3.12.1, so a version of 3.9.0 in a result proves that it came
  // from the kept entry.
  earlier.python_version = PythonVersion(3, 9, 0);
  earlier.site_package_path = PathList{};
  earlier.interpreter_site_package_path = {site};
  earlier.interpreter_stdlib_path = {site.parent_path()};
  struct Case {
    const char *name;
    // Done to the interpreter or to its entry after the earlier run kept it.
    std::function<void(const fs::path &interpreter, const fs::path &entry)> after;
    bool kept_answer_used;
  };
  auto write = [](const fs::path &entry, std::string_view text) {
    std::ofstream(entry, std::ios::trunc) << text;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path &, const fs::path &) {}, true},
      {"touched", [](const fs::path &interpreter, const fs::path &) { set_mtime(interpreter, 30); },
       false},
      {"garbage", [&](const fs::path &, const fs::path &entry) { write(entry, "{\"key\": [1, 2"); },
       false},
      {"empty", [&](const fs::path &, const fs::path &entry) { write(entry, ""); }, false},
      {"wrong-shape",
       [&](const fs::path &, const fs::path &entry) {
         write(entry, R"({"key": 1, "stamps": [], "answer": 3})");
       },
       false},
      {"bad-answer",
       [&](const fs::path &interpreter, const fs::path &entry) {
         // Takes the entry that was really written and spoils one value in it. Key and stamps
         // still match, so the answer itself has to be validated, not just the facts around it.
         std::ifstream in(entry);
         nlohmann::json j = nlohmann::json::parse(in);
         j["answer"]["version"] = "three";
         write(entry, j.dump());
         (void)interpreter;
       },
       false},
      {"removed", [](const fs::path &, const fs::path &entry) { fs::remove(entry); }, false},
  };
  for (const Case &c : cases) {
    // Starts each case with an empty cache, so that the one file found below is certain to be this
    // case's entry.
    fs::remove_all(tree.path("cache"));
    // A new path per case is needed here as well: a path already queried in this process would be
    // answered from memory, without looking at the disk.
    const fs::path python = fake_interpreter(tree, c.name, reply_with_site(site));
    // The time is set before the entry is kept. The other way round, every entry would be stale
    // from the start and "unchanged" could not pass.
    set_mtime(python, 100);
    keep_interpreter_env(python, earlier);
    std::vector<fs::path> entries;
    for (const auto &e : fs::directory_iterator(tree.path("cache/torvane/interpreters")))
      entries.push_back(e.path());
    ASSERT_EQ(entries.size(), 1u) << c.name;
    c.after(python, entries[0]);

    // The first query of this run.
    auto [env, error] = PythonEnvironment::get_interpreter_env(python);
    EXPECT_FALSE(error.has_value()) << c.name;
    // The run count tells whether the interpreter was started, and the version below whether its
    // answer was the one returned. A usable entry gives 0 runs and 3.9.0, the others 1 run and
    // 3.12.1.
    EXPECT_EQ(runs(tree, c.name), c.kept_answer_used ? 0 : 1) << c.name;
    EXPECT_EQ(env.python_version,
              c.kept_answer_used ? PythonVersion(3, 9, 0) : PythonVersion(3, 12, 1))
        << c.name;
    // What the next run finds: this run's answer, whole.
    EXPECT_EQ(load_kept_interpreter_env(python), env) << c.name;
  }
}

TEST(InterpreterCache, AnUnwritableCacheOrAScriptIsNoError) {
  TempTree tree;
  const fs::path site = tree.mkdir("lib/site");
  // The cache directory would be inside a regular file: it cannot be made.
  tree.write("file", "x");
  const ScopedVariable cache_home("XDG_CACHE_HOME", tree.path("file").native());
  {
    // Limited to this block, so that scripts are no longer kept in the part that follows.
    const KeepingScripts keeping;
    const fs::path python = fake_interpreter(tree, "python", reply_with_site(site));
    auto [env, error] = PythonEnvironment::get_interpreter_env(python);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(env.python_version, PythonVersion(3, 12, 1));
    // The query succeeds although nothing could be stored. A cache that cannot be written costs a
    // later run its shortcut and nothing else.
    EXPECT_FALSE(load_kept_interpreter_env(python).has_value());
    EXPECT_FALSE(fs::exists(tree.path("file/torvane")));
  }
  // A script's answer is not kept: what it starts depends on what it alone reads.
  const ScopedVariable writable("XDG_CACHE_HOME", tree.path("cache").native());
  // This time the cache directory could be created, so its absence afterwards is due to the
  // interpreter being a script.
  const fs::path shim = fake_interpreter(tree, "shim", reply_with_site(site));
  (void)PythonEnvironment::get_interpreter_env(shim);
  EXPECT_FALSE(fs::exists(tree.path("cache/torvane/interpreters")));
  EXPECT_FALSE(load_kept_interpreter_env(shim).has_value());
  // A relative XDG_CACHE_HOME is ignored, as the base directory rules say.
  const ScopedVariable relative("XDG_CACHE_HOME", "relative/cache");
  // With the relative value ignored, the location falls back to `.cache` under HOME. HOME is
  // pointed into the tree so that the expected path is known. The scoped variables are undone in
  // reverse order, which brings back the original values.
  const ScopedVariable home("HOME", tree.path("home").native());
  EXPECT_EQ(interpreter_cache_directory(), tree.path("home/.cache/torvane/interpreters"));
}

TEST(InterpreterCache, RunsWritingAtOnceLeaveOneWholeEntry) {
  TempTree tree;
  const ScopedVariable cache_home("XDG_CACHE_HOME", tree.path("cache").native());
  const KeepingScripts keeping;
  const fs::path site = tree.mkdir("lib/site");
  const fs::path python = fake_interpreter(tree, "python", reply_with_site(site));
  const PythonEnvironment env = PythonEnvironment::get_interpreter_env(python).first;
  // Readers see the earlier entry or a later one, never a part of one.
  std::atomic<int> torn{0};
  {
    // The threads are joined when the vector is destroyed at the end of the block, so the counter
    // and the directory are examined after the last write.
    std::vector<std::jthread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&] {
        for (int i = 0; i < 40; ++i) {
          keep_interpreter_env(python, env);
          // An entry that is absent differs from `env` just as a damaged one does, so a moment
          // without any entry would be counted too. Four threads with 40 rounds each give 160 such
          // checks.
          if (load_kept_interpreter_env(python) != env) ++torn;
        }
      });
    }
  }
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(load_kept_interpreter_env(python), env);
  // No temporary file is left behind.
  int files = 0;
  // The writers share one interpreter and one set of facts, hence one key; more than one file
  // would mean a leftover or a second key.
  for (const auto &e : fs::directory_iterator(tree.path("cache/torvane/interpreters"))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// A pyenv shim: the manager's program is a fake interpreter, and the shim is the text pyenv
// writes, so the real exec path runs.
fs::path pyenv_shim(const TempTree &tree, std::string_view reply) {
  const fs::path root = tree.mkdir("pyenv");
  tree.mkdir("pyenv/versions");
  tree.mkdir("pyenv/plugins");
  (void)fake_interpreter(tree, "pyenv/libexec/pyenv", reply);
  return tree.script("pyenv/shims/python3",
                     fmt::format("set -e\nprogram=\"${{0##*/}}\"\n\nexport PYENV_ROOT=\"{0}\"\n"
                                 "exec \"{0}/libexec/pyenv\" exec \"$program\" \"$@\"",
                                 root.native()));
}

TEST(InterpreterCache, APyenvShimIsKeptWhileWhatPicksItsVersionHolds) {
  TempTree tree;
  const ScopedVariable cache_home("XDG_CACHE_HOME", tree.path("cache").native());
  // Both variables influence which version pyenv picks, so the test sets them itself rather than
  // inheriting the developer's. PYENV_DIR is where the search for a local version file starts.
  const ScopedVariable version("PYENV_VERSION", "");
  const ScopedVariable project_a("PYENV_DIR", tree.mkdir("a/project").native());
  const fs::path site = tree.mkdir("lib/site");
  const fs::path shim = pyenv_shim(tree, reply_with_site(site));
  auto queried = PythonEnvironment::get_interpreter_env(shim);
  // No `KeepingScripts` is in force here: a recognised shim is kept even though it is a script.
  ASSERT_FALSE(queried.second.has_value());
  EXPECT_EQ(runs(tree, "pyenv/libexec/pyenv"), 1);
  EXPECT_EQ(load_kept_interpreter_env(shim), queried.first);

  struct Change {
    const char *what;
    std::function<void()> make;
  };
  // These live outside the table for the same reason as before: the variables have to stay set
  // after the lambda that sets them has returned.
  std::optional<ScopedVariable> pinned, path;
  // Several changes create a file that was absent when the entry was kept, such as
  // `a/.python-version` above the project and then a nearer one inside it. The absence of a
  // version file is thus a fact to be recorded like its contents. The rewrite from 3.10 to 3.9.18
  // also changes the file's length.
  const Change changes[] = {
      {"PYENV_VERSION set", [&] { pinned.emplace("PYENV_VERSION", "3.11"); }},
      {"a local version file above the project",
       [&] { tree.write("a/.python-version", "3.10\n"); }},
      {"that file rewritten", [&] { tree.write("a/.python-version", "3.9.18\n"); }},
      {"a nearer local version file", [&] { tree.write("a/project/.python-version", "3.8\n"); }},
      {"the global version file", [&] { tree.write("pyenv/version", "3.12\n"); }},
      {"a version installed", [&] { tree.mkdir("pyenv/versions/3.13.0"); }},
      {"a plugin installed", [&] { tree.mkdir("pyenv/plugins/extra"); }},
      {"the manager upgraded", [&] { set_mtime(tree.path("pyenv/libexec/pyenv"), 40); }},
      {"PATH", [&] { path.emplace("PATH", std::string(std::getenv("PATH")) + ":/elsewhere"); }},
  };
  // Each round records the state left by the earlier changes, so the order of the table matters:
  // the rewrite needs the file from the row before it.
  for (const Change &change : changes) {
    keep_interpreter_env(shim, queried.first);
    ASSERT_TRUE(load_kept_interpreter_env(shim).has_value()) << change.what;
    change.make();
    EXPECT_FALSE(load_kept_interpreter_env(shim).has_value()) << change.what;
  }

  // Projects that pin different versions keep an entry each.
  keep_interpreter_env(shim, queried.first);
  {
    tree.write("b/.python-version", "3.7\n");
    // Switching the project for this block makes the first load miss, since the entry on disk
    // belongs to the other project. Leaving the block restores PYENV_DIR.
    const ScopedVariable project_b("PYENV_DIR", tree.mkdir("b").native());
    EXPECT_FALSE(load_kept_interpreter_env(shim).has_value());
    keep_interpreter_env(shim, queried.first);
    EXPECT_TRUE(load_kept_interpreter_env(shim).has_value());
  }
  // Back in the first project its own entry still loads, so keeping one for the second did not
  // overwrite it.
  EXPECT_TRUE(load_kept_interpreter_env(shim).has_value());

  // A script that only looks like a shim is not kept.
  const fs::path lookalike =
      tree.script("other/python3", fmt::format("export PYENV_ROOT=\"{}\"\nexec \"{}\" \"$@\"",
                                               tree.path("pyenv").native(), shim.native()));
  // The lookalike runs the real shim and gets the same answer, which shows that it works as an
  // interpreter; it is refused storage because of its text, not because the query failed.
  EXPECT_EQ(PythonEnvironment::get_interpreter_env(lookalike).first, queried.first);
  EXPECT_FALSE(load_kept_interpreter_env(lookalike).has_value());
  // Nor is a shim whose manager the shell finds: the key cannot stamp it.
  const fs::path computed = tree.script(
      "computed/python3", fmt::format("program=\"${{0##*/}}\"\nexport PYENV_ROOT=\"{}\"\n"
                                      "exec \"$(command -v pyenv)\" exec \"$program\" \"$@\"",
                                      tree.path("pyenv").native()));
  // Keeping is requested directly, without a query. The request has no effect and reports nothing,
  // so the load is what reveals the refusal.
  keep_interpreter_env(computed, queried.first);
  EXPECT_FALSE(load_kept_interpreter_env(computed).has_value());
}

TEST(InterpreterQuery, EditableInstalls) {
  TempTree tree;
  const fs::path project = tree.mkdir("proj");
  tree.mkdir("proj/src");
  // The site list below names the project through this link, so the comparison has to resolve
  // links on both sides of it.
  fs::create_directory_symlink(project, tree.path("link"));
  // Just the first record is a usable editable install. The others each miss one condition: the
  // directory does not exist, the URL is not a file URL, `editable` is false, or there is no URL
  // at all. Such records are passed over without an error.
  const nlohmann::json urls = nlohmann::json::array({
      {{"url", "file://" + project.native()}, {"dir_info", {{"editable", true}}}},
      {{"url", "file:///nonexistent"}, {"dir_info", {{"editable", true}}}},
      {{"url", "https://example.com/x"}, {"dir_info", {{"editable", true}}}},
      {{"url", "file://" + tree.path("other").native()}, {"dir_info", {{"editable", false}}}},
      {{"dir_info", {{"editable", true}}}},
  });
  const PathList site = {tree.path("link"), tree.path("proj/src"), "/usr/lib/site",
                         tree.path("other")};
  auto editable = editable_paths_from_query("/py", urls, site);
  ASSERT_TRUE(editable.ok());
  // An entry is kept if it resolves to the project or to a directory inside it. Here `link`
  // resolves to `proj`, and `proj/src` lies below it. The result keeps the order and the spelling
  // of the site list, so `link` is not replaced by its target.
  EXPECT_EQ(*editable, (PathList{tree.path("link"), tree.path("proj/src")}));

  // The URL has a host and an escaped space: `localhost` has to be dropped and `%20` decoded
  // before `my dir` can match.
  const std::string escaped = "file://localhost" + tree.path("my%20dir").native();
  tree.mkdir("my dir");
  auto spaced = editable_paths_from_query(
      "/py", nlohmann::json::array({{{"url", escaped}, {"dir_info", {{"editable", true}}}}}),
      {tree.path("my dir")});
  EXPECT_EQ(*spaced, PathList{tree.path("my dir")});

  // An empty array is a normal answer with no editable paths, while an object is an error even
  // when it is empty.
  EXPECT_TRUE(editable_paths_from_query("/py", nlohmann::json::array(), site)->empty());
  EXPECT_EQ(editable_paths_from_query("/py", nlohmann::json::object(), site).error().message(),
            "Expected `distribution_urls` from Python interpreter (`/py`) query to be an array");
}

TEST(PythonEnvironment, MergeAndDisplay) {
  PythonEnvironment configured;
  configured.python_version = PythonVersion(3, 10, 0);
  configured.interpreter_stdlib_path = {"/configured/stdlib"};
  PythonEnvironment queried = PythonEnvironment::fallback_environment();
  queried.python_platform = PythonPlatform::new_("darwin");
  queried.interpreter_site_package_path = {"/a", "/b"};
  queried.interpreter_stdlib_path = {"/lib/python3.12"};
  // Fills the gaps in the configured environment from the queried one. The configured version
  // 3.10.0 survives and the unset platform becomes darwin. The interpreter's own paths behave
  // differently: `/configured/stdlib` is replaced by `/lib/python3.12` although it was not empty.
  configured.override_empty(queried);
  EXPECT_EQ(configured.python_version, PythonVersion(3, 10, 0));
  EXPECT_EQ(configured.python_platform->to_string(), "darwin");
  EXPECT_EQ(configured.site_package_path, PathList{});
  EXPECT_EQ(configured.interpreter_stdlib_path, PathList{"/lib/python3.12"});
  EXPECT_EQ(configured.to_string(),
            "{python_platform: darwin, python_version: 3.10.0, site_package_path: [], "
            "interpreter_site_package_path: [/a, /b], interpreter_stdlib_path: [/lib/python3.12]}");
  // Unset single values are shown as None, but a list that was never set looks the same as an
  // empty one.
  EXPECT_EQ(PythonEnvironment().to_string(),
            "{python_platform: None, python_version: None, site_package_path: [], "
            "interpreter_site_package_path: [], interpreter_stdlib_path: []}");
}

// ---------------------------------------------------------------------------------------------
// Choosing the interpreter

std::string reply_for(std::string_view version) {
  // The version is the sole difference between these replies, so the version in the result
  // identifies which interpreter was queried.
  return fmt::format(
      R"({{"python_platform": "linux", "python_version": "{}", "site_package_path": ["/s"]}})",
      version);
}

TEST(InterpreterChoice, OriginsDecide) {
  TempTree tree;
  const fs::path cli = fake_interpreter(tree, "cli-python", reply_for("3.9.1"));
  const fs::path file = fake_interpreter(tree, "file-python", reply_for("3.10.1"));
  const fs::path found = fake_interpreter(tree, "found-python", reply_for("3.11.1"));
  // The spaces around the path must be trimmed, or the command's answer would not name an existing
  // file.
  const fs::path command = tree.script("find-python", fmt::format("echo '  {}  '", found.native()));

  struct Case {
    std::string name;
    Interpreters interpreters;
    std::string version;
    ConfigOriginKind origin;
    std::vector<std::string> errors;
  };
  Interpreters path_from_file;
  path_from_file.python_interpreter_path = ConfigOrigin<fs::path>::config_file(file);
  Interpreters path_and_command = path_from_file;
  path_and_command.python_interpreter_find_command =
      InterpreterDiscoveryCommand{{command.native()}};
  Interpreters lsp_path_and_command;
  lsp_path_and_command.python_interpreter_path = ConfigOrigin<fs::path>::lsp(file);
  lsp_path_and_command.python_interpreter_find_command =
      InterpreterDiscoveryCommand{{command.native()}};
  // Copied from the variant with a command, so the conflict remains and is reported here too, even
  // though the command line's path wins.
  Interpreters cli_path = path_and_command;
  cli_path.python_interpreter_path = ConfigOrigin<fs::path>::command_line(cli);
  const std::string conflict = "Only one interpreter selection option can be set, but found: "
                               "python-interpreter-path, python-interpreter-find-command.";
  // A path from the configuration file or the command line beats a find command, but the double
  // setting is reported. A path from the editor gives way to the command without an error. An
  // interpreter found by the command has the origin Auto, as nobody named its path.
  const std::vector<Case> cases = {
      {"file path", path_from_file, "3.10.1", ConfigOriginKind::ConfigFile, {}},
      {"file path beats command",
       path_and_command,
       "3.10.1",
       ConfigOriginKind::ConfigFile,
       {conflict}},
      {"command beats editor path", lsp_path_and_command, "3.11.1", ConfigOriginKind::Auto, {}},
      {"command line wins", cli_path, "3.9.1", ConfigOriginKind::CommandLine, {conflict}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Selection writes the chosen path back into the object, and the cases are const, so each
    // works on a copy.
    Interpreters interpreters = c.interpreters;
    PythonEnvironment env;
    std::vector<Error> errors;
    interpreters.select_interpreter(env, tree.root(), errors);
    std::vector<std::string> texts;
    for (const Error &e : errors) texts.push_back(e.alternate());
    EXPECT_EQ(texts, c.errors);
    EXPECT_EQ(fmt::format("{}", *env.python_version), c.version);
    ASSERT_TRUE(interpreters.python_interpreter_path);
    EXPECT_EQ(interpreters.python_interpreter_path->origin, c.origin);
  }
}

TEST(InterpreterChoice, DiscoveryCommand) {
  TempTree tree;
  const fs::path python = fake_interpreter(tree, "bin/py", reply_for("3.12.2"));
  struct Case {
    std::string body;
    std::string error; // empty: success
  };
  // A single line of blanks counts as one path that is empty after trimming, which gets its own
  // message, apart from the one for two lines. With a failed command the message quotes its exit
  // status and its trimmed standard error.
  const std::vector<Case> cases = {
      {fmt::format("echo '{}'", python.native()), ""},
      {"echo bin/py", ""}, // relative to the configuration directory
      {"echo a; echo b",
       "Python interpreter discovery command `{cmd}` must return exactly one path"},
      {"echo '   '", "Python interpreter discovery command `{cmd}` returned an empty path"},
      {"echo nope >&2; exit 3",
       "Python interpreter discovery command `{cmd}` failed with status exit status: 3: nope"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    const fs::path script = tree.script(fmt::format("find{}", n++), c.body);
    Interpreters interpreters;
    // The extra argument is ignored by the scripts; it is there to show that messages quote the
    // command with its arguments.
    interpreters.python_interpreter_find_command =
        InterpreterDiscoveryCommand{{script.native(), "--x"}};
    PythonEnvironment env;
    std::vector<Error> errors;
    interpreters.select_interpreter(env, tree.root(), errors);
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(fmt::format("{}", *env.python_version), "3.12.2");
      EXPECT_EQ(interpreters.to_string(),
                fmt::format("interpreter at path {} (from command `{} --x`)",
                            interpreters.python_interpreter_path->value.native(), script.native()));
    } else {
      ASSERT_EQ(errors.size(), 1u);
      std::string expected = c.error;
      // The marker is five characters long. Each failing case must contain it: otherwise `find`
      // returns `npos` and `replace` throws.
      expected.replace(expected.find("{cmd}"), 5, script.native() + " --x");
      EXPECT_EQ(errors[0].message(), "While finding Python interpreter");
      EXPECT_EQ(errors[0].causes()[0], expected);
      // After a failed discovery the environment is still filled in, here with version 3.13.0, and
      // no interpreter path is recorded.
      EXPECT_EQ(env.python_version, PythonVersion(3, 13, 0));
      EXPECT_EQ(interpreters.to_string(), "<none found successfully>");
    }
  }
  // A bare name has to be resolved to a program first. This failure comes before anything is run,
  // so there is no exit status to report.
  Interpreters unresolvable;
  unresolvable.python_interpreter_find_command =
      InterpreterDiscoveryCommand{{"no-such-finder-xyz"}};
  PythonEnvironment env;
  std::vector<Error> errors;
  unresolvable.select_interpreter(env, tree.root(), errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].causes()[0],
            "Could not resolve the Python interpreter discovery command `no-such-finder-xyz`");
}

TEST(InterpreterChoice, ProjectEnvironments) {
  TempTree tree;
  // The marker file may be empty; its presence is what makes the directory an environment.
  tree.write("p/.venv/pyvenv.cfg", "");
  tree.script("p/.venv/bin/python", "exit 1");
  tree.script("p/venv/bin/python", "exit 1"); // no pyvenv.cfg: not an environment
  // The search starts two levels below the project and has to climb to `p` to find `.venv`.
  tree.mkdir("p/sub/deeper");
  EXPECT_EQ(Interpreters::find_project_interpreter(tree.path("p/sub/deeper")),
            tree.path("p/.venv/bin/python"));
  // Both names exist in the same directory, and `python3` is expected to be preferred over
  // `python`. The scripts would exit with 1 if run, yet they are still returned: finding does not
  // depend on a working interpreter.
  tree.script("q/.pixi/envs/default/bin/python", "exit 1");
  tree.script("q/.pixi/envs/default/bin/python3", "exit 1");
  EXPECT_EQ(Interpreters::find_project_interpreter(tree.path("q")),
            tree.path("q/.pixi/envs/default/bin/python3"));
  EXPECT_TRUE(venv::is_venv_root(tree.path("p/.venv")));
  EXPECT_FALSE(venv::is_venv_root(tree.path("p/venv")));
  tree.script("c/bin/python3", "exit 1");
  EXPECT_EQ(conda::find(tree.path("c")), tree.path("c/bin/python3"));
}

TEST(InterpreterChoice, SkipAndMissingName) {
  Interpreters skip;
  // Skipping along with a Conda environment is a conflict, but skipping still wins: the configured
  // 3.8.0 stays and the environment is not looked up.
  skip.skip_interpreter_query = true;
  skip.conda_environment = ConfigOrigin<std::string>::config_file("env");
  PythonEnvironment env;
  env.python_version = PythonVersion(3, 8, 0);
  std::vector<Error> errors;
  skip.select_interpreter(env, std::nullopt, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Only one interpreter selection option can be set, but found: "
                                 "conda-environment, skip-interpreter-query.");
  EXPECT_EQ(env.python_version, PythonVersion(3, 8, 0));
  EXPECT_EQ(env.site_package_path, PathList{});

  Interpreters missing;
  missing.fallback_python_interpreter_name =
      ConfigOrigin<std::string>::config_file("no-such-python-xyz");
  missing.conda_environment = ConfigOrigin<std::string>::command_line("env");
  PythonEnvironment env2;
  std::vector<Error> errors2;
  missing.select_interpreter(env2, std::nullopt, errors2);
  // One error for the two options set together and one for the lookup. The second concerns the
  // interpreter name, so the search by name was tried although the Conda environment came from the
  // command line.
  ASSERT_EQ(errors2.size(), 2u);
  EXPECT_EQ(errors2[1].message(), "While finding Python interpreter");
  EXPECT_EQ(errors2[1].causes()[0],
            "cannot find binary path: `no-such-python-xyz` was not found on PATH");
  EXPECT_FALSE(missing.python_interpreter_path);
}

// A fake `conda` on PATH answers `conda info --envs --json` with each reply in turn.
TEST(InterpreterChoice, CondaQueryReplies) {
  TempTree tree;
  // The expected interpreter must exist on disk, because the reply names just the environment's
  // directory. It would exit with 1 if run, so finding it does not rest on running it.
  tree.script("envs/work/bin/python", "exit 1");
  const std::string work = tree.path("envs/work").native();
  struct Case {
    std::string reply;
    std::string cause; // empty: the environment's interpreter is found
  };
  // The reply may be an object, where unknown fields are ignored, or an array with the list as its
  // first element. An environment is matched by the last part of its path, which is also how the
  // error lists the ones found: `/base` appears as `base`.
  const Case cases[] = {
      {fmt::format(R"({{"envs": ["/base", "{}"], "other": 1}})", work), ""},
      {fmt::format(R"([["{}"]])", work), ""},
      {R"({"other": []})", "missing field `envs`"},
      {fmt::format(R"({{"envs": ["{}"], "envs": ["/base"]}})", work), "duplicate field `envs`"},
      {R"({"envs": ["/base"]})",
       "Could not find provided Conda environment (`work`) when querying Conda. Found "
       "environments: `base`"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    // The reply is placed between single quotes and passed as an argument to `%s`, so percent
    // signs are harmless but a single quote in a new case would end the string early.
    tree.script("bin/conda", "printf '%s' '" + c.reply + "'"); // a builtin: PATH is replaced
    const ScopedVariable path("PATH", tree.path("bin").native());
    Result<fs::path> found = conda::find_interpreter_from_env("work");
    if (c.cause.empty()) {
      ASSERT_TRUE(found.ok()) << found.error().alternate();
      EXPECT_EQ(*found, tree.path("envs/work/bin/python"));
    } else {
      ASSERT_FALSE(found.ok());
      const Error &error = found.error();
      // Some failures arrive wrapped in context and others bare. The innermost cause is compared,
      // or the message itself where there are no causes.
      const std::string text = error.causes().empty() ? error.message() : error.causes().back();
      EXPECT_EQ(text, c.cause) << error.alternate();
    }
  }
}

TEST(Process, OutputAndStatus) {
  // One command checks that the two streams are captured separately and that a non-zero exit is a
  // result, not an error: `ok()` says that the process ran, and the status is read from
  // `exit_code`.
  auto echo = run_process("/bin/sh", {"-c", "printf out; printf err >&2; exit 4"});
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ(echo->stdout_bytes, "out");
  EXPECT_EQ(echo->stderr_bytes, "err");
  EXPECT_EQ(echo->exit_code, 4);
  EXPECT_EQ(echo->status_text(), "exit status: 4");
  // The child never reads our standard input.
  auto cat = run_process("/bin/cat", {});
  // Without arguments cat copies its standard input until the end, so a quick, successful return
  // means that it was given an input that is already at its end.
  ASSERT_TRUE(cat.ok());
  EXPECT_TRUE(cat->success());
  ProcessOptions in_dir;
  in_dir.cwd = "/tmp";
  // The program is given as a bare name here, unlike the absolute paths above, and its output
  // shows that the directory was changed for the child.
  EXPECT_EQ(run_process("pwd", {}, in_dir)->stdout_bytes, "/tmp\n");
}

} // namespace
} // namespace torvane
