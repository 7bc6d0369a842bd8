#include "util/glob.h"
#include "util/testing/temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace torvane {
namespace {

namespace fs = std::filesystem;

Glob glob(std::string_view text) {
  auto g = Glob::parse(text);
  EXPECT_TRUE(g.ok()) << text;
  return std::move(g).value();
}

TEST(Glob, NormalisesTrailingDoubleStar) {
  Glob all = glob("**");
  EXPECT_EQ(all.as_str(), "**/*");
  EXPECT_FALSE(all.descendants_pattern());
  EXPECT_EQ(glob("src/**").as_str(), "src/**/*");
  EXPECT_EQ(glob("src/**/").as_str(), "src/**/*");
  EXPECT_EQ(glob("/p/src").as_str(), "/p/src");
  ASSERT_TRUE(glob("/p/src").descendants_pattern());
  EXPECT_EQ(glob("/p/src").descendants_pattern()->text(), "/p/src/**");
  EXPECT_EQ(glob("").descendants_pattern()->text(), "/**");
}

TEST(Glob, Matching) {
  struct Case {
    const char *pattern;
    const char *path;
    bool matches;
  };
  for (const Case &c : {
           Case{"/p/src", "/p/src", true},
           Case{"/p/src", "/p/src/a/b.py", true},
           Case{"/p/src", "/p/srcx/a.py", false},
           Case{"/p/*.py", "/p/sub/x.py", true}, // wildcards cross "/"
           Case{"/p/*.py", "/p/x.pyi", false},
           Case{"/p/?.py", "/p/a.py", true},
           Case{"/p/[ab].py", "/p/b.py", true},
           Case{"/p/[!ab].py", "/p/b.py", false},
           Case{"/p/[!ab].py", "/p/c.py", true},
           Case{"/p/[a-c].py", "/p/b.py", true},
           Case{"/p/[*].py", "/p/*.py", true},
           Case{"/p/[*].py", "/p/x.py", false},
           Case{"/p/**/test_*.py", "/p/test_a.py", true},
           Case{"/p/**/test_*.py", "/p/x/y/test_a.py", true},
           Case{"**/*.py", "a/b.py", true},
           Case{"/p/*", "/p/.hidden/x.py", true}, // no literal dot needed
           Case{"/P/a.py", "/p/a.py", false},     // case matters
           Case{"/p/{a,b}.py", "/p/{a,b}.py", true},
       }) {
    EXPECT_EQ(glob(c.pattern).matches(c.path), c.matches) << c.pattern << " ~ " << c.path;
  }
  // A name that is not UTF-8 (any bytes make a file name) matches: a plain path byte for byte,
  // an expression with the stray byte as one character.
  EXPECT_TRUE(glob("**/*").matches(fs::path("a/\xFF.py")));
  EXPECT_TRUE(glob("/p/?.py").matches(fs::path("/p/\xFF.py")));
  EXPECT_FALSE(glob("/p/??.py").matches(fs::path("/p/\xFF.py")));
  EXPECT_TRUE(glob("/p/\xFF.py").matches(fs::path("/p/\xFF.py")));
  EXPECT_FALSE(glob("/p/\xFE.py").matches(fs::path("/p/\xFF.py")));
  EXPECT_TRUE(glob("/p/\xFF").matches(fs::path("/p/\xFF/x.py")));
}

TEST(Glob, RefusedPatterns) {
  for (const char *bad : {"/p/[ab", "/p/a**.py", "/p/**b/x", "/p/[z-a].py"}) {
    auto g = Glob::parse(bad);
    ASSERT_FALSE(g.ok()) << bad;
    EXPECT_EQ(g.error().message(), std::string("While constructing glob pattern from ") + bad);
    EXPECT_EQ(g.error().causes().size(), 1u);
  }
  auto g = Globs::parse({"a/*.py", "[x", "b"});
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message(), "While constructing glob pattern from [x");
}

TEST(Glob, WildcardsAndRoots) {
  EXPECT_TRUE(Glob::has_no_wildcards("/p/a.py"));
  EXPECT_TRUE(Glob::has_no_wildcards("../p/a.py"));
  EXPECT_FALSE(Glob::has_no_wildcards("/p/a?.py"));
  EXPECT_FALSE(Glob::has_no_wildcards("/p/[ab]/x"));
  EXPECT_EQ(Glob::get_glob_root("*.py"), fs::path(""));
  EXPECT_EQ(Glob::get_glob_root("/nonexistent/src/main.py"), fs::path("/nonexistent/src"));
  EXPECT_EQ(Glob::get_glob_root("/nonexistent/.venv"), fs::path("/nonexistent/.venv"));
  EXPECT_EQ(Glob::get_glob_root("/nonexistent/src/**/*.py"), fs::path("/nonexistent/src"));
  fs::path dir = torvane::testing::process_temp_path("glob_root") / "pkg.py";
  fs::create_directories(dir);
  EXPECT_EQ(Glob::get_glob_root(dir.string()), dir); // an existing directory keeps its name
  auto globs = Globs::parse({"/p/a/**", "/p/a/x.py", "/p/a/*.py"});
  ASSERT_TRUE(globs.ok());
  EXPECT_EQ(globs->roots(), (std::vector<fs::path>{"/p/a"}));
}

TEST(Glob, PythonFiles) {
  for (const char *yes : {"x.py", "x.pyi", "a/x.pyw", "n.ipynb"}) {
    EXPECT_TRUE(Glob::should_include_file(yes)) << yes;
  }
  for (const char *no : {"x.PY", ".hidden.py", "py", "a.txt", "a/.py", "a/"}) {
    EXPECT_FALSE(Glob::should_include_file(no)) << no;
  }
}

TEST(Globs, FromRootEscapesTheRoot) {
  auto globs = Globs::parse({"src", "*.py", "/abs/x.py"});
  ASSERT_TRUE(globs.ok());
  Globs rooted = std::move(*globs).from_root("/w/[weird]*dir");
  EXPECT_EQ(rooted.to_string(), "[/w/[[]weird[]][*]dir/src, /w/[[]weird[]][*]dir/*.py, /abs/x.py]");
  EXPECT_TRUE(rooted.covers("/w/[weird]*dir/src/a.py"));
  EXPECT_TRUE(rooted.covers("/w/[weird]*dir/b.py"));
  EXPECT_FALSE(rooted.covers("/w/wxdir/b.py"));
  EXPECT_TRUE(rooted.covers("/abs/x.py"));
  auto relative = Globs::parse({"../lib/*.py", "./a/../b"});
  Globs made = std::move(*relative).from_root("/w/proj");
  EXPECT_EQ(made.to_string(), "[/w/lib/*.py, /w/proj/b]");
  EXPECT_EQ(Globs().to_string(), "[]");
  Globs appended = made;
  appended.append(made);
  EXPECT_EQ(appended.size(), 4u);
}

} // namespace
} // namespace torvane
