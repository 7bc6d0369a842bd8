// The services the request handlers are given, and the targeting of a request's document.

#include "lib/lsp/server/handler_context.h"

#include "lib/lsp/server/server.h"
#include "util/log.h"

namespace torvane::lsp {

void ServerConnection::send(Message message) const {
  if (!sender_.send(std::move(message))) TORVANE_LOG_INFO("Connection closed.");
}

// The memory or filesystem choice is made once, in the module path, and that same path serves both
// the configuration lookup and the handle, so the two cannot disagree about which kind of module
// is meant.
Handle handle_for_path(const State &state, const std::filesystem::path &path, bool in_memory) {
  const ModulePath module_path =
      in_memory ? ModulePath::memory(path) : ModulePath::filesystem(path);
  // The module's name is not known at this point, so the configuration is looked up by path under
  // a placeholder name; the handle then comes from the configuration found.
  const ArcConfigFile config = state.config_finder().python_file(
      ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
      module_path);
  return config->handle_from_module_path(module_path);
}

namespace {

// Builds a new object on every call, so two results for the same document must be compared by
// content, not by pointer. A file that is not text must be a notebook: as_notebook() is
// dereferenced without a test.
SharedContents document_contents(const LspFile &file) {
  if (const LspFile::Text *text = file.as_text())
    return std::make_shared<const FileContents>(FileContents::source(text->text));
  return std::make_shared<const FileContents>(FileContents::notebook(file.as_notebook()->notebook));
}

} // namespace

// Handles and contents are filled from one snapshot in one pass, so they name the same documents
// in the same order. With nothing open, set_memory still gets an empty list.
std::vector<Handle> set_documents_in_memory(const Documents &documents, const State &state,
                                            Transaction &transaction) {
  std::vector<Handle> handles;
  std::vector<std::pair<std::filesystem::path, SharedContents>> memory;
  for (const auto &[path, entry] : documents.open_files_snapshot()) {
    handles.push_back(handle_for_path(state, path, true));
    memory.emplace_back(path, document_contents(*entry.file));
  }
  transaction.set_memory(std::move(memory));
  return handles;
}

// Each open document ends up either in the returned handles or in `pending`, which is appended to
// and never cleared here. If the transaction holds "x = 1" for a.py while its buffer says "x = 2",
// a.py goes to `pending` and is not run.
std::vector<Handle> validate_held_documents(const Documents &documents, const State &state,
                                            Transaction &transaction, TelemetryEvent *event,
                                            std::vector<std::filesystem::path> &pending) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<Handle> handles;
  const MemoryFilesLookup held = transaction.memory_lookup();
  for (const auto &[path, entry] : documents.open_files_snapshot()) {
    const SharedContents current = held.get(InternedPath::from_path(path));
    // A path the transaction holds nothing for gives null and counts as pending; the null test
    // must come before the dereference.
    if (current && *current == *document_contents(*entry.file)) {
      handles.push_back(handle_for_path(state, path, true));
    } else {
      pending.push_back(path);
    }
  }
  // Cancellation is not reported to the caller: the handles come back either way.
  transaction.run_internal(handles, Require::Everything).ignore_cancellation();
  if (event) event->validate = std::chrono::steady_clock::now() - start;
  return handles;
}

// The buffers must be written before the run, or it would analyse the text the transaction held
// earlier.
std::vector<Handle> validate_documents_in_memory(const Documents &documents, const State &state,
                                                 Transaction &transaction, TelemetryEvent *event,
                                                 const ThreadPool *pool) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<Handle> handles = set_documents_in_memory(documents, state, transaction);
  transaction.run_internal(handles, Require::Everything, pool).ignore_cancellation();
  // The recorded time covers writing the buffers as well as the run.
  if (event) event->validate = std::chrono::steady_clock::now() - start;
  return handles;
}

// The reference members bind to the arguments, which must outlive this object;
// `comment_folding_ranges` is a copy and stays fixed.
HandlerServices::HandlerServices(
    const ServerConnection &connection, const lsp_types::InitializeParams &initialize_params,
    State &state, const Documents &documents, const Workspaces &workspaces,
    BackgroundWork &background, CompletionMru &completion_mru,
    std::atomic<bool> &override_code_lens_refresh, bool comment_folding_ranges,
    HeavyTaskQueue &find_reference_queue, const Indexing &indexing,
    std::function<void(std::vector<std::filesystem::path>)> invalidate_disk)
    : connection(connection), initialize_params(initialize_params), state(state),
      documents(documents), workspaces(workspaces), background(background),
      completion_mru(completion_mru), override_code_lens_refresh(override_code_lens_refresh),
      comment_folding_ranges(comment_folding_ranges), indexing(indexing),
      find_reference_queue_(find_reference_queue), invalidate_disk_(std::move(invalidate_disk)) {}

Handle HandlerServices::handle_for_path(const std::filesystem::path &path, bool in_memory) const {
  // The `lsp::` qualifier is needed: unqualified, the name would find this two-argument member and
  // not compile.
  return lsp::handle_for_path(state, path, in_memory);
}

// The workspace-wide switch is tested before the per-method one, so when both apply the reason
// given is kLanguageServicesDisabled.
std::variant<Handle, EmptyResponseReason>
HandlerServices::make_handle_if_enabled(const lsp_types::Url &uri, std::string_view method) const {
  auto path = documents.path_for_uri_or_notebook_cell(uri);
  if (!path) return EmptyResponseReason{EmptyResponseReason::kNoFilePath};
  const Workspace workspace = workspaces.workspace_for_path(*path);
  if (workspace.disable_language_services) {
    TORVANE_LOG_INFO("Skipping request - language services disabled");
    return EmptyResponseReason{EmptyResponseReason::kLanguageServicesDisabled};
  }
  // An unset `disabled_language_services` blocks no method.
  if (workspace.disabled_language_services &&
      workspace.disabled_language_services->is_disabled(method)) {
    TORVANE_LOG_INFO("Skipping request - {} service disabled", method);
    return EmptyResponseReason{EmptyResponseReason::kMethodDisabled};
  }
  return handle_for_path(*path, documents.is_open(*path));
}

void HandlerServices::set_file_stats(const lsp_types::Url &uri, TelemetryEvent &event) const {
  TelemetryFileStats stats{uri.as_str(), std::nullopt};
  if (auto path = documents.path_for_uri_or_notebook_cell(uri)) {
    // The lookup uses the filesystem path even when the document is open, unlike
    // make_handle_if_enabled.
    const ArcConfigFile config = state.config_finder().python_file(
        ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
        ModulePath::filesystem(*path));
    // The directory is filled in only when the configuration came from a file: for /proj/sub/conf
    // it is the URI of /proj/sub. Otherwise it stays unset and the event still gets the document's
    // URI.
    if (config->source.kind == ConfigSourceKind::File && config->source.path) {
      if (auto dir = module_helpers::path_to_uri(config->source.path->parent_path()))
        stats.config_dir_uri = dir->as_str();
    }
  }
  event.file_stats = std::move(stats);
}

std::vector<Handle>
HandlerServices::validate_in_memory_for_transaction(Transaction &transaction,
                                                    TelemetryEvent *event) const {
  return validate_documents_in_memory(documents, state, transaction, event, nullptr);
}

// The task runs later on a thread serving the queue, so it must own what it captures, not refer to
// the request's locals. That thread checks for a stop before taking work, so a task still queued
// at shutdown may never run.
void HandlerServices::queue_search_task(std::string kind, SearchTask task) const {
  find_reference_queue_.queue_task(
      std::move(kind),
      [task = std::move(task)](Server &server, Telemetry &telemetry, TelemetryEvent &event) {
        // The services come from the server passed in at run time, so the closure does not capture
        // `this`.
        task(server.handler_services(), telemetry, event);
      });
}

} // namespace torvane::lsp
