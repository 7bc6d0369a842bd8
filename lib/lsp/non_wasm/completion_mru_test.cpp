// The recency list of resolved completion items: keys, order and capacity.

#include "lib/lsp/server/parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::lsp {
namespace {

using Entry = CompletionMru::Entry;

// Each case records its pairs in order into a fresh list and compares the whole snapshot, newest
// first, so a wrong position or a leftover duplicate fails just as a wrong key does.
TEST(CompletionMru, KeysAreTrimmedLabelAndDetail) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> recorded;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {"the same item twice is one entry, at the front",
       {{"a", ""}, {"b", ""}, {"a", ""}},
       {{"a", ""}, {"b", ""}}},
      {"an auto-import's detail tells two items of one label apart",
       {{"path", "os"}, {"path", "sys"}},
       {{"path", "sys"}, {"path", "os"}}},
      {"label and detail lose the blanks around them",
       {{"  x\t", " from m "}, {"x", "from m"}},
       {{"x", "from m"}}},
      {"a label of ASCII blanks records nothing", {{" \t ", "d"}}, {}},
      // U+00A0 and U+3000 are white space too.
      {"a label of Unicode white space records nothing", {{"\xc2\xa0\xe3\x80\x80", ""}}, {}},
      {"a no-break space around a label is trimmed",
       {{"\xc2\xa0name\xc2\xa0", ""}, {"name", ""}},
       {{"name", ""}}},
  };
  for (const Case &c : cases) {
    CompletionMru mru;
    for (const auto &[label, detail] : c.recorded) mru.record(label, detail);
    EXPECT_EQ(mru.snapshot(), c.expected) << c.what;
  }
}

TEST(CompletionMru, KeepsTheMostRecentEntriesUpToItsCapacity) {
  CompletionMru mru;
  // The bound is inclusive, which records kCapacity + 1 distinct labels, one more than fits:
  // `item0`, the oldest, drops out and `item1` becomes the last.
  for (size_t i = 0; i <= CompletionMru::kCapacity; ++i) mru.record("item" + std::to_string(i), "");
  const std::vector<Entry> entries = mru.snapshot();
  // Must be the fatal form: on an empty list, front() and back() below would be undefined
  // behaviour.
  ASSERT_EQ(entries.size(), CompletionMru::kCapacity);
  EXPECT_EQ(entries.front().label, "item" + std::to_string(CompletionMru::kCapacity));
  EXPECT_EQ(entries.back().label, "item1");
}

} // namespace
} // namespace torvane::lsp
