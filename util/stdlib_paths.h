// Whether a file belongs to the standard library of one of the Python interpreters the
// process has queried: the import resolution registers each interpreter's standard-library
// directories, and a file at or below one of them (both sides resolved through the file
// system) is a standard-library file. Any thread may register or ask.

#pragma once

#include <filesystem>
#include <vector>

namespace torvane {

// Adds each directory not yet registered (component-wise equal), in order.
void register_stdlib_paths(std::vector<std::filesystem::path> paths);

// True when `path` lies at or below a registered directory after resolving both (a path that
// cannot be resolved is compared as given). Always false while nothing is registered.
bool is_python_stdlib_file(const std::filesystem::path &path);

} // namespace torvane
