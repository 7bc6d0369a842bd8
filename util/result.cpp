#include "util/result.h"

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
    for (const auto &cause : causes()) {
      out += "\n    ";
      out += cause;
    }
  }
  return out;
}

} // namespace torvane
