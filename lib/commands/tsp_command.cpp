// The `tsp` command: open the main connection, run the handshake (the capabilities announce
// extra connections over "ipc"), build the language server's state with the type server's
// settings (no build-system blocking, the client's `torvane` settings section disregarded),
// then the TSP loop until the client exits.

#include "lib/commands/tsp_command.h"

#include "config/version.h"
#include "lib/commands/lsp_command.h"
#include "lib/lsp/non_wasm/handlers.h"
#include "lib/lsp/server/server.h"
#include "lib/tsp/tsp_server.h"
#include "util/panic.h"

#include <fmt/format.h>

#include <cstdio>

namespace torvane::commands {

namespace {

// Every file gets the `--config` configuration, completed by the inner configurer as if it
// had been found in the configuration file's directory.
class ExplicitConfig final : public ConfigConfigurer {
public:
  ExplicitConfig(ConfigFile config, std::filesystem::path root, SharedConfigurer inner)
      : config_(std::move(config)), root_(std::move(root)), inner_(std::move(inner)) {}

  // All three arguments are ignored: the path, the configuration found for it and the errors found
  // with it. The stored members are passed on as copies, since one object answers for many files
  // and must stay unchanged between calls.
  std::pair<ArcConfigFile, std::vector<ConfigError>>
  configure(const std::optional<std::filesystem::path> &, ConfigFile,
            std::vector<ConfigError>) const override {
    return inner_->configure(root_, config_, {});
  }

private:
  ConfigFile config_;
  std::filesystem::path root_;
  SharedConfigurer inner_;
};

lsp::IndexingMode indexing_mode_of(IndexingMode mode) {
  switch (mode) {
  case IndexingMode::None:
    return lsp::IndexingMode::None;
  case IndexingMode::LazyNonBlockingBackground:
    return lsp::IndexingMode::LazyNonBlockingBackground;
  case IndexingMode::LazyBlocking:
    return lsp::IndexingMode::LazyBlocking;
  }
  // Reached only for a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new mode is not handled.
  return lsp::IndexingMode::LazyNonBlockingBackground;
}

} // namespace

ConfigurerWrapper explicit_config_wrapper(ConfigFile config, std::filesystem::path root,
                                          std::optional<ConfigurerWrapper> previous) {
  return [config = std::move(config), root = std::move(root),
          previous = std::move(previous)](SharedConfigurer configurer) -> SharedConfigurer {
    // The earlier wrapper goes on first and ExplicitConfig outermost. In the other order the
    // earlier wrapper would see the configuration found for each file, not the explicit one.
    if (previous) configurer = (*previous)(std::move(configurer));
    // `config` and `root` are copied, not moved, so the wrapper can be called more than once.
    return std::make_shared<ExplicitConfig>(config, root, std::move(configurer));
  };
}

Status run_tsp(lsp::Connection connection, lsp::MessageReader reader, const TspArgs &args,
               std::optional<ConfigurerWrapper> wrapper, ThreadCount threads,
               std::string_view version) {
  if (args.config) {
    // Loading comes before the handshake, so an unusable `--config` ends the command before any
    // message is exchanged. Errors in a file that did load are printed here and do not stop the
    // server.
    auto [loaded, errors] = ConfigFile::from_file(*args.config);
    for (const ConfigError &error : errors) error.print();
    // from_file returns a configuration even when it could not use the file, so the source kind is
    // what tells the two cases apart.
    if (loaded.source.kind != ConfigSourceKind::File)
      return Error(
          fmt::format("`--config {}` did not provide a torvane config", args.config->string()));
    wrapper =
        explicit_config_wrapper(std::move(loaded), args.config->parent_path(), std::move(wrapper));
  }
  // A reference into `connection`, which this function owns by value, so it stays valid until the
  // function returns.
  const lsp::MessageSender &sender = connection.sender;
  TORVANE_TRY(std::optional<lsp::InitializeStart> initialize,
              lsp::initialize_start(sender, reader));
  // A handshake that ends early, here or in initialize_finish, is a normal exit and not an error.
  if (!initialize) return Ok{};
  // The same mode goes into the announced capabilities and into the server options, so that the
  // client is told what the server really does.
  const lsp::IndexingMode mode = indexing_mode_of(args.indexing_mode);
  lsp_types::ServerCapabilitiesWithTypeHierarchy caps = lsp::capabilities(mode, initialize->params);
  // The value sent is {"typeServerMultiConnection": {"supportedTransports": ["ipc"]}}. Json::array
  // makes it explicit that the single transport is a list.
  caps.capabilities.experimental = lsp_types::Json{
      {"typeServerMultiConnection", {{"supportedTransports", lsp_types::Json::array({"ipc"})}}}};
  if (!lsp::initialize_finish(sender, reader, initialize->id, caps, "torvane-tsp",
                              std::string(version)))
    return Ok{};
  lsp::ServerOptions options;
  options.indexing_mode = mode;
  options.workspace_indexing_limit = args.workspace_indexing_limit;
  options.build_system_blocking = false;
  options.tsp_mode = true;
  options.threads = threads;
  options.server_version = std::string(version);
  options.feature_handlers = lsp::feature_request_handlers();
  // `wrapper` is captured by value because the server keeps this function in its options.
  options.make_config_finder = [wrapper](std::shared_ptr<lsp::Workspaces> workspaces) {
    return standard_config_finder(workspace_config_configurer(std::move(workspaces)), wrapper);
  };
  auto server =
      std::make_shared<lsp::Server>(sender, initialize->params, std::move(initialize->raw_params),
                                    initialize->markup_message_support, std::move(options));
  auto tsp = std::make_shared<tsp::TspServer>(server, tsp::server_tsp_interface(*server), sender);
  NoTelemetry telemetry;
  return tsp::tsp_loop(tsp, sender, std::move(reader), telemetry);
}

CommandStatusResult run_tsp_command(const TspArgs &args, ThreadCount threads) {
  // Status lines go to stderr because standard output may be carrying the protocol's messages.
  write_stderr_or_panic("starting TSP server\n");
  TORVANE_TRY(lsp::ConnectionParts parts, lsp::Connection::from_transport(args.transport));
  lsp::IoThread io_thread = std::move(parts.io_thread);
  TORVANE_RETURN_IF_ERROR(run_tsp(std::move(parts.connection), std::move(parts.reader), args,
                                  std::nullopt, threads, program_version()));
  // The connection was moved into run_tsp, so this function no longer holds it when it waits for
  // the I/O thread. An error from that thread becomes the command's error, and the closing message
  // is then not printed.
  TORVANE_RETURN_IF_ERROR(io_thread.join());
  std::fputs("shutting down TSP server\n", stderr);
  std::fflush(stderr);
  return CommandStatus::Success;
}

} // namespace torvane::commands
