// Extra client connections over local stream sockets ("typeServer/connection"). The server
// connects to the socket(s) the client names; per connection a reader thread hands each
// message to a request thread (one at a time: the reader waits until it is taken), which
// queues the requests as events for the main event loop. Answers go back on the connection's
// own writer. A connection ends by a "close" request, by the client closing its side, or by
// the event queue closing; its entry in the registry goes with it.

#include "lib/tsp/tsp_server.h"

#include "util/check.h"
#include "util/log.h"

#include <fmt/format.h>

#include <thread>

namespace torvane::tsp {

namespace {

// Opens, serves and closes the additional sockets of a client. An open request puts a signals
// object into the registry and starts two threads that share it: the reader fills its one-message
// slot, the request thread empties it and feeds the main event loop. Closing sets a flag in that
// object, which ends the request thread, and its end in turn releases a reader waiting at the
// slot. A separate count of live connections outlasts the registry entry, so that shutdown can
// wait for connections already removed from the registry.
constexpr std::string_view kEndpointNamesText =
    "Connection request args must include one IPC endpoint name, or two IPC endpoint names in "
    "server input-then-output order";

// Both outcomes are ordinary results; a failed connect is reported by `success` being false, not
// by a protocol error.
Response connection_result(const RequestId &id, bool success, std::string message) {
  return Response{id, Json{{"message", std::move(message)}, {"success", success}}, std::nullopt};
}

} // namespace

// One name becomes a single two-way endpoint; two names become an input and an output, in that
// order, from the server's point of view. Missing args, an empty name, or a count other than one
// or two give the same error text.
Result<IpcTransportNames>
IpcTransportNames::from_connection_request(const protocol::ConnectionRequestParams &params) {
  if (!params.args) return Error(std::string(kEndpointNamesText));
  const std::vector<std::string> &args = *params.args;
  for (const std::string &arg : args)
    if (arg.empty()) return Error(std::string(kEndpointNamesText));
  if (args.size() == 1) return IpcTransportNames{One{args[0]}};
  if (args.size() == 2) return IpcTransportNames{Two{args[0], args[1]}};
  return Error(std::string(kEndpointNamesText));
}

std::string IpcTransportNames::display() const {
  if (const auto *one = std::get_if<One>(&names)) return one->name;
  const auto &two = std::get<Two>(names);
  return fmt::format("input={}, output={}", two.input, two.output);
}

size_t IpcTransportNamesHash::operator()(const IpcTransportNames &names) const {
  std::hash<std::string> h;
  if (const auto *one = std::get_if<IpcTransportNames::One>(&names.names)) return h(one->name);
  const auto &two = std::get<IpcTransportNames::Two>(names.names);
  // The factor makes the order count, since swapped endpoints are a different connection. With
  // string hashes 2 and 3 the result is 2 * 31 + 3 + 1 = 66; swapped it is 3 * 31 + 2 + 1 = 96.
  return h(two.input) * 31 + h(two.output) + 1;
}

// Waits twice: first for the slot to be free, then for the message to be taken. The second wait
// keeps the reader from running ahead of the request thread. Both waits also end when the request
// thread is done, since nobody would empty the slot after that; false then tells the reader to
// stop.
bool ExtraConnectionSignals::hand_over(Message message) {
  auto signals = signals_.lock();
  changed_.wait_until(signals, [&] { return !signals->slot || signals->request_thread_done; });
  if (signals->request_thread_done) return false;
  signals->slot = std::move(message);
  changed_.notify_all();
  changed_.wait_until(signals, [&] { return !signals->slot || signals->request_thread_done; });
  return !signals->request_thread_done;
}

void ExtraConnectionSignals::reader_done() {
  signals_.lock()->reader_done = true;
  changed_.notify_all();
}

void ExtraConnectionSignals::close() {
  signals_.lock()->closed = true;
  changed_.notify_all();
}

std::optional<Message> ExtraConnectionSignals::next() {
  auto signals = signals_.lock();
  changed_.wait_until(signals,
                      [&] { return signals->closed || signals->slot || signals->reader_done; });
  // A close wins over a message still in the slot, which is dropped. When only the reader is done,
  // a message in the slot is still delivered, and nullopt follows on the next call.
  if (signals->closed || !signals->slot) return std::nullopt;
  std::optional<Message> out = std::move(signals->slot);
  signals->slot.reset();
  // Wakes the reader, which is waiting in hand_over for the slot to become empty.
  changed_.notify_all();
  return out;
}

void ExtraConnectionSignals::request_thread_done() {
  signals_.lock()->request_thread_done = true;
  changed_.notify_all();
}

// The two threads of one connection.
class TspExtraConnection {
public:
  static void run(std::shared_ptr<TspServer> tsp, IpcTransportNames names,
                  ExtraConnectionHandle signals, lsp::ConnectionParts parts) {
    // Counted before the threads start, so a wait for zero cannot slip through between the start
    // of the threads and the count.
    tsp->extra_connection_started();
    std::thread([signals, reader = std::move(parts.reader)]() mutable {
      while (std::optional<Message> message = reader.recv()) {
        if (!signals->hand_over(std::move(*message))) break;
      }
      { lsp::MessageReader dropped = std::move(reader); }
      // The reader object was destroyed in the scope just above, so its end of the connection is
      // released before the request thread learns that no more messages will come.
      signals->reader_done();
    }).detach();
    std::thread([tsp = std::move(tsp), names = std::move(names), signals,
                 connection = std::move(parts.connection),
                 io_thread = std::move(parts.io_thread)]() mutable {
      serve(*tsp, connection.sender, *signals);
      signals->request_thread_done();
      // The order matters: first release a reader that may be waiting, then drop the registry
      // entry, then destroy the connection with its sender, and count the connection as finished
      // only after that.
      tsp->extra_connection_ended(names, signals);
      { lsp::Connection dropped = std::move(connection); }
      tsp->extra_connection_finished();
      // The writer ends once the senders held by queued events are gone as well; those
      // events live in the server's queue, so the server must not be kept alive from here.
      tsp.reset();
      Status written = io_thread.join();
      if (!written.ok())
        TORVANE_LOG_INFO("Extra IPC connection {} ended: {}", names.display(),
                         written.error().message());
    }).detach();
  }

private:
  static void serve(TspServer &tsp, const MessageSender &sender, ExtraConnectionSignals &signals) {
    while (std::optional<Message> message = signals.next()) {
      auto *request = std::get_if<Request>(&*message);
      // Notifications and responses from the client are skipped; this connection serves requests
      // only.
      if (!request) continue;
      std::optional<TSPRequests> parsed = parse_tsp_request(*request);
      // Refused here because the main loop would carry out a connection request whichever
      // connection it came from. Requests that do not parse are still queued, and the loop decides
      // on their answer.
      if (parsed && std::holds_alternative<ConnectionRequest>(*parsed)) {
        Reply(sender).send(error_response(
            request->id, kInvalidRequest,
            fmt::format("TSP method {} is only allowed on the main connection", request->method)));
        continue;
      }
      if (tsp.server->lsp_queue().send(lsp::events::TspExtraRequest{std::move(*request), sender}))
        return;
    }
  }
};

void TspServer::extra_connection_ended(const IpcTransportNames &names,
                                       const ExtraConnectionHandle &handle) {
  auto connections = extra_connections_.lock();
  auto it = connections->find(names);
  // Compares the handle as well as the names. After a close, the client may open the same names
  // again while the old threads are still ending; the entry then belongs to the new connection and
  // must stay.
  if (it != connections->end() && it->second == handle) connections->erase(it);
}

void TspServer::extra_connection_finished() {
  --*live_connections_.lock();
  live_changed_.notify_all();
}

void TspServer::close_extra_connections() {
  ExtraConnections open;
  // Empties the registry under the lock and signals the handles after releasing it. The connection
  // threads take the same lock when they end and find nothing left to erase.
  extra_connections_.lock()->swap(open);
  for (auto &[names, handle] : open) handle->close();
}

void TspServer::handle_connection_request(const RequestId &id,
                                          const protocol::ConnectionRequestParams &params,
                                          const Reply &reply) {
  if (params.type == "open") {
    Result<IpcTransportNames> names = IpcTransportNames::from_connection_request(params);
    if (!names.ok()) return reply.send(invalid_params(id, names.error().message()));
    auto connections = extra_connections_.lock();
    // Opening twice is harmless: the reply reports success and the existing connection carries on.
    if (connections->count(*names))
      return reply.send(connection_result(
          id, true, fmt::format("Extra connection already open: {}", names->display())));
    // Connecting under the lock: two opens of the same names cannot both connect.
    Result<lsp::ConnectionParts> parts =
        std::holds_alternative<IpcTransportNames::One>(names->names)
            ? lsp::Connection::ipc(std::get<IpcTransportNames::One>(names->names).name)
            : lsp::Connection::ipc_split(std::get<IpcTransportNames::Two>(names->names).input,
                                         std::get<IpcTransportNames::Two>(names->names).output);
    if (!parts.ok())
      return reply.send(connection_result(id, false,
                                          fmt::format("Failed to connect to IPC endpoint {}: {}",
                                                      names->display(), parts.error().message())));
    auto signals = std::make_shared<ExtraConnectionSignals>();
    // Entered before the threads exist, so a connection that ends at once finds its entry and can
    // remove it.
    connections->emplace(*names, signals);
    connections.unlock();
    // Copied now because `names` is moved into the connection before the reply is written.
    const std::string display = names->display();
    TspExtraConnection::run(shared_from_this(), std::move(names).value(), std::move(signals),
                            std::move(parts).value());
    return reply.send(
        connection_result(id, true, fmt::format("Opened extra IPC connection: {}", display)));
  }
  if (params.type == "close") {
    Result<IpcTransportNames> names = IpcTransportNames::from_connection_request(params);
    if (!names.ok()) return reply.send(invalid_params(id, names.error().message()));
    ExtraConnectionHandle handle;
    {
      auto connections = extra_connections_.lock();
      auto it = connections->find(*names);
      if (it != connections->end()) {
        handle = std::move(it->second);
        // Removed at once, not when the threads end, so the same names can be opened again
        // straight after this reply. Closing names that are not open also counts as success.
        connections->erase(it);
      }
    }
    if (!handle)
      return reply.send(connection_result(
          id, true, fmt::format("Extra IPC connection already closed: {}", names->display())));
    handle->close();
    return reply.send(connection_result(
        id, true, fmt::format("Closing extra IPC connection: {}", names->display())));
  }
  reply.send(
      invalid_params(id, fmt::format("Unsupported connection request type: {}", params.type)));
}

} // namespace torvane::tsp
