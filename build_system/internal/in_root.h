// The in-root search with its answer kept as text, so that a chain of regular packages
// (a.b.c.d) is walked without making the path objects of the packages passed through: each
// path object splits its components, which cost more than the probes themselves.

#pragma once

#include "build_system/find_result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::build_system_internal {

// A `FindResult` of one in-root search, as text.
struct InRootFind {
  FindResultKind kind;
  // The init file of a package, or the module file; empty for a namespace portion and for a
  // compiled module with a platform tag.
  std::string file;
  // The package directory, or the namespace portion.
  std::string dir;
  // A compiled module with a platform tag, as the root's scan holds it.
  std::optional<std::filesystem::path> tagged;

  FindResult into_result() &&;
};

// `find_one_part_in_root` with a root text and a text answer.
std::optional<InRootFind> find_one_part_in_root_text(std::string_view name, std::string_view root,
                                                     std::optional<ModuleStyle> style,
                                                     std::vector<std::filesystem::path> *probed,
                                                     DirEntryCache &cache, FileSystemStats *stats);

} // namespace torvane::build_system_internal
