/*
 * Checks the display adapters by formatting them through fmt, alone and nested, and the count
 * texts by their exact results. The small types below stand for a value that needs a context to
 * print and for that context.
 */
#include "util/display.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace torvane {
namespace {

struct Module {
  std::string name;
};

// Holds only a line; the module name comes from the context at print time. The const fmt member
// with this signature is what display_with requires.
struct Key {
  int line;
  FmtSink fmt(FmtSink out, const Module &m) const {
    return fmt::format_to(out, "{}:{}", m.name, line);
  }
};

TEST(DisplayWith, PrintsWithTheContextAndComposes) {
  Module m{"pkg.mod"};
  Key k{7};
  EXPECT_EQ(fmt::format("{}", display_with(k, m)), "pkg.mod:7");
  // Adapters nest inside one another without intermediate strings.
  std::vector<Key> keys{{1}, {2}};
  auto list = intersperse_iter("; ", [&] {
    std::vector<DisplayWithCtx<Key, Module>> out;
    // The adapter refers to the element in keys and to m, so the loop variable must be a
    // reference: a copy would be gone before the list is printed.
    for (const Key &key : keys) out.push_back(display_with(key, m));
    return out;
  });
  EXPECT_EQ(fmt::format("[{}]", list), "[pkg.mod:1; pkg.mod:2]");
  EXPECT_EQ(fmt::format("{}", Fmt([](FmtSink out) { return write_str(out, "piece"); })), "piece");
}

TEST(Intersperse, SeparatorsOnlyBetweenItemsAndRepeatablePrinting) {
  struct Case {
    std::vector<int> items;
    const char *want;
  };
  // No items print as empty text, and a single item gets no separator.
  for (const Case &c : {Case{{}, ""}, Case{{1}, "1"}, Case{{1, 2, 3}, "1, 2, 3"}}) {
    auto list = intersperse_iter(", ", [&] { return c.items; });
    EXPECT_EQ(fmt::format("{}", list), c.want);
    // The function is called anew on each print.
    EXPECT_EQ(fmt::format("{}|{}", list, list), fmt::format("{}|{}", c.want, c.want));
  }
}

TEST(Counts, ThousandsAndPlurals) {
  EXPECT_EQ(number_thousands(0), "0");
  EXPECT_EQ(number_thousands(999), "999");
  EXPECT_EQ(number_thousands(1000), "1,000");
  // Six digits divide evenly into groups, so this would show a stray leading comma.
  EXPECT_EQ(number_thousands(123456), "123,456");
  EXPECT_EQ(number_thousands(1234567), "1,234,567");
  // The largest value has 20 digits, and 20 % 3 is 2, so the first group is "18".
  EXPECT_EQ(number_thousands(std::numeric_limits<uint64_t>::max()), "18,446,744,073,709,551,615");
  EXPECT_EQ(count(0, "error"), "0 errors");
  EXPECT_EQ(count(1, "error"), "1 error");
  EXPECT_EQ(count(1000, "file"), "1,000 files");
  EXPECT_EQ(count(12345, "module"), "12,345 modules");
  EXPECT_EQ(pluralize(2, "error"), "errors");
}

} // namespace
} // namespace torvane
