// The call table of a validated shape-function body: sorted by range, found by exact range.

#include "types/shapes/shape_dsl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace torvane {
namespace {

TypeShapeDslCallTarget helper_at(uint32_t start, uint32_t end, size_t helper) {
  TypeShapeDslCallTarget t;
  t.range = py::TextRange{start, end};
  t.is_helper = true;
  t.helper = helper;
  return t;
}

TEST(ShapeDslCallTable, EmptyAndSingleTablesAreValid) {
  TypeShapeDslCallTable empty({});
  EXPECT_EQ(empty.find(py::TextRange{0, 1}), nullptr);
  TypeShapeDslCallTable one({helper_at(3, 4, 0)});
  ASSERT_NE(one.find(py::TextRange{3, 4}), nullptr);
  EXPECT_EQ(one.find(py::TextRange{3, 5}), nullptr);
}

TEST(ShapeDslCallTable, EveryOrderSortsByStartThenEndAndFindsExactRanges) {
  // A nested call and the call around it may start at one offset; both stay.
  const std::array<std::pair<uint32_t, uint32_t>, 3> ranges{{{5, 9}, {5, 12}, {6, 7}}};
  std::array<size_t, 3> order{0, 1, 2};
  do {
    std::vector<TypeShapeDslCallTarget> targets;
    for (size_t i : order) targets.push_back(helper_at(ranges[i].first, ranges[i].second, i));
    TypeShapeDslCallTable table(std::move(targets));
    for (size_t i = 0; i < ranges.size(); ++i) {
      const TypeShapeDslCallTarget *t =
          table.find(py::TextRange{ranges[i].first, ranges[i].second});
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->helper, i);
    }
    EXPECT_EQ(table.find(py::TextRange{5, 10}), nullptr);
    EXPECT_EQ(table.find(py::TextRange{6, 9}), nullptr);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ShapeDslCallTableDeathTest, TwoTargetsOfOneRangeAreABrokenInvariant) {
  EXPECT_DEATH(TypeShapeDslCallTable({helper_at(5, 9, 0), helper_at(5, 9, 1)}),
               "metadata ranges must be unique");
}

// A user shape function's call holds one argument per parameter of the function it calls.
TEST(TypeLevelDslCallDeathTest, ArgumentsNotMatchingTheParametersAreABrokenInvariant) {
  ResolvedTypeShapeDslNode node;
  node.parameter_domains.resize(2);
  auto program = Arc<ResolvedTypeShapeDslProgram>::make(
      std::vector<ResolvedTypeShapeDslNode>{std::move(node)}, size_t{0}, size_t{1});
  auto f = Arc<ResolvedTypeShapeDslFunction>::make(program);
  EXPECT_DEATH(TypeLevelDslCall::user_defined(f, {}),
               "type-level DSL arguments must align with the resolved function");
}

} // namespace
} // namespace torvane
