/*
 * Renders a watch pattern as readable text, its form chosen by whether `root_` is set.
 */
#include "config/source_database.h"

#include <fmt/format.h>

namespace torvane {

std::string WatchPattern::debug() const {
  if (root_) return fmt::format("Root({}, {})", path_display(root_->as_path()), glob_);
  return fmt::format("File({})", path_display(path_));
}

} // namespace torvane
