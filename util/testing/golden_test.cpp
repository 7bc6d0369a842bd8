// Tests of the switch that rewrites golden files.

#include "util/testing/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace torvane::testing {
namespace {

TEST(GoldenFiles, OneSwitchAnyValueButEmptyOrZero) {
  const char *before = std::getenv(kUpdateGoldenVariable);
  // Copied because setenv and unsetenv may invalidate the pointer from getenv. From here on,
  // before only tells whether the variable was set at all.
  const std::string saved = before ? before : "";
  struct Case {
    const char *value; // null: unset
    bool update;
  };
  for (const Case &c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true},
                        Case{"yes", true}}) {
    if (c.value)
      ::setenv(kUpdateGoldenVariable, c.value, 1);
    else
      ::unsetenv(kUpdateGoldenVariable);
    // EXPECT, not ASSERT: a failing case must still reach the code below that restores the
    // variable.
    EXPECT_EQ(update_golden_files(), c.update) << (c.value ? c.value : "(unset)");
  }
  if (before)
    ::setenv(kUpdateGoldenVariable, saved.c_str(), 1);
  else
    ::unsetenv(kUpdateGoldenVariable);
}

} // namespace
} // namespace torvane::testing
