// Connections over Unix-domain sockets: the writer thread's order and shutdown, a client that
// goes away, transports, and descriptors that must not leak. Runs under ThreadSanitizer.

#include "lib/lsp/connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <thread>

namespace torvane::lsp {
namespace {

size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

Notification note(int i) { return Notification{"n", Json{{"i", i}}, std::nullopt}; }

// A listening socket in a fresh directory.
class Listener {
public:
  Listener() {
    dir_ = std::filesystem::temp_directory_path() /
           ("torvane-lsp-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "sock").string();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~Listener() {
    ::close(fd_);
    std::filesystem::remove_all(dir_);
  }
  const std::string &path() const { return path_; }
  int accept() const { return ::accept(fd_, nullptr, nullptr); }
  bool has_pending() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }

private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::string path_;
  int fd_;
};

TEST(ConnectionTest, WritesEverythingSentBeforeTheLastSenderIsDropped) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ConnectionParts server = Connection::from_ipc_streams(fds[0], ::dup(fds[0]));
  MessageReader client = MessageReader::from_source(fd_source(fds[1], true));
  constexpr int kThreads = 4, kEach = 200;
  // The client reads while the server writes (a socket buffer holds only so much).
  std::vector<int> received;
  std::thread client_thread([&] {
    while (std::optional<Message> message = client.recv())
      received.push_back(std::get<Notification>(*message).params["i"].get<int>());
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([sender = server.connection.sender, t] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(sender.send(note(t * kEach + i)));
    });
  }
  for (std::thread &t : senders) t.join();
  server.connection.sender.send(note(-1));
  { Connection dropped = std::move(server.connection); }
  { MessageReader dropped = std::move(server.reader); }
  EXPECT_TRUE(server.io_thread.join().ok());
  client_thread.join();
  // Per sender the order holds; the last message comes last.
  std::vector<int> last_of(kThreads, -1);
  int count = 0;
  std::optional<int> final_seen;
  for (int i : received) {
    ++count;
    if (i < 0) {
      final_seen = i;
      continue;
    }
    EXPECT_GT(i, last_of[i / kEach]);
    last_of[i / kEach] = i;
  }
  EXPECT_EQ(count, kThreads * kEach + 1);
  EXPECT_EQ(final_seen, -1);
  EXPECT_FALSE(client.last_failure().has_value());
}

TEST(ConnectionTest, ClientGoneEndsTheWriterWithTheError) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ::close(fds[1]);
  ConnectionParts server = Connection::from_ipc_streams(fds[0], ::dup(fds[0]));
  MessageSender sender = server.connection.sender;
  sender.send(note(1));
  { Connection dropped = std::move(server.connection); }
  // Sends fail once the writer has stopped.
  while (sender.send(note(2))) std::this_thread::yield();
  { MessageSender dropped = std::move(sender); }
  Status outcome = server.io_thread.join();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message(), "Broken pipe (os error 32)");
}

TEST(ConnectionTest, Transports) {
  for (std::string_view transport : {"STDIO", "stdio ", "tcp://x"}) {
    Result<ConnectionParts> parts = Connection::from_transport(transport);
    ASSERT_FALSE(parts.ok());
    EXPECT_EQ(parts.error().message(), fmt::format("Unsupported TSP transport: {}", transport));
  }
  Result<ConnectionParts> nobody = Connection::from_transport("ipc:///nonexistent/torvane.sock");
  ASSERT_FALSE(nobody.ok());
  EXPECT_EQ(nobody.error().message(), "No such file or directory (os error 2)");
  EXPECT_FALSE(Connection::from_transport("ipc://").ok());
  Listener listener;
  const size_t before = open_descriptors();
  // A valid output endpoint and an invalid input endpoint leave no socket open, and the
  // output endpoint is never reached.
  Result<ConnectionParts> split = Connection::ipc_split("/nonexistent/in.sock", listener.path());
  ASSERT_FALSE(split.ok());
  EXPECT_FALSE(listener.has_pending());
  EXPECT_EQ(open_descriptors(), before);
  // A valid input endpoint and an invalid output endpoint leave no socket open either.
  Result<ConnectionParts> reversed =
      Connection::ipc_split(listener.path(), "/nonexistent/out.sock");
  ASSERT_FALSE(reversed.ok());
  ::close(listener.accept());
  EXPECT_EQ(open_descriptors(), before);
  // With both endpoints unusable the error is the input's: it is connected first.
  const std::string not_a_socket = listener.path() + ".file";
  { std::ofstream(not_a_socket) << ""; }
  Result<ConnectionParts> both = Connection::ipc_split("/nonexistent/in.sock", not_a_socket);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().message(), "No such file or directory (os error 2)");
  Result<ConnectionParts> swapped = Connection::ipc_split(not_a_socket, "/nonexistent/out.sock");
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error().message(), "Connection refused (os error 111)");
  EXPECT_EQ(open_descriptors(), before);
}

TEST(ConnectionTest, IpcConnectsBothWays) {
  Listener listener;
  Result<ConnectionParts> parts = Connection::from_transport("ipc://" + listener.path());
  ASSERT_TRUE(parts.ok()) << parts.error().message();
  const int peer = listener.accept();
  ASSERT_GE(peer, 0);
  // The peer writes a request; the server reads it and answers.
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})";
  const std::string frame = frame_header(body.size()) + body;
  ASSERT_EQ(::write(peer, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  std::optional<Message> request = parts->reader.recv();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(std::get<Request>(*request).method, "shutdown");
  parts->connection.sender.send(Response{1, Json(nullptr), std::nullopt});
  // The socket closes once both the writer and the reader (which reads a duplicate) are done.
  { Connection dropped = std::move(parts->connection); }
  { MessageReader dropped = std::move(parts->reader); }
  EXPECT_TRUE(parts->io_thread.join().ok());
  MessageReader peer_reader = MessageReader::from_source(fd_source(peer, true));
  std::optional<Message> response = peer_reader.recv();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(std::get<Response>(*response).id, RequestId(1));
  EXPECT_FALSE(peer_reader.recv().has_value());
}

// A frame whose body is no message is answered over the connection's own writer, and the
// conversation goes on; a frame whose end is lost then ends it.
TEST(ConnectionTest, UnreadableFrameIsAnsweredAndTheConversationGoesOn) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ConnectionParts server = Connection::from_ipc_streams(fds[0], ::dup(fds[0]));
  auto frame = [](std::string_view body) { return frame_header(body.size()) + std::string(body); };
  const std::string bytes = frame(R"({"id":5,"method":7})") + frame("not json") +
                            frame(R"({"jsonrpc":"2.0","id":6,"method":"m"})") +
                            "Content-Length: 9\r\n\r\n{";
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::shutdown(fds[1], SHUT_WR);
  std::optional<Message> request = server.reader.recv(server.connection.sender);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(std::get<Request>(*request).id, RequestId(6));
  EXPECT_FALSE(server.reader.recv(server.connection.sender).has_value());
  ASSERT_TRUE(server.reader.last_failure().has_value());
  EXPECT_EQ(server.reader.last_failure()->text, "failed to fill whole buffer");
  { Connection dropped = std::move(server.connection); }
  { MessageReader dropped = std::move(server.reader); }
  EXPECT_TRUE(server.io_thread.join().ok());
  // The bytes, since a reply under a null id reads as no message.
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[1], buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  ::close(fds[1]);
  EXPECT_EQ(
      written,
      frame(
          R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"invalid body: invalid type: integer `7`, expected a string at line 1 column 18"}})") +
          frame(
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"invalid body: expected value at line 1 column 2"}})"));
}

TEST(ConnectionTest, ChannelReader) {
  auto [sender, receiver] = message_channel();
  MessageReader reader = MessageReader::from_channel(std::move(receiver));
  sender.send(note(1));
  { MessageSender dropped = std::move(sender); }
  EXPECT_TRUE(reader.recv().has_value());
  EXPECT_FALSE(reader.recv().has_value());
}

} // namespace
} // namespace torvane::lsp
