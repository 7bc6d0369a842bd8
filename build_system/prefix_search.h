// Import completion from the file system: the module names that may follow what the user
// typed. The dotted part of the prefix is resolved to a package with the ordinary module
// search (through a cache made for the call); then the package's directories, or every
// import root for an undotted prefix, are listed and the entries whose names begin with the
// last typed component are returned: packages and modules in listing order, then directories
// without an init file as namespace packages. Nothing is sorted or deduplicated. Unreadable
// directories and entries are skipped; the search never fails.

#pragma once

#include "build_system/module_search.h"
#include "python_model/module_name.h"

#include <vector>

namespace torvane {

// Each result is one component (a file named x.y.py gives the name "x.y").
std::vector<ModuleName> find_module_prefixes(ModuleName prefix, const RootSeq &roots);

} // namespace torvane
