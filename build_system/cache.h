// `get_source_db`: the source database of one configuration's `build-system` table. It checks
// that the query executable exists, finds the repository root, makes the search-path prefix
// absolute, and returns the shared `QuerySourceDatabase` of (repository root, query settings,
// catch-all targets, catch-all-only flag): the one already built while something still holds
// it, else a new one. The process-wide cache holds weak references only, and its lock is never
// held while an external command runs.

#pragma once

#include "config/build_system.h"
#include "config/source_database.h"
#include "util/result.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace torvane {

// A database; nothing when the executable is missing and the table allows that; or an error
// ("Build system configured, but could not be found on PATH.", or the root query's).
Result<std::optional<std::shared_ptr<const SourceDatabase>>>
get_source_db(BuildSystem &build_system, const std::filesystem::path &config_dir);

// Makes `get_source_db` the configurations' way to open source databases (the program's entry
// calls it once, before any configuration is completed).
void install_source_db_opener();

} // namespace torvane
