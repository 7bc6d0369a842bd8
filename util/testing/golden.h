// Golden files and snapshots: tests compare what they produce with a file kept in the source
// tree. One switch makes every such test rewrite its files instead of comparing:
//
//   TORVANE_UPDATE_GOLDEN=1 ctest          (any value but empty or "0")
//
// then review the diff and commit it with the change that caused it.

#pragma once

#include <cstdlib>
#include <string_view>

namespace torvane::testing {

inline constexpr char kUpdateGoldenVariable[] = "TORVANE_UPDATE_GOLDEN";

// Whether this run rewrites golden files and snapshots instead of comparing with them.
inline bool update_golden_files() {
  const char *value = std::getenv(kUpdateGoldenVariable);
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

} // namespace torvane::testing
