// The mode's event loop, the snapshot number and its announcement, the reply path, and the
// query transaction shared by the get-type and type-facts requests.

#include "lib/tsp/tsp_server.h"

#include "lib/lsp/responses.h"
#include "lib/lsp/server/initial_configuration.h"
#include "lib/lsp/wasm/editor.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/check.h"
#include "util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <thread>

namespace torvane::tsp {

// Runs the server as one loop that takes queued events in order, whether they come from the main
// connection or an extra one. TSP requests are answered here, and the remaining events go to the
// language server. After an event the loop compares the snapshot number with the last one
// announced and notifies the main connection if it moved. The number joins the state's generation
// with a count of document events, so an edit outdates a client's snapshot even before a new
// analysis is committed. Requests are handled on this one thread and share one transaction
// manager.
Response invalid_params(RequestId id, std::string_view text) {
  return error_response(std::move(id), kInvalidParams, fmt::format("Invalid params: {}", text));
}

Response snapshot_outdated_error(RequestId id, int32_t client, int32_t server) {
  return error_response(
      std::move(id), kSnapshotOutdated,
      fmt::format("Snapshot outdated: client sent {}, server is at {}", client, server));
}

// A closed connection is logged and otherwise ignored, so a client that hangs up before its answer
// does not disturb the loop.
void Reply::send(Response response) const {
  if (!sender_.send(Message(std::move(response))))
    TORVANE_LOG_WARN("Failed to send TSP response: {}", "the connection is closed");
}

int32_t TspServer::current_snapshot() const {
  const uint64_t sum = interface_->generation() + document_changes.load(std::memory_order_acquire);
  // Keeps the low 32 bits, so the number wraps: a generation of 7 with 3 document changes gives
  // 10, while a sum of 4294967297 gives 1. Snapshots are compared for equality and not by size, so
  // a wrapped or negative number does no harm.
  return static_cast<int32_t>(static_cast<uint32_t>(sum));
}

void TspServer::broadcast_snapshot_changed() {
  const int32_t now = current_snapshot();
  // Exchanging in one step gives the old value for the message and records the new one together.
  // Several changes since the last call become one notification: from 4 to 6, with 5 left out.
  const int32_t before = last_snapshot.exchange(now, std::memory_order_acq_rel);
  if (before == now) return;
  lsp::Notification notification{"typeServer/snapshotChanged", Json{{"old", before}, {"new", now}},
                                 std::nullopt};
  if (!main_sender.send(Message(std::move(notification))))
    TORVANE_LOG_WARN("Failed to send snapshotChanged notification: {}", "the connection is closed");
}

// Puts the request back into one JSON object, because the reader picks the request type from the
// whole message. A failed read gives nullopt without the reason, and the loop then treats the
// request as not being TSP.
std::optional<TSPRequests> parse_tsp_request(const Request &request) {
  Json object = Json::object();
  object["method"] = request.method;
  object["id"] = request.id.to_json();
  object["params"] = request.params;
  Result<TSPRequests> parsed = read_tsp_requests(object);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

namespace {

// Holds the server by reference, so the server must outlive this object.
class ServerTspInterface final : public TspInterface {
public:
  explicit ServerTspInterface(const lsp::Server &server) : server_(server) {}

  // The language server's listing (search roots, site-packages, then the bundled stubs).
  std::vector<std::string> get_python_search_paths(const std::filesystem::path &path) override {
    std::optional<lsp_types::Url> url = lsp::path_to_uri(path);
    if (!url) return {};
    Result<std::vector<std::string>> paths = server_.get_python_search_paths(*url);
    // A failed listing looks the same to the caller as an empty one: the client gets no paths and
    // no error.
    return paths.ok() ? std::move(paths).value() : std::vector<std::string>{};
  }

  uint64_t generation() const override { return server_.state().generation(); }

private:
  const lsp::Server &server_;
};

// Must be asked before the event is moved into processing. These are the events that add to
// `document_changes`.
bool is_document_event(const lsp::LspEvent &event) {
  namespace e = lsp::events;
  return event.is<e::DidOpenTextDocument>() || event.is<e::DidChangeTextDocument>() ||
         event.is<e::DidCloseTextDocument>() || event.is<e::DidOpenNotebookDocument>() ||
         event.is<e::DidCloseNotebookDocument>() || event.is<e::DidChangeNotebookDocument>();
}

} // namespace

std::unique_ptr<TspInterface> server_tsp_interface(const lsp::Server &server) {
  return std::make_unique<ServerTspInterface>(server);
}

// Nullopt means that the URI leads to no path. For a notebook that is open, the URI may name one
// of its cells, and the cell number is then returned beside the handle of the whole notebook.
std::optional<DocumentPlace> place_document(const lsp::Server &server, const lsp_types::Url &uri) {
  std::optional<std::filesystem::path> path = server.documents().path_for_uri_or_notebook_cell(uri);
  if (!path) return std::nullopt;
  std::optional<uint32_t> cell;
  if (std::optional<std::shared_ptr<const lsp::LspFile>> file =
          server.documents().open_file(*path)) {
    if (const lsp::LspNotebook *notebook = (*file)->as_notebook()) {
      if (auto it = notebook->cell_index.find(std::string(uri.as_str()));
          it != notebook->cell_index.end()) {
        uint32_t code = 0;
        // The index counts every cell of the notebook, but the result counts just the code cells
        // before it. With code, markdown, code, the third cell has index 2 and gets number 1. The
        // size check guards against an index beyond the cell list.
        for (size_t i = 0; i < it->second && i < notebook->document.cells.size(); ++i)
          if (notebook->document.cells[i].kind == lsp_types::NotebookCellKind::Code) ++code;
        cell = code;
      }
    }
  }
  // A file that is not open still gets a handle; the flag tells the server which of the two it is.
  return DocumentPlace{server.handle_for_path(*path, server.documents().is_open(*path)), cell};
}

// A position in a notebook cell counts its lines from the start of that cell, so the cell number
// is needed to find the offset in the combined module.
uint32_t offset_of(const Module &module, const protocol::Position &position,
                   std::optional<uint32_t> cell) {
  return module.lined_buffer().from_lsp_position(LspPosition{position.line, position.character},
                                                 module.notebook(), cell);
}

// Returns a transaction in which `handle` has been run at the highest level asked for here. If a
// committable transaction is free and the module still lacks that level, the work is committed, so
// later requests can use it. In the other cases the work stays in a transaction that is not
// committed. The caller saves what it gets back.
std::unique_ptr<Transaction> query_transaction(lsp::Server &server,
                                               TransactionManager &transactions,
                                               const Handle &handle, TelemetryEvent &telemetry) {
  const Handle handles[] = {handle};
  std::unique_ptr<CommittingTransaction> committable =
      server.state().try_new_committable_transaction();
  // Null when no committable transaction could be had; the request then goes on without a commit
  // instead of waiting for one.
  if (committable && committable->get_require(handle) != Require::Everything) {
    transactions.clear();
    // Brings the contents of open documents into the transaction before the run, so the analysis
    // sees the editor's text. The same order holds on the path without a commit.
    server.validate_in_memory_for_transaction(*committable, &telemetry, &server.validation_pool());
    committable->run_internal(handles, Require::Everything).ignore_cancellation();
    TransactionTelemetry committed;
    // The downgrade turns the committed transaction into a readable one, so the caller can query
    // the results without running them again.
    return server.state().commit_transaction_downgrade(std::move(committable), committed);
  }
  if (committable) {
    // Already analysed for the editor: no commit needed, so the lock goes back at once.
    transactions.clear();
    committable.reset();
  }
  std::unique_ptr<Transaction> transaction =
      transactions.non_committable_transaction(server.state());
  server.validate_in_memory_for_transaction(*transaction, &telemetry, &server.validation_pool());
  transaction->run_internal(handles, Require::Everything).ignore_cancellation();
  return transaction;
}

void TspServer::wait_for_extra_connections() {
  auto live = live_connections_.lock();
  // Returns at once if no connection is live. The count drops when a request thread has destroyed
  // its connection, which is later than the removal from the registry.
  live_changed_.wait_until(live, [&] { return *live == 0; });
}

void TspServer::extra_connection_started() { ++*live_connections_.lock(); }

Status tsp_loop(const std::shared_ptr<TspServer> &tsp, MessageSender main_sender,
                lsp::MessageReader reader, Telemetry &telemetry) {
  lsp::Server &server = *tsp->server;
  std::vector<std::thread> threads;
  for (lsp::HeavyTaskQueue *queue :
       {&server.task_queues().recheck(), &server.task_queues().sourcedb(),
        &server.task_queues().find_reference()}) {
    threads.push_back(lsp::spawn_thread(
        0, nullptr, [&server, &telemetry, queue] { queue->run_until_stopped(server, telemetry); }));
  }
  // Reads the main connection on its own thread, so messages keep entering the queue while the
  // loop is busy with a long request.
  threads.emplace_back([&server, reader = std::move(reader), sender = main_sender]() mutable {
    lsp::dispatch_lsp_events(server, sender, reader);
  });

  std::unordered_set<RequestId, lsp::RequestIdHash> canceled;
  TransactionManager transactions;
  lsp::InitialConfigurationEvents gate(server.lsp_queue(), server.initial_configuration_request());
  uint64_t number = 1;
  while (std::optional<lsp::QueuedEvent> queued = gate.recv()) {
    // Asked while the event is still whole: it is moved away when the language server processes
    // it. The name is copied below for the same reason, as the log needs it afterwards.
    const bool subsequent_mutation = gate.followed_by_mutation(*queued);
    const std::string name = queued->event.describe();
    const lsp::Instant start = std::chrono::steady_clock::now();
    const auto waiting = start - queued->queued_at;
    TelemetryEvent event(TelemetryEventKind{TelemetryEventKind::Type::LspEvent, name}, start,
                         server.telemetry_state());
    event.queue_wait = waiting;
    event.event_number = number;

    const lsp::events::TspExtraRequest *extra =
        queued->event.get_if<lsp::events::TspExtraRequest>();
    // Answers go to the connection that asked; an event from the main connection uses the main
    // sender.
    const Reply reply(extra ? extra->sender : main_sender);
    const Request *request = extra ? &extra->request : nullptr;
    if (const auto *main = queued->event.get_if<lsp::events::LspRequest>())
      request = &main->request;

    // Starts as success, because the branches that send their own reply do not set it. Only
    // processing by the language server can turn it into an error or an exit.
    Result<lsp::ProcessEventResult> result = lsp::ProcessEventResult::Continue;
    bool announce = true;
    std::optional<TSPRequests> parsed;
    if (request) parsed = parse_tsp_request(*request);
    // Tested before the check for an extra connection, so type facts are available on both kinds
    // of connection.
    if (request && !parsed && request->method == "torvane/typeFacts") {
      tsp->handle_type_facts(transactions, event, reply, *request);
      // A snapshot that moved meanwhile is not lost: the last announced number stays as it was,
      // and a later event that does announce reports the difference.
      announce = false;
    } else if (request && !parsed && extra) {
      reply.send(error_response(
          request->id, kMethodNotFound,
          fmt::format("TSP server does not support LSP method: {}", request->method)));
    } else if (request && parsed && std::holds_alternative<ConnectionRequest>(*parsed)) {
      tsp->handle_connection_request(request->id, std::get<ConnectionRequest>(*parsed).params,
                                     reply);
    } else if (request && parsed) {
      tsp->dispatch_tsp_request(transactions, event, reply, *request, std::move(*parsed));
    } else {
      // Decided before the event is moved into the call below.
      const bool document_event = is_document_event(queued->event);
      result = server.process_event(transactions, canceled, telemetry, event, subsequent_mutation,
                                    std::move(*queued));
      // Counted only when the event was applied, and before the announcement, so the notification
      // already includes this change.
      if (result.ok() && document_event)
        tsp->document_changes.fetch_add(1, std::memory_order_acq_rel);
    }
    if (result.ok() && announce) tsp->broadcast_snapshot_changed();
    const auto duration = std::chrono::steady_clock::now() - start;
    telemetry.record_event(std::move(event), duration, result.ok() ? nullptr : &result.error());
    if (!result.ok()) {
      // One event that cannot be applied (an edit of a document that is not open, say) is the
      // client's problem, not the end of the server: the requests after it are still answered.
      TORVANE_LOG_ERROR("Error processing event `{}`: {}", name, result.error().alternate());
      ++number;
      continue;
    }
    if (*result == lsp::ProcessEventResult::Exit) break;
    TORVANE_LOG_INFO("Type server processed event `{}` in {}s ({}s waiting)", name,
                     lsp::format_seconds(duration), lsp::format_seconds(waiting));
    ++number;
  }
  // Nothing a recheck still running would commit or write survives the client.
  server.shut_down_background_work();
  // The queues must be told to stop before the join below, since their threads run until stopped
  // and the join would otherwise wait forever.
  server.task_queues().recheck().stop();
  server.task_queues().sourcedb().stop();
  server.task_queues().find_reference().stop();
  // Extra connections would otherwise keep the server (and so the main connection's writer)
  // alive until their clients hang up.
  tsp->close_extra_connections();
  // The threads use `server` and `telemetry` by reference, so they have to end before this
  // function returns.
  for (std::thread &thread : threads) thread.join();
  return Ok{};
}

} // namespace torvane::tsp
