// Rebuilds of the build system's source databases. A configuration that declares a build
// system learns from its source database which module lives in which file; that database is
// asked again when the set of open files changes (a newly opened file may belong to a target
// not queried yet) and, forced, when build files change on disk. A rebuild does not recheck by
// itself: the databases whose contents changed wait in `changed_source_dbs`, and the
// `InvalidateConfigFind` event it sends makes the event loop queue one configuration-finding
// invalidation for all of them (several rebuilds finishing before the event is handled lead
// to one invalidation).

#include "lib/lsp/server/server.h"

#include "util/log.h"

namespace torvane::lsp {

void Server::queue_source_db_rebuild_and_recheck(bool force) {
  if (build_system_.blocking()) {
    rebuild_source_dbs(force, nullptr, nullptr);
    return;
  }
  task_queues_.sourcedb().queue_task(
      "sourcedb_rebuild", [force](Server &server, Telemetry &telemetry, TelemetryEvent &event) {
        server.rebuild_source_dbs(force, &telemetry, &event);
      });
}

void Server::rebuild_source_dbs(bool force, Telemetry *telemetry, TelemetryEvent *event) {
  if (shutting_down()) return;
  // The open files grouped by the configuration that governs them, in order of first sight.
  SmallMap<ArcConfigFile, SmallSet<ModulePath>> groups;
  bool live = false;
  for (const auto &[path, entry] : documents_.open_files_snapshot()) {
    const Handle handle = handle_for_path(path, true);
    const ArcConfigFile config = state_->config_finder().python_file(
        ModuleNameWithKind{handle.module(), ModuleNameKind::Guaranteed}, handle.path());
    live |= config->source_db && config->source_db->as_live_source_database() != nullptr;
    groups.entry(config).or_insert(SmallSet<ModulePath>{}).insert(handle.path());
  }
  if (groups.empty()) return;
  if (live) set_build_system_status(BuildSystemStatus{BuildSystemStatus::Kind::Building, {}});
  std::optional<SubTaskTelemetry> sub_tasks;
  if (telemetry != nullptr && event != nullptr) sub_tasks.emplace(*telemetry, *event);
  SourceDbReloadResult reloaded = ConfigFile::query_source_db(groups, force, sub_tasks);
  if (live) {
    set_build_system_status(
        reloaded.error ? BuildSystemStatus{BuildSystemStatus::Kind::Failed, *reloaded.error}
                       : BuildSystemStatus{BuildSystemStatus::Kind::Ready, {}});
  }
  if (reloaded.changed_source_dbs.empty()) return;
  // Sent under the lock the event loop takes to drain the set.
  build_system_.add_changed_source_dbs(std::move(reloaded.changed_source_dbs), [this] {
    (void)lsp_queue_.send(events::InvalidateConfigFind{});
  });
}

void Server::invalidate_config_find(TelemetryEvent &event) {
  std::vector<std::shared_ptr<const SourceDatabase>> dbs = build_system_.take_changed_source_dbs();
  if (dbs.empty()) return;
  setup_file_watcher_if_necessary(&event);
  SmallSet<ArcConfigFile> configs;
  for (ArcConfigFile &config : workspaces_->configs_for_source_dbs(dbs))
    configs.insert(std::move(config));
  invalidate(
      "invalidate_find_for_configs",
      [configs = std::move(configs)](Transaction &transaction) {
        transaction.invalidate_find_for_configs(configs);
      },
      false, true);
}

} // namespace torvane::lsp
