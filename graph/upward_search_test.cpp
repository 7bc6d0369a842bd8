#include "graph/upward_search.h"

#include "util/fs.h"
#include "util/testing/temp_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace torvane {
namespace {

namespace fs = std::filesystem;

struct Config {
  fs::path file;
  std::string text;
};
using Handle = std::shared_ptr<const Config>;

class Tree {
public:
  explicit Tree(const std::string &name) : root_(torvane::testing::process_temp_path(name)) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
  }
  fs::path file(const std::string &relative, const std::string &text = "") {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  fs::path dir(const std::string &relative) {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }
  const fs::path &root() const { return root_; }

private:
  fs::path root_;
};

// Groups like the configuration finder's: own files first, then marker files.
struct Fixture {
  std::atomic<int> loads{0};
  UpwardSearch<Handle> search;
  Fixture()
      : search({FileGroup<Handle>{{"torvane.toml", "pyproject.toml"},
                                  [](const Handle &h) {
                                    return h->text.find("[tool.torvane]") == 0 ||
                                           h->file.filename() == "torvane.toml";
                                  }},
                FileGroup<Handle>::new_simple({"pyproject.toml", "mypy.ini"})},
               [this](const fs::path &file) {
                 ++loads;
                 // A loader never fails: an unreadable entry loads as empty text.
                 std::string text = read_to_string(file, ReadLimit::Small).value_or("");
                 return std::make_shared<const Config>(Config{file, text});
               }) {}
};

TEST(UpwardSearch, EarlierGroupWinsOverNearerLaterGroup) {
  Tree t("upward_groups");
  t.file("torvane.toml");
  t.file("a/pyproject.toml", "[project]\n"); // only a marker: group 2
  fs::path deep = t.dir("a/b/c");
  Fixture f;
  Handle found = *f.search.directory_absolute(deep);
  EXPECT_EQ(found->file, t.root() / "torvane.toml");
  // The marker was loaded once although both groups name it.
  EXPECT_EQ(f.loads.load(), 2);
  // Every directory up to the file's gets the identical value, without new loads.
  EXPECT_EQ(*f.search.directory_absolute(t.root() / "a"), found);
  EXPECT_EQ(*f.search.directory_absolute(t.root() / "a/b/"), found);
  EXPECT_EQ(f.loads.load(), 2);
}

TEST(UpwardSearch, AnswersAreRememberedEvenWhenAbsent) {
  Tree t("upward_absent");
  fs::path dir = t.dir("x/y");
  Fixture f;
  EXPECT_FALSE(f.search.directory_absolute(dir));
  // A file appearing later does not change a recorded answer.
  t.file("x/y/torvane.toml");
  EXPECT_FALSE(f.search.directory_absolute(dir));
  EXPECT_EQ(f.loads.load(), 0);
}

TEST(UpwardSearch, RecordsUpToTheFileOnly) {
  Tree t("upward_record");
  t.file("p/torvane.toml");
  fs::path start = t.dir("p/a/b/c");
  Fixture f;
  Handle found = *f.search.directory_absolute(start);
  // Found at level 3: the start and its three nearest ancestors are recorded. A file placed
  // above p afterwards is seen by a fresh search from the root side only.
  t.file("torvane.toml");
  EXPECT_EQ(*f.search.directory_absolute(t.root() / "p/a"), found);
  EXPECT_EQ((*f.search.directory_absolute(t.root()))->file, t.root() / "torvane.toml");
}

TEST(UpwardSearch, HitBelowAnAnsweredDirectoryIsReused) {
  Tree t("upward_hit");
  t.file("pyproject.toml", "[project]\n");
  fs::path upper = t.dir("u");
  fs::path lower = t.dir("u/v/w");
  Fixture f;
  Handle marker = *f.search.directory_absolute(upper);
  EXPECT_EQ(marker->file, t.root() / "pyproject.toml");
  // Below an answered directory the search stops there and takes the same handle.
  EXPECT_EQ(*f.search.directory_absolute(lower), marker);
  EXPECT_EQ(f.loads.load(), 1);
}

TEST(UpwardSearch, DirectoryEntryWithTheNameCountsAsPresent) {
  Tree t("upward_dir_entry");
  t.dir("torvane.toml");
  Fixture f;
  auto found = f.search.directory_absolute(t.root());
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->file, t.root() / "torvane.toml");
}

TEST(UpwardSearch, UnreadableCandidatesCountAsAbsent) {
  Tree t("upward_unreadable");
  t.file("torvane.toml");
  fs::path dangling = t.dir("a");
  fs::create_symlink(t.root() / "a/missing.toml", dangling / "torvane.toml");
  fs::path looped = t.dir("a/b");
  fs::create_symlink(looped / "pyproject.toml", looped / "pyproject.toml");
  Fixture f;
  // Neither the link to nothing nor the link to itself is handed to the loader: the search
  // goes on above them.
  Handle found = *f.search.directory_absolute(looped);
  EXPECT_EQ(found->file, t.root() / "torvane.toml");
  EXPECT_EQ(f.loads.load(), 1);
}

TEST(UpwardSearch, RootAndDepthLimit) {
  Fixture f;
  // Searching "/" looks in "/" only.
  f.search.directory_absolute("/");
  Tree t("upward_deep");
  t.file("torvane.toml");
  std::string rel;
  for (int i = 0; i < 101; ++i) rel += "d/";
  fs::path deep = t.dir(rel);
  Fixture g;
  EXPECT_FALSE(g.search.directory_absolute(deep));
  // 100 levels were recorded as having nothing: the 100th ancestor is answered from the cache.
  fs::path hundredth = deep;
  for (int i = 0; i < 99; ++i) hundredth = hundredth.parent_path();
  EXPECT_FALSE(g.search.directory_absolute(hundredth));
  EXPECT_EQ(g.loads.load(), 0);
  // One level further up was not recorded: it finds the file.
  EXPECT_TRUE(g.search.directory_absolute(hundredth.parent_path().parent_path()));
}

TEST(UpwardSearch, ConcurrentCallersGetTheSameValue) {
  Tree t("upward_threads");
  t.file("torvane.toml");
  fs::path dir = t.dir("s/t");
  for (int round = 0; round < 10; ++round) {
    Fixture f;
    std::vector<Handle> seen(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] { seen[i] = *f.search.directory_absolute(dir); });
    }
    for (auto &th : threads) th.join();
    for (const auto &h : seen) EXPECT_EQ(h, seen[0]);
    EXPECT_EQ(f.loads.load(), 1);
  }
}

} // namespace
} // namespace torvane
