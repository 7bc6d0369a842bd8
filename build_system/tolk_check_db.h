// The inputs of `tolk-check` and its fixed source database. The build tool describes one target
// in an `InputFile` (manifest files of the target's own sources, of its dependencies and
// optionally of a typeshed, the Python version and platform); each manifest file lists pairs of
// a module's path relative to its import root and the file that holds it.
// `TolkCheckSourceDatabase` is built once from those lists: which file each module name resolves
// to (a stub before a source, a stub package before others, the target's own files before its
// dependencies', a real file before a namespace directory), the handles to check, and the handle
// of every listed file. It never changes and is never re-queried.

#pragma once

#include "config/source_database.h"
#include "ordered_containers/small_map.h"
#include "python_model/handle.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

struct InputFile {
  std::vector<std::filesystem::path> dependencies;
  std::string py_version;
  std::vector<std::filesystem::path> sources;
  std::optional<std::filesystem::path> typeshed;
  std::string system_platform;
};

// An object (or an array of the five values in order); "missing field `{}`", "duplicate field
// `{}`" and type errors as the JSON reader words them.
Result<InputFile> parse_input_file(std::string_view text);

struct ManifestItem {
  ModulePath module_path;
  ModuleName module_name;
};

// The items of every manifest file, in file order, or the first error. Entries whose relative
// path gives no module name are skipped with a debug message; entries whose file lies under a
// `__flattened__` or `vask_tolk_typeshed` component are skipped silently.
Result<std::vector<ManifestItem>> read_manifest_files(std::span<const std::filesystem::path> paths);

// Whether file a of a module is preferred to file b (stubs first, then stub packages).
bool same_module_path_compare(const std::filesystem::path &a, const std::filesystem::path &b);

class TolkCheckSourceDatabase final : public SourceDatabase {
public:
  // `skip` says which dependency modules `check_dependencies` leaves out.
  static TolkCheckSourceDatabase from_manifest_items(std::vector<ManifestItem> sources,
                                                     std::vector<ManifestItem> dependencies,
                                                     std::vector<ManifestItem> typeshed,
                                                     SysInfo sys_info, bool check_dependencies,
                                                     const std::function<bool(ModuleName)> &skip);

  std::string debug() const override;
  bool may_contain_module(ModuleName module) const override;
  std::optional<ModulePath> lookup(ModuleName module, const ModulePath *origin,
                                   std::optional<ModuleStyle> style) const override;
  std::optional<Handle> handle_from_module_path(const ModulePath &path) const override;

  const std::vector<Handle> &modules_to_check() const { return modules_to_check_; }

private:
  SmallMap<ModuleName, ModulePath> lookup_;
  std::vector<Handle> modules_to_check_;
  SmallMap<ModulePath, Handle> path_to_handle_;
};

} // namespace torvane
