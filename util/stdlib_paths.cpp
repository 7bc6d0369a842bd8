/*
 * Keeps one process-wide list of directories behind a reader-writer lock and tests files against
 * it. Directories are stored as given and resolved at each lookup, so a link changed after
 * registration is followed as it then stands.
 */
#include "util/stdlib_paths.h"

#include "util/lock.h"
#include "util/path.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace torvane {

namespace {

RwLock<std::vector<std::filesystem::path>> &registry() {
  // Never destroyed: threads may still ask while the process exits.
  static auto *paths = new RwLock<std::vector<std::filesystem::path>>();
  return *paths;
}

// The operating system's canonical path, or the path unchanged when it cannot be resolved.
std::filesystem::path resolve_or_keep(const std::filesystem::path &path) {
  // Given a null buffer, realpath allocates its result with malloc, hence the free deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return path;
  return std::filesystem::path(resolved.get());
}

} // namespace

void register_stdlib_paths(std::vector<std::filesystem::path> paths) {
  // Held across scan and append, so two threads cannot both miss a path and add it twice.
  auto registered = registry().write();
  for (auto &path : paths) {
    bool known = false;
    for (const auto &have : *registered) {
      if (paths_equal(have.native(), path.native())) {
        known = true;
        break;
      }
    }
    if (!known) registered->push_back(std::move(path));
  }
}

bool is_python_stdlib_file(const std::filesystem::path &path) {
  // Copying the list lets the lock go before the file system calls below.
  std::vector<std::filesystem::path> dirs = *registry().read();
  if (dirs.empty()) return false;
  std::filesystem::path resolved = resolve_or_keep(path);
  for (const auto &dir : dirs) {
    if (path_starts_with(resolved.native(), resolve_or_keep(dir).native())) return true;
  }
  return false;
}

} // namespace torvane
