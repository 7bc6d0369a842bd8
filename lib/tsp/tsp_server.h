// The `tsp` mode: the Type Server Protocol served on the language server's own state. One
// `TspServer` per process is shared by the event loop (`tsp_loop`, on the command's thread),
// the TSP handlers and every extra connection. Each request is read as a TSP request first:
// TSP requests and "torvane/typeFacts" are answered here, other requests of the main
// connection by the language server exactly as in `lsp` mode, and other requests of an extra
// connection are refused.
//
// Snapshots: the snapshot number is the analysis state's generation (commits that changed a
// module's text, on disk or in an editor's buffer, or invalidated configuration, imports or
// files) plus the document events processed, cut to 32 bits: an edit that changes the text
// moves it by two. A request that names another snapshot is refused with -32802, before its work
// and again after it (a commit made while answering moves the number). After each processed event
// other than a type-facts request, a change of the number is announced on the main connection with
// "typeServer/snapshotChanged".
//
// Threads: the loop; the main connection's reader (`dispatch_lsp_events`); the workers of the
// background queues; per extra connection a reader, a request thread and its writer. Extra
// connections only queue events; every request runs on the loop thread.

#pragma once

#include "lib/lsp/responses.h"
#include "lib/lsp/server/server.h"
#include "tsp_messages/requests.h"
#include "util/lock.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace torvane::tsp {

using lsp::Message;
using lsp::MessageSender;
using lsp::Request;
using lsp::RequestId;
using lsp::Response;
using lsp::ResponseError;

// JSON-RPC error codes of the type server.
inline constexpr int32_t kInvalidRequest = -32600;
inline constexpr int32_t kMethodNotFound = -32601;
inline constexpr int32_t kInvalidParams = -32602;
inline constexpr int32_t kInternalError = -32603;
inline constexpr int32_t kSnapshotOutdated = -32802;

using lsp::error_response;
// -32602 "Invalid params: {}".
Response invalid_params(RequestId id, std::string_view text);
// -32802 "Snapshot outdated: client sent {}, server is at {}".
Response snapshot_outdated_error(RequestId id, int32_t client, int32_t server);

// What only the language-server state knows.
class TspInterface {
public:
  virtual ~TspInterface() = default;
  // The search paths of the file at `path`, as file URIs in order, each once.
  virtual std::vector<std::string> get_python_search_paths(const std::filesystem::path &path) = 0;
  // The analysis state's generation count.
  virtual uint64_t generation() const = 0;
};

// The way back to the client that sent a request. A closed connection drops the response with
// a warning; the caller is never told.
class Reply {
public:
  explicit Reply(MessageSender sender) : sender_(std::move(sender)) {}
  void send(Response response) const;
  const MessageSender &sender() const { return sender_; }

private:
  MessageSender sender_;
};

// The endpoints of one extra connection: one socket for both directions, or an input and an
// output socket.
struct IpcTransportNames {
  struct One {
    std::string name;
    friend bool operator==(const One &, const One &) = default;
  };
  struct Two {
    std::string input;
    std::string output;
    friend bool operator==(const Two &, const Two &) = default;
  };
  std::variant<One, Two> names;

  // Exactly one or two non-empty names; else the -32602 text of the endpoint names.
  static Result<IpcTransportNames>
  from_connection_request(const protocol::ConnectionRequestParams &params);
  // "name", or "input={}, output={}".
  std::string display() const;
  friend bool operator==(const IpcTransportNames &, const IpcTransportNames &) = default;
};

struct IpcTransportNamesHash {
  size_t operator()(const IpcTransportNames &names) const;
};

// The close signal of one extra connection (a channel of capacity 1 carrying no data) shared
// with the connection's request thread, which also waits here for the reader's messages
// (handed over one at a time).
class ExtraConnectionSignals {
public:
  // Reader side: waits until the request thread takes `message`; false when it is gone.
  bool hand_over(Message message);
  void reader_done();
  // Close side.
  void close();
  // Request thread: the next message, or nothing when it should leave.
  std::optional<Message> next();
  void request_thread_done();

private:
  struct Signals {
    std::optional<Message> slot;
    bool closed = false;
    bool reader_done = false;
    bool request_thread_done = false;
  };
  Mutex<Signals> signals_;
  Condvar changed_;
};

using ExtraConnectionHandle = std::shared_ptr<ExtraConnectionSignals>;

class TspServer : public std::enable_shared_from_this<TspServer> {
public:
  TspServer(std::shared_ptr<lsp::Server> server, std::unique_ptr<TspInterface> interface,
            MessageSender main_sender)
      : server(std::move(server)), main_sender(std::move(main_sender)),
        interface_(std::move(interface)) {}

  // The snapshot number now.
  int32_t current_snapshot() const;
  // Announces a changed snapshot number on the main connection.
  void broadcast_snapshot_changed();

  // Answers every TSP request but "typeServer/connection".
  void dispatch_tsp_request(TransactionManager &transactions, TelemetryEvent &telemetry,
                            const Reply &reply, const Request &request, TSPRequests parsed);
  // "typeServer/connection": opens or closes an extra connection.
  void handle_connection_request(const RequestId &id,
                                 const protocol::ConnectionRequestParams &params,
                                 const Reply &reply);
  // "torvane/typeFacts".
  void handle_type_facts(TransactionManager &transactions, TelemetryEvent &telemetry,
                         const Reply &reply, const Request &request);

  // Sends every open extra connection its close signal (the mode is ending).
  void close_extra_connections();
  // Waits until every extra connection's threads have ended (tests; the mode itself lets
  // them go).
  void wait_for_extra_connections();

  const std::shared_ptr<lsp::Server> server;
  // The main connection's sender (the snapshot announcements go there).
  const MessageSender main_sender;
  std::atomic<uint64_t> document_changes{0};
  std::atomic<int32_t> last_snapshot{0};

private:
  friend class TspExtraConnection;
  void dispatch_get_type_request(TransactionManager &transactions, TelemetryEvent &telemetry,
                                 const Reply &reply, const Request &request, int kind);
  // The count of extra connections whose threads still run.
  void extra_connection_started();
  void extra_connection_finished();
  // Removes the registry entry of `names` when it is still this connection's.
  void extra_connection_ended(const IpcTransportNames &names, const ExtraConnectionHandle &handle);

  std::unique_ptr<TspInterface> interface_;
  using ExtraConnections =
      std::unordered_map<IpcTransportNames, ExtraConnectionHandle, IpcTransportNamesHash>;
  Mutex<ExtraConnections> extra_connections_;
  Mutex<size_t> live_connections_{0};
  Condvar live_changed_;
};

// The TSP request of a transport request, if it is one (the reader's failure is dropped).
std::optional<TSPRequests> parse_tsp_request(const Request &request);

// The `TspInterface` of the language-server state.
std::unique_ptr<TspInterface> server_tsp_interface(const lsp::Server &server);

// The event loop of the mode, on the calling thread: starts the main connection's reader and
// the background workers, processes events until the client exits or the queue closes, stops
// the workers and joins the threads it started. An event that `Server::process_event` cannot
// apply is logged and the loop goes on, as the language server's own loop does.
Status tsp_loop(const std::shared_ptr<TspServer> &tsp, MessageSender main_sender,
                lsp::MessageReader reader, Telemetry &telemetry);

// The query transaction of a get-type or type-facts request for `handle`: committed when the
// state's commit lock is free and the module was not yet analysed for the editor, else a
// read-only one; the open files' editor text is in it and the module is analysed. Give it back
// with `TransactionManager::save`.
std::unique_ptr<Transaction> query_transaction(lsp::Server &server,
                                               TransactionManager &transactions,
                                               const Handle &handle, TelemetryEvent &telemetry);

// The handle and the notebook cell of a document URI, as a get-type request sees it: none when
// the server cannot place the file.
struct DocumentPlace {
  Handle handle;
  std::optional<uint32_t> cell;
};
std::optional<DocumentPlace> place_document(const lsp::Server &server, const lsp_types::Url &uri);
// A byte offset of the module's text for an editor position (within the cell when given).
uint32_t offset_of(const Module &module, const protocol::Position &position,
                   std::optional<uint32_t> cell);

} // namespace torvane::tsp
