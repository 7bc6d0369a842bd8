// The language server's state and its operations. `Server` holds everything the server knows
// between two messages, all of it private: the connection, the event queue and the three
// background task queues (`TaskQueues`), the analysis `State`, what the session fixed at start
// (`SessionConfiguration`), and the parts that own the rest (parts.h, documents.h,
// workspaces.h: documents, publication of diagnostics, watchers, indexing, workspaces and
// settings, build system, background work, outgoing requests, the recheck flags). It is shared
// by reference with every server thread; every part holds what it guards behind its own lock
// or in atomics, and the remaining fields are atomic, constant, or touched only by the event
// loop. The operations that span parts (validation, publication, invalidation) are its own;
// other threads, the phase functions and the type server reach the parts through the
// accessors below, most of them read-only; the feature handlers see only `HandlerServices`
// (handler_context.h).
//
// Threads: the main thread reads messages and queues events (`dispatch_lsp_events`); the
// event loop ("lsp-event-loop", event_loop.cpp) processes one event at a time
// (`Server::process_event`); three queue threads run rechecks, searches and source-database
// rebuilds. Background work reports to the event loop only through the event queue.

#pragma once

#include "lib/lsp/connection.h"
#include "lib/lsp/server/documents.h"
#include "lib/lsp/server/handler_context.h"
#include "lib/lsp/server/initial_configuration.h"
#include "lib/lsp/server/parts.h"
#include "lib/lsp/server/queue.h"
#include "lib/lsp/server/workspaces.h"
#include "lib/state/state.h"
#include "lib/state/transaction_manager.h"
#include "lsp_messages/client_capabilities.h"
#include "lsp_messages/methods.h"
#include "lsp_messages/server_capabilities.h"
#include "util/fs.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace torvane::lsp {

// Where a publication of diagnostics comes from; written into each diagnostic's "data".
enum class DiagnosticSource : uint8_t {
  Streaming,
  CommittingTransaction,
  NonCommittableTransaction,
  DidClose
};

// A plain-text diagnostic message as markdown: `*`, `[`, `\`, `]` and `_` outside code spans
// are escaped; backticks that pair up delimit code spans, whose text is kept, and an odd count
// of backticks escapes each of them.
std::string diagnostic_message_to_markdown(std::string_view message);

// Why type errors are shown or hidden for a file (the editor's status item).
enum class TypeErrorDisplayStatus : uint8_t {
  DisabledInIdeConfig,
  EnabledInIdeConfig,
  DisabledInConfigFile,
  EnabledInConfigFile,
  NoConfigFile
};
// "disabled-in-ide-config" ... "no-config-file".
std::string_view type_error_display_status_text(TypeErrorDisplayStatus status);

// What `Server::process_event` gives when it does not fail.
enum class ProcessEventResult : uint8_t { Continue, Exit };

// One row of the core's own routing table: its handlers also read the server's publication
// and build-system parts.
using CoreRequestHandler = Result<HandlerOutcome> (*)(Server &server, RequestContext &context);
struct CoreRequestHandlerEntry {
  std::string_view method;
  CoreRequestHandler handle;
};

// What the launcher gives the server.
struct ServerOptions {
  IndexingMode indexing_mode = IndexingMode::LazyNonBlockingBackground;
  size_t workspace_indexing_limit = 2000;
  bool build_system_blocking = false;
  bool tsp_mode = false;
  std::optional<ThreadCount> threads;
  std::string server_version;
  Instant start_time = std::chrono::steady_clock::now();
  // How long the first `workspace/configuration` answer is waited for (shorter only in tests).
  std::chrono::milliseconds initial_configuration_wait = kInitialConfigurationWait;
  // Builds the analysis state's configuration finder; the launcher passes the command line's
  // finder (tests may pass their own).
  std::function<ConfigFinder(std::shared_ptr<Workspaces>)> make_config_finder;
  // The feature handlers (lib/lsp/non_wasm), tried after the core's own rows. The launcher
  // passes them: the features are built on this library, not the other way round.
  std::span<const RequestHandlerEntry> feature_handlers;
};

// What the launcher and the editor's "initialize" fixed for the whole session.
struct SessionConfiguration {
  const lsp_types::InitializeParams initialize_params;
  const std::string server_version;
  const Instant start_time;
  const std::chrono::milliseconds initial_configuration_wait;
  const bool tsp_mode;
  // Tried after `request_handlers()` (ServerOptions::feature_handlers).
  const std::span<const RequestHandlerEntry> feature_handlers;
  // The options the editor passed in "initializationOptions".
  const bool comment_folding_ranges;
  const bool markup_message_support;
  const bool type_error_display_status_v2;
  const bool push_type_error_display_status;
};

class Server {
public:
  // Sends the server's first requests (watchers, configuration registration, the initial
  // `workspace/configuration`); see `initial_configuration_request`.
  Server(MessageSender sender, lsp_types::InitializeParams params, nlohmann::json raw_params,
         bool markup_message_support, ServerOptions options);
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;
  ~Server();

  // The id of the initial `workspace/configuration` request and the instant just before it
  // was sent; none when the client cannot answer one.
  const std::optional<std::pair<RequestId, Instant>> &initial_configuration_request() const {
    return initial_configuration_request_;
  }

  // The event loop's step: one event, handled by the handler of its kind (`on_event`, or
  // `process_request` for a request); `Exit` when the loop is to end.
  Result<ProcessEventResult> process_event(TransactionManager &transactions,
                                           std::unordered_set<RequestId, RequestIdHash> &canceled,
                                           Telemetry &telemetry, TelemetryEvent &event,
                                           bool subsequent_mutation, QueuedEvent queued);
  TelemetryServerState telemetry_state() const;

  // ---- Documents (the document tables are `documents`).
  std::vector<Handle> get_open_file_handles() const;
  Handle handle_for_path(const std::filesystem::path &path, bool in_memory) const {
    return services_.handle_for_path(path, in_memory);
  }
  std::variant<Handle, EmptyResponseReason> make_handle_if_enabled(const lsp_types::Url &uri,
                                                                   std::string_view method) const {
    return services_.make_handle_if_enabled(uri, method);
  }
  void set_file_stats(const lsp_types::Url &uri, TelemetryEvent &event) const {
    services_.set_file_stats(uri, event);
  }
  // What the request handlers may use of the server.
  const HandlerServices &handler_services() const { return services_; }

  // ---- Validation and publication.
  std::vector<Handle> validate_in_memory_for_transaction(Transaction &transaction,
                                                         TelemetryEvent *event,
                                                         const ThreadPool *pool);
  // A background recheck's validation of the open documents (`validate_held_documents`): the
  // buffers the event loop has yet to commit are left to it, and when there are any the
  // recheck streams nothing, as the open files' diagnostics then come from the event loop's
  // validation after `RecheckFinished`. Gives the paths left.
  std::vector<std::filesystem::path> validate_held_documents_for_recheck(Transaction &transaction,
                                                                         TelemetryEvent *event);
  // `after_edit`: an open document changed, so running background searches describe the old
  // text and are cancelled rather than waited for (the commit waits for every live
  // transaction). After a recheck nothing the editor sees changed: the commit waits for them.
  //
  // `edited`, given after a change of one text document: while the edit's solve runs, the
  // completion, hover and signature-help requests on that document that come first in the
  // queue are answered at once from its new text, solved only around each request's
  // position (`serve_requests_while_validating`); anything else waits for the solve as
  // before, and so does everything after an edit that changed the names the module exports.
  struct EditedDocument {
    Handle handle;
    std::string uri;
    std::unordered_set<RequestId, RequestIdHash> &canceled;
    Telemetry &telemetry;
  };
  void validate_in_memory_and_commit_if_possible(TransactionManager &transactions,
                                                 TelemetryEvent &event, bool after_edit,
                                                 const EditedDocument *edited = nullptr);
  // The diagnostics of `handles`' documents. An open document's list goes out only when it or
  // the document's version differs from what the editor last got for it, unless `always`
  // (cells of open notebooks always get theirs).
  void publish_for_handles(const Transaction &transaction, const std::vector<Handle> &handles,
                           DiagnosticSource source, bool always = false);
  // `publish_for_handles` without the refresh requests.
  void publish_lists(const Transaction &transaction, const std::vector<Handle> &handles,
                     DiagnosticSource source, bool always = false);
  // After a publication of `handles`: the semantic-token refresh, when the client can take one
  // and what an open document other than `edited` shows may have changed
  // (`open_tokens_changed`), and the override code-lens refresh the client asked for.
  void send_refreshes(const Transaction &transaction, const std::vector<Handle> &handles,
                      const Handle *edited);
  // Whether the analysis of an open document among `handles` other than `edited` was
  // replaced since the last call saw it (or a settings change came meanwhile); records what
  // each open one reads now.
  bool open_tokens_changed(const Transaction &transaction, const std::vector<Handle> &handles,
                           const Handle *edited);
  // `publish_for_handles` after a validation, the edited document's list sent before the others
  // and whether or not it changed: the editor waits for it. `edited_sent`: the solve sent it
  // already (`validate_edited_first`), so it goes out again only if it differs.
  void publish_edited_first(const Transaction &transaction, const std::vector<Handle> &handles,
                            const EditedDocument *edited, DiagnosticSource source,
                            bool edited_sent = false);
  // The validation of an edit on its solve's thread: the open documents' texts written in and
  // every open module solved, the edited one's diagnostics published as soon as it is first
  // solved (`published` then set); the open documents' handles. `start`: when the validation
  // began.
  std::vector<Handle> validate_edited_first(Transaction &transaction, const Handle &edited,
                                            Instant start, std::atomic<bool> &published);
  // A versioned list, or one for a URI other than a closed file's, is skipped when it repeats
  // the last one sent for `uri` at the same version (never when `always`, never on a close).
  void publish_diagnostics_for_uri(const std::string &uri, std::vector<LspDiagnostic> diagnostics,
                                   std::optional<int32_t> version, DiagnosticSource source,
                                   bool always = false);
  // An opened or closed document gets its next list whatever it holds.
  void forget_published_lists(const lsp_types::Url &uri, const std::filesystem::path &path);
  // The diagnostics of one document (a notebook cell when `cell` is given), for pull requests.
  Json document_diagnostics(const Transaction &transaction, const Handle &handle,
                            const std::optional<std::string> &cell);
  void clear_published_workspace_diagnostics();
  // The errors of every analysed closed file when a workspace asks for them; empty lists for
  // deleted files (publish.cpp).
  void publish_workspace_diagnostics_if_enabled();
  // After a configuration response: the sweep, or, when no workspace wants it any more, empty
  // lists for what was published for closed files.
  void queue_workspace_diagnostics_follow_up();

  // ---- Background work.
  // Queues a recheck after `invalidate` changed the committable transaction; `config_find`
  // goes into the task's telemetry (true for configuration-finding invalidations).
  void invalidate(std::string kind, std::function<void(Transaction &)> invalidate,
                  bool reregister_watchers, std::optional<bool> config_find = std::nullopt);
  void invalidate_config_and_validate_in_memory(bool initial);
  // After the event loop committed the open documents' buffers: the saves a recheck left to
  // it (`RecheckControl::leave_prune_to_event_loop`) are pruned from the baseline by one more
  // recheck.
  void prune_saves_left_to_event_loop();
  std::unique_ptr<Subscriber> make_recheck_subscriber(std::vector<Handle> streamed);
  // The editor's work-done progress of one run, under `title` ("Torvane: Rechecking"); none
  // when the editor does not show progress.
  std::unique_ptr<Subscriber> make_progress_subscriber(std::string_view title);
  // The committable transaction of a background task (waiting for the commit lock), known to
  // `shut_down_background_work` until it is committed or dropped.
  std::unique_ptr<CommittingTransaction>
  new_background_transaction(std::unique_ptr<Subscriber> subscriber);
  // Commits a background task's transaction; false, and the transaction dropped uncommitted,
  // once the server is shutting down.
  bool commit_background_transaction(std::unique_ptr<CommittingTransaction> transaction);
  // Called by the event loop when it ends: the running background transaction and every
  // registered search are cancelled, and background tasks stop before they commit, publish or
  // write anything.
  void shut_down_background_work();
  bool shutting_down() const { return background_.shutting_down(); }

  // Removes from the baselines of configurations with `baseline-auto-update` the entries of
  // the `saved` files (still open with that content) whose errors are gone
  // (baseline_pruning.cpp).
  void
  prune_baselines(const std::map<std::filesystem::path, std::shared_ptr<const LspFile>> &saved);

  // ---- Build system (build_system.cpp).
  // Asks the source databases of the open files' configurations again (a fresh query when
  // `force`): at once with `build_system_blocking`, else on `sourcedb_queue`.
  void queue_source_db_rebuild_and_recheck(bool force);
  // `telemetry` (with `event`, its record) receives one sub-task per database queried.
  void rebuild_source_dbs(bool force, Telemetry *telemetry, TelemetryEvent *event);
  // `InvalidateConfigFind`: the configuration-finding invalidation of every configuration built
  // on the databases that changed.
  void invalidate_config_find(TelemetryEvent &event);
  // Replaces the build-system status and tells the editor to ask for the display status again.
  void set_build_system_status(std::optional<BuildSystemStatus> status);

  // ---- Type-error display status (type_error_status.cpp).
  TypeErrorDisplayStatus type_error_display_status(const std::filesystem::path &path) const;
  // The answer to "torvane/textDocument/typeErrorDisplayStatus" for a path: the status text,
  // or the version-2 object when the editor asked for it.
  Json type_error_display_status_response(const std::filesystem::path &path) const;

  // ---- The type server (search_paths.cpp).
  // The search roots and site-packages of the configuration governing the file, as file URLs
  // without repeats, then the directory of the bundled standard-library stubs.
  Result<std::vector<std::string>> get_python_search_paths(const lsp_types::Url &from) const;

  // ---- Project indexing (indexing.cpp).
  // The configuration found on disk for the file at `path`, when indexing is on.
  std::optional<ArcConfigFile> indexable_config_for(const std::filesystem::path &path) const;
  // Indexes the project of `config` once: on `recheck_queue`, or at once in the blocking mode.
  void populate_project_files_if_necessary(const ArcConfigFile &config, TelemetryEvent *event);
  void populate_all_project_files_in_config(const ArcConfigFile &config, TelemetryEvent *event);
  // Indexes the workspace folders not indexed yet, up to `workspace_indexing_limit` files each.
  void populate_workspace_files_if_necessary(TelemetryEvent *event);
  void populate_all_workspaces_files(const std::vector<std::filesystem::path> &roots,
                                     TelemetryEvent *event);
  // Indexes the projects of every open file: at once when indexing blocks, else queued.
  void index_open_files(TelemetryEvent *event);

  // ---- Requests to the client, named by the method table.
  RequestId send_request(lsp_types::LspRequestMethod method, Json params);
  std::optional<RequestId> request_settings_for_all_workspaces();
  void setup_file_watcher_if_necessary(TelemetryEvent *event);
  void workspace_configuration_response(const Json &request_params,
                                        const std::vector<Json> &values);

  // ---- The parts other threads and the phase functions reach (see the header comment for who
  // writes what).
  // Shared with the editor's reading thread, which queues every message as an event.
  LspQueue &lsp_queue() { return lsp_queue_; }
  TaskQueues &task_queues() { return task_queues_; }
  const SessionConfiguration &session() const { return session_; }
  const ServerConnection &connection() const { return connection_; }
  // The analysis state: its transactions are the server's way in.
  State &state() const { return *state_; }
  const Documents &documents() const { return documents_; }
  const Workspaces &workspaces() const { return *workspaces_; }
  // The pool that validates the open documents into a transaction.
  ThreadPool &validation_pool() { return validation_pool_; }
  RecheckControl &rechecks() { return rechecks_; }

  // ---- What the reading thread records before it queues the event.
  // A close of `uri` is on its way: an open queued before it is dropped.
  void note_close_queued(const lsp_types::Url &uri);
  // Watched-file changes for the next `DidChangeWatchedFiles`.
  void add_watched_file_changes(std::vector<lsp_types::FileEvent> changes);

  // Waits for the dropped solve, if any, to stop and frees its transaction (and so the commit
  // lock) on the event loop, which took it. Called before anything else takes the lock, and
  // when the event loop ends.
  void finish_stopping_solve();

private:
  // What an event's handler may use of the event loop's frame.
  struct EventScope {
    TransactionManager &transactions;
    std::unordered_set<RequestId, RequestIdHash> &canceled;
    Telemetry &telemetry;
    TelemetryEvent &event;
    bool subsequent_mutation;
  };
  // The handlers `process_event` dispatches to, one per event kind (server.cpp); requests
  // never reach theirs (`process_request` takes them first).
  Result<ProcessEventResult> on_event(EventScope &scope, events::RecheckFinished &);
  Result<ProcessEventResult> on_event(EventScope &scope, events::CancelRequest &cancel);
  Result<ProcessEventResult> on_event(EventScope &scope,
                                      events::InitialWorkspaceConfigurationApplied &);
  Result<ProcessEventResult> on_event(EventScope &scope,
                                      events::InitialWorkspaceConfigurationDrained &);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidOpenTextDocument &open);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidChangeTextDocument &change);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidCloseTextDocument &close);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidSaveTextDocument &save);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidChangeWatchedFiles &);
  Result<ProcessEventResult> on_event(EventScope &scope,
                                      events::DidChangeWorkspaceFolders &folders);
  Result<ProcessEventResult> on_event(EventScope &scope,
                                      events::DidChangeConfiguration &configuration);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidOpenNotebookDocument &open);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidCloseNotebookDocument &close);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidChangeNotebookDocument &change);
  Result<ProcessEventResult> on_event(EventScope &scope, events::DidSaveNotebookDocument &save);
  Result<ProcessEventResult> on_event(EventScope &scope, events::InvalidateConfigFind &);
  Result<ProcessEventResult> on_event(EventScope &scope, events::LspResponse &response);
  Result<ProcessEventResult> on_event(EventScope &scope, events::LspRequest &);
  Result<ProcessEventResult> on_event(EventScope &scope, events::TspExtraRequest &);
  Result<ProcessEventResult> on_event(EventScope &scope, events::Exit &);

  // `on_demand`: the transaction to answer from as it is (`serve_requests_while_validating`);
  // otherwise the saved one, brought up to date with the open documents.
  Result<ProcessEventResult> process_request(TransactionManager &transactions,
                                             std::unordered_set<RequestId, RequestIdHash> &canceled,
                                             Telemetry &telemetry, TelemetryEvent &event,
                                             bool subsequent_mutation, QueuedEvent queued,
                                             Transaction *on_demand = nullptr);
  // Answers the requests `validate_in_memory_and_commit_if_possible` takes while the solve of
  // `edited`'s change runs, until `validated` is set (validation.cpp); true when, before the
  // solve ended, the next event is a newer change of the same document, the last change queued;
  // `cancel_solve` is then called.
  bool serve_requests_while_validating(TransactionManager &transactions,
                                       const EditedDocument &edited,
                                       const std::atomic<bool> &validated,
                                       const std::function<void()> &cancel_solve);
  // The same while the dropped solve stops, before `edited`'s own solve can start.
  bool serve_while_dropped_solve_stops(TransactionManager &transactions,
                                       const EditedDocument &edited);

  // A recheck's steps (validation.cpp): claims the streamed files and opens its committable
  // transaction (waiting for the commit lock); finishes and commits it, false when the server
  // is shutting down and nothing was committed; and leaves to the event loop the baseline
  // pruning of the saved files whose buffer it left to it.
  std::unique_ptr<CommittingTransaction> begin_recheck();
  bool finish_recheck(std::unique_ptr<CommittingTransaction> transaction);
  void leave_unchecked_saves(std::map<std::filesystem::path, std::shared_ptr<const LspFile>> &saved,
                             const std::vector<std::filesystem::path> &pending);

  // Queues an indexing run on `recheck_queue`, counted by `Indexing` from now until it has
  // committed (or was dropped), so that searches wait for it (indexing.cpp).
  void queue_indexing(std::string kind, std::function<void(Server &, TelemetryEvent &)> run);

  Status did_open(TransactionManager &transactions, TelemetryEvent &event, bool subsequent_mutation,
                  const lsp_types::Url &uri, int32_t version, std::shared_ptr<const LspFile> file);
  Status text_document_did_change(TransactionManager &transactions, TelemetryEvent &event,
                                  bool subsequent_mutation,
                                  const lsp_types::DidChangeTextDocumentParams &params,
                                  std::unordered_set<RequestId, RequestIdHash> &canceled,
                                  Telemetry &telemetry);
  Status notebook_document_did_change(TransactionManager &transactions, TelemetryEvent &event,
                                      bool subsequent_mutation,
                                      const lsp_types::DidChangeNotebookDocumentParams &params);
  void did_close(const lsp_types::Url &uri, bool text_close);
  void did_save(const lsp_types::Url &uri);
  void did_change_watched_files(TelemetryEvent &event);
  void did_change_workspace_folders(const lsp_types::WorkspaceFoldersChangeEvent &change,
                                    TelemetryEvent &event);
  void handle_response(const Response &response);
  std::optional<std::chrono::nanoseconds> inlay_hint_debounce_remaining(const Json &params) const;
  bool client_supports_configuration() const;

  friend struct ServerTestAccess;

  ServerConnection connection_;
  LspQueue lsp_queue_;
  TaskQueues task_queues_;
  BuildSystem build_system_;
  const SessionConfiguration session_;
  std::shared_ptr<Workspaces> workspaces_;
  std::unique_ptr<State> state_;
  Documents documents_;
  DiagnosticPublication publication_;
  Indexing indexing_;
  BackgroundWork background_;
  ThreadPool validation_pool_;
  CompletionMru completion_mru_;
  OutgoingRequests outgoing_requests_;
  Watchers watchers_;
  RecheckControl rechecks_;
  std::atomic<uint64_t> next_progress_token_{1};
  // Touched by the event loop only.
  bool awaiting_initial_configuration_ = false;

  std::optional<std::pair<RequestId, Instant>> initial_configuration_request_;
  // An edit's solve dropped for a newer change of its document, still stopping: the newer
  // change's requests are answered meanwhile instead of after it has stopped. Its thread sets
  // `done` when it returns. Touched by the event loop only.
  struct StoppingSolve {
    std::thread thread;
    std::unique_ptr<CommittingTransaction> transaction;
    std::shared_ptr<std::atomic<bool>> done;
    Instant dropped;
  };
  std::optional<StoppingSolve> stopping_solve_;
  // Refers to the parts above; made last.
  HandlerServices services_;
};

// Starts `body` on a thread with `stack_size` bytes of stack (0: the default), named `name`
// when given (event_loop.cpp). A thread that cannot start is fatal with `failure`.
inline constexpr const char *kThreadSpawnFailure = "failed to spawn thread";
std::thread spawn_thread(size_t stack_size, const char *name, std::function<void()> body,
                         const char *failure = kThreadSpawnFailure);
// The event-loop thread "lsp-event-loop", with `stack_size` bytes of stack.
std::thread spawn_event_loop_thread(size_t stack_size, std::function<void()> body);

// Whether watched-file changes of these paths call for a new build-system query: a path that
// is not Python (no extension, a dot-file, or an extension outside the Python suffixes).
bool should_requery_build_system(std::span<const std::filesystem::path> paths);

// The glob pattern the editor is asked to watch for `pattern`: an exact path with its glob
// characters bracketed, a relative pattern on the root's file URI (with a trailing "/") when
// the editor supports them, or the root joined with the glob.
Json get_pattern_to_watch(const WatchPattern &pattern, bool relative_pattern_support);

// The version-2 type-error status of a document that maps to no path.
Json default_v2_response(const std::optional<std::string> &version);
// "torvane/typeErrorDisplayStatusChanged", sent only when both flags are set.
void notify_type_error_display_status_changed(const ServerConnection &connection, bool push,
                                              bool v2);

// The core's own routing table, in matching order; the feature handlers of
// `ServerOptions::feature_handlers` come after it.
std::span<const CoreRequestHandlerEntry> request_handlers();

// Methods answered even when a later change was queued after them.
bool is_exempt_from_staleness(std::string_view method);

// ---- Start-up, dispatch and shutdown (handshake.cpp).

struct InitializeStart {
  RequestId id;
  lsp_types::InitializeParams params;
  nlohmann::json raw_params;
  bool markup_message_support = false;
};
// Waits for "initialize"; nothing when the client went away, shut down or sent "exit" first.
Result<std::optional<InitializeStart>> initialize_start(const MessageSender &sender,
                                                        MessageReader &reader);
// The capabilities the server announces.
lsp_types::ServerCapabilitiesWithTypeHierarchy
capabilities(IndexingMode indexing_mode, const lsp_types::InitializeParams &params);
// Answers "initialize" and waits for "initialized"; false when the handshake ended otherwise.
bool initialize_finish(const MessageSender &sender, MessageReader &reader, const RequestId &id,
                       const lsp_types::ServerCapabilitiesWithTypeHierarchy &caps, std::string name,
                       std::optional<std::string> version);
// Answers "shutdown", then refuses everything until "exit" or the end of the input.
void shutdown_finish(const MessageSender &sender, MessageReader &reader, const RequestId &id);
// The main thread's loop: every message becomes an event; ends with `Exit`.
void dispatch_lsp_events(Server &server, const MessageSender &sender, MessageReader &reader);
// The event-loop thread's body.
void lsp_loop(Server &server, Telemetry &telemetry);
// The whole `lsp` command on a connection: handshake, threads, dispatch, shutdown.
Status run_lsp(ConnectionParts parts, ServerOptions options);

} // namespace torvane::lsp
