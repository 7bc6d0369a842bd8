/*
 * Pins down path comparison, absolutizing by text, bounded file reading and the stdlib registry,
 * with literal cases and with real files. Tests that write files work in a directory of their own
 * under the process's temporary path; most empty it first, so leftovers cannot change a result.
 * Two things outlive a single call: the current directory that `absolutize` reads once, and the
 * set of registered stdlib paths. The failing first read therefore gets its own process, and the
 * registry test checks the state before it registers anything.
 */
#include "util/path.h"

#include "util/fs.h"
#include "util/line_index.h"
#include "util/stdlib_paths.h"
#include "util/testing/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace torvane {
namespace {

namespace fs = std::filesystem;

TEST(PathOrder, ComponentWise) {
  // The first components decide: "a" is a prefix of "a.b", so the order is settled before "b" is
  // looked at.
  EXPECT_TRUE(compare_paths("a/b", "a.b") < 0);
  EXPECT_TRUE(compare_paths("a/b.py", "a.py") < 0);
  EXPECT_TRUE(compare_paths("a", "a/b") < 0);
  EXPECT_TRUE(compare_paths("/x", "./x") < 0);
  EXPECT_TRUE(compare_paths("./x", "../x") < 0);
  EXPECT_TRUE(compare_paths("../x", "x") < 0);
  EXPECT_TRUE(paths_equal("a//b/./c/", "a/b/c"));
  // The leading "." is a component of its own, so "./a" has two components and "a" one.
  EXPECT_FALSE(paths_equal("./a", "a"));
  std::vector<fs::path> paths = {"a.b", "a/c", "a/b", "a"};
  std::sort(paths.begin(), paths.end(), PathLess());
  EXPECT_EQ(paths, (std::vector<fs::path>{"a", "a/b", "a/c", "a.b"}));
}

TEST(PathOrder, SortKeysAgreeWithTheComparison) {
  // The list mixes spellings of one path ("a/b" and "a//b/", "a" and "a/.") with names holding
  // "-", ".", \x01 and \xff. Raw bytes would order some pairs wrongly: "a-b" comes before "a/b" as
  // text, but after it in path order because "a" is a prefix of "a-b".
  std::vector<std::string> texts = {"a",    "a/b", "a.b", "a//b/", "/a",    "./a",
                                    "../a", "a-b", "-x",  "./-x",  "..",    ".",
                                    "/",    "a/.", "ab",  "a/b/c", "a\xff", "a/\x01"};
  for (const auto &x : texts) {
    for (const auto &y : texts) {
      // Each text meets every other in both orders, and itself. Checking "less" and "equal" is
      // enough, since "greater" is what remains.
      auto want = compare_paths(x, y);
      int got = path_sort_key(x).compare(path_sort_key(y));
      EXPECT_EQ(want < 0, got < 0) << x << " " << y;
      EXPECT_EQ(want == 0, got == 0) << x << " " << y;
    }
  }
  std::vector<fs::path> paths = {"a.b", "a/c", "a/b", "a", "a//b"};
  sort_paths(paths);
  EXPECT_EQ(paths, (std::vector<fs::path>{"a", "a/b", "a//b", "a/c", "a.b"}));
}

TEST(PathOrder, PrefixesAndSuffixes) {
  EXPECT_TRUE(path_starts_with("/w/src/a.py", "/w/src/"));
  EXPECT_TRUE(path_starts_with("/w/src", "/w/src"));
  // The text does begin with "/w/src", but a prefix has to end where a component ends, and "srcx"
  // is another name.
  EXPECT_FALSE(path_starts_with("/w/srcx/a.py", "/w/src"));
  EXPECT_EQ(path_strip_prefix("/w/src/a/b.py", "/w"), "src/a/b.py");
  // An empty result means the path is the prefix itself; no match gives nothing at all, so callers
  // can tell the two apart.
  EXPECT_EQ(path_strip_prefix("/w", "/w/"), "");
  EXPECT_EQ(path_strip_prefix("/v/a", "/w"), std::nullopt);
  EXPECT_TRUE(path_ends_with("/p/pyproject.toml", "pyproject.toml"));
  EXPECT_TRUE(path_ends_with("/p/a/b", "a/b"));
  EXPECT_FALSE(path_ends_with("/p/xpyproject.toml", "pyproject.toml"));
}

// Runs in a fresh process, so that its first read of the current directory is the one that
// fails: the directory it stands in is removed first.
TEST(AbsolutizeDeathTest, UnreadableDirectoryLeavesPathsAlone) {
  // This style runs the test program anew for the statement. A plain fork would inherit the
  // current directory if an earlier test had already made `absolutize` read it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which step failed: 2 the setup, 3 the first call, 4 the call after the
  // directory is readable again.
  EXPECT_EXIT(
      {
        char dir[] = "/tmp/absolutize-XXXXXX";
        if (mkdtemp(dir) == nullptr || chdir(dir) != 0 || rmdir(dir) != 0) std::_Exit(2);
        if (absolutize("a/../b") != fs::path("a/../b")) std::_Exit(3);
        // Readable again, but the first answer stands.
        if (chdir("/") != 0) std::_Exit(2);
        if (absolutize("a/../b") != fs::path("a/../b")) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Absolutize, ByTextOnly) {
  fs::path cwd = fs::current_path();
  // ".." takes away "b", the component before it, which leaves a/c.
  EXPECT_EQ(absolutize("a/./b/../c"), cwd / "a/c");
  EXPECT_EQ(absolutize(""), cwd);
  EXPECT_EQ(absolutize("/../../x"), fs::path("/x"));
  std::string climb;
  // A hundred steps up are meant to exceed the depth of the current directory; those left over at
  // the root have no effect.
  for (int i = 0; i < 100; ++i) climb += "../";
  EXPECT_EQ(absolutize(climb + "y"), fs::path("/y"));
  EXPECT_EQ(absolutize_from("/abs/p", "/base"), fs::path("/abs/p"));
  EXPECT_EQ(absolutize_from("x/../y", "/base/dir"), fs::path("/base/dir/y"));
  EXPECT_EQ(absolutize_from("y", "rel"), cwd / "rel/y");
  // Shown as it is: the byte that is not UTF-8 escaped visibly, UTF-8 kept.
  EXPECT_EQ(path_display(fs::path("a\xFF"
                                  "b\xC3\xA9")),
            "a\\xFFb\xC3\xA9");
}

// Each byte that does not begin a well-formed sequence is one replacement character: overlong
// forms, surrogates, values past U+10FFFF and cut sequences alike. (Paths show such bytes
// escaped instead: see the path display tests.)
TEST(ReplaceInvalidUtf8, EachBadByteIsOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string shown;
  };
  // The count follows the bytes, not the sequences: the three bytes of the surrogate \xED\xA0\x80
  // give three characters and the cut \xE2\x82 gives two. Decoding resumes at the next byte, so
  // the "z" after a stray \x80 survives.
  const Case cases[] = {
      {"plain/caf\xC3\xA9", "plain/caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"a\xE2\x82", "a" + r + r},
      {"\x80z", r + "z"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(replace_invalid_utf8(c.text), c.shown) << ::testing::PrintToString(c.text);
  }
}

TEST(Absolutize, DoesNotFollowSymlinks) {
  fs::path dir = torvane::testing::process_temp_path("absolutize_links");
  fs::remove_all(dir);
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "link");
  // Following the link would give real/x.py instead. x.py is never created, which must make no
  // difference either.
  EXPECT_EQ(absolutize(dir / "link" / "x.py"), dir / "link" / "x.py");
}

// Every read is bounded by its kind of file: a special file fails at once instead of blocking or
// filling memory, and a file over the bound fails before it is read.
TEST(FileHelpers, OnlyRegularFilesWithinTheBoundAreRead) {
  fs::path dir = torvane::testing::process_temp_path("fs_bounded");
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    fs::path path;
    const char *cause;
  };
  for (const Case &c : {Case{dir / "fifo", "not a regular file"},
                        Case{"/dev/zero", "not a regular file"}, Case{dir, "is a directory"}}) {
    auto r = read(c.path, ReadLimit::Data);
    ASSERT_FALSE(r.ok()) << c.path;
    // The message is the outer context naming the path; the root cause beneath it says what went
    // wrong.
    EXPECT_EQ(r.error().message(), "When reading file `" + c.path.string() + "`");
    EXPECT_EQ(r.error().root_cause(), c.cause);
  }
  // The enumerator's value is the bound in bytes, 16777216 for Small. A file of exactly that size
  // is still read, and one byte more is refused.
  const std::string just = std::string(static_cast<size_t>(ReadLimit::Small), 'x');
  ASSERT_TRUE(write(dir / "just", just).ok());
  EXPECT_EQ(read(dir / "just", ReadLimit::Small)->size(), just.size());
  ASSERT_TRUE(write(dir / "over", just + "x").ok());
  auto over = read(dir / "over", ReadLimit::Small);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().root_cause(),
            "file is larger than 16777216 bytes, the most read for a file of its kind");
  // A symbolic link to a regular file reads the file.
  fs::create_symlink(dir / "just", dir / "link");
  EXPECT_TRUE(read(dir / "link", ReadLimit::Small).ok());
}

TEST(FileHelpers, ErrorsNameThePath) {
  auto missing = read_to_string("/nonexistent/file.py", ReadLimit::Small);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "When reading file `/nonexistent/file.py`");
  EXPECT_EQ(missing.error().root_cause(), "No such file or directory (os error 2)");

  fs::path dir = torvane::testing::process_temp_path("fs_helpers");
  fs::remove_all(dir);
  ASSERT_TRUE(create_dir_all(dir / "a" / "b").ok());
  ASSERT_TRUE(create_dir_all(dir / "a" / "b").ok()); // existing: success
  ASSERT_TRUE(write(dir / "a" / "t.txt", "caf\xC3\xA9").ok());
  EXPECT_EQ(*read_to_string(dir / "a" / "t.txt", ReadLimit::Small), "caf\xC3\xA9");
  // The same two bytes pass through `read`, which takes any content, and fail in `read_to_string`,
  // which demands UTF-8.
  ASSERT_TRUE(write(dir / "a" / "bin", "\xFF\xFE").ok());
  EXPECT_EQ(*read(dir / "a" / "bin", ReadLimit::Small), "\xFF\xFE");
  auto not_text = read_to_string(dir / "a" / "bin", ReadLimit::Small);
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().root_cause(), "stream did not contain valid UTF-8");
  // `write` does not create missing parent directories.
  auto no_dir = write(dir / "missing" / "x", "");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().message(), "When writing file `" + (dir / "missing/x").string() + "`");
  // t.txt is a regular file, so no directory can be made below it.
  auto blocked = create_dir_all(dir / "a" / "t.txt" / "sub");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message(),
            "When creating directory `" + (dir / "a/t.txt/sub").string() + "`");
}

TEST(FileHelpers, IntoMap) {
  std::vector<std::string> in = {"a", "bb"};
  EXPECT_EQ(into_map(std::move(in), [](std::string s) { return s.size(); }),
            (std::vector<size_t>{1, 2}));
}

// The registry is process-wide: this one test owns it.
TEST(StdlibPaths, RegistryAndEventFilter) {
  fs::path root = torvane::testing::process_temp_path("stdlib_paths");
  fs::remove_all(root);
  fs::create_directories(root / "lib/python3.12/json");
  // A sibling whose name merely begins like the registered directory's, to show that matching goes
  // by whole components.
  fs::create_directories(root / "lib/python3.12x");
  std::ofstream(root / "lib/python3.12/json/__init__.py") << "";
  fs::create_symlink(root / "lib/python3.12", root / "link");

  EXPECT_FALSE(is_python_stdlib_file(root / "lib/python3.12/json/__init__.py"));
  register_stdlib_paths({root / "lib/python3.12", root / "lib//python3.12/"});
  EXPECT_TRUE(is_python_stdlib_file(root / "lib/python3.12"));
  EXPECT_TRUE(is_python_stdlib_file(root / "lib/python3.12/json/__init__.py"));
  // Reached through the symbolic link, the path does not begin with the registered text, yet it
  // still has to count.
  EXPECT_TRUE(is_python_stdlib_file(root / "link/json/__init__.py"));
  // A missing file has no real path to resolve to, so its text below the registered directory has
  // to be enough.
  EXPECT_TRUE(is_python_stdlib_file(root / "lib/python3.12/missing.py"));
  EXPECT_FALSE(is_python_stdlib_file(root / "lib/python3.12x/a.py"));
  EXPECT_FALSE(is_python_stdlib_file("/elsewhere/missing.py"));

  // Paths are filtered one by one, so an event can keep some and lose others. The path in
  // __pycache__ goes, while __pycache__x is a different name and stays. The stdlib file is dropped
  // only because of the registration above. Access and Other events reach none of the four lists,
  // and Any lands in `unknown`.
  std::vector<FileEvent> events = {
      {FileEventKind::Create, {"/p/a.py", "/p/__pycache__/a.cpython-312.pyc"}},
      {FileEventKind::Modify, {"/p/__pycache__x/b.py", root / "lib/python3.12/json/__init__.py"}},
      {FileEventKind::Access, {"/p/c.py"}},
      {FileEventKind::Remove, {"/p/d.py"}},
      {FileEventKind::Any, {"/p/e.py"}},
      {FileEventKind::Other, {"/p/f.py"}},
  };
  CategorizedEvents c = CategorizedEvents::new_notify(events);
  EXPECT_EQ(c.created, (std::vector<fs::path>{"/p/a.py"}));
  EXPECT_EQ(c.modified, (std::vector<fs::path>{"/p/__pycache__x/b.py"}));
  EXPECT_EQ(c.removed, (std::vector<fs::path>{"/p/d.py"}));
  EXPECT_EQ(c.unknown, (std::vector<fs::path>{"/p/e.py"}));
}

} // namespace
} // namespace torvane
