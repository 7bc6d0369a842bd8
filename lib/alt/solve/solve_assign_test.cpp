// Binding solving in a world of modules bound from text: the report on a loop target whose
// iterable comes from an error, which a checked project words after the attribute. Assignments,
// imports, returns and `super` as users write them are in test/corpus (assignments/, imports/,
// returns/, super/, type_aliases/).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;

using testing::solve_text;

TEST(SolveAssignTest, UnknownLoopTargetIsReportedAtTheName) {
  // The iterable's type is unknown (an attribute of a module that cannot be found, whose
  // failed import is the error), so the target is.
  std::vector<std::string> errors = solve_text("import c\nfor x in c.d:\n  pass\n");
  EXPECT_THAT(errors, Contains("unknown-from-error 2:10: The type of `x` is unknown because it "
                               "comes from an error"));
}

} // namespace
} // namespace torvane::alt
