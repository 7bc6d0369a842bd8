// A connection is the two-way message path between the server and one client: the caller's
// thread reads with the `MessageReader`; any thread sends through `Connection::sender` (a
// cloneable handle of an unbounded channel); one writer thread per connection takes the
// messages out in order, frames them, writes and flushes them. Shutting down: stop reading,
// drop the reader, the connection and every copy of its sender, then `IoThread::join`, which
// returns after everything queued has been written (or the first write failure).

#pragma once

#include "lib/lsp/channel.h"
#include "lib/lsp/framing.h"
#include "util/result.h"

#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace torvane::lsp {

// The writer thread of a connection.
class IoThread {
public:
  IoThread(IoThread &&) noexcept = default;
  IoThread &operator=(IoThread &&) noexcept = default;
  // Joins a thread that was never joined (waiting until its senders are gone).
  ~IoThread();

  // Waits for the writer to end: success, or the I/O error that stopped it.
  Status join();

  // What the writer thread leaves behind.
  struct Outcome {
    std::optional<std::string> error;
  };
  // Made by the constructors of ConnectionParts.
  IoThread(std::thread thread, std::shared_ptr<Outcome> outcome)
      : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

private:
  std::thread thread_;
  std::shared_ptr<Outcome> outcome_;
};

struct ConnectionParts;

struct Connection {
  // The outgoing channel; copies feed the same writer.
  MessageSender sender;
  // An optional receiving end of a message channel (left empty by the constructors here).
  std::optional<MessageReceiver> receiver;

  // Each constructor returns the connection with its reader and its writer thread.
  // Standard input and output; never fails.
  static ConnectionParts stdio();
  // "stdio" (exactly), or "ipc://" followed by a socket path; anything else fails with
  // "Unsupported TSP transport: {}".
  static Result<ConnectionParts> from_transport(std::string_view transport);
  // One Unix-domain stream socket connected to `name`, used in both directions.
  static Result<ConnectionParts> ipc(std::string_view name);
  // Two sockets: the incoming messages on `input`, the outgoing ones on `output`.
  static Result<ConnectionParts> ipc_split(std::string_view input, std::string_view output);
  // The outgoing and the incoming stream of already open descriptors; both are owned (closed
  // when the writer, respectively the reader, is done).
  static ConnectionParts from_ipc_streams(int outgoing_fd, int incoming_fd);
};

// What every constructor of Connection returns: the connection, its reader and its writer
// thread.
struct ConnectionParts {
  Connection connection;
  MessageReader reader;
  IoThread io_thread;
};

} // namespace torvane::lsp
