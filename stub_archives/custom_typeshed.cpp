/*
 * Keeps the VERSIONS table of each user-supplied typeshed in one process-wide map and decides by
 * such a table whether a Python version excludes a module. A null table is stored like any other,
 * so a missing file is not read or warned about again until the map is cleared. The same null,
 * passed to the exclusion test, means no filtering.
 */
#include "stub_archives/custom_typeshed.h"

#include "graph/interned_path.h"
#include "util/fs.h"
#include "util/lock.h"
#include "util/log.h"

#include <unordered_map>

namespace torvane {

namespace {

struct InternedPathHash {
  size_t operator()(InternedPath p) const { return static_cast<size_t>(p.stored_hash()); }
};

using Tables = std::unordered_map<InternedPath, SharedVersionTable, InternedPathHash>;

RwLock<Tables> &tables() {
  static RwLock<Tables> instance;
  return instance;
}

SharedVersionTable load_table(const std::filesystem::path &stdlib_dir) {
  std::filesystem::path file = stdlib_dir / "VERSIONS";
  SharedVersionTable table;
  auto text = read_to_string(file, ReadLimit::Source);
  if (!text.ok()) {
    TORVANE_LOG_DEBUG("Cannot read `{}`: {}", path_display(file), text.error().alternate());
  } else if (auto parsed = parse_versions(*text); !parsed.ok()) {
    TORVANE_LOG_DEBUG("Cannot parse `{}`: {}", path_display(file), parsed.error().alternate());
  } else {
    table = std::make_shared<const VersionTable>(std::move(parsed).value());
  }
  // Both failures arrive here with a null table: the debug line gives the cause, this warning the
  // effect.
  if (!table) {
    TORVANE_LOG_WARN(
        "Not applying Python version filtering to the typeshed at `{}`: its `{}` is missing or "
        "unusable",
        path_display(stdlib_dir), "VERSIONS");
  }
  return table;
}

} // namespace

SharedVersionTable custom_typeshed_versions(const std::filesystem::path &stdlib_dir) {
  InternedPath key = InternedPath::from_path(stdlib_dir);
  {
    auto guard = tables().read();
    if (auto it = guard->find(key); it != guard->end()) return it->second;
  }
  auto guard = tables().write();
  // Another thread may have added the entry between the release of the read lock and the grant of
  // the write lock. Loading under the write lock is what keeps it to one read of the file.
  if (auto it = guard->find(key); it != guard->end()) return it->second;
  SharedVersionTable table = load_table(stdlib_dir);
  guard->emplace(key, table);
  return table;
}

void clear_custom_typeshed_versions() { tables().write()->clear(); }

bool custom_typeshed_excludes(const VersionTable *table, ModuleName module, PythonVersion version) {
  if (table == nullptr) return false;
  const VersionRange *range = lookup_version_range(*table, module);
  // With a range that begins at 3.11, version 3.10 is excluded; with no range found, nothing is.
  return range != nullptr && !range->contains(version);
}

ArcConfigFile custom_typeshed_stdlib_config(const ConfigFile &project) {
  ConfigFile config = create_bundled_stub_config(std::nullopt, stdlib_stub_errors(), true);
  // The configuration was already completed before these two fields were set, so it is completed
  // once more below.
  config.typeshed_path = project.typeshed_path;
  config.source_db = project.source_db;
  (void)config.configure_at(std::nullopt);
  return ArcConfigFile(std::move(config));
}

} // namespace torvane
