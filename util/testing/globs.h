// `parse_globs`: patterns that tests know to be valid, parsed.
#pragma once

#include "util/glob.h"

#include <string>
#include <vector>

namespace torvane::testing {

inline Globs parse_globs(std::vector<std::string> texts) {
  return std::move(Globs::parse(texts)).value();
}

} // namespace torvane::testing
