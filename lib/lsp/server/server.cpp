// Construction of the server, the processing of every event kind but requests (routing.cpp),
// and the open-document operations.

#include "lib/lsp/server/server.h"

#include "lib/lsp/responses.h"
#include "lsp_messages/codec.h"
#include "util/log.h"
#include "util/stdlib_paths.h"
#include "util/value_description.h"

#include <fmt/format.h>

namespace torvane::lsp {

namespace {

// Borrowed pointer into `p`, null when the client sent no workspace capabilities. It stays usable
// as long as those params live, which is why the constructor asks for it again on the params it
// stored in `session_`.
const lsp_types::WorkspaceClientCapabilities *workspace_caps(const lsp_types::InitializeParams &p) {
  return p.capabilities.workspace ? &*p.capabilities.workspace : nullptr;
}

// Walks down raw JSON one level at a time and gives null as soon as a level is missing or is not
// an object. The result points into `raw`; `option_is_true` and `type_error_status_v2` both accept
// the null and read it as "not asked for".
const nlohmann::json *torvane_options(const nlohmann::json &raw) {
  if (!raw.is_object()) return nullptr;
  auto options = raw.find("initializationOptions");
  if (options == raw.end() || !options->is_object()) return nullptr;
  auto torvane = options->find("torvane");
  if (torvane == options->end() || !torvane->is_object()) return nullptr;
  return &*torvane;
}

// Strict about the type: a JSON `true` counts, while the string "true" or the number 1 reads as
// false, as does a missing key.
bool option_is_true(const nlohmann::json *object, std::string_view key) {
  if (!object) return false;
  auto it = object->find(key);
  return it != object->end() && it->is_boolean() && it->get<bool>();
}

// A missing key means the old form (false). Otherwise "v1" and {"v1": null} give false, while
// "v2", 2 or even an explicit null give true.
bool type_error_status_v2(const nlohmann::json *object) {
  if (!object) return false;
  auto it = object->find("typeErrorDisplayStatusVersion");
  if (it == object->end()) return false;
  // Anything but "v1" (in either of its forms) asks for the newest version.
  if (it->is_string()) return it->get<std::string>() != "v1";
  // The object spelling has exactly one key with a null value, so the key is the version name.
  // Something like {"v1": 1} does not fit it and falls through to the newest version.
  if (it->is_object() && it->size() == 1 && it->begin().value().is_null())
    return it->begin().key() != "v1";
  return true;
}

// Folders are used only when the client declared the workspace folders capability; otherwise the
// list is empty even if folders were sent. A folder whose URI has no file path is left out, so the
// result can be shorter than the client's list and indexes do not correspond.
std::vector<std::filesystem::path> workspace_roots(const lsp_types::InitializeParams &params) {
  std::vector<std::filesystem::path> roots;
  const auto *workspace = workspace_caps(params);
  if (!workspace || !workspace->workspace_folders.value_or(false)) return roots;
  const auto &folders = params.workspace_folders_initialize_params.workspace_folders;
  if (!folders) return roots;
  if (const auto *list = std::get_if<std::vector<lsp_types::WorkspaceFolder>>(&*folders)) {
    for (const auto &folder : *list)
      if (auto path = uri_to_path(folder.uri)) roots.push_back(*path);
  }
  return roots;
}

} // namespace

// `params` is moved into `session_`, so each later initialiser reads `session_.initialize_params`
// instead. Members are initialised in the order the class declares them, not the order written
// here: `session_` must be declared before `workspaces_`, and `workspaces_` before `state_`, whose
// configuration finder is built from it.
Server::Server(MessageSender sender, lsp_types::InitializeParams params, nlohmann::json raw_params,
               bool markup_message_support, ServerOptions options)
    : connection_(std::move(sender)), build_system_(options.build_system_blocking),
      session_{std::move(params),
               std::move(options.server_version),
               options.start_time,
               options.initial_configuration_wait,
               options.tsp_mode,
               options.feature_handlers,
               [&] {
                 // This flag sits directly under `initializationOptions`, not inside its "torvane"
                 // object, so `torvane_options` cannot be used to find it.
                 if (!raw_params.is_object()) return false;
                 auto it = raw_params.find("initializationOptions");
                 if (it == raw_params.end() || !it->is_object()) return false;
                 auto flag = it->find("commentFoldingRanges");
                 return flag != it->end() && flag->is_boolean() && flag->get<bool>();
               }(),
               markup_message_support,
               type_error_status_v2(torvane_options(raw_params)),
               option_is_true(torvane_options(raw_params), "pushTypeErrorDisplayStatus")},
      workspaces_(std::make_shared<Workspaces>(workspace_roots(session_.initialize_params))),
      state_(std::make_unique<State>(options.make_config_finder(workspaces_), options.threads)),
      indexing_(options.indexing_mode, options.workspace_indexing_limit),
      validation_pool_(ThreadCount::fixed(8)),
      services_(
          connection_, session_.initialize_params, *state_, documents_, *workspaces_, background_,
          completion_mru_, publication_.override_code_lens_refresh(),
          session_.comment_folding_ranges, task_queues_.find_reference(), indexing_,
          [this](std::vector<std::filesystem::path> changed) {
            // The closure outlives this call, so it owns the list of paths, and it captures
            // `this`. The final false fills the slot where `did_change_watched_files` passes
            // `config_changed`: a change of file contents alone leaves the configurations as they
            // were.
            invalidate(
                "InvalidateDisk",
                [changed = std::move(changed)](Transaction &t) { t.invalidate_disk(changed); },
                false);
          }) {
  // Asked of the stored params, because the constructor's own `params` has been moved from.
  const auto *workspace = workspace_caps(session_.initialize_params);
  // True when the client can answer workspace/configuration. While it is set, `did_open` puts off
  // filling in project and workspace files; the InitialWorkspaceConfigurationDrained handler
  // clears it and catches up. The test is the same as in `client_supports_configuration`, so the
  // wait is on exactly when a settings request goes out below.
  awaiting_initial_configuration_ = workspace && workspace->configuration.value_or(false);
  // The files opened meanwhile are indexed once the first settings came.
  if (awaiting_initial_configuration_ && indexing_.mode == IndexingMode::LazyNonBlockingBackground)
    indexing_.hold_until_configured();
  // The initialization options double as a first set of client settings, in effect until the
  // client answers the settings request. A JSON null counts as no options.
  if (session_.initialize_params.initialization_options &&
      !session_.initialize_params.initialization_options->is_null()) {
    // Required by the call but not read afterwards: the watcher setup below runs whether or not
    // something changed.
    bool modified = false;
    const Json &value = *session_.initialize_params.initialization_options;
    // No scope means the settings that belong to no particular folder, as for an item without a
    // `scopeUri` in `workspace_configuration_response`.
    workspaces_->apply_client_configuration(modified, std::nullopt, value, session_.tsp_mode);
    const auto &folders =
        session_.initialize_params.workspace_folders_initialize_params.workspace_folders;
    // The same value is then applied to each folder by itself, so with two folders it is applied
    // three times in all.
    if (folders) {
      if (const auto *list = std::get_if<std::vector<lsp_types::WorkspaceFolder>>(&*folders)) {
        for (const auto &folder : *list)
          if (auto path = uri_to_path(folder.uri))
            workspaces_->apply_client_configuration(modified, *path, value, session_.tsp_mode);
      }
    }
  }
  setup_file_watcher_if_necessary(nullptr);
  // Registering is allowed only where the client declared dynamic registration for this
  // notification; without it the server sends nothing.
  if (workspace && workspace->did_change_configuration &&
      workspace->did_change_configuration->dynamic_registration.value_or(false)) {
    Json registration = {{"id", "DID_CHANGE_CONFIGURATION"},
                         {"method", "workspace/didChangeConfiguration"},
                         {"registerOptions", {{"section", "python"}}}};
    // The client's answer needs no follow-up: `handle_response` takes the recorded request out and
    // returns, since it goes on only for configuration answers.
    send_request(lsp_types::LspRequestMethod::Kind::Registration,
                 Json{{"registrations", Json::array({registration})}});
  }
  // Taken before the request is sent, so that the time measured from it includes the sending.
  const Instant before = std::chrono::steady_clock::now();
  // No id comes back when the client cannot be asked, and then `initial_configuration_request_`
  // stays empty.
  if (auto id = request_settings_for_all_workspaces())
    initial_configuration_request_.emplace(*id, before);
}

// Announces a didClose that is still waiting in the queue. The didOpen handlers look at
// `close_pending` and drop an open that is about to be closed again. Each announcement must be
// matched by one `decrement_uri_pending_close` when the close is processed, or later opens of the
// same URI would be dropped too.
void Server::note_close_queued(const lsp_types::Url &uri) { documents_.announce_close(uri); }

// The changes pile up here, apart from the queued event. `did_change_watched_files` takes all of
// them at once, so several notifications can be handled by the first event and the later ones find
// nothing left.
void Server::add_watched_file_changes(std::vector<lsp_types::FileEvent> changes) {
  watchers_.add_pending_changes(std::move(changes));
}

// The event loop has normally freed a dropped solve at its end; a server that never ran one
// frees it here.
Server::~Server() { finish_stopping_solve(); }

// A snapshot by value of the state at the time of the call. Client name and version keep their
// defaults when the client did not introduce itself.
TelemetryServerState Server::telemetry_state() const {
  TelemetryServerState out;
  out.server_start = session_.start_time;
  out.open_files = documents_.open_file_count();
  if (session_.initialize_params.client_info) {
    out.client_name = session_.initialize_params.client_info->name;
    out.client_version = session_.initialize_params.client_info->version;
  }
  return out;
}

bool Server::client_supports_configuration() const {
  const auto *workspace = workspace_caps(session_.initialize_params);
  return workspace && workspace->configuration.value_or(false);
}

// ---------------------------------------------------------------------------------------------
// Requests to the client

RequestId Server::send_request(lsp_types::LspRequestMethod method, Json params) {
  const RequestId id = outgoing_requests_.next_id();
  Request request{std::string(method.as_str()), id, std::nullopt, std::move(params)};
  // Recorded before it is sent, so that the answer always finds it.
  outgoing_requests_.record(id, request);
  // This moves the request away, so recording it has to come first for this reason as well.
  connection_.send(std::move(request));
  return id;
}

// Asks for one "python" section per workspace root and one without a scope: two folders give three
// items. The client answers with an array in the same order, and
// `workspace_configuration_response` pairs values with items by position, so the order here is
// part of the protocol. Gives no id when the client does not support configuration requests.
std::optional<RequestId> Server::request_settings_for_all_workspaces() {
  if (!client_supports_configuration()) return std::nullopt;
  Json items = Json::array();
  for (const auto &root : workspaces_->roots()) {
    // The roots were themselves made from folder URIs, so turning them back is expected to work; a
    // failure is treated as a broken invariant, not as bad input.
    auto uri = path_to_uri(root);
    TORVANE_CHECK(uri.has_value(), "a workspace folder has a file URI");
    items.push_back({{"scopeUri", uri->as_str()}, {"section", "python"}});
  }
  // The item without a `scopeUri` stands for the settings outside any folder. It also keeps the
  // list from being empty when the workspace has no roots.
  items.push_back({{"section", "python"}});
  return send_request(lsp_types::LspRequestMethod::Kind::Configuration,
                      Json{{"items", std::move(items)}});
}

// `request_params` are those of the server's own request, taken from the record of outgoing
// requests, and `values` is the client's answer. A failed or malformed answer arrives as an empty
// `values`: nothing is applied then, but the steps after the loop still run, so the initial wait
// ends all the same.
void Server::workspace_configuration_response(const Json &request_params,
                                              const std::vector<Json> &values) {
  bool modified = false;
  publication_.mark_tokens_refresh_due();
  const Json *items = request_params.is_object() && request_params.contains("items")
                          ? &request_params["items"]
                          : nullptr;
  // Guards against an answer of another length: three items with two values apply the first two,
  // and surplus values are ignored.
  const size_t count = items && items->is_array() ? std::min(items->size(), values.size()) : 0;
  for (size_t i = 0; i < count; ++i) {
    std::optional<std::filesystem::path> scope;
    std::string scope_text = "None";
    const Json &item = (*items)[i];
    if (item.contains("scopeUri") && item["scopeUri"].is_string()) {
      scope_text = item["scopeUri"].get<std::string>();
      auto url = lsp_types::Url::parse(scope_text);
      // An item whose scope cannot be turned into a path is skipped. Going on with an empty
      // `scope` would apply one folder's settings as the ones without a folder.
      if (!url.ok()) continue;
      auto path = uri_to_path(url.value());
      if (!path) continue;
      scope = *path;
    }
    // One flag is handed through all the calls, so that the costly invalidation below happens once
    // for the whole answer instead of once per folder.
    workspaces_->apply_client_configuration(modified, scope, values[i], session_.tsp_mode);
    TORVANE_LOG_INFO("Client configuration applied to workspace: {}", scope_text);
  }
  // Both branches have to lead to the end of the initial wait. With changed settings the
  // invalidation is told that the wait is on; with unchanged ones there is no invalidation to
  // carry that, so the event is sent directly. A closed queue hands the event back, and it is
  // dropped.
  if (modified) {
    setup_file_watcher_if_necessary(nullptr);
    invalidate_config_and_validate_in_memory(awaiting_initial_configuration_);
  } else if (awaiting_initial_configuration_) {
    (void)lsp_queue_.send(events::InitialWorkspaceConfigurationApplied{});
  }
  queue_workspace_diagnostics_follow_up();
}

// ---------------------------------------------------------------------------------------------
// Documents

std::vector<Handle> Server::get_open_file_handles() const {
  // Works on a snapshot of the open documents, so documents opened or closed during the loop do
  // not disturb it.
  std::vector<Handle> out;
  for (const auto &[path, file] : documents_.open_files_snapshot())
    out.push_back(handle_for_path(path, true));
  return out;
}

void Server::forget_published_lists(const lsp_types::Url &uri, const std::filesystem::path &path) {
  // Publications name a file by the URI made from its path, which may be spelled otherwise
  // than the editor's.
  publication_.forget_published(uri.as_str());
  if (auto file_uri = path_to_uri(path)) publication_.forget_published(file_uri->as_str());
  publication_.forget_token_source(path.string());
  // The set of open documents changed: the next publication asks for fresh tokens.
  publication_.mark_tokens_refresh_due();
}

// Stores the document first and validates afterwards, so even an open whose validation is skipped
// is known to the edits that follow. The notebook handler ends here too, with a file that holds a
// notebook instead of text.
Status Server::did_open(TransactionManager &transactions, TelemetryEvent &event,
                        bool subsequent_mutation, const lsp_types::Url &uri, int32_t version,
                        std::shared_ptr<const LspFile> file) {
  std::optional<std::filesystem::path> path = uri_to_path(uri);
  if (!path) {
    const std::string_view scheme = uri.scheme();
    // A document without a file path is accepted if it is a notebook or an unsaved buffer, and
    // gets a made-up path under which the rest of the server can treat it like a file. A text
    // document with any other scheme and no path is an error, and nothing has been stored by then.
    if (file->as_notebook() || scheme == "untitled" || scheme == "inmemory") {
      path = documents_.ensure_virtual_path(uri, file->language_id());
    } else {
      return Error::format("Could not convert uri to filepath for didOpen: {}", uri.as_str());
    }
  }
  const std::optional<ArcConfigFile> config = indexable_config_for(*path);
  forget_published_lists(uri, *path);
  // `file` is moved from here on; the checks that look at its kind or language have to stay above.
  documents_.open(*path, OpenFile{version, std::move(file)});
  // A newly opened file may belong to a build target not queried yet.
  queue_source_db_rebuild_and_recheck(false);
  // When another change already waits in the queue, this state is about to be replaced, so
  // checking it would be wasted work.
  if (!subsequent_mutation) {
    TORVANE_LOG_INFO("File {} opened, prepare to validate open files.", path->string());
    validate_in_memory_and_commit_if_possible(transactions, event, /*after_edit=*/true);
  }
  // Which files to index depends on settings that have not come yet. The handler that ends the
  // wait indexes the open files, this one among them, and fills in the workspace.
  if (awaiting_initial_configuration_) {
    setup_file_watcher_if_necessary(&event);
    return Ok{};
  }
  // Empty when the file has no configuration to index under; the workspace step below runs
  // regardless.
  if (config) populate_project_files_if_necessary(*config, &event);
  populate_workspace_files_if_necessary(&event);
  setup_file_watcher_if_necessary(&event);
  return Ok{};
}

// Applies the changes to the stored text and then validates, unless a later content change still
// waits. An unknown URI or a document open as a notebook gives an error and changes nothing.
Status Server::text_document_did_change(TransactionManager &transactions, TelemetryEvent &event,
                                        bool subsequent_mutation,
                                        const lsp_types::DidChangeTextDocumentParams &params,
                                        std::unordered_set<RequestId, RequestIdHash> &canceled,
                                        Telemetry &telemetry) {
  const lsp_types::Url &uri = params.text_document.text_document_identifier.uri;
  // A plain lookup: unlike `did_open` it makes up no path for a URI it does not know.
  auto path = documents_.path_for_uri(uri);
  if (!path)
    return Error::format("Received textDocument/didChange for unknown uri: {}", uri.as_str());
  const int32_t version = params.text_document.version;
  // The callback works on the stored entry itself. It assigns `file` and `version` as its last
  // steps, so an early error return leaves the old text together with its old version.
  TORVANE_RETURN_IF_ERROR(documents_.edit_open(*path, [&](OpenFile &entry) -> Status {
    // The version is informative here and does not decide whether the change is applied. With 7
    // stored and 5 coming in, the text is updated and the stored version becomes 5.
    if (version < entry.version) {
      TORVANE_LOG_WARN("textDocument/didChange: version went backwards (new={} < old={}) for {}, "
                       "applying anyway",
                       version, entry.version, uri.as_str());
    }
    const LspFile::Text *text = entry.file->as_text();
    if (!text) {
      return Error("Expected text file, but got notebook")
          .context(fmt::format("Could not apply text changes to {}", uri.as_str()));
    }
    size_t outside = 0;
    // Builds a new string instead of editing the old one in place. Texts are shared as pointers to
    // const, so whoever still holds the previous one keeps reading it unchanged.
    auto updated = std::make_shared<const std::string>(
        apply_change_events(*text->text, params.content_changes, &outside));
    if (outside > 0) {
      TORVANE_LOG_WARN("textDocument/didChange: {} of {} change(s) for {} (version {}) had a range "
                       "outside the document; applied at its nearest end",
                       outside, params.content_changes.size(), uri.as_str(), version);
    }
    entry.file =
        std::make_shared<const LspFile>(LspFile{LspFile::Text{updated, text->language_id}});
    entry.version = version;
    return Ok{};
  }));
  // Must come after the edit, not before it: the ranges of the next change refer to the text this
  // one produced. Skipping the edit along with the validation would put every following change in
  // the wrong place.
  if (subsequent_mutation) return Ok{};
  TORVANE_LOG_INFO("File {} changed, prepare to validate open files.", path->string());
  auto handle = make_handle_if_enabled(uri, "textDocument/didChange");
  // With a handle the validation is told which document was edited, along with the cancelled
  // requests and telemetry it may need meanwhile. Without one it is still run below, since other
  // open files may depend on this text.
  if (const Handle *h = std::get_if<Handle>(&handle)) {
    publication_.stop_streaming(*h);
    // Lives on this frame and refers to the caller's `canceled` and `telemetry`; the validation
    // must not keep the pointer after it returns.
    const EditedDocument edited{*h, uri.as_str(), canceled, telemetry};
    validate_in_memory_and_commit_if_possible(transactions, event, /*after_edit=*/true, &edited);
    return Ok{};
  }
  validate_in_memory_and_commit_if_possible(transactions, event, /*after_edit=*/true);
  return Ok{};
}

// `text_close` tells which of the two close notifications came: true for textDocument/didClose,
// false for the notebook one. The document is closed only if it was opened as the same kind. For
// an unknown URI this does nothing, which is also how the close of a dropped open ends.
void Server::did_close(const lsp_types::Url &uri, bool text_close) {
  auto path = documents_.path_for_uri(uri);
  if (!path) return;
  // The kind is checked inside `close_if`, on the very entry that is to be removed. A
  // textDocument/didClose for an open notebook is logged and leaves the notebook open.
  std::optional<OpenFile> removed = documents_.close_if(*path, [&](const OpenFile &entry) {
    const bool is_text = entry.file->as_text() != nullptr;
    if (is_text == text_close) return true;
    TORVANE_LOG_INFO("{}", text_close ? "textDocument/didClose received for file open as a notebook"
                                      : "notebookDocument/didClose received for file open in a "
                                        "text editor");
    return false;
  });
  if (!removed) return;
  // One above the last version the client sent: a document closed at version 4 has its diagnostics
  // cleared with version 5.
  const int32_t next_version = removed->version + 1;
  // A notebook's diagnostics belong to the URIs of its cells, so each cell is cleared by itself,
  // and its URI stops leading to the notebook. The version used is the notebook's.
  if (const LspNotebook *notebook = removed->file->as_notebook()) {
    for (const auto &cell : notebook->document.cells) {
      publish_diagnostics_for_uri(cell.document.as_str(), {}, next_version,
                                  DiagnosticSource::DidClose);
      documents_.forget_notebook_cell(cell.document.as_str());
    }
  } else if (workspaces_->diagnostic_mode(*path) == DiagnosticMode::OpenFilesOnly) {
    // Publishing an empty list is how diagnostics are removed in the protocol. In the other modes
    // the list is not emptied here; the task below publishes the file again from disk in the
    // workspace mode.
    publish_diagnostics_for_uri(uri.as_str(), {}, next_version, DiagnosticSource::DidClose);
  }
  forget_published_lists(uri, *path);
  documents_.forget_virtual_path(uri.as_str());
  queue_source_db_rebuild_and_recheck(false);
  // The closed file falls back to its text on disk.
  const std::filesystem::path closed = *path;
  // Queued, so it runs after this function has returned: `closed` is captured by value, and the
  // server comes in as an argument.
  task_queues_.recheck().queue_task("close", [closed](Server &server, Telemetry &,
                                                      TelemetryEvent &event) {
    std::unique_ptr<CommittingTransaction> transaction = server.new_background_transaction(nullptr);
    transaction->set_memory({{closed, nullptr}});
    // This and the count below are read before the commit, which takes the transaction away. A
    // non-empty result means some open documents have edits this transaction did not cover, and
    // these are left to the event loop.
    const bool edits_left =
        !server.validate_held_documents_for_recheck(*transaction, &event).empty();
    // The file's importers read its text on disk again; where that changed what they use of
    // it, the open ones among them show what they saw of the unsaved text until the event
    // loop validates and publishes them again (from the buffers as they are by then). That
    // validation also commits the edits left to it.
    const bool importers_changed = transaction->stats().rdeps_invalidated > 0;
    // Without a commit nothing has changed for the others, so neither the event nor the
    // publication below follows.
    if (!server.commit_background_transaction(std::move(transaction))) return;
    if (importers_changed || edits_left) (void)server.lsp_queue().send(events::RecheckFinished{});
    // In the workspace mode the editor keeps the closed file's diagnostics, as the file is on
    // disk; an unsaved buffer has no file and gets nothing.
    const std::string name = closed.filename().string();
    // Looks for the part after the last dot: "a.b.py" gives "py". A name without a dot, or with
    // just a leading one such as ".py", has no extension.
    const size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string::npos || dot == 0
                                           ? std::string_view()
                                           : std::string_view(name).substr(dot + 1);
    std::error_code error;
    // Only existing Python sources are published again, so a closed notebook ends here. The
    // `error_code` overload reports a failed lookup as "does not exist" instead of throwing.
    if (server.workspaces().diagnostic_mode(closed) != DiagnosticMode::Workspace ||
        (extension != "py" && extension != "pyi") || !std::filesystem::exists(closed, error))
      return;
    // Opened after the commit, so that it reads the state with the closed file's disk text. The
    // transaction used above was moved into the commit.
    std::unique_ptr<Transaction> fresh = server.state().new_transaction(Require::OnDemand, nullptr);
    server.publish_for_handles(*fresh, {server.handle_for_path(closed, false)},
                               DiagnosticSource::CommittingTransaction);
  });
}

// Notes the saved text if the document is open, then queues a reread of the file from disk. The
// path is copied into the closure because the task runs later; the span of one element points at
// that copy.
void Server::did_save(const lsp_types::Url &uri) {
  auto path = documents_.path_for_uri(uri);
  if (!path) return;
  if (auto file = documents_.open_file(*path)) documents_.record_saved(*path, *file);
  const std::filesystem::path saved = *path;
  invalidate(
      "save",
      [saved](Transaction &transaction) {
        transaction.invalidate_disk({&saved, 1});
      },
      false);
}

// True as soon as one path may matter to the build: {"a.py", "b.pyi"} gives false, {"a.py",
// "BUILD"} gives true. In doubt the answer is true. An empty list gives false, and the comparison
// is case-sensitive, so "A.PY" counts as not Python.
bool should_requery_build_system(std::span<const std::filesystem::path> paths) {
  static constexpr std::string_view kPythonSuffixes[] = {"py",  "pyi", "ipynb", "pyc",
                                                         "pyx", "pyd", "so",    "dll"};
  for (const std::filesystem::path &path : paths) {
    const std::string name = path.filename().string();
    // A path that ends in a separator has an empty file name. Such paths, and names like
    // "Makefile" or ".env" below, have no extension to judge by and ask for the query.
    if (name.empty() || name == "..") return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return true;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (std::find(std::begin(kPythonSuffixes), std::end(kPythonSuffixes), extension) ==
        std::end(kPythonSuffixes))
      return true;
  }
  return false;
}

// Takes the pending changes, sorts them by kind, and queues one task that invalidates what they
// touch. Whether configurations have to be found again is decided here, on the event loop, while
// the invalidation itself happens in the task.
void Server::did_change_watched_files(TelemetryEvent &event) {
  // Taking empties the list. A second event of this kind, queued before the first was handled,
  // finds it empty and returns.
  std::vector<lsp_types::FileEvent> changes = watchers_.take_pending_changes();
  if (changes.empty()) return;
  CategorizedEvents events;
  for (const auto &change : changes) {
    auto path = uri_to_path(change.uri);
    if (!path || change.uri.scheme() != "file") continue;
    // Compares whole path components: "/a/__pycache__/m.pyc" is ignored, "/a/my__pycache__.py" is
    // not. Changes to the standard library files are ignored as well.
    bool in_cache = false;
    for (const auto &part : *path) in_cache |= part == "__pycache__";
    if (in_cache || is_python_stdlib_file(*path)) continue;
    // The numbers are the protocol's file change types: 1 created, 2 changed, 3 deleted. Any other
    // value is kept as unknown and later treated as cautiously as a creation or removal.
    switch (static_cast<uint32_t>(change.type)) {
    case 1:
      events.created.push_back(*path);
      break;
    case 2:
      events.modified.push_back(*path);
      break;
    case 3:
      events.removed.push_back(*path);
      break;
    default:
      events.unknown.push_back(*path);
      break;
    }
  }
  const size_t total = events.created.size() + events.modified.size() + events.removed.size() +
                       events.unknown.size();
  // Everything may have been filtered out above; then no task is queued and no telemetry recorded.
  if (total == 0) return;
  TORVANE_LOG_INFO("[Torvane] DidChangeWatchedFilesNotification: {} file(s) changed ({} created, "
                   "{} modified, {} removed, {} unknown)",
                   total, events.created.size(), events.modified.size(), events.removed.size(),
                   events.unknown.size());
  event.watched_files = {events.created, events.modified, events.removed, events.unknown};
  std::vector<std::filesystem::path> all;
  for (const auto *list : {&events.created, &events.modified, &events.removed, &events.unknown})
    all.insert(all.end(), list->begin(), list->end());
  const bool requery_build_system = should_requery_build_system(all);
  // The files whose change can change which configuration governs a module: those the
  // settings name, and those the loaded configurations watch one by one.
  std::vector<std::filesystem::path> config_files = workspaces_->explicit_config_paths();
  {
    // A set, because several loaded entries can be the same configuration and its patterns are
    // needed once.
    SmallSet<ArcConfigFile> configs;
    for (ArcConfigFile &config : workspaces_->loaded_configs().clean_and_get_configs())
      configs.insert(std::move(config));
    for (const WatchPattern &pattern : ConfigFile::get_paths_to_watch(configs))
      if (!pattern.is_root()) config_files.push_back(pattern.path());
  }
  // Only modifications of ordinary files leave the configurations as they were.
  bool config_changed =
      !events.created.empty() || !events.removed.empty() || !events.unknown.empty();
  // Decides for a batch of pure modifications: editing "a.py" leaves the flag false unless a
  // configuration or the settings name that file. Creating "a.py" has already set it above.
  for (const auto &path : all) {
    config_changed |=
        ConfigFile::is_watched_metadata(path) ||
        std::find(config_files.begin(), config_files.end(), path) != config_files.end();
  }
  // The events go into a shared, locked store instead of the closure. If two tasks are queued
  // before the first runs, the first takes the events of both and the second finds nothing to do.
  watchers_.add_categorized(events);
  auto pending = watchers_.categorized_events();
  // The task uses `this` for the workspaces, connection and session, so the server has to outlive
  // it.
  invalidate(
      "watched_files",
      [this, pending](Transaction &transaction) {
        CategorizedEvents taken;
        // The lock is a temporary that ends with this statement: it is held for the swap alone,
        // and the event loop can add new events while the invalidation runs.
        std::swap(taken, *pending->lock());
        // An earlier task already applied these events.
        if (taken.created.empty() && taken.modified.empty() && taken.removed.empty() &&
            taken.unknown.empty())
          return;
        // Read again when the task runs, since the settings may have changed after it was queued.
        const std::vector<std::filesystem::path> explicit_paths =
            workspaces_->explicit_config_paths();
        bool names_explicit = false;
        for (const auto *list : {&taken.created, &taken.modified, &taken.removed, &taken.unknown})
          for (const auto &path : *list)
            names_explicit |= std::find(explicit_paths.begin(), explicit_paths.end(), path) !=
                              explicit_paths.end();
        bool configs_changed = names_explicit;
        if (names_explicit) transaction.invalidate_config();
        // `|=` evaluates its right side whatever the flag holds. Written with `||`, the events
        // would go unapplied whenever a file named by the settings had changed.
        configs_changed |= transaction.invalidate_events(taken);
        if (configs_changed)
          notify_type_error_display_status_changed(connection_,
                                                   session_.push_type_error_display_status,
                                                   session_.type_error_display_status_v2);
      },
      config_changed, false);
  if (requery_build_system) queue_source_db_rebuild_and_recheck(true);
}

// Removals come first, so a folder listed in both parts of the change ends up present.
void Server::did_change_workspace_folders(const lsp_types::WorkspaceFoldersChangeEvent &change,
                                          TelemetryEvent &event) {
  for (const auto &folder : change.removed)
    if (auto path = uri_to_path(folder.uri)) workspaces_->remove_folder(*path);
  for (const auto &folder : change.added)
    if (auto path = uri_to_path(folder.uri)) workspaces_->add_folder(*path);
  clear_published_workspace_diagnostics();
  setup_file_watcher_if_necessary(&event);
  // Has to follow the folder updates, because the request lists the current roots. Its id is not
  // kept: only the constructor's request counts as the initial one.
  request_settings_for_all_workspaces();
}

// Matches an answer to the request it belongs to. `take` removes the record, so a second answer
// with the same id is logged as unknown.
void Server::handle_response(const Response &response) {
  // Responses from the client always carry an id; only the server's own replies may lack one.
  std::optional<Request> request =
      response.id ? outgoing_requests_.take(*response.id) : std::nullopt;
  if (!request) {
    TORVANE_LOG_INFO("Response for unknown request: {}", response.debug());
    return;
  }
  // Other requests, such as the registrations, need nothing done with their answer.
  if (request->method != lsp_types::method_str(lsp_types::LspRequestMethod::Kind::Configuration))
    return;
  // Stays empty when the client reported an error, answered null or sent something other than an
  // array. The call at the end is made even so, as it also ends the initial wait for settings.
  std::vector<Json> values;
  if (response.result && !response.result->is_null()) {
    if (response.result->is_array()) {
      values.assign(response.result->begin(), response.result->end());
    } else {
      TORVANE_LOG_WARN("Ignoring invalid workspace/configuration response: {}",
                       invalid_type(*response.result, "a sequence").message());
    }
  } else {
    TORVANE_LOG_WARN("workspace/configuration failed, continuing with defaults: {}",
                     response.error ? response.error->message : std::string("None"));
  }
  workspace_configuration_response(request->params, values);
}

// ---------------------------------------------------------------------------------------------
// Events

namespace {

// Whether an event can change what an open document's semantic tokens show other than by
// replacing analysis results (settings, configurations, files, the open set): the next
// publication then asks for a refresh whatever it holds. An edit changes them only through
// results; a response to one of the server's requests only when it carries settings, which
// `workspace_configuration_response` notes itself.
bool may_change_tokens_beyond_results(const LspEvent::Payload &payload) {
  // Listed by exclusion: a new kind of event asks for a token refresh until it is added here.
  // Requests do not get this far, as `process_event` returns before asking.
  return !std::holds_alternative<events::DidChangeTextDocument>(payload) &&
         !std::holds_alternative<events::CancelRequest>(payload) &&
         !std::holds_alternative<events::LspResponse>(payload) &&
         !std::holds_alternative<events::Exit>(payload);
}

// An event handler's outcome: go on with the next event unless `status` failed.
Result<ProcessEventResult> continued(Status status) {
  // Lets a handler that yields a plain status end in one line: a failure is passed on as the
  // error, success becomes Continue.
  if (!status.ok()) return std::move(status).error();
  return ProcessEventResult::Continue;
}

} // namespace

// One handler per event kind; requests go to `process_request` before the dispatch.
Result<ProcessEventResult>
Server::process_event(TransactionManager &transactions,
                      std::unordered_set<RequestId, RequestIdHash> &canceled, Telemetry &telemetry,
                      TelemetryEvent &event, bool subsequent_mutation, QueuedEvent queued) {
  // A reference into `queued`, which this call owns; it must not be used once `queued` has been
  // moved on.
  LspEvent::Payload &payload = queued.event.payload();
  // A dropped solve lives on only while the newer change that dropped it comes next.
  if (!std::holds_alternative<events::DidChangeTextDocument>(payload)) finish_stopping_solve();
  // Requests need the whole queued event, not just the payload: an inlay-hint request may go back
  // to the queue to be held, and keeps its sequence number there.
  if (std::holds_alternative<events::LspRequest>(payload))
    return process_request(transactions, canceled, telemetry, event, subsequent_mutation,
                           std::move(queued));
  if (may_change_tokens_beyond_results(payload)) publication_.mark_tokens_refresh_due();
  EventScope scope{transactions, canceled, telemetry, event, subsequent_mutation};
  // Overload resolution picks the handler for the kind held. The reference is not const, so a
  // handler may move parts out of its event.
  return std::visit([&](auto &kind) { return on_event(scope, kind); }, payload);
}

// Sent after background work such as the task of `did_close`. It validates the open documents from
// their current buffers, and false tells the validation that no edit led to it.
Result<ProcessEventResult> Server::on_event(EventScope &scope, events::RecheckFinished &) {
  validate_in_memory_and_commit_if_possible(scope.transactions, scope.event, /*after_edit=*/false);
  publish_workspace_diagnostics_if_enabled();
  return ProcessEventResult::Continue;
}

// Covers both places the request can be. One already being worked on is stopped through its
// registered handle; one still waiting is remembered in `canceled`, where `process_request` finds
// its id and refuses it. The latter is common, since cancellations overtake requests in the queue.
Result<ProcessEventResult> Server::on_event(EventScope &scope, events::CancelRequest &cancel) {
  scope.event.request_id = cancel.id.to_string();
  TORVANE_LOG_INFO("We should cancel request {}", cancel.id.to_string());
  background_.cancel(cancel.id);
  scope.canceled.insert(cancel.id);
  return ProcessEventResult::Continue;
}

// The one that ends the initial wait never comes here.
Result<ProcessEventResult> Server::on_event(EventScope &,
                                            events::InitialWorkspaceConfigurationApplied &) {
  return ProcessEventResult::Continue;
}

// Does the work put off during the initial wait. The flag is cleared first, so that from here on
// the state is that of a configured server.
Result<ProcessEventResult> Server::on_event(EventScope &scope,
                                            events::InitialWorkspaceConfigurationDrained &) {
  awaiting_initial_configuration_ = false;
  if (indexing_.mode != IndexingMode::None) {
    index_open_files(&scope.event);
    populate_workspace_files_if_necessary(&scope.event);
  }
  // Comes last on purpose: it ends the hold taken in the constructor. Released earlier, a search
  // waiting for the index could go on before the calls above had queued anything.
  indexing_.configured();
  return ProcessEventResult::Continue;
}

Result<ProcessEventResult> Server::on_event(EventScope &scope, events::DidOpenTextDocument &open) {
  const auto &document = open.params.text_document;
  set_file_stats(document.uri, scope.event);
  // The close of this document is already in the queue, so opening it would be work for nothing.
  // The close then finds no open document and ends quietly.
  if (documents_.close_pending(document.uri)) {
    scope.event.dropped_open_before_close = true;
    scope.event.cancelled = true;
    return ProcessEventResult::Continue;
  }
  auto file = std::make_shared<const LspFile>(LspFile{LspFile::Text{
      std::make_shared<const std::string>(document.text), document.language_id.value}});
  return continued(did_open(scope.transactions, scope.event, scope.subsequent_mutation,
                            document.uri, document.version, std::move(file)));
}

Result<ProcessEventResult> Server::on_event(EventScope &scope,
                                            events::DidChangeTextDocument &change) {
  set_file_stats(change.params.text_document.text_document_identifier.uri, scope.event);
  return continued(text_document_did_change(scope.transactions, scope.event,
                                            scope.subsequent_mutation, change.params,
                                            scope.canceled, scope.telemetry));
}

Result<ProcessEventResult> Server::on_event(EventScope &scope,
                                            events::DidCloseTextDocument &close) {
  set_file_stats(close.params.text_document.uri, scope.event);
  // Undoes one `note_close_queued`, whether or not a document is actually closed below.
  documents_.decrement_uri_pending_close(close.params.text_document.uri);
  did_close(close.params.text_document.uri, true);
  return ProcessEventResult::Continue;
}

Result<ProcessEventResult> Server::on_event(EventScope &scope, events::DidSaveTextDocument &save) {
  set_file_stats(save.params.text_document.uri, scope.event);
  did_save(save.params.text_document.uri);
  return ProcessEventResult::Continue;
}

Result<ProcessEventResult> Server::on_event(EventScope &scope, events::DidChangeWatchedFiles &) {
  did_change_watched_files(scope.event);
  return ProcessEventResult::Continue;
}

Result<ProcessEventResult> Server::on_event(EventScope &scope,
                                            events::DidChangeWorkspaceFolders &folders) {
  did_change_workspace_folders(folders.event, scope.event);
  return ProcessEventResult::Continue;
}

// Two ways to get settings. A client that supports configuration requests is asked for them, and
// the settings in the notification are not looked at; they arrive later through `handle_response`.
// For other clients the notification's "python" section is applied at once, outside any folder.
Result<ProcessEventResult> Server::on_event(EventScope &,
                                            events::DidChangeConfiguration &configuration) {
  if (client_supports_configuration()) {
    request_settings_for_all_workspaces();
  } else if (configuration.params.settings.is_object() &&
             configuration.params.settings.contains("python")) {
    bool modified = false;
    workspaces_->apply_client_configuration(
        modified, std::nullopt, configuration.params.settings["python"], session_.tsp_mode);
    if (modified) {
      setup_file_watcher_if_necessary(nullptr);
      // False, because this path belongs to clients without configuration requests, for which
      // there is no initial wait to end.
      invalidate_config_and_validate_in_memory(false);
    }
  }
  return ProcessEventResult::Continue;
}

// Builds the notebook from two lists of the notification: the cells in their order, and the cell
// texts, joined by URI. Unsupported cells or a failed conversion return before anything is
// recorded.
Result<ProcessEventResult> Server::on_event(EventScope &scope,
                                            events::DidOpenNotebookDocument &open) {
  const auto &document = open.params.notebook_document;
  set_file_stats(document.uri, scope.event);
  if (documents_.close_pending(document.uri)) {
    scope.event.dropped_open_before_close = true;
    scope.event.cancelled = true;
    return ProcessEventResult::Continue;
  }
  // Both maps are keyed by cell URI; if a URI is listed twice, the last text and version win.
  std::unordered_map<std::string, std::string> texts;
  std::unordered_map<std::string, int32_t> versions;
  for (const auto &cell : open.params.cell_text_documents) {
    texts.insert_or_assign(cell.uri.as_str(), cell.text);
    versions.insert_or_assign(cell.uri.as_str(), cell.version);
  }
  TORVANE_RETURN_IF_ERROR(check_cell_kinds(document.cells));
  Result<Notebook> converted = to_parser_notebook(document, texts);
  if (!converted.ok()) return std::move(converted).error();
  auto notebook = std::make_shared<const LspNotebook>(
      LspNotebook::new_(std::make_shared<const Notebook>(std::move(converted).value()), document,
                        std::move(versions)));
  std::filesystem::path path = uri_to_path(document.uri).value_or(std::filesystem::path());
  // An unsaved notebook has no file path and gets a made-up one, so that its cells have something
  // to refer to.
  if (path.empty()) path = documents_.ensure_virtual_path(document.uri, "jupyter");
  // Recorded before `did_open`, which may validate at once and needs the cells' URIs to lead to
  // the notebook. `did_close` removes these entries again.
  for (const auto &cell : document.cells)
    documents_.record_notebook_cell(cell.document.as_str(), path);
  return continued(did_open(scope.transactions, scope.event, scope.subsequent_mutation,
                            document.uri, document.version,
                            std::make_shared<const LspFile>(LspFile{std::move(notebook)})));
}

Result<ProcessEventResult> Server::on_event(EventScope &scope,
                                            events::DidCloseNotebookDocument &close) {
  set_file_stats(close.params.notebook_document.uri, scope.event);
  // The notebook's counterpart of the text close: the pending count goes down first, then the
  // document is closed if it is open as a notebook.
  documents_.decrement_uri_pending_close(close.params.notebook_document.uri);
  did_close(close.params.notebook_document.uri, false);
  return ProcessEventResult::Continue;
}

Result<ProcessEventResult> Server::on_event(EventScope &scope,
                                            events::DidChangeNotebookDocument &change) {
  return continued(notebook_document_did_change(scope.transactions, scope.event,
                                                scope.subsequent_mutation, change.params));
}

Result<ProcessEventResult> Server::on_event(EventScope &scope,
                                            events::DidSaveNotebookDocument &save) {
  set_file_stats(save.params.notebook_document.uri, scope.event);
  did_save(save.params.notebook_document.uri);
  return ProcessEventResult::Continue;
}

Result<ProcessEventResult> Server::on_event(EventScope &scope, events::InvalidateConfigFind &) {
  invalidate_config_find(scope.event);
  return ProcessEventResult::Continue;
}

Result<ProcessEventResult> Server::on_event(EventScope &scope, events::LspResponse &response) {
  if (response.response.id) scope.event.request_id = response.response.id->to_string();
  handle_response(response.response);
  return ProcessEventResult::Continue;
}

// Exists because `std::visit` needs an overload for each kind of payload; `process_event` has
// already returned for a request.
Result<ProcessEventResult> Server::on_event(EventScope &, events::LspRequest &) {
  TORVANE_UNREACHABLE("requests are routed before the dispatch by kind");
}

Result<ProcessEventResult> Server::on_event(EventScope &, events::TspExtraRequest &) {
  TORVANE_UNREACHABLE("extra TSP connection requests are answered by the TSP loop");
}

// The one handler that does not return Continue; the caller learns from it that the loop should
// end.
Result<ProcessEventResult> Server::on_event(EventScope &, events::Exit &) {
  return ProcessEventResult::Exit;
}

} // namespace torvane::lsp
