// The dimension a keyword captured by a `CaptureNamedInts` `**kwargs` binds to its name.

#include "lib/alt/call/captured_named_int.h"

#include "lib/alt/call/testing/call_harness.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::CallHarness;
using testing::World;

class CapturedNamedIntTest : public ::testing::Test, protected CallHarness {};

// Each row goes through `named_int_of_argument`, so the table covers both stages and the
// fall-through to none.
TEST_F(CapturedNamedIntTest, ValueTypes) {
  struct Case {
    const char *what;
    Type value;
    std::optional<Int> want;
  };
  // The first row pins the order of the stages, since a literal 3 would come out gradual if the
  // `int` check ran first.
  const std::vector<Case> cases = {
      {"an int literal is its own dimension", World::lit(int64_t{3}), Int::literal(3)},
      {"int is a dimension of unknown size", w.int_(), Int::gradual()},
      {"bool is assignable to int", w.bool_(), Int::gradual()},
      {"a bool literal is assignable to int", World::lit_bool(true), Int::gradual()},
      {"Any", Type::any_explicit(), Int::gradual()},
      {"str captures nothing", w.str(), std::nullopt},
      {"a list captures nothing", w.list(w.int_()), std::nullopt},
  };
  for (const Case &c : cases) {
    // A failed expectation does not stop the loop, so `what` tells which row it was.
    EXPECT_EQ(named_int_of_argument(cx, c.value), c.want) << c.what;
  }
}

TEST_F(CapturedNamedIntTest, OnlyTheMarkerWithOneArgumentHasATarget) {
  EXPECT_FALSE(capture_named_ints_target(w.int_()));
  // `list[int]` has exactly one type argument, so it is the class check that turns it away.
  EXPECT_FALSE(capture_named_ints_target(w.list(w.int_())));
}

} // namespace
} // namespace torvane
