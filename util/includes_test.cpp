/*
 * Checks which paths a filter leaves out and which a pair of include and exclude lists covers. The
 * hidden-directory and exclude-glob cases ask about made-up absolute paths, while the ignore-file
 * cases first lay out a small repository in a temporary tree, because FilteredGlobs::make finds
 * those files on disk. The tree must therefore be complete before make is called. The boolean
 * passed with a path says whether it names a directory, which decides how its last component is
 * judged.
 */
#include "util/includes.h"
#include "util/testing/globs.h"
#include "util/testing/temp_tree.h"

#include <gtest/gtest.h>

#include <fstream>

namespace torvane {
namespace {

namespace fs = std::filesystem;

using Tree = testing::TempTree;
using testing::parse_globs;

TEST(GlobFilter, HiddenDirectories) {
  GlobFilter below(Globs(), HiddenDirFilter::below_roots({"/w"}));
  // The hidden component .venv lies between the root and the file, so the file goes with it; a
  // hidden file name such as .x.py in a plain directory does not count.
  EXPECT_TRUE(below.is_excluded_with_file_type("/w/.venv/lib/x.py", false));
  EXPECT_FALSE(below.is_excluded_with_file_type("/w/src/.x.py", false));
  // The last component counts only when the path is a directory, so the same path gives both
  // answers.
  EXPECT_TRUE(below.is_excluded_with_file_type("/w/.git", true));
  EXPECT_FALSE(below.is_excluded_with_file_type("/w/.git", false));
  // Names in the root itself do not count; the longest root decides.
  GlobFilter nested(Globs(), HiddenDirFilter::below_roots({"/w", "/w/sub/.x"}));
  // Measured from /w, the component .x would exclude this file; measured from /w/sub/.x, only
  // a/b.py is left to judge.
  EXPECT_FALSE(nested.is_excluded_with_file_type("/w/sub/.x/a/b.py", false));
  EXPECT_TRUE(nested.is_excluded_with_file_type("/w/sub/.y/b.py", false));
  // Outside every root: as everywhere.
  EXPECT_TRUE(nested.is_excluded_with_file_type("/home/.cache/b.py", false));

  GlobFilter everywhere(Globs(), HiddenDirFilter::everywhere());
  EXPECT_TRUE(everywhere.is_excluded_with_file_type("/home/.me/p/a.py", false));
  // The components "." and ".." start with a dot but are not hidden directories; otherwise
  // relative paths would be excluded wholesale.
  EXPECT_FALSE(everywhere.is_excluded_with_file_type("./p/a.py", false));
  EXPECT_FALSE(everywhere.is_excluded_with_file_type("../p/a.py", false));
  GlobFilter disabled(Globs(), HiddenDirFilter::disabled());
  EXPECT_FALSE(disabled.is_excluded_with_file_type("/w/.venv/x.py", false));
}

TEST(GlobFilter, ExcludeGlobsAndDisplay) {
  GlobFilter filter(parse_globs({"/w/build", "**/*_pb2.py"}), HiddenDirFilter::disabled());
  // A glob without wildcards that names a directory also excludes what lies below it.
  EXPECT_TRUE(filter.is_excluded_with_file_type("/w/build/x.py", false));
  EXPECT_TRUE(filter.is_excluded_with_file_type("/w/a/x_pb2.py", false));
  EXPECT_FALSE(filter.is_excluded_with_file_type("/w/a/x.py", false));
  EXPECT_EQ(filter.to_string(), "`project-excludes`: [/w/build, **/*_pb2.py], ignore files []");
  EXPECT_EQ(GlobFilter(Globs(), HiddenDirFilter::disabled()).to_string(),
            "`project-excludes`: [], ignore files []");
}

TEST(FilteredGlobs, NearestIgnoreFilesUpToTheRepositoryTop) {
  Tree t("ignore_files");
  t.file(".gitignore", "above_repo.py\n"); // above the repository top: not used
  t.dir("repo/.git/info");
  // negated.py is excluded here and negated in .gitignore, so its result shows which of the two
  // files takes precedence.
  t.file("repo/.git/info/exclude", "excluded_by_info.py\nnegated.py\n");
  t.file("repo/.gitignore", "*.gen.py\n!negated.py\ngenerated/\n");
  t.file("repo/.ignore", "scratch/\n");
  t.dir("repo/proj/src");
  // The search starts at repo/proj, which has no ignore files of its own, and climbs to repo,
  // where the .git directory ends it.
  FilteredGlobs fg = FilteredGlobs::make(parse_globs({(t.root() / "repo").string()}), Globs(),
                                         t.root() / "repo/proj", HiddenDirFilter::disabled());
  const GlobFilter &f = fg.filter();
  // This has to be an assertion that stops the test, since the next lines index three entries.
  ASSERT_EQ(f.ignore_files().size(), 3u);
  EXPECT_EQ(f.ignore_files()[0], t.root() / "repo/.gitignore");
  EXPECT_EQ(f.ignore_files()[1], t.root() / "repo/.ignore");
  EXPECT_EQ(f.ignore_files()[2], t.root() / "repo/.git/info/exclude");
  fs::path r = t.root() / "repo";
  EXPECT_TRUE(f.is_excluded_with_file_type(r / "a/x.gen.py", false));
  // A directory pattern excludes everything below through the parent test.
  EXPECT_TRUE(f.is_excluded_with_file_type(r / "proj/generated/deep/x.py", false));
  EXPECT_TRUE(f.is_excluded_with_file_type(r / "scratch/y.py", false));
  EXPECT_TRUE(f.is_excluded_with_file_type(r / "excluded_by_info.py", false));
  // The .gitignore's negation wins over info/exclude, which comes later.
  EXPECT_FALSE(f.is_excluded_with_file_type(r / "negated.py", false));
  EXPECT_FALSE(f.is_excluded_with_file_type(r / "above_repo.py", false));
  EXPECT_FALSE(f.is_excluded_with_file_type(r / "proj/src/ok.py", false));
  // Paths outside the matcher's root are not its business.
  EXPECT_FALSE(f.is_excluded_with_file_type("/elsewhere/x.gen.py", false));
}

TEST(FilteredGlobs, WorktreeTakesExcludeFromTheCommonDir) {
  Tree t("worktree");
  t.dir("main/.git/worktrees/wt/info");
  // The relative path is resolved against the directory holding this file: two levels up from
  // main/.git/worktrees/wt is main/.git.
  t.file("main/.git/worktrees/wt/commondir", "../..\n");
  t.file("main/.git/info/exclude", "from_common.py\n");
  t.file("main/.git/worktrees/wt/info/exclude", "from_worktree.py\n");
  // In a worktree .git is a file pointing to its git directory. The "\r\n" must be stripped from
  // the path, or the lookup would go to a directory that does not exist.
  t.file("wt/.git", "gitdir: " + (t.root() / "main/.git/worktrees/wt").string() + "\r\n");
  FilteredGlobs fg =
      FilteredGlobs::make(Globs(), Globs(), t.root() / "wt", HiddenDirFilter::disabled());
  // One entry means that the worktree's own info/exclude is passed over, not merged with the
  // common one.
  ASSERT_EQ(fg.filter().ignore_files().size(), 1u);
  EXPECT_EQ(fg.filter().ignore_files()[0], t.root() / "main/.git/info/exclude");
  EXPECT_TRUE(fg.filter().is_excluded_with_file_type(t.root() / "wt/from_common.py", false));
}

TEST(FilteredGlobs, IgnoreFileThatIsADirectoryIsNotUsed) {
  Tree t("gitignore_dir");
  t.dir(".git");
  t.dir(".gitignore");
  FilteredGlobs fg = FilteredGlobs::make(Globs(), Globs(), t.root(), HiddenDirFilter::disabled());
  // The directory is skipped without being listed, so the display does not name it either.
  EXPECT_TRUE(fg.filter().ignore_files().empty());
  EXPECT_EQ(fg.filter().to_string(), "`project-excludes`: [], ignore files []");
}

TEST(FilteredGlobs, UnreadableLinesAreErrorsAndErrorsAreHandedOverOnce) {
  Tree t("bad_ignore");
  t.dir(".git");
  // The first line never closes its class and yields the error; the second must still take effect.
  t.file(".gitignore", "[broken\nok.py\n");
  FilteredGlobs fg = FilteredGlobs::make(parse_globs({t.root().string()}), Globs(), t.root(),
                                         HiddenDirFilter::disabled());
  EXPECT_TRUE(fg.filter().is_excluded_with_file_type(t.root() / "ok.py", false));
  // Calling errors() empties the stored list, so the result is kept in a local before its size and
  // message are examined.
  std::vector<Error> errors = fg.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message().find("unclosed character class"), std::string::npos);
  EXPECT_TRUE(fg.errors().empty());
  // A copy of the filter never carries errors.
  GlobFilter copy = fg.filter();
  EXPECT_TRUE(copy.errors().empty());
}

TEST(FilteredGlobs, Covers) {
  Tree t("covers");
  t.file("src/a.py");
  t.file("src/gen/b.py");
  FilteredGlobs fg = FilteredGlobs::make(parse_globs({(t.root() / "src").string()}),
                                         parse_globs({(t.root() / "src/gen").string()}),
                                         std::nullopt, HiddenDirFilter::disabled());
  EXPECT_TRUE(fg.covers(t.root() / "src/a.py"));
  EXPECT_FALSE(fg.covers(t.root() / "src/gen/b.py"));
  // The same file fails covers() above only because of the exclude glob; this query looks at the
  // includes alone.
  EXPECT_TRUE(fg.covers_ignoring_excludes(t.root() / "src/gen/b.py"));
  EXPECT_FALSE(fg.covers(t.root() / "other.py"));
  EXPECT_EQ(fg.roots(), (std::vector<fs::path>{t.root() / "src"}));
}

} // namespace
} // namespace torvane
