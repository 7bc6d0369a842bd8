// The TSP loop in process with its real threads: the main connection over a socket pair and
// two extra connections over Unix-domain sockets, three clients asking at once; a client
// that hangs up mid-request and a malformed request leave the others served. Run under
// ThreadSanitizer.

#include "lib/tsp/tsp_server.h"

#include "lib/state/testing/project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

namespace torvane::tsp {
namespace {

using lsp::Connection;
using lsp::ConnectionParts;
using lsp::MessageReader;

// A client end: writes frames to `fd`, reads the answers to its requests by id.
class Client {
public:
  Client(int write_fd, int read_fd)
      : write_fd_(write_fd), reader_(MessageReader::from_source(lsp::fd_source(read_fd, true))) {}
  ~Client() { close(); }

  void write_raw(std::string_view bytes) {
    ASSERT_EQ(::write(write_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void send(const Message &message) {
    const std::string body = lsp::JsonRpcMessage::from_message(message).write();
    write_raw(lsp::frame_header(body.size()) + body);
  }
  // The answer to request `id` (notifications before it are kept aside).
  Response ask(int32_t id, std::string method, Json params) {
    send(Request{std::move(method), id, std::nullopt, std::move(params)});
    while (std::optional<Message> message = reader_.recv()) {
      if (auto *response = std::get_if<Response>(&*message);
          response && response->id == RequestId(id))
        return std::move(*response);
      if (auto *note = std::get_if<lsp::Notification>(&*message)) notifications.push_back(*note);
    }
    ADD_FAILURE() << "the connection ended before the answer to " << id;
    return Response{};
  }
  // Hangs up: the other side reads the end of its input even while a duplicate of the
  // descriptor is still open here.
  void close() {
    if (write_fd_ >= 0) {
      ::shutdown(write_fd_, SHUT_WR);
      ::close(write_fd_);
    }
    write_fd_ = -1;
  }

  std::vector<lsp::Notification> notifications;

private:
  int write_fd_;
  MessageReader reader_;
};

// A listening socket in a fresh directory.
class Listener {
public:
  explicit Listener(const std::filesystem::path &dir, std::string name)
      : path_((dir / name).string()) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~Listener() { ::close(fd_); }
  const std::string &path() const { return path_; }
  int accept() const { return ::accept(fd_, nullptr, nullptr); }

private:
  std::string path_;
  int fd_;
};

Json connection_params(std::string type, std::vector<std::string> args) {
  return Json{{"type", std::move(type)}, {"kind", "ipc"}, {"args", std::move(args)}};
}

Json open_params(std::vector<std::string> args) {
  return connection_params("open", std::move(args));
}

TEST(TspServerTest, ThreeConnectionsAtOnceAndBadClients) {
  testing::TestProject project(testing::per_test_name("tsp_server"));
  const std::filesystem::path main_py = project.file("main.py", "xs: list[int] = [1]\n");
  const std::string uri = std::string(lsp::path_to_uri(main_py)->as_str());

  int main_fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, main_fds), 0);
  ConnectionParts parts = Connection::from_ipc_streams(main_fds[0], ::dup(main_fds[0]));
  // Joined last, once every sender of the main connection is gone.
  lsp::IoThread io_thread = std::move(parts.io_thread);
  lsp::ServerOptions options;
  options.threads = ThreadCount::fixed(2);
  options.tsp_mode = true;
  options.make_config_finder = [&project](std::shared_ptr<lsp::Workspaces>) {
    return ConfigFinder::new_constant(project.config());
  };
  lsp::MessageSender sender = std::move(parts.connection.sender);
  auto server = std::make_shared<lsp::Server>(sender, lsp_types::InitializeParams{}, Json::object(),
                                              false, std::move(options));
  auto tsp = std::make_shared<TspServer>(server, server_tsp_interface(*server), sender);
  NoTelemetry telemetry;
  Status loop = Ok{};
  std::thread loop_thread([&, reader = std::move(parts.reader)]() mutable {
    loop = tsp_loop(tsp, sender, std::move(reader), telemetry);
  });
  Client main(main_fds[1], ::dup(main_fds[1]));

  const std::filesystem::path sockets = project.root() / "sockets";
  std::filesystem::create_directories(sockets);
  Listener single(sockets, "single"), in(sockets, "in"), out(sockets, "out");
  EXPECT_EQ(
      main.ask(1, "typeServer/connection", open_params({single.path()})).result->at("success"),
      true);
  const int single_fd = single.accept();
  const Response split = main.ask(2, "typeServer/connection", open_params({in.path(), out.path()}));
  EXPECT_EQ(split.result->at("success"), true);
  EXPECT_EQ(split.result->at("message"),
            fmt::format("Opened extra IPC connection: input={}, output={}", in.path(), out.path()));
  const int in_fd = in.accept(), out_fd = out.accept();
  Client one(single_fd, ::dup(single_fd));
  Client two(in_fd, out_fd);

  // Opening what is open changes nothing; a close must name the endpoints as they were opened;
  // a request type other than open and close is refused; so is a connection request made on an
  // extra connection.
  const Response again = main.ask(10, "typeServer/connection", open_params({single.path()}));
  EXPECT_EQ(again.result->at("success"), true);
  EXPECT_EQ(again.result->at("message"), "Extra connection already open: " + single.path());
  const Response half_close =
      main.ask(11, "typeServer/connection", connection_params("close", {in.path()}));
  EXPECT_EQ(half_close.result->at("success"), true);
  EXPECT_EQ(half_close.result->at("message"), "Extra IPC connection already closed: " + in.path());
  const Response other_type =
      main.ask(12, "typeServer/connection", connection_params("reopen", {single.path()}));
  ASSERT_TRUE(other_type.error.has_value());
  EXPECT_EQ(other_type.error->code, kInvalidParams);
  EXPECT_EQ(other_type.error->message,
            "Invalid params: Unsupported connection request type: reopen");
  const Response empty_name = main.ask(13, "typeServer/connection", open_params({""}));
  ASSERT_TRUE(empty_name.error.has_value());
  EXPECT_EQ(empty_name.error->message,
            "Invalid params: Connection request args must include one IPC endpoint name, or two "
            "IPC endpoint names in server input-then-output order");
  const Response nested =
      one.ask(14, "typeServer/connection", open_params({(sockets / "unused").string()}));
  ASSERT_TRUE(nested.error.has_value());
  EXPECT_EQ(nested.error->code, kInvalidRequest);
  EXPECT_EQ(nested.error->message,
            "TSP method typeServer/connection is only allowed on the main connection");

  // Three clients at once, each asking types on the same snapshot.
  const Json get_type{
      {"arg",
       {{"uri", uri},
        {"range",
         {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 2}}}}}}},
      {"snapshot", 0}};
  auto ask_many = [&](Client &client, int32_t base) {
    for (int32_t i = 0; i < 20; ++i) {
      Response answer = client.ask(base + i, "typeServer/getComputedType", get_type);
      ASSERT_TRUE(answer.result.has_value()) << (answer.error ? answer.error->message : "");
      EXPECT_EQ(answer.result->at("declaration").at("name"), "list");
    }
  };
  std::thread a([&] { ask_many(main, 100); });
  std::thread b([&] { ask_many(one, 200); });
  std::thread c([&] { ask_many(two, 300); });
  a.join();
  b.join();
  c.join();

  // A malformed request, a socket path taken by a plain file, a client that hangs up in the
  // middle of a frame: each answered or dropped, the others served.
  EXPECT_EQ(main.ask(3, "typeServer/connection", open_params({"a", "b", "c"})).error->code,
            kInvalidParams);
  const std::filesystem::path taken = sockets / "taken";
  { std::ofstream(taken) << ""; }
  EXPECT_EQ(
      main.ask(4, "typeServer/connection", open_params({taken.string()})).result->at("success"),
      false);
  Listener third(sockets, "third");
  EXPECT_EQ(main.ask(5, "typeServer/connection", open_params({third.path()})).result->at("success"),
            true);
  {
    const int third_fd = third.accept();
    const std::string half = "Content-Length: 100\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,";
    ASSERT_EQ(::write(third_fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    ::close(third_fd);
  }
  EXPECT_EQ(one.ask(6, "typeServer/getSnapshot", nullptr).result, Json(0));
  EXPECT_EQ(two.ask(7, "textDocument/hover", Json::object()).error->code, kMethodNotFound);
  EXPECT_EQ(main.ask(8, "typeServer/getSupportedProtocolVersion", nullptr).result, Json("0.4.1"));

  // The split connection is closed by request (a second close finds nothing); the other extra
  // clients hang up; then the main one exits.
  const Response closing =
      main.ask(15, "typeServer/connection", connection_params("close", {in.path(), out.path()}));
  EXPECT_EQ(
      closing.result->at("message"),
      fmt::format("Closing extra IPC connection: input={}, output={}", in.path(), out.path()));
  const Response closed =
      main.ask(16, "typeServer/connection", connection_params("close", {in.path(), out.path()}));
  EXPECT_EQ(closed.result->at("success"), true);
  EXPECT_EQ(closed.result->at("message"),
            fmt::format("Extra IPC connection already closed: input={}, output={}", in.path(),
                        out.path()));
  one.close();
  two.close();
  EXPECT_FALSE(main.ask(9, "shutdown", nullptr).error.has_value());
  main.send(lsp::Notification{"exit", nullptr, std::nullopt});
  loop_thread.join();
  EXPECT_TRUE(loop.ok());
  tsp->wait_for_extra_connections();
  tsp.reset();
  server.reset();
  { lsp::MessageSender dropped = std::move(sender); }
  EXPECT_TRUE(io_thread.join().ok());
  main.close();
}

} // namespace
} // namespace torvane::tsp
