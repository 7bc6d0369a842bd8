// The import finder: which file, directory or built-in stub stands for an imported module, or
// why there is none. `find_import_with_mode` walks the sources of modules in a fixed order;
// the first source with an answer ends the call:
//    2. imports the configuration replaces with `Any` (`Ignored`);
//    3. the build system's search-path prefixes;   4. the build system's source database;
//    5. the search roots: command-line search path, `search-path`, the inferred import root;
//    6. the standard library: a user-supplied typeshed (filtered by its VERSIONS) or the
//       built-in stubs for the configured Python version;
//    7. the fallback search path (list form), skipping directories inside site packages;
//    8. the interpreter's own standard-library sources (only when asked for executables);
//    9. site packages, where built-in stubs of other distributions may stand in;
//   10. extra file extensions (`a.conf` found as the file a/b.conf);
//   11. namespace packages gathered on the way;
//   12. directories relative to the importing file;
//   13. imports the configuration silences (`Ignored`);
//   14. not found: a `NotFound` that lists every place searched.
// Within one group a stub beats a source; across groups the earlier group wins. A namespace
// package never ends the search early. A compiled extension ends it with `Ignored` unless its
// group pairs a stub with it.

#pragma once

#include "build_system/dir_entry_cache.h"
#include "config/config_file.h"
#include "lib/module/finding.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace torvane {

struct FindPreference {
  // The style preferred: executables (".py") or interfaces (".pyi").
  ModuleStyle style = ModuleStyle::Executable;
  // Look past the `replace-imports-with-any` wildcards.
  bool include_replaced = false;
};

struct FindMode {
  std::optional<FindPreference> preference;
  // Also search the interpreter's standard-library sources; honoured only with a preference
  // for executables.
  bool interpreter_stdlib = false;

  static FindMode standard() { return FindMode{}; }
  static FindMode prefer_executable(bool interpreter_stdlib) {
    return FindMode{FindPreference{ModuleStyle::Executable, false}, interpreter_stdlib};
  }
  static FindMode including_replaced(ModuleStyle style, bool interpreter_stdlib) {
    return FindMode{FindPreference{style, true}, interpreter_stdlib};
  }
};

// Resolves `module` for an importing module at `origin` (null without one) under the
// configuration that governs it. `probed`, when given, receives every candidate path looked
// for and not found. Never fails; a configuration whose Python version and site-package list
// were never completed is a broken invariant.
ModuleFinding find_import_with_mode(const ConfigFile &config, ModuleName module, FindMode mode,
                                    DirEntryCache &cache, const ModulePath *origin,
                                    std::vector<std::filesystem::path> *probed,
                                    FileSystemStats *stats);

// The directory-relative fallback for an importing file: only with the walk-up fallback search
// path and a known importing file.
std::optional<ModuleFinding> find_directory_relative_fallback_import(
    const ConfigFile &config, ModuleName module, const std::filesystem::path *origin,
    std::optional<ModuleStyle> style, std::vector<std::filesystem::path> *probed,
    DirEntryCache &cache, FileSystemStats *stats);

// The in-house configuration-language extensions whose components may carry a trailing "_"
// after a reserved keyword (`class_` stands for the directory `class`).
std::span<const std::string_view> keyword_escaping_extensions();

} // namespace torvane
