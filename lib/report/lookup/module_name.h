// The name under which a report lists a module. Files that no search root covers (a script
// beside the package, `django-admin.py`, migration templates) all carry the placeholder
// module name `__unknown__`; a report keyed by module name would fold them into one entry,
// so each gets a name of its own made from its path.

#pragma once

#include "python_model/module_name.h"
#include "python_model/module_path.h"

#include <filesystem>
#include <string>

namespace torvane::report {

// `name` as text, or for the placeholder `__unknown__` the unique fallback
// "__unknown__.<path>": the file's path relative to `working_dir` (whole when it lies
// outside), its components joined with "." and the file name kept with its extension, so
// that two files never share the name (and no package is called `__unknown__`).
std::string report_module_name(const ModuleName &name, const ModulePath &path,
                               const std::filesystem::path &working_dir);
// The same relative to the process's working directory.
std::string report_module_name(const ModuleName &name, const ModulePath &path);

} // namespace torvane::report
