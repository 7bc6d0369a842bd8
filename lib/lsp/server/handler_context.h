// What a request handler is written against: the parts of the server it may use
// (`HandlerServices`), the request's context, what it gives back, and the row of the routing
// table. The feature handlers (lib/lsp/non_wasm) include this header, not server.h: they read
// the documents, the workspaces' settings and the analysis state, answer on the connection and
// queue searches, and change nothing else of the server.

#pragma once

#include "lib/lsp/connection.h"
#include "lib/lsp/responses.h"
#include "lib/lsp/server/documents.h"
#include "lib/lsp/server/parts.h"
#include "lib/lsp/server/workspaces.h"
#include "lib/state/state.h"
#include "lsp_messages/client_capabilities.h"
#include "lsp_messages/codec.h"
#include "util/telemetry.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane::lsp {

class Server;
class HeavyTaskQueue;

// The server's side of the client connection: a send on a closed connection is dropped and
// logged, never an error for the caller.
class ServerConnection {
public:
  explicit ServerConnection(MessageSender sender) : sender_(std::move(sender)) {}
  void send(Message message) const;

private:
  MessageSender sender_;
};

// The module handle of the file at `path` as the analysis sees it (an in-memory module when
// `in_memory`), under the configuration that governs it.
Handle handle_for_path(const State &state, const std::filesystem::path &path, bool in_memory);
// Writes the open documents' text into `transaction`, running nothing; gives their handles.
std::vector<Handle> set_documents_in_memory(const Documents &documents, const State &state,
                                            Transaction &transaction);
// Writes the open documents' text into `transaction` and runs their modules to the editor's
// level (on `pool` when given); gives their handles.
std::vector<Handle> validate_documents_in_memory(const Documents &documents, const State &state,
                                                 Transaction &transaction, TelemetryEvent *event,
                                                 const ThreadPool *pool);

// For a background recheck: runs the open documents whose text the transaction already holds
// and leaves the others, named in `pending`, to the event loop. A buffer the state does not
// hold is an edit the event loop has yet to commit (validated beside a recheck that held the
// commit lock, or being validated now); taking it here would analyse that edit a second time
// under the commit lock, and the next edit, finding the lock taken, would again go uncommitted.
// Gives the handles run.
std::vector<Handle> validate_held_documents(const Documents &documents, const State &state,
                                            Transaction &transaction, TelemetryEvent *event,
                                            std::vector<std::filesystem::path> &pending);

// The parts of the server a feature handler and its background searches may use. Made once
// by the server; every reference is to a part the server owns.
class HandlerServices {
public:
  HandlerServices(const ServerConnection &connection,
                  const lsp_types::InitializeParams &initialize_params, State &state,
                  const Documents &documents, const Workspaces &workspaces,
                  BackgroundWork &background, CompletionMru &completion_mru,
                  std::atomic<bool> &override_code_lens_refresh, bool comment_folding_ranges,
                  HeavyTaskQueue &find_reference_queue, const Indexing &indexing,
                  std::function<void(std::vector<std::filesystem::path>)> invalidate_disk);

  const ServerConnection &connection;
  // The editor's initialize parameters, client capabilities included.
  const lsp_types::InitializeParams &initialize_params;
  State &state;
  const Documents &documents;
  const Workspaces &workspaces;
  // Cancellation handles of requests and searches; the shutdown flag.
  BackgroundWork &background;
  CompletionMru &completion_mru;
  // Set by the override code-lens handler when the editor can refresh code lenses.
  std::atomic<bool> &override_code_lens_refresh;
  // The initialization option "commentFoldingRanges".
  const bool comment_folding_ranges;
  // The project's indexing runs, which searches across the project wait for.
  const Indexing &indexing;

  // The handle of the module at `path` as the editor sees it (an in-memory module when the
  // file is open).
  Handle handle_for_path(const std::filesystem::path &path, bool in_memory) const;
  // The document's handle, or why a request on it gets an empty answer (unknown document,
  // language services switched off for it or for `method`).
  std::variant<Handle, EmptyResponseReason> make_handle_if_enabled(const lsp_types::Url &uri,
                                                                   std::string_view method) const;
  // The event's file statistics: the URI and the directory of the configuration governing it.
  void set_file_stats(const lsp_types::Url &uri, TelemetryEvent &event) const;
  // `validate_documents_in_memory` for a background search (no pool).
  std::vector<Handle> validate_in_memory_for_transaction(Transaction &transaction,
                                                         TelemetryEvent *event) const;

  // A task on `find_reference_queue`, given these services when it runs.
  using SearchTask = std::function<void(const HandlerServices &, Telemetry &, TelemetryEvent &)>;
  void queue_search_task(std::string kind, SearchTask task) const;
  // Queues the recheck of files found changed on disk (the committed state catches up in the
  // background).
  void invalidate_disk(std::vector<std::filesystem::path> changed) const {
    invalidate_disk_(std::move(changed));
  }

private:
  HeavyTaskQueue &find_reference_queue_;
  std::function<void(std::vector<std::filesystem::path>)> invalidate_disk_;
};

// What a request handler gives: the result to send now, a reason why the result is empty
// (answered with null), a response of its own (an error), or nothing because it queued work
// that answers later.
struct HandlerOutcome {
  struct Later {};
  std::variant<Json, EmptyResponseReason, Response, Later> value;
};

// The request context a handler receives: the server's parts it may use, the request, a
// read-only transaction that sees the open documents' text, and the event's telemetry record.
struct RequestContext {
  const HandlerServices &services;
  Transaction &transaction;
  const Request &request;
  TelemetryEvent &telemetry;
};

using RequestHandler = Result<HandlerOutcome> (*)(RequestContext &context);

// One row of the routing table (handlers.cpp).
struct RequestHandlerEntry {
  std::string_view method;
  RequestHandler handle;
};

// Reads a handler's typed parameters; a failure gives the -32602 response to send.
template <typename Params>
std::variant<Params, Response> read_request_params(const Request &request) {
  Result<Params> params = lsp_types::read_json<Params>(request.params);
  if (!params.ok()) return invalid_params_response(request.id, params.error());
  return std::move(params).value();
}

} // namespace torvane::lsp
