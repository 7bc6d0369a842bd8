/*
 * Builds small directory trees on disk and checks which paths a set of globs lists from them, in
 * what order, and what is reported when a path cannot be read or nothing matches. Most tests go
 * through a helper that drains the listing and makes its paths relative to the tree, so
 * expectations are plain literals. Several run the same tree without a limit and with a generous
 * one, because that choice selects the parallel or the sequential walk and both must agree. The
 * rest call the error, root and merge functions directly.
 */
#include "util/includes.h"
#include "util/testing/globs.h"
#include "util/testing/temp_tree.h"
#include "util/walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace torvane {
namespace {

namespace fs = std::filesystem;

using Tree = testing::TempTree;
using testing::parse_globs;

GlobFilter no_filter() { return GlobFilter(Globs(), HiddenDirFilter::disabled()); }

std::vector<std::string> relative(const Tree &t, std::vector<fs::path> paths) {
  std::vector<std::string> out;
  // Purely textual, so nothing on disk is consulted; the listed paths must begin with the root as
  // the tree spells it.
  for (const auto &p : paths) out.push_back(p.lexically_relative(t.root()).string());
  return out;
}

// No limit takes the parallel walk and a nonzero limit the sequential one. A failed listing is
// recorded as a test failure and gives an empty vector, so the caller carries on.
std::vector<std::string> list(const Tree &t, const Globs &g, const GlobFilter &f,
                              std::optional<size_t> limit = std::nullopt) {
  auto it = g.filtered_files_iter(f, limit);
  EXPECT_TRUE(it.ok()) << (it.ok() ? "" : it.error().report());
  if (!it.ok()) return {};
  return relative(t, (*it)->collect());
}

TEST(Listing, PathOrderWithoutDuplicatesSequentialEqualsParallel) {
  Tree t("listing_order");
  for (const char *f : {"a/b.py", "a.b.py", "a.py", "a/c/d.pyi", "a/n.ipynb", "a/z.pyw",
                        "a/readme.txt", "b/x.py"}) {
    t.file(f);
  }
  // The globs overlap on purpose: a.py is both a named file and found by walking the root, and
  // must come out once.
  Globs g = parse_globs({t.root().string(), t / "a/*.py", t / "a.py"});
  // Paths compare component by component, not byte by byte: "a/b.py" precedes "a.b.py" because "a"
  // sorts before "a.b.py", although '.' is a smaller byte than '/'.
  std::vector<std::string> want = {"a/b.py", "a/c/d.pyi", "a/n.ipynb", "a/z.pyw",
                                   "a.b.py", "a.py",      "b/x.py"};
  EXPECT_EQ(list(t, g, no_filter()), want);
  // 100 is more than the seven matches, so this runs the sequential walk without cutting it.
  EXPECT_EQ(list(t, g, no_filter(), 100), want);
  EXPECT_EQ(list(t, g, no_filter(), 3),
            (std::vector<std::string>{"a/b.py", "a/c/d.pyi", "a/n.ipynb"}));
  // A zero limit returns an empty iterator before anything is examined, so it is a success and not
  // a "no files matched" error.
  auto none = g.filtered_files_iter(no_filter(), 0);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE((*none)->next());
}

// A directory whose entries take several reads of the walker's buffer (32 KiB): every entry
// is found, in both walks, and the subdirectory among them is entered.
TEST(Listing, DirectoryLargerThanOneRead) {
  Tree t("listing_large_dir");
  std::vector<std::string> want;
  // Names of 106 and 107 bytes, 1,200 of them, come to about 128 kB, several times the buffer. The
  // zero-padded number keeps creation order equal to path order, and "sub" sorts after the leading
  // "m".
  const std::string stem(100, 'm');
  for (int i = 0; i < 600; ++i) {
    const std::string name = fmt::format("{}{:03}.py", stem, i);
    t.file(name);
    want.push_back(name);
    t.file(fmt::format("{}{:03}.txt", stem, i));
  }
  t.file("sub/last.py");
  want.push_back("sub/last.py");
  Globs g = parse_globs({t.root().string()});
  EXPECT_EQ(list(t, g, no_filter()), want);
  EXPECT_EQ(list(t, g, no_filter(), 10'000), want);
}

TEST(Listing, NamedFiles) {
  Tree t("listing_named");
  t.file("script");
  t.file(".hidden.py");
  t.file("gen/skip.py");
  // A named regular file is listed whatever its extension; a hidden or excluded one is not.
  GlobFilter excludes(parse_globs({t / "gen"}), HiddenDirFilter::disabled());
  // The last glob names a directory, so it becomes a walk root instead of a named file, and the
  // exclude leaves nothing in it. The hidden file is dropped for its leading dot even though the
  // hidden-directory filter is disabled.
  auto it = parse_globs({t / "script", t / ".hidden.py", t / "gen/skip.py", t / "gen"})
                .filtered_files_iter(excludes, std::nullopt);
  ASSERT_TRUE(it.ok());
  EXPECT_EQ(relative(t, (*it)->collect()), (std::vector<std::string>{"script"}));
}

TEST(Listing, RootsAreNeverNested) {
  Tree t("listing_roots");
  t.file("p/a/x.py");
  Globs g = parse_globs({t / "p/a", t / "p", t / "p/a/**/*.py", t / "missing/*.py"});
  EXPECT_EQ(g.sorted_walk_roots(), (std::vector<fs::path>{t.root() / "p"}));
  EXPECT_EQ(list(t, g, no_filter()), (std::vector<std::string>{"p/a/x.py"}));
}

TEST(Listing, RelativeGlobsFromTheCurrentDirectory) {
  Tree t("listing_relative");
  t.file("pkg/m.py");
  fs::path old = fs::current_path();
  fs::current_path(t.root());
  Globs g = parse_globs({"**/*.py", "pkg/*.py"});
  // A glob with no fixed leading directory gets "." as its root. That root sorts first and is
  // returned alone, since "pkg" does not textually start with "." and the prefix check would keep
  // both.
  EXPECT_EQ(g.sorted_walk_roots(), (std::vector<fs::path>{"."}));
  auto it = g.filtered_files_iter(no_filter(), std::nullopt);
  // Restored before the assertion, which would leave the test early and strand later tests in this
  // directory. The walk has already finished by now; collecting only drains the stored paths.
  fs::current_path(old);
  ASSERT_TRUE(it.ok());
  EXPECT_EQ((*it)->collect(), (std::vector<fs::path>{"./pkg/m.py"}));
}

TEST(Listing, NothingFoundSaysWhy) {
  Tree t("listing_nothing");
  t.file("src/only.txt");
  t.file("gen/a.py");
  struct Case {
    std::vector<std::string> globs;
    std::string message;
  };
  // Only a single wildcard-free glob gets the "does not exist" message; with a wildcard, or beside
  // a second glob, the missing path is quoted as a pattern.
  for (const Case &c : {
           Case{{}, "There are no patterns to match Python files."},
           Case{{t / "nope.py"}, "Path `" + (t / "nope.py") + "` does not exist"},
           Case{{t / "nope/*.py"}, "No Python files matched pattern `" + (t / "nope/*.py") + "`"},
           Case{{t / "src"}, "No Python files matched pattern `" + (t / "src") + "`"},
           Case{{t / "src", t / "nope.py"},
                "No Python files matched patterns `" + (t / "src") + "`, `" + (t / "nope.py") +
                    "`"},
       }) {
    auto it = parse_globs(c.globs).filtered_files_iter(no_filter(), std::nullopt);
    ASSERT_FALSE(it.ok());
    EXPECT_EQ(it.error().message(), c.message);
  }
  // The exclude hides gen/a.py, but a second look without excludes finds it, so the filter's
  // description is put before the usual message.
  GlobFilter excludes(parse_globs({t / "gen"}), HiddenDirFilter::disabled());
  auto excluded = parse_globs({t / "gen"}).filtered_files_iter(excludes, std::nullopt);
  ASSERT_FALSE(excluded.ok());
  EXPECT_EQ(excluded.error().message(),
            excludes.to_string() + "\nNo Python files matched pattern `" + (t / "gen") + "`");
}

TEST(Listing, IgnoreFilesAndHiddenDirectories) {
  Tree t("listing_ignored");
  t.file(".git/HEAD");
  t.file(".gitignore", "build/\n*.gen.py\n");
  t.file("src/a.py");
  t.file("src/b.gen.py");
  t.file("build/c.py");
  t.file(".venv/lib/d.py");
  t.file("src/.cache/e.py");
  FilteredGlobs below = FilteredGlobs::make(parse_globs({t.root().string()}), Globs(), t.root(),
                                            HiddenDirFilter::below_roots({t.root()}));
  auto it = below.files_iter();
  ASSERT_TRUE(it.ok());
  EXPECT_EQ(relative(t, (*it)->collect()), (std::vector<std::string>{"src/a.py"}));
  FilteredGlobs disabled = FilteredGlobs::make(parse_globs({t.root().string()}), Globs(), t.root(),
                                               HiddenDirFilter::disabled());
  auto all = disabled.files_iter();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(relative(t, (*all)->collect()),
            (std::vector<std::string>{".venv/lib/d.py", "src/.cache/e.py", "src/a.py"}));
}

// A walk error is a link or a directory that cannot be read: the listing passes over it and
// goes on, and only a Python file the globs select is worth saying.
TEST(Listing, BrokenSymlinksArePassedOverAndOnlyPythonFilesReported) {
  Tree t("listing_links");
  t.file("src/a.py");
  fs::create_directories(t.root() / "vendor");
  fs::create_directories(t.root() / "static");
  fs::create_symlink(t.root() / "missing_target", t.root() / "vendor/broken.py");
  fs::create_symlink(t.root() / "missing_dir/app.js", t.root() / "static/app.js");
  Globs g = parse_globs({t.root().string()});
  for (std::optional<size_t> limit : {std::optional<size_t>(), std::optional<size_t>(10)}) {
    EXPECT_EQ(list(t, g, no_filter(), limit), (std::vector<std::string>{"src/a.py"}));
    GlobFilter excludes(parse_globs({t / "vendor"}), HiddenDirFilter::disabled());
    EXPECT_EQ(list(t, g, excludes, limit), (std::vector<std::string>{"src/a.py"}));
  }
  // As the walker reports a link it cannot follow.
  auto missing = [](const fs::path &path) {
    // The path sits in the outer wrapper and the errno at the bottom, so the lookup has to unwrap
    // both layers.
    return WalkError::with_path(path, WalkError::with_depth(2, WalkError::io(ENOENT)));
  };
  // The error carries no link target: it is read from the symlink on disk, so the link created
  // above must still be there.
  auto python = reported_walk_error(g, no_filter(), missing(t.root() / "vendor/broken.py"));
  ASSERT_TRUE(python.has_value());
  EXPECT_EQ(python->message(), "Broken symlink when walking project files: `" +
                                   (t / "vendor/broken.py") + "` points to \"" +
                                   (t / "missing_target") + "\"");
  struct Case {
    const char *why;
    Globs globs;
    GlobFilter filter;
    fs::path path;
  };
  // Each case is turned away by a different check: the extension, the filter, then the globs' own
  // coverage.
  for (const Case &c : std::vector<Case>{
           {"not a Python file", g, no_filter(), t.root() / "static/app.js"},
           {"excluded", g, GlobFilter(parse_globs({t / "vendor"}), HiddenDirFilter::disabled()),
            t.root() / "vendor/broken.py"},
           {"not selected by the globs", parse_globs({t / "src/**"}), no_filter(),
            t.root() / "vendor/broken.py"},
       }) {
    EXPECT_FALSE(reported_walk_error(c.globs, c.filter, missing(c.path)).has_value()) << c.why;
  }
}

// The listing made ahead of time: the same paths as the listing itself, the walk errors it
// passes over handed back instead of logged, and nothing when the listing would warn or fail.
TEST(Listing, QuietListingMatchesTheListing) {
  Tree t("listing_quiet");
  t.file("src/a.py");
  t.file("src/b/c.pyi");
  t.file("notes.txt");
  fs::create_directories(t.root() / "static");
  fs::create_symlink(t.root() / "missing_dir/app.js", t.root() / "static/app.js");
  Globs g = parse_globs({t.root().string()});
  std::optional<Globs::QuietListing> quiet = g.quiet_filtered_files(no_filter());
  ASSERT_TRUE(quiet.has_value());
  // Both listings sort and merge the same way, so they can be compared element by element.
  EXPECT_EQ(relative(t, quiet->files), list(t, g, no_filter()));
  ASSERT_EQ(quiet->passed_over.size(), 1u);
  EXPECT_NE(quiet->passed_over[0].find("static/app.js"), std::string::npos);
  // A broken link to a Python file is a warning, and finding nothing an error.
  fs::create_symlink(t.root() / "missing_target", t.root() / "src/broken.py");
  // One error that deserves a warning discards the whole quiet listing, even though src/a.py was
  // found.
  EXPECT_FALSE(g.quiet_filtered_files(no_filter()).has_value());
  // The only entry here is the broken app.js link, which is a quiet error; the result is empty
  // because no file was found.
  EXPECT_FALSE(parse_globs({t / "static"}).quiet_filtered_files(no_filter()).has_value());
}

TEST(Listing, DirectoryLoopsArePassedOver) {
  Tree t("listing_loop");
  t.file("a/x.py");
  // Following this link would re-enter a without end, as a/again/again and so on.
  fs::create_directory_symlink(t.root() / "a", t.root() / "a/again");
  Globs g = parse_globs({t.root().string()});
  for (std::optional<size_t> limit : {std::optional<size_t>(), std::optional<size_t>(10)}) {
    EXPECT_EQ(list(t, g, no_filter(), limit), (std::vector<std::string>{"a/x.py"}));
  }
  // A loop concerns a directory, never a Python file to report.
  WalkError loop = WalkError::with_depth(2, WalkError::loop(t.root() / "a", t.root() / "a/again"));
  EXPECT_FALSE(reported_walk_error(g, no_filter(), loop).has_value());
  // The message a reported error would carry is unchanged.
  EXPECT_EQ(Globs::walk_error(loop).message(), "When walking project files");
  // A loop is never treated as a broken link, so it gets the general context, and the walker's own
  // text remains as the root cause.
  EXPECT_NE(Globs::walk_error(loop).root_cause().find("File system loop found"), std::string::npos);
}

// Links to a directory holding the project ("/", "..") lead back over it: the walk stays
// inside instead of listing the whole file system.
TEST(Listing, LinksToDirectoriesAboveTheRootAreLoops) {
  Tree t("listing_above");
  t.file("p/x.py");
  // Both targets lie above the walk's root p, so noticing them takes more than comparing with
  // directories entered during the walk.
  fs::create_directory_symlink("/", t.root() / "p/everything");
  fs::create_directory_symlink("..", t.root() / "p/up");
  Globs g = parse_globs({(t.root() / "p").string()});
  for (std::optional<size_t> limit : {std::optional<size_t>(), std::optional<size_t>(10)}) {
    EXPECT_EQ(list(t, g, no_filter(), limit), (std::vector<std::string>{"p/x.py"}));
  }
}

TEST(Listing, MergeTakesTheNamedPathOnEquality) {
  // "a/b.py" and "a//b.py" have the same components: the tie goes to the named list and the walked
  // twin is skipped. Skipped duplicates do not use up the limit, so five inputs still yield c.py
  // as the third result.
  FilesIter it = Globs::merged_files_iter({"a/b.py", "c.py"}, {"a//b.py", "a/c.py", "c.py"}, 3);
  EXPECT_EQ(it->collect(), (std::vector<fs::path>{"a/b.py", "a/c.py", "c.py"}));
}

} // namespace
} // namespace torvane
