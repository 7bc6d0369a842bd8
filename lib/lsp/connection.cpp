// The writer thread blocks SIGPIPE for itself, so that a client that has gone away makes the
// next write fail with EPIPE (ending the writer with that error) rather than killing the
// process; socket writes also pass MSG_NOSIGNAL.

#include "lib/lsp/connection.h"

#include "util/check.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace torvane::lsp {

namespace {

std::string os_error(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

// Where frames are written: standard output, or an owned stream (a socket; a pipe in tests).
class FrameSink {
public:
  FrameSink(int fd, bool owned) : fd_(fd), owned_(owned), socket_(owned) {}
  FrameSink(const FrameSink &) = delete;
  ~FrameSink() {
    if (owned_) ::close(fd_);
  }

  // Writes the header and the body in full; the error text on failure.
  std::optional<std::string> write(std::string_view header, std::string_view body) {
    iovec parts[2] = {{const_cast<char *>(header.data()), header.size()},
                      {const_cast<char *>(body.data()), body.size()}};
    size_t first = 0;
    while (first < 2) {
      ssize_t n;
      if (socket_) {
        msghdr message{};
        message.msg_iov = parts + first;
        message.msg_iovlen = 2 - first;
        n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
      } else {
        n = ::writev(fd_, parts + first, static_cast<int>(2 - first));
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOTSOCK && socket_) {
          socket_ = false;
          continue;
        }
        return os_error(errno);
      }
      auto written = static_cast<size_t>(n);
      while (first < 2 && written >= parts[first].iov_len) {
        written -= parts[first].iov_len;
        ++first;
      }
      if (first < 2) {
        parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + written;
        parts[first].iov_len -= written;
      }
    }
    return std::nullopt;
  }

private:
  int fd_;
  bool owned_;
  bool socket_;
};

void writer_loop(MessageReceiver receiver, std::unique_ptr<FrameSink> sink,
                 std::shared_ptr<IoThread::Outcome> outcome, bool holds_stdout) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // Other writers of standard output wait while the connection owns it.
  if (holds_stdout) {
    std::fflush(stdout);
    flockfile(stdout);
  }
  while (std::optional<Message> message = receiver.recv()) {
    const std::string body = JsonRpcMessage::from_message(std::move(*message)).write();
    if (std::optional<std::string> error = sink->write(frame_header(body.size()), body)) {
      outcome->error = std::move(error);
      break;
    }
  }
  sink.reset();
  if (holds_stdout) funlockfile(stdout);
  // Dropping the receiver makes later sends fail.
  { MessageReceiver dropped = std::move(receiver); }
}

Result<int> connect_unix(std::string_view name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof(address.sun_path)) return Error(os_error(ENAMETOOLONG));
  std::memcpy(address.sun_path, name.data(), name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(os_error(errno));
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    const int error = errno;
    ::close(fd);
    return Error(os_error(error));
  }
  return fd;
}

ConnectionParts build(std::unique_ptr<FrameSink> sink, MessageReader reader, bool holds_stdout) {
  auto [sender, receiver] = message_channel();
  auto outcome = std::make_shared<IoThread::Outcome>();
  std::thread thread;
  try {
    thread = std::thread(writer_loop, std::move(receiver), std::move(sink), outcome, holds_stdout);
  } catch (const std::system_error &) {
    TORVANE_FATAL("failed to spawn thread");
  }
  return ConnectionParts{Connection{std::move(sender), std::nullopt}, std::move(reader),
                         IoThread(std::move(thread), std::move(outcome))};
}

} // namespace

IoThread::~IoThread() {
  if (thread_.joinable()) thread_.join();
}

Status IoThread::join() {
  TORVANE_CHECK(thread_.joinable(), "the writer thread was already joined");
  try {
    thread_.join();
  } catch (const std::system_error &e) {
    TORVANE_FATAL("failed to join thread: {}", e.what());
  }
  if (outcome_->error) return Error(*outcome_->error);
  return Ok{};
}

ConnectionParts Connection::stdio() {
  return build(std::make_unique<FrameSink>(STDOUT_FILENO, false), MessageReader::stdin_reader(),
               true);
}

Result<ConnectionParts> Connection::from_transport(std::string_view transport) {
  static constexpr std::string_view kIpc = "ipc://";
  if (transport == "stdio") return stdio();
  if (transport.substr(0, kIpc.size()) == kIpc) return ipc(transport.substr(kIpc.size()));
  return Error(fmt::format("Unsupported TSP transport: {}", transport));
}

Result<ConnectionParts> Connection::ipc(std::string_view name) {
  TORVANE_TRY(int fd, connect_unix(name));
  const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (duplicate < 0) {
    const int error = errno;
    ::close(fd);
    return Error(os_error(error));
  }
  return from_ipc_streams(fd, duplicate);
}

Result<ConnectionParts> Connection::ipc_split(std::string_view input, std::string_view output) {
  // The input endpoint is connected first, so a peer that accepts its two sockets in that
  // order meets them in that order, and a failure names the first endpoint that failed.
  TORVANE_TRY(int incoming, connect_unix(input));
  Result<int> outgoing = connect_unix(output);
  if (!outgoing.ok()) {
    ::close(incoming);
    return std::move(outgoing).error();
  }
  return from_ipc_streams(*outgoing, incoming);
}

ConnectionParts Connection::from_ipc_streams(int outgoing_fd, int incoming_fd) {
  return build(std::make_unique<FrameSink>(outgoing_fd, true),
               MessageReader::from_source(fd_source(incoming_fd, true)), false);
}

} // namespace torvane::lsp
