// Tests of module-name wildcards and of how a list of them decides.

#include "config/module_wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

// Moves the compiled pattern out of the result, so a test can build one in a single expression.
ModuleWildcard wildcard(std::string_view text) {
  auto w = ModuleWildcard::new_(text);
  EXPECT_TRUE(w.ok());
  return std::move(w).value();
}

// One pattern with the expression it should show. Names in `matches` must hit with the pattern's
// own sign; those in `misses` must give `NoMatch`, negated or not.
struct Case {
  std::string_view pattern;
  std::string_view expression;
  std::vector<std::string_view> matches;
  std::vector<std::string_view> misses;
};

TEST(ModuleWildcard, ExpressionsAndMatches) {
  // In `foo.*.bar` the middle wildcard may stand for nothing, so `foo.bar` matches. In `*.tests`
  // the dot belongs to the literal piece, so `.tests` matches with an empty start while `tests`
  // does not.
  const Case cases[] = {
      {"foo", "^foo$", {"foo"}, {"foo.bar", "foobar", "fo", ""}},
      {"foo.*", "^foo(\\..*)?$", {"foo", "foo.bar", "foo.bar.baz"}, {"foobar", "bar.foo"}},
      {"*", "^.*$", {"os", "a.b.c", ""}, {}},
      {"*.tests", "^.*\\.tests$", {"a.tests", "a.b.tests", ".tests"}, {"tests", "a.tests.x"}},
      {"foo.*.bar", "^foo(\\..*)?\\.bar$", {"foo.bar", "foo.x.bar", "foo.x.y.bar"}, {"foo.barx"}},
      {"!foo.bar", "^foo\\.bar$", {"foo.bar"}, {"foo.bar.baz"}},
      {"foo*", "^foo\\*$", {"foo*"}, {"foobar", "foo"}},
      {"**", "^\\*\\*$", {"**"}, {"a"}},
      {"a+b", "^a\\+b$", {"a+b"}, {"aab", "ab"}},
      {"a(b)", "^a\\(b\\)$", {"a(b)"}, {"ab"}},
      {"!!foo", "^!foo$", {"!foo"}, {"foo"}},
      {"a..b", "^a\\.\\.b$", {"a..b"}, {"a.b"}},
      {"a.", "^a\\.$", {"a."}, {"a"}},
      {"*.*", "^.*(\\..*)?$", {"a", "a.b", ""}, {}},
      {"a.*.b.*", "^a(\\..*)?\\.b(\\..*)?$", {"a.b", "a.x.b.y", "a.b.c"}, {"ab", "a.c"}},
      {"", "^$", {""}, {"a"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    const ModuleWildcard w = wildcard(c.pattern);
    EXPECT_EQ(w.pattern(), c.pattern);
    EXPECT_EQ(w.regex_text(), c.expression);
    // The sign changes the kind of hit, not the names covered: `!foo.bar` on `foo.bar` must give
    // `NegatedMatch`.
    const WildcardMatch hit = w.negated() ? WildcardMatch::NegatedMatch : WildcardMatch::Match;
    for (std::string_view name : c.matches) EXPECT_EQ(w.matches(name), hit) << name;
    for (std::string_view name : c.misses) {
      EXPECT_EQ(w.matches(name), WildcardMatch::NoMatch) << name;
    }
  }
}

TEST(ModuleWildcard, CaseSensitiveAndNoLineFeeds) {
  EXPECT_EQ(wildcard("Foo").matches("foo"), WildcardMatch::NoMatch);
  // `.` of the expression never stands for a line feed.
  EXPECT_EQ(wildcard("*").matches("a\nb"), WildcardMatch::NoMatch);
  // A later wildcard has the same limit: `a` fits, but the tail `.b\nc` holds a line feed.
  EXPECT_EQ(wildcard("a.*").matches("a.b\nc"), WildcardMatch::NoMatch);
}

TEST(ModuleWildcard, ListDecision) {
  // `foo.baz` passes the negated pattern unmatched and reaches `foo.*`; `foo.bar` is rejected at
  // the first entry.
  const std::vector<ModuleWildcard> negation_first = {wildcard("!foo.bar"), wildcard("foo.*")};
  EXPECT_TRUE(module_wildcards_select(negation_first, "foo.baz"));
  EXPECT_FALSE(module_wildcards_select(negation_first, "foo.bar"));
  // With the order reversed, `foo.*` takes both names before the negated pattern is asked.
  const std::vector<ModuleWildcard> negation_last = {wildcard("foo.*"), wildcard("!foo.bar")};
  EXPECT_TRUE(module_wildcards_select(negation_last, "foo.bar"));
  EXPECT_TRUE(module_wildcards_select(negation_last, "foo.baz"));
  const std::vector<ModuleWildcard> nothing = {wildcard("!*"), wildcard("*")};
  EXPECT_FALSE(module_wildcards_select(nothing, "os"));
  EXPECT_FALSE(module_wildcards_select({}, "os"));
  EXPECT_FALSE(module_wildcards_select(negation_first, "bar"));
}

TEST(ModuleWildcard, ManyWildcardsStayFast) {
  // Every "*" could split the name anywhere; the memo keeps this quick.
  std::string pattern = "*";
  for (int i = 0; i < 40; ++i) pattern += ".*";
  pattern += ".z";
  const ModuleWildcard w = wildcard(pattern);
  std::string name(200, 'a');
  for (size_t i = 1; i < name.size(); i += 2) name[i] = '.';
  // A miss is the costly case: no split can succeed, so all have to be ruled out. No time is
  // asserted; a matcher without the memo would show up as a test that hardly ends.
  EXPECT_EQ(w.matches(name), WildcardMatch::NoMatch);
  EXPECT_EQ(w.matches(name + ".z"), WildcardMatch::Match);
}

TEST(ModuleWildcard, CopiesShareTheCompiledFormAcrossThreads) {
  const ModuleWildcard original = wildcard("pkg.*.tests");
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int t = 0; t < 8; ++t) {
    // Each thread owns a copy, but the copies point to the same pieces, so the calls read shared
    // data at once.
    threads.emplace_back([copy = original, &hits] {
      for (int i = 0; i < 2000; ++i) {
        if (copy.matches("pkg.a.b.tests") == WildcardMatch::Match) hits.fetch_add(1);
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(hits.load(), 8 * 2000);
}

} // namespace
} // namespace torvane
