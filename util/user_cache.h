// The user's cache directory, where runs keep what later runs can reuse.

#pragma once

#include <filesystem>
#include <optional>

namespace torvane {

// `torvane` in the user's cache directory (`$XDG_CACHE_HOME` when absolute, else
// `~/.cache`); none without either. What is kept there is only ever a saving: a run goes on
// without it.
std::optional<std::filesystem::path> user_cache_directory();

} // namespace torvane
