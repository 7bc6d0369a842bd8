// Project indexing: searches such as find-references need every module of the project in the
// state, not only the open files. Opening a file indexes all files of its configuration's
// project, and the workspace folders are indexed up to `workspace_indexing_limit` files each;
// each configuration and each folder at most once per server. Indexing runs on `recheck_queue`
// (or at once, in the blocking mode), shown to the editor as work-done progress, and ends with
// `RecheckFinished`, so the open files are published again against the new state. `Indexing`
// counts the runs queued and not finished (and holds one place until the first settings came,
// when the files opened meanwhile are queued): searches across the project wait for them.

#include "lib/lsp/server/server.h"

#include "util/includes.h"
#include "util/log.h"

namespace torvane::lsp {

namespace {

// One committed run of `handles` to the indexing level, shown to the editor as progress.
void index_and_commit(Server &server, const std::vector<Handle> &handles, TelemetryEvent *event) {
  TORVANE_LOG_INFO("Prepare to check {} files.", handles.size());
  std::unique_ptr<CommittingTransaction> transaction =
      server.new_background_transaction(server.make_progress_subscriber("Torvane: Indexing"));
  const auto start = std::chrono::steady_clock::now();
  transaction->run_internal(handles, Require::Index).ignore_cancellation();
  if (event) event->transaction_run = std::chrono::steady_clock::now() - start;
  (void)server.commit_background_transaction(std::move(transaction));
}

std::vector<std::filesystem::path> walk(const FilteredGlobs &globs, std::optional<size_t> limit) {
  Result<FilesIter> files = globs.includes().filtered_files_iter(globs.filter(), limit);
  // Finding nothing is reported as an error by the walk; here it only means an empty run.
  if (!files.ok()) return {};
  return files.value()->collect();
}

ArcConfigFile config_of(const Server &server, const std::filesystem::path &path) {
  return server.state().config_finder().python_file(
      ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
      ModulePath::filesystem(path));
}

} // namespace

void Server::queue_indexing(std::string kind, std::function<void(Server &, TelemetryEvent &)> run) {
  indexing_.run_queued();
  struct Finished {
    Indexing &indexing_;
    ~Finished() { indexing_.run_finished(); }
  };
  auto finished = std::shared_ptr<Finished>(new Finished{indexing_});
  task_queues_.recheck().queue_task(
      std::move(kind), [run = std::move(run), finished = std::move(finished)](
                           Server &server, Telemetry &, TelemetryEvent &event) mutable {
        run(server, event);
        finished.reset();
      });
}

std::optional<ArcConfigFile> Server::indexable_config_for(const std::filesystem::path &path) const {
  if (indexing_.mode == IndexingMode::None || !path.has_parent_path()) return std::nullopt;
  ArcConfigFile config = config_of(*this, std::filesystem::absolute(path));
  // Only a configuration found on disk names a project; one made up for a lone directory
  // would make its whole tree a project.
  if (config->source.is_synthetic()) return std::nullopt;
  return config;
}

void Server::populate_project_files_if_necessary(const ArcConfigFile &config,
                                                 TelemetryEvent *event) {
  if (config->skip_lsp_config_indexing || indexing_.mode == IndexingMode::None) return;
  if (!indexing_.claim_config(config)) return;
  if (indexing_.mode == IndexingMode::LazyBlocking) {
    populate_all_project_files_in_config(config, event);
    return;
  }
  queue_indexing("project_indexing", [config](Server &server, TelemetryEvent &task_event) {
    server.populate_all_project_files_in_config(config, &task_event);
  });
}

void Server::index_open_files(TelemetryEvent *event) {
  auto index = [](Server &server, TelemetryEvent *event) {
    std::vector<ArcConfigFile> configs;
    for (const auto &[path, file] : server.documents().open_files_snapshot()) {
      if (auto config = server.indexable_config_for(path)) configs.push_back(std::move(*config));
    }
    for (const ArcConfigFile &config : configs) {
      if (config->skip_lsp_config_indexing) continue;
      if (!server.indexing_.claim_config(config)) continue;
      server.populate_all_project_files_in_config(config, event);
    }
  };
  // Files opened before the first configuration came are indexed as any opened later: on the
  // event loop when indexing blocks, so no indexing commits in the middle of a later edit.
  if (indexing_.mode == IndexingMode::LazyBlocking) {
    index(*this, event);
    return;
  }
  queue_indexing("project_indexing", [index](Server &server, TelemetryEvent &task_event) {
    index(server, &task_event);
  });
}

void Server::populate_all_project_files_in_config(const ArcConfigFile &config,
                                                  TelemetryEvent *event) {
  TORVANE_LOG_INFO("Populating all files in the config ({}).", config->source.debug());
  std::vector<Handle> handles;
  for (const auto &path : walk(config->get_filtered_globs(std::nullopt, false), std::nullopt)) {
    // Files of the walk governed by a nested configuration belong to that project.
    if (config_of(*this, path) == config)
      handles.push_back(config->handle_from_module_path(ModulePath::filesystem(path)));
  }
  index_and_commit(*this, handles, event);
  TORVANE_LOG_INFO("Populated all files in the project path, prepare to recheck open files.");
  (void)lsp_queue_.send(events::RecheckFinished{});
}

void Server::populate_workspace_files_if_necessary(TelemetryEvent *event) {
  std::vector<std::filesystem::path> fresh;
  {
    auto populated = indexing_.populated_workspace_roots.lock();
    for (auto &root : workspaces_->roots())
      if (!populated->count(root)) fresh.push_back(std::move(root));
    if (fresh.empty() || indexing_.workspace_limit == 0 || indexing_.mode == IndexingMode::None)
      return;
    populated->insert(fresh.begin(), fresh.end());
  }
  if (indexing_.mode == IndexingMode::LazyBlocking) {
    populate_all_workspaces_files(fresh, event);
    return;
  }
  queue_indexing("workspace_indexing", [fresh](Server &server, TelemetryEvent &task_event) {
    server.populate_all_workspaces_files(fresh, &task_event);
  });
}

void Server::populate_all_workspaces_files(const std::vector<std::filesystem::path> &roots,
                                           TelemetryEvent *event) {
  for (const auto &root : roots) {
    TORVANE_LOG_INFO("Populating up to {} files in the workspace ({}).", indexing_.workspace_limit,
                     root.string());
    const FilteredGlobs globs =
        FilteredGlobs::make(ConfigFile::default_project_includes().from_root(root),
                            ConfigFile::required_project_excludes().from_root(root), root,
                            HiddenDirFilter::below_roots({root}));
    std::vector<Handle> handles;
    for (const auto &path : walk(globs, indexing_.workspace_limit))
      handles.push_back(
          config_of(*this, path)->handle_from_module_path(ModulePath::filesystem(path)));
    index_and_commit(*this, handles, event);
    TORVANE_LOG_INFO("Populated all files in the workspace, prepare to recheck open files.");
    (void)lsp_queue_.send(events::RecheckFinished{});
  }
}

} // namespace torvane::lsp
