/*
 * Turns file lists into insertion-ordered sets of module paths, where a repeated path counts once.
 * all() first groups the paths by configuration, then has the source databases reload for those
 * groups. Only afterwards does it build the handles, group by group.
 */
#include "lib/commands/handles.h"

#include "ordered_containers/small_map.h"

namespace torvane::commands {

Handles Handles::new_(FilesIter files) {
  Handles out;
  if (!files) return out;
  while (std::optional<std::filesystem::path> p = files->next()) {
    out.paths_.insert(ModulePath::filesystem(*p));
  }
  return out;
}

Handles Handles::from_paths(const std::vector<std::filesystem::path> &paths) {
  Handles out;
  for (const auto &p : paths) out.paths_.insert(ModulePath::filesystem(p));
  return out;
}

Handles::All Handles::all(const ConfigFinder &finder) const {
  SmallMap<ArcConfigFile, SmallSet<ModulePath>> groups;
  const ModuleNameWithKind unknown{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed};
  for (const ModulePath &path : paths_) {
    ArcConfigFile config = finder.python_file(unknown, path);
    groups.entry(config).or_insert(SmallSet<ModulePath>{}).insert(path);
  }
  // The reload takes the whole grouping at once, so every path must have its configuration by now.
  SourceDbReloadResult reloaded = ConfigFile::query_source_db(groups, false);
  All out;
  for (const auto &[config, group] : groups) {
    for (const ModulePath &path : group)
      out.handles.push_back(config->handle_from_module_path(path));
    if (config->source_db) {
      // The search stops at its match, so a configuration is reported at most once; two
      // configurations sharing one database are both reported.
      for (const auto &db : reloaded.changed_source_dbs) {
        if (db == config->source_db) {
          out.changed_configs.push_back(config);
          break;
        }
      }
    }
  }
  return out;
}

std::filesystem::path resolve_relative_to(const std::optional<std::string> &relative_to) {
  if (relative_to) return std::filesystem::path(*relative_to);
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return {};
  return cwd;
}

} // namespace torvane::commands
