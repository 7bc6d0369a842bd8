/*
 * Builds the path from environment variables alone, neither creating the directory nor checking
 * that it exists.
 */
#include "util/user_cache.h"

#include <cstdlib>

namespace torvane {

std::optional<std::filesystem::path> user_cache_directory() {
  if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
    return std::filesystem::path(xdg) / "torvane";
  // An empty HOME would give the relative path `.cache/torvane`.
  if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".cache" / "torvane";
  return std::nullopt;
}

} // namespace torvane
