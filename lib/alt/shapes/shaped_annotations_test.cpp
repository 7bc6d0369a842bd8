// Agreement of a carrier's shape (a tuple of integers, an `IntTuple` or `Any`) with the shape
// a `Shaped` annotation or shape comment gives it.

#include "lib/alt/shapes/shaped_annotations.h"

#include <gtest/gtest.h>

namespace torvane::alt {
namespace {

Int lit(int64_t v) { return Int::literal(v); }
Int open() { return Int::gradual(); }
IntTuple fixed(std::vector<Int> d) { return IntTuple::concrete(std::move(d)); }
IntTuple variadic(std::vector<Int> p, std::vector<Int> s) {
  return IntTuple::unpacked_raw(std::move(p), IntTuple::gradual().to_type(), std::move(s));
}

TEST(ShapedCarrier, AllowsLiteralPositions) {
  EXPECT_TRUE(carrier_allows(fixed({open(), open()}), std::vector<Int>{lit(2), open()}));
  EXPECT_TRUE(carrier_allows(fixed({lit(2), open()}), std::vector<Int>{lit(2), open()}));
  EXPECT_FALSE(carrier_allows(fixed({lit(2), open()}), std::vector<Int>{lit(3), open()}));
  EXPECT_FALSE(carrier_allows(fixed({open()}), std::vector<Int>{lit(1), lit(2)}));
  EXPECT_TRUE(carrier_allows(IntTuple::gradual(), std::vector<Int>{}));
  // An unpacked carrier needs room for its prefix and suffix, matched at both ends.
  EXPECT_TRUE(carrier_allows(variadic({lit(1)}, {lit(9)}), std::vector<Int>{lit(1), lit(9)}));
  EXPECT_TRUE(
      carrier_allows(variadic({lit(1)}, {lit(9)}), std::vector<Int>{lit(1), open(), lit(9)}));
  EXPECT_FALSE(carrier_allows(variadic({lit(1)}, {lit(9)}), std::vector<Int>{lit(9)}));
  EXPECT_FALSE(carrier_allows(variadic({lit(1)}, {lit(9)}), std::vector<Int>{lit(2), lit(9)}));
}

TEST(ShapedCarrier, AgreesWithOpenPayloads) {
  // A fixed-rank carrier never agrees with a payload of open rank.
  EXPECT_FALSE(carrier_agrees(fixed({open(), open()}), variadic({}, {})));
  EXPECT_FALSE(carrier_agrees(fixed({open()}), IntTuple::gradual()));
  EXPECT_TRUE(carrier_agrees(IntTuple::gradual(), variadic({lit(1)}, {})));
  // `tuple[int, *tuple[int, ...]]` against `[M, *rest]`.
  EXPECT_TRUE(carrier_agrees(variadic({open()}, {}), variadic({open()}, {})));
  // A literal prefix of the carrier must meet a literal of the payload at every length.
  EXPECT_FALSE(carrier_agrees(variadic({lit(2)}, {}), variadic({}, {})));
  EXPECT_TRUE(carrier_agrees(variadic({lit(2)}, {}), variadic({lit(2)}, {})));
  EXPECT_TRUE(carrier_agrees(fixed({lit(2), open()}), fixed({lit(2), open()})));
  EXPECT_FALSE(carrier_agrees(fixed({lit(2), open()}), fixed({lit(3), open()})));
}

} // namespace
} // namespace torvane::alt
