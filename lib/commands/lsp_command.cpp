// The `lsp` command, and the configurer through which the editor's workspace settings reach
// the configuration of each file: an explicitly named configuration file, the type-checking
// mode where no configuration file exists, search paths, excludes, the workspace folder as a
// fallback import root, and the interpreter.

#include "lib/commands/lsp_command.h"

#include "config/version.h"
#include "lib/commands/config_finder.h"
#include "lib/commands/unconfigured.h"
#include "lib/lsp/non_wasm/handlers.h"
#include "lib/lsp/server/server.h"
#include "util/log.h"
#include "util/panic.h"

#include <cstdio>
#include <cstdlib>

namespace torvane::commands {

namespace {

// An empty result means that the editor asks for no particular preset, which covers both an unset
// mode and `Auto`. `Off` is different: it is a preset of its own.
std::optional<Preset> preset_of(std::optional<lsp::TypeCheckingMode> mode) {
  if (!mode) return std::nullopt;
  switch (*mode) {
  case lsp::TypeCheckingMode::Auto:
    return std::nullopt;
  case lsp::TypeCheckingMode::Off:
    return Preset::Off;
  case lsp::TypeCheckingMode::Basic:
    return Preset::Basic;
  case lsp::TypeCheckingMode::Legacy:
    return Preset::Legacy;
  case lsp::TypeCheckingMode::Default:
    return Preset::Default;
  case lsp::TypeCheckingMode::Strict:
    return Preset::Strict;
  case lsp::TypeCheckingMode::All:
    return Preset::All;
  }
  return std::nullopt;
}

// Lets the settings of the workspace that governs a configuration's root override or fill it.
// Problems are logged, never handed back: the finder's error list stays free of them.
class WorkspaceConfigConfigurer final : public ConfigConfigurer {
public:
  explicit WorkspaceConfigConfigurer(std::shared_ptr<lsp::Workspaces> workspaces)
      : workspaces_(std::move(workspaces)) {}

  // Applies the workspace settings in a fixed order: the named configuration file first, because
  // it replaces `config` whole, then the single settings on top of it, then `configure_at`, which
  // completes the result. The error list returned is empty on every path, as problems are printed
  // or logged here.
  std::pair<ArcConfigFile, std::vector<ConfigError>>
  configure(const std::optional<std::filesystem::path> &root, ConfigFile config,
            std::vector<ConfigError> errors) const override {
    // Without a root the lookup is made with an empty path, and of the steps below only the preset
    // and the completion apply.
    const std::filesystem::path scope = root.value_or(std::filesystem::path());
    auto [workspace, folder] = workspaces_->workspace_and_folder_for_path(scope);
    apply_unconfigured_resolver_if_applicable(config, root,
                                              preset_of(workspace.type_checking_mode));
    if (root) {
      if (workspace.config_path) {
        auto [loaded, load_errors] = ConfigFile::from_file(*workspace.config_path);
        // The source kind tells whether the load succeeded. On failure the configuration handed in
        // is kept, and the settings below still apply to it.
        if (loaded.source.kind == ConfigSourceKind::File) {
          config = std::move(loaded);
        } else {
          TORVANE_LOG_WARN("Failed to load workspace config at `{}`, falling back to "
                           "auto-discovered config",
                           workspace.config_path->string());
        }
        // Replaces the errors handed in, after a failed load too, so the ones printed below belong
        // to the named file.
        errors = std::move(load_errors);
      }
      // The search path is replaced outright, whereas the excludes below are added to those the
      // configuration already has.
      if (workspace.search_path) config.search_path_from_args = *workspace.search_path;
      if (workspace.project_excludes) {
        Result<Globs> excludes = Globs::parse(*workspace.project_excludes);
        if (excludes.ok()) {
          config.project_excludes.append(excludes.value());
        } else {
          TORVANE_LOG_ERROR("Ignoring the workspace's project excludes: {}",
                            excludes.error().alternate());
        }
      }
      // The workspace folder goes ahead of the existing fallback roots: folder `/w` with roots
      // `/a` and `/b` gives `/w`, `/a`, `/b`. Other kinds of fallback are left alone. Both the
      // pointer and the shared list it points to may be null, hence the double test.
      if (folder && config.fallback_search_path.kind() == FallbackSearchPath::Kind::Explicit) {
        std::vector<std::filesystem::path> paths{*folder};
        if (const SharedPaths *old = config.fallback_search_path.explicit_paths(); old && *old)
          paths.insert(paths.end(), (*old)->begin(), (*old)->end());
        config.fallback_search_path = FallbackSearchPath::explicit_(std::move(paths));
      }
      Interpreters &interpreters = config.interpreters;
      // The editor's interpreter only fills a gap. A path, a find command, a conda environment, a
      // fallback name or a disabled query in the configuration each takes precedence over it.
      if (workspace.python_interpreter_path && !interpreters.python_interpreter_path &&
          !interpreters.python_interpreter_find_command && !interpreters.conda_environment &&
          !interpreters.fallback_python_interpreter_name && !interpreters.skip_interpreter_query) {
        auto [env, error] =
            PythonEnvironment::get_interpreter_env(*workspace.python_interpreter_path);
        // A failed query is only logged; the path and whatever environment came back are still
        // adopted.
        if (error) TORVANE_LOG_ERROR("{}", error->alternate());
        interpreters.python_interpreter_path =
            ConfigOrigin<std::filesystem::path>::lsp(*workspace.python_interpreter_path);
        config.python_environment.override_empty(env);
        // The interpreter was already asked above, so the configuration is marked as needing no
        // query before `configure_at` sees it.
        interpreters.skip_interpreter_query = true;
      }
    }
    // Has to come after every override above, since those change the inputs that it completes.
    std::vector<ConfigError> completion_errors = config.configure_at(root);
    for (const ConfigError &e : errors) e.print();
    for (const ConfigError &e : completion_errors) e.print();
    ArcConfigFile finished(std::move(config));
    // Recorded before the return moves `finished` away, so the workspaces get the same completed
    // configuration as the caller.
    workspaces_->record_config(finished);
    return {std::move(finished), {}};
  }

private:
  // Shared ownership: the configurer keeps the workspaces alive for as long as a finder holds it.
  std::shared_ptr<lsp::Workspaces> workspaces_;
};

} // namespace

SharedConfigurer workspace_config_configurer(std::shared_ptr<lsp::Workspaces> workspaces) {
  return std::make_shared<WorkspaceConfigConfigurer>(std::move(workspaces));
}

// Translates the command line into server options and then blocks in `run_lsp` until the server
// ends. The clock is read first, so that the start time handed over includes this setup.
CommandStatusResult run_lsp_command(const LspArgs &args, ThreadCount threads) {
  const auto start = std::chrono::steady_clock::now();
  // Goes to standard error because standard output carries the protocol messages.
  write_stderr_or_panic("starting generic LSP server\n");
  lsp::ServerOptions options;
  switch (args.indexing_mode) {
  case IndexingMode::None:
    options.indexing_mode = lsp::IndexingMode::None;
    break;
  case IndexingMode::LazyNonBlockingBackground:
    options.indexing_mode = lsp::IndexingMode::LazyNonBlockingBackground;
    break;
  case IndexingMode::LazyBlocking:
    options.indexing_mode = lsp::IndexingMode::LazyBlocking;
    break;
  }
  options.workspace_indexing_limit = args.workspace_indexing_limit;
  options.build_system_blocking = args.build_system_blocking;
  options.threads = threads;
  options.server_version = std::string(program_version());
  options.feature_handlers = lsp::feature_request_handlers();
  options.start_time = start;
  // Lets the end-to-end tests of an editor that never answers the first settings request wait
  // less than the full deadline.
  if (const char *wait = std::getenv("TORVANE_LSP_INITIAL_CONFIGURATION_WAIT_MS")) {
    char *end = nullptr;
    const unsigned long long ms = std::strtoull(wait, &end, 10);
    // The whole text must be a number: `250` sets 250 ms, while an empty text or `250ms` is
    // ignored and the default wait stays.
    if (end != wait && *end == '\0')
      options.initial_configuration_wait = std::chrono::milliseconds(ms);
  }
  // A function rather than a finished finder, because the configurer needs the workspaces, which
  // are passed in only when the function is called.
  options.make_config_finder = [](std::shared_ptr<lsp::Workspaces> workspaces) {
    return standard_config_finder(workspace_config_configurer(std::move(workspaces)), std::nullopt);
  };
  Status served = lsp::run_lsp(lsp::Connection::stdio(), std::move(options));
  // A failed run returns its error here, without the shutdown message.
  if (!served.ok()) return std::move(served).error();
  std::fputs("shutting down server\n", stderr);
  std::fflush(stderr);
  return CommandStatus::Success;
}

} // namespace torvane::commands
