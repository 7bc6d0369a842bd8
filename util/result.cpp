#include "util/result.h"

#include <string>

namespace torvane {

std::string Error::alternate() const {
  std::string out = chain_.front();
  for (const auto &cause : causes()) {
    out += ": ";
    out += cause;
  }
  return out;
}

std::string Error::report() const {
  std::string out = chain_.front();
  if (chain_.size() > 1) {
    out += "\n\nCaused by:";
    // Several causes are numbered, outermost 0, so that a reader can tell them apart when one
    // spans lines.
    const bool numbered = chain_.size() > 2;
    size_t index = 0;
    for (const auto &cause : causes()) {
      out += "\n    ";
      if (numbered) out += std::to_string(index++) + ": ";
      out += cause;
    }
  }
  return out;
}

} // namespace torvane
