// The VERSIONS tables of user-supplied typesheds (`typeshed-path`), read once per "stdlib"
// directory and kept for the process until cleared (the engine clears them when a file named
// VERSIONS changes). A missing or malformed file is not an error: it is logged once per
// directory and the directory is searched without version filtering.

#pragma once

#include "config/config_file.h"
#include "stub_archives/typeshed_stdlib.h"

#include <filesystem>
#include <memory>

namespace torvane {

using SharedVersionTable = std::shared_ptr<const VersionTable>;

// The table of `stdlib_dir`/VERSIONS, or null when it is missing or unusable (warned about
// the first time). Concurrent first uses of one directory read the file once.
SharedVersionTable custom_typeshed_versions(const std::filesystem::path &stdlib_dir);

// Forgets every table; the next lookup reads (and warns) again.
void clear_custom_typeshed_versions();

// Whether `version` excludes `module` by the table: the module's own range or else its
// nearest listed ancestor's. A module nobody lists, and every module without a table, passes.
bool custom_typeshed_excludes(const VersionTable *table, ModuleName module, PythonVersion version);

// A new configuration for the modules of the project's user-supplied typeshed: the standard
// library stubs' settings, with the project's `typeshed-path` and source database.
ArcConfigFile custom_typeshed_stdlib_config(const ConfigFile &project);

} // namespace torvane
