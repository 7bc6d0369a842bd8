/*
 * Pins down the answers of the directory cache, its probes, the marker-file checks and the text
 * helpers against small trees built on disk. Most cases create a tree first and a cache
 * afterwards, because a listing is fixed once it has been read. Where the point is that something
 * is remembered, the tree is changed between two questions to the same cache. Expected values are
 * written out, except in the probe test, which mainly compares two ways of asking.
 */
#include "build_system/dir_entry_cache.h"

#include "build_system/internal/text.h"
#include "build_system/testing/temp_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempTree;

TEST(DirEntryCache, ListingsAndExistence) {
  TempTree t;
  t.file("pkg/__init__.py");
  t.dir("pkg/sub");
  t.dir("target");
  t.link("pkg/to_dir", t / "target");
  t.link("pkg/dangling", t / "nowhere");
  // The link names itself, so following it fails with a loop error instead of a missing target.
  t.link("pkg/loop", "loop");
  DirEntryCache cache;

  auto listing = cache.get_entries(t / "pkg");
  ASSERT_NE(listing, nullptr);
  // The five entries are `__init__.py`, `sub`, `to_dir`, `dangling` and `loop`; "." and ".." are
  // left out of a listing.
  EXPECT_EQ(listing->len(), 5u);
  EXPECT_EQ(cache.get_entries(t / "pkg"), listing) << "a directory is listed once";
  EXPECT_EQ(cache.get_entries(t / "pkg//./"), listing) << "paths compare by components";
  EXPECT_EQ(cache.get_entries(t / "missing"), nullptr);

  EXPECT_TRUE(cache.dir_exists(t / "pkg"));
  EXPECT_TRUE(cache.dir_exists(t / "pkg/sub"));
  EXPECT_TRUE(cache.dir_exists(t / "pkg/to_dir")) << "a link to a directory is a directory";
  EXPECT_FALSE(cache.dir_exists(t / "pkg/__init__.py"));
  EXPECT_FALSE(cache.dir_exists(t / "pkg/none"));

  EXPECT_TRUE(cache.file_exists(t / "pkg/__init__.py"));
  EXPECT_FALSE(cache.file_exists(t / "pkg/sub"));
  EXPECT_TRUE(cache.file_exists(t / "pkg/dangling")) << "an unresolvable link lists as a file";
  EXPECT_TRUE(cache.file_exists(t / "pkg/loop")) << "a link loop lists as a file";
  EXPECT_FALSE(cache.dir_exists(t / "pkg/loop"));
  EXPECT_FALSE(cache.file_exists(t / "pkg/none"));

  // A parent that cannot be listed: files are missing, directories are listed directly.
  EXPECT_FALSE(cache.file_exists(t / "pkg/__init__.py/x"));
  // The parent is a regular file, so the path itself is opened as a directory, which fails too.
  EXPECT_FALSE(cache.dir_exists(t / "pkg/__init__.py/x"));
  // Paths without a plain last component.
  EXPECT_TRUE(cache.dir_exists(t / "pkg/.."));
  // A last component of ".." is not looked up in a listing but asked of the file system, where a
  // directory also counts as existing.
  EXPECT_TRUE(cache.file_exists(t / "pkg/.."));
}

// A probe keeps the listings of two directories; whatever the order of the questions, it
// answers as the cache does.
TEST(DirEntryCache, ProbesAnswerAsTheCache) {
  TempTree t;
  t.file("pkg/__init__.py");
  t.file("pkg/m.pyi");
  t.file("pkg/sub/deep.py");
  t.file("other/x.py");
  t.link("pkg/to_dir", t / "other");
  t.link("pkg/dangling", t / "nowhere");
  // Joining an empty name leaves a trailing separator, which the plain string additions below
  // need.
  const std::string root = (t / "").native();
  // The list mixes spellings that a kept directory can answer with ones that must be split first
  // (doubled separators, "." components, trailing separators), and adds parents that are missing
  // or are files, and the empty path.
  const std::vector<std::string> paths = {
      root + "pkg",          root + "pkg/__init__.py", root + "pkg/__init__.pyi",
      root + "pkg/m.pyi",    root + "pkg//m.pyi",      root + "pkg/./m.pyi/",
      root + "pkg/sub",      root + "pkg/sub/",        root + "pkg/to_dir",
      root + "pkg/dangling", root + "other/x.py",      root + "other/y.py",
      root + "pkg/m.pyi/x",  root + "missing/x.py",    root + "pkg/..",
      root + "pkg/sub/.",    root + "other",           root + "pkg/sub/deep.py",
      root + "pkg/sub/..",   root + "pkg/./sub",       "",
  };
  DirEntryCache cache;
  for (int round = 0; round < 2; ++round) {
    // Each round starts with an empty probe, while the cache keeps its listings from the round
    // before.
    DirEntryCache::Probe probe(cache);
    for (size_t i = 0; i < paths.size(); ++i) {
      // Forwards and backwards, so that the kept directories change in between.
      const std::string_view path = paths[round == 0 ? i : paths.size() - 1 - i];
      EXPECT_EQ(probe.file_exists(path), cache.file_exists(path)) << path;
      EXPECT_EQ(probe.dir_exists(path), cache.dir_exists(path)) << path;
    }
  }
  // The loop above proves agreement alone; these fixed answers would catch a mistake shared by
  // both sides.
  DirEntryCache::Probe probe(cache);
  EXPECT_TRUE(probe.file_exists(root + "pkg/m.pyi"));
  EXPECT_TRUE(probe.dir_exists(root + "pkg/to_dir"));
  EXPECT_FALSE(probe.file_exists(root + "pkg/sub"));
  EXPECT_FALSE(probe.file_exists(root + "missing/x.py"));
}

TEST(DirEntryCache, NonUtf8NamesAreListed) {
  TempTree t;
  // The byte 0xE9 followed by "." is not valid UTF-8, so the name can be found just if it is kept
  // as raw bytes.
  std::string name = "caf\xe9.py";
  t.file(name);
  DirEntryCache cache;
  auto listing = cache.get_entries(t.root());
  ASSERT_NE(listing, nullptr);
  EXPECT_NE(listing->get(name), nullptr);
  EXPECT_TRUE(cache.file_exists(t.root() / name));
}

TEST(DirEntryCache, UnreadableDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not restrict the superuser";
  TempTree t;
  t.file("locked/inner/__init__.py");
  ::chmod((t / "locked").c_str(), 0);
  DirEntryCache cache;
  // With all permission bits cleared, the directory can be neither listed nor entered, so the
  // fallback of opening `inner` directly fails as well. `locked` itself still exists, since its
  // parent's listing says so.
  EXPECT_EQ(cache.get_entries(t / "locked"), nullptr);
  EXPECT_FALSE(cache.file_exists(t / "locked/inner"));
  EXPECT_FALSE(cache.dir_exists(t / "locked/inner"));
  EXPECT_TRUE(cache.dir_exists(t / "locked"));
}

TEST(DirEntryCache, CacheIsNeverRefreshed) {
  TempTree t;
  t.dir("d");
  DirEntryCache cache;
  // This first question stores the listing of `d` while it is empty, and the later answers come
  // from that listing.
  EXPECT_FALSE(cache.file_exists(t / "d/new.py"));
  t.file("d/new.py");
  EXPECT_FALSE(cache.file_exists(t / "d/new.py"));
  DirEntryCache fresh;
  EXPECT_TRUE(fresh.file_exists(t / "d/new.py"));
}

TEST(DirEntryCache, PartialPyTyped) {
  TempTree t;
  struct Case {
    const char *text;
    bool partial;
  };
  // The fourth case surrounds the word with U+00A0 and U+3000, which count as whitespace. The byte
  // 0xFF becomes a replacement character, which does not, so that case fails.
  const Case cases[] = {
      {"partial", true},           {"partial\n", true},
      {"  \t partial \r\n", true}, {"\xc2\xa0partial\xe3\x80\x80", true},
      {"Partial\n", false},        {"", false},
      {"partial\xff", false},      {"partially", false},
  };
  int i = 0;
  for (const Case &c : cases) {
    DirEntryCache cache;
    fs::path file = t.file("c" + std::to_string(i++) + "/py.typed", c.text);
    EXPECT_EQ(cache.is_partial_py_typed(file, nullptr), c.partial) << c.text;
  }
  DirEntryCache cache;
  EXPECT_FALSE(cache.is_partial_py_typed(t / "missing/py.typed", nullptr));
  // 121 spaces make the file 128 bytes long: too long to be a marker.
  fs::path padded = t.file("long/py.typed", "partial" + std::string(121, ' '));
  EXPECT_FALSE(cache.is_partial_py_typed(padded, nullptr));
  // 7 + 120 = 127 bytes leave one byte of the 128-byte buffer unused, which shows that the whole
  // file was read.
  fs::path short_enough = t.file("short/py.typed", "partial" + std::string(120, ' '));
  EXPECT_TRUE(cache.is_partial_py_typed(short_enough, nullptr));
  // The verdict is kept even when the file changes.
  t.file("short/py.typed", "no");
  EXPECT_TRUE(cache.is_partial_py_typed(short_enough, nullptr));
}

TEST(DirEntryCache, PkgutilMarker) {
  TempTree t;
  struct Case {
    std::string text;
    bool pkgutil;
  };
  // This line is 65 bytes long with its line break. After 4000 line breaks it ends at byte 4065,
  // inside the 4096 bytes that are read; after 4096 "#" characters it lies wholly outside them.
  const std::string line = "__path__ = __import__('pkgutil').extend_path(__path__, __name__)\n";
  // The "x = 1;" case fails because the assignment must come first on its line. The case with two
  // invalid bytes passes because they stand on a line of their own.
  const Case cases[] = {
      {line, true},
      {"from pkgutil import extend_path\n  __path__=extend_path (__path__, __name__)\n", true},
      {"# " + line, false},
      {"__path__ = foo  # extend_path(__path__)\n", false},
      {"__path__ = my_extend_path(__path__)\n", false},
      {"x = 1; __path__ = extend_path(__path__, __name__)\n", false},
      {"\xff\xfe\n" + line, true},
      {std::string(4096, '#') + "\n" + line, false},
      {std::string(4000, '\n') + line, true},
  };
  int i = 0;
  for (const Case &c : cases) {
    fs::path file = t.file("p" + std::to_string(i++) + "/__init__.py", c.text);
    EXPECT_EQ(is_pkgutil_namespace(file, nullptr), c.pkgutil) << c.text.substr(0, 80);
  }
  EXPECT_FALSE(is_pkgutil_namespace(t / "missing/__init__.py", nullptr));
}

TEST(DirEntryCache, CappedReadsAndStats) {
  TempTree t;
  fs::path file = t.file("f.txt", "hello");
  FileSystemStats stats;
  char small[3];
  // The file has five bytes, but the count is limited by the three-byte buffer, and no terminator
  // is written.
  EXPECT_EQ(read_capped(file, small, &stats), 3u);
  EXPECT_EQ(std::string_view(small, 3), "hel");
  char big[64];
  EXPECT_EQ(read_capped(file, big, &stats), 5u);
  EXPECT_EQ(stats.read_count.load(), 2u);
  EXPECT_EQ(read_capped(t / "missing", big, &stats), std::nullopt);
  // Reading a directory fails at the first read.
  EXPECT_EQ(read_capped(t.root(), big, &stats), std::nullopt);
  // Neither the failed open nor the failed read was counted.
  EXPECT_EQ(stats.read_count.load(), 2u);
}

TEST(DirEntryCache, SharedAcrossThreads) {
  TempTree t;
  for (int i = 0; i < 50; ++i)
    t.file("d" + std::to_string(i % 5) + "/m" + std::to_string(i) + ".py");
  DirEntryCache cache;
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([&] {
      // Every thread asks about the same 50 files, for example "d2/m7.py" for 7, so several may
      // miss the same directory at once. Each must still find all of its files: 4 * 50 = 200.
      for (int i = 0; i < 50; ++i) {
        if (cache.file_exists(t /
                              ("d" + std::to_string(i % 5) + "/m" + std::to_string(i) + ".py"))) {
          found.fetch_add(1);
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(found.load(), 200);
}

TEST(DirEntryCache, KeysAreNormalPaths) {
  // ".." stays in place, as in "a/../b", and "." survives just as the first component of a
  // relative path. The root and the empty path map to themselves.
  const std::pair<const char *, const char *> cases[] = {
      {"/a/b", "/a/b"},     {"/a//b/", "/a/b"}, {"/a/./b/.", "/a/b"}, {"./a", "./a"},
      {"a/../b", "a/../b"}, {"/", "/"},         {"//", "/"},          {"/./a", "/a"},
      {"a//", "a"},         {"", ""},           {"a/.b", "a/.b"},     {"a/..", "a/.."},
      {".", "."},           {"a/.", "a"},       {"a/./", "a"},        {"/.a/", "/.a"},
  };
  for (const auto &[path, normal] : cases) {
    std::string scratch;
    EXPECT_EQ(normalize_path_text(path, scratch), normal) << path;
  }
}

TEST(BuildSystemText, LossyAndTrim) {
  using build_system_internal::trim_unicode_whitespace;
  using build_system_internal::utf8_lossy;
  // The literal is split because a hexadecimal escape would otherwise take the following "c" as
  // another digit.
  EXPECT_EQ(utf8_lossy("ab\xff"
                       "c"),
            "ab\xEF\xBF\xBD"
            "c");
  // The first two bytes of a three-byte sequence give one replacement character, not two.
  EXPECT_EQ(utf8_lossy("\xe2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(trim_unicode_whitespace("\u2003 x\u3000"), "x");
  EXPECT_EQ(trim_unicode_whitespace("\xff "), "\xff");
  // U+001C is a control character without the Unicode whitespace property, so trimming stops at
  // it.
  EXPECT_EQ(trim_unicode_whitespace(" \x1c"), "\x1c");
}

} // namespace
} // namespace torvane
