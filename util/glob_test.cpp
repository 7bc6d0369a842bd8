/*
 * Checks the pattern language end to end: texts are parsed into globs, then compared with the
 * paths they must and must not take. Matching through a `Glob` also tries its descendants pattern,
 * so where that would hide a difference the checks ask `pattern()` alone as well. Byte-comparing
 * shapes are held against an equivalent bracketed pattern that goes through the expression engine.
 * Apart from one directory created under a temporary path, the paths are plain text and need not
 * exist.
 */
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
  // Distinct stray bytes must stay distinct for a plain path. If both sides were first turned into
  // replacement characters, \xFE and \xFF would compare equal here.
  EXPECT_FALSE(glob("/p/\xFE.py").matches(fs::path("/p/\xFF.py")));
  EXPECT_TRUE(glob("/p/\xFF").matches(fs::path("/p/\xFF/x.py")));
}

// A name at any depth below a directory (and everything below such a name) is matched by
// comparing bytes; each pattern is checked against its twin with the name's last character in
// brackets, which the expression engine matches.
TEST(Glob, NamesAtAnyDepthMatchAsTheExpression) {
  auto twin = [](std::string pattern, std::string_view name) {
    const size_t end = pattern.rfind(name) + name.size();
    // The step back over continuation bytes keeps a multi-byte character whole. In "é" (C3 A9)
    // `last` moves from A9 to C3, so both bytes land inside the brackets; splitting them would
    // leave invalid UTF-8.
    size_t last = end - 1;
    while ((static_cast<unsigned char>(pattern[last]) & 0xC0) == 0x80) --last;
    return pattern.substr(0, last) + "[" + pattern.substr(last, end - last) + "]" +
           pattern.substr(end);
  };
  struct Pattern {
    const char *text;
    const char *name;
  };
  const Pattern patterns[] = {
      {"/p/**/node_modules", "node_modules"},
      {"/p/**/node_modules/**", "node_modules"},
      {"/p/**/venv/**/*", "venv"},
      {"/p/**/a/b", "a/b"},
      {"/**/x", "x"},
      {"/p/**/a/b/**", "a/b"},
      {"/p/**/.x", ".x"},
      {"/p/**/é", "é"},
      {"**/node_modules", "node_modules"},
      {"**/node_modules/**", "node_modules"},
      {"**/venv/**/*", "venv"},
  };
  // Mostly near misses around the name's edges: a letter glued on before or after it, a doubled or
  // trailing "/", the name at the very top, and stray bytes next to it. "/p/a/bx/a/b/c" has a
  // false start at "a/bx" before the real "a/b".
  const char *paths[] = {
      "/p/node_modules",
      "/p/node_modules/",
      "/p/node_modules/x.py",
      "/p/a/node_modules",
      "/p/a/node_modules/b",
      "/p/anode_modules",
      "/p/a/xnode_modules",
      "/q/node_modules",
      "/p/node_modulesx",
      "/pnode_modules",
      "/p//node_modules",
      "/p/",
      "/p",
      "/p/venv",
      "/p/venv/",
      "/p/venv/a",
      "/p/x/venv/y/z",
      "/p/xvenv/a",
      "/p/venvx/a",
      "/venv/a",
      "/p/a/b",
      "/p/x/a/b",
      "/p/xa/b",
      "/p/a/b/c",
      "/p/a/a/b/",
      "/x",
      "/y/x",
      "x",
      "/p/.x",
      "/p/q/.x",
      "/p/q.x",
      "/p/é",
      "/p/aé",
      "/p/q/é",
      "/p/a/bx/a/b/c",
      "/p/node_modules/node_modules",
      "/p/\xFF/node_modules",
      "/p/\xFFvenv/a",
      "/p/venv/\xFF",
      "node_modules",
      "node_modules/a",
      "a/node_modules",
      "anode_modules",
      "node_modulesa/b",
      "venv/a",
      "venv",
      "venv/",
      "a/venv/b",
      "avenv/b",
      "é",
      "",
  };
  for (const Pattern &p : patterns) {
    Glob fast = glob(p.text);
    Glob slow = glob(twin(p.text, p.name));
    // Without a real difference between the texts the comparison below would test a pattern
    // against itself and prove nothing.
    ASSERT_NE(fast.as_str(), slow.as_str());
    for (const char *path : paths) {
      EXPECT_EQ(fast.matches(path), slow.matches(path)) << p.text << " ~ " << path;
      // The main pattern is compared alone too, since a wrong answer from it could be masked by
      // the descendants pattern in the check above.
      EXPECT_EQ(fast.pattern().matches(path), slow.pattern().matches(path))
          << p.text << " ~ " << path;
    }
  }
  // The file below the name is taken by the descendants pattern only, as the next line confirms.
  EXPECT_TRUE(glob("/p/**/node_modules").matches("/p/a/node_modules/b.py"));
  EXPECT_FALSE(glob("/p/**/node_modules").pattern().matches("/p/a/node_modules/b.py"));
  EXPECT_TRUE(glob("/p/**/venv/**").matches("/p/venv/b.py"));
  EXPECT_FALSE(glob("/p/**/venv/**").matches("/p/xvenv/b.py"));
}

// An unclosed set, "**" sharing a component with other characters (after or before it), and a
// range running backwards are errors, not literal text. The message quotes the text as given and
// the matcher's complaint is the single cause.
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
  // The directory has to exist on disk: its name looks like a file's, and only the file system can
  // tell that it is one to walk.
  fs::path dir = torvane::testing::process_temp_path("glob_root") / "pkg.py";
  fs::create_directories(dir);
  EXPECT_EQ(Glob::get_glob_root(dir.string()), dir); // an existing directory keeps its name
  // All three texts start at "/p/a", so the equal roots collapse into one.
  auto globs = Globs::parse({"/p/a/**", "/p/a/x.py", "/p/a/*.py"});
  ASSERT_TRUE(globs.ok());
  EXPECT_EQ(globs->roots(), (std::vector<fs::path>{"/p/a"}));
}

TEST(Glob, PythonFiles) {
  for (const char *yes : {"x.py", "x.pyi", "a/x.pyw", "n.ipynb"}) {
    EXPECT_TRUE(Glob::should_include_file(yes)) << yes;
  }
  // The suffix is case-sensitive and needs its dot; "a/.py" is a name starting with ".", and "a/"
  // has no file name at all.
  for (const char *no : {"x.PY", ".hidden.py", "py", "a.txt", "a/.py", "a/"}) {
    EXPECT_FALSE(Glob::should_include_file(no)) << no;
  }
}

// Special characters of the root are bracketed one by one: "[" becomes "[[]", "]" becomes "[]]"
// and "*" becomes "[*]". The "*" of the user's own "*.py" stays a wildcard, and an absolute text
// ignores the root.
TEST(Globs, FromRootEscapesTheRoot) {
  auto globs = Globs::parse({"src", "*.py", "/abs/x.py"});
  ASSERT_TRUE(globs.ok());
  Globs rooted = std::move(*globs).from_root("/w/[weird]*dir");
  EXPECT_EQ(rooted.to_string(), "[/w/[[]weird[]][*]dir/src, /w/[[]weird[]][*]dir/*.py, /abs/x.py]");
  EXPECT_TRUE(rooted.covers("/w/[weird]*dir/src/a.py"));
  EXPECT_TRUE(rooted.covers("/w/[weird]*dir/b.py"));
  // Guards the escaping: unescaped, "[weird]" would take the "w" and "*" the "x", so "/w/wxdir"
  // would match by accident.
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
