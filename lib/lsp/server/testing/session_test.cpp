// Bad input through a real `torvane lsp` process (its path is the first argument): after each
// frame whose body is no message, or a notification whose parameters do not read, the next
// request is still answered; a frame whose end is lost ends the server with status 1 and the
// reason on standard error (a request whose body the input ended in answered -32700 first); "exit"
// or the end of the input between frames end it with status 0 after "shutdown" and with the
// protocol's status 1 without it. A
// server that takes no input and writes nothing fails the harness's waits within their time limits.

#include "lib/lsp/server/testing/server_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace torvane::lsp::testing {
namespace {

const char *g_torvane = nullptr;
constexpr Millis kWait(60000);

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"main.py", "def greet(name: str) -> str:\n    return name\n"},
};

class Session {
public:
  Session()
      : project_(kFiles),
        server_(g_torvane, project_.root(), {"TORVANE_LSP_INITIAL_CONFIGURATION_WAIT_MS=2000"},
                plain_editor_answer) {}

  // False (with a test failure) when the handshake did not complete.
  bool start() {
    std::string why;
    const bool ok = handshake(server_, project_.root(), kWait, &why);
    EXPECT_TRUE(ok) << why << "\n" << server_.stderr_text();
    return ok;
  }
  ServerProcess &server() { return server_; }
  std::string uri(std::string_view relative) const { return project_.uri(relative); }

  Json document_symbols(int id) const {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "textDocument/documentSymbol"},
            {"params", {{"textDocument", {{"uri", uri("main.py")}}}}}};
  }

  // The messages the server writes up to the response to request `id`, that response last;
  // empty when it never comes.
  std::vector<Json> until_response(int id) {
    std::vector<Json> seen;
    while (std::optional<Json> message = server_.next(kWait)) {
      seen.push_back(*message);
      if (message->is_object() && !message->contains("method") && (*message)["id"] == id)
        return seen;
    }
    return {};
  }

private:
  TempProject project_;
  ServerProcess server_;
};

TEST(SessionTest, EveryBadMessageIsFollowedByAnAnsweredRequest) {
  Session session;
  if (!session.start()) return;
  const std::string main_uri = session.uri("main.py");
  const struct {
    std::string name;
    std::string body;
    // The reply expected before the next request's answer: its id (null for a reply under a
    // null id) and error code; no code when nothing is answered.
    Json id;
    std::optional<int> code;
  } cases[] = {
      {"not JSON", R"({"jsonrpc":"2.0","id":)", nullptr, -32700},
      {"not JSON after a readable request id",
       R"({"jsonrpc":"2.0","id":40,"method":"textDocument/hover","params":{)", 40, -32700},
      {"a batch", R"([{"jsonrpc":"2.0","id":41,"method":"textDocument/hover"}])", nullptr, -32600},
      {"an empty batch", "[]", nullptr, -32600},
      {"a batch of notifications", R"([{"jsonrpc":"2.0","method":"initialized"}])", nullptr,
       -32600},
      // A body cut short: an id read before the method is a request's; one before a result is
      // a response's, never answered.
      {"a body cut short after a readable request id", R"({"jsonrpc":"2.0","id":51,"metho)", 51,
       -32700},
      {"a response cut short", R"({"jsonrpc":"2.0","id":52,"result":{"a")", nullptr, std::nullopt},
      {"a second initialize",
       R"({"jsonrpc":"2.0","id":53,"method":"initialize","params":{"capabilities":{}}})", 53,
       -32600},
      {"a scalar body", "42", nullptr, -32600},
      {"a string body with a lone surrogate escape", R"("\ud800")", nullptr, -32600},
      {"an object without id and method", "{}", nullptr, -32600},
      {"a method that is no string", R"({"jsonrpc":"2.0","id":42,"method":7})", 42, -32600},
      {"an id that is no id", R"({"jsonrpc":"2.0","id":[1],"method":"textDocument/hover"})",
       nullptr, -32600},
      {"a response that does not read", R"({"jsonrpc":"2.0","id":43,"error":{"code":"x"}})",
       nullptr, std::nullopt},
      {"a lone surrogate escape in a request",
       R"({"jsonrpc":"2.0","id":44,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///a\ud800.py"},"position":{"line":0,"character":0}}})",
       44, std::nullopt},
      {"bytes that are not UTF-8 in a request",
       "{\"jsonrpc\":\"2.0\",\"id\":45,\"method\":\"textDocument/hover\",\"params\":{"
       "\"textDocument\":{\"uri\":\"file:///"
       "a\xff.py\"},\"position\":{\"line\":0,\"character\":0}}}",
       45, std::nullopt},
      {"a notification without its parameters",
       R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":null})", nullptr, std::nullopt},
      {"a notification whose parameters have the wrong types",
       R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":5,"version":"x"},"contentChanges":{}}})",
       nullptr, std::nullopt},
      {"a cancellation of nothing", R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{}})",
       nullptr, std::nullopt},
      {"a notification of no known method",
       R"({"jsonrpc":"2.0","method":"custom/unknownThing","params":{}})", nullptr, std::nullopt},
      // A cell is of markup (1) or code (2) kind; any other kind does not read.
      {"a notebook with a cell of no known kind",
       R"({"jsonrpc":"2.0","method":"notebookDocument/didOpen","params":{"notebookDocument":{"uri":"file:///w/n.ipynb","notebookType":"jupyter-notebook","version":1,"cells":[{"kind":3,"document":"file:///w/n.ipynb#c1"}]},"cellTextDocuments":[]}})",
       nullptr, std::nullopt},
      {"a notebook change describing a cell of no known kind",
       R"({"jsonrpc":"2.0","method":"notebookDocument/didChange","params":{"notebookDocument":{"uri":"file:///w/n.ipynb","version":2},"change":{"cells":{"data":[{"kind":0,"document":"file:///w/n.ipynb#c1"}]}}}})",
       nullptr, std::nullopt},
      // A notebook structure refuses a key given twice, although the parsed value keeps one.
      {"a notebook whose uri is given twice",
       R"({"jsonrpc":"2.0","method":"notebookDocument/didOpen","params":{"notebookDocument":{"uri":"file:///w/n.ipynb","uri":"file:///w/m.ipynb","notebookType":"jupyter-notebook","version":1,"cells":[]},"cellTextDocuments":[]}})",
       nullptr, std::nullopt},
      // Requests whose parameters do not read get -32602, the custom ones among them.
      {"a custom request whose parameters do not read",
       R"({"jsonrpc":"2.0","id":47,"method":"torvane/textDocument/typeErrorDisplayStatus","params":{"uri":7}})",
       47, -32602},
      {"another custom request whose parameters do not read",
       R"({"jsonrpc":"2.0","id":48,"method":"torvane/textDocument/docstringRanges","params":null})",
       48, -32602},
      {"a request whose parameters do not read",
       R"({"jsonrpc":"2.0","id":49,"method":"textDocument/hover","params":[1]})", 49, -32602},
      {"a number beyond the range of a double",
       R"({"jsonrpc":"2.0","id":50,"method":"textDocument/hover","params":{"position":{"line":1e999}}})",
       50, -32700},
      {"a NUL byte in a string",
       std::string(R"({"jsonrpc":"2.0","id":46,"method":"a)") + '\0' + R"(b"})", 46, -32700},
      // The document opens with U+FFFD for the lone surrogate, the escaped NUL and the byte that
      // is not UTF-8: the symbol list below then names the variable.
      {"a document text with a lone surrogate, NUL and a byte that is not UTF-8",
       R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" +
           main_uri + R"(","languageId":"python","version":1,"text":"opened = '\ud800\u0000)" +
           "\xff" + R"('\n"}}})",
       nullptr, std::nullopt},
  };
  int next_id = 100;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int id = next_id++;
    ASSERT_TRUE(session.server().send_body(c.body));
    ASSERT_TRUE(session.server().send(session.document_symbols(id)));
    std::vector<Json> seen = session.until_response(id);
    ASSERT_FALSE(seen.empty()) << "request " << id << " was not answered\n"
                               << session.server().stderr_text();
    EXPECT_TRUE(seen.back().contains("result")) << seen.back().dump();
    bool replied = false;
    for (const Json &m : seen) {
      if (m.is_object() && m.contains("id") && m["id"] == c.id && !m.contains("method") &&
          m.contains("error") && m["id"] != id) {
        EXPECT_FALSE(replied) << "answered twice";
        replied = true;
        if (c.code) {
          EXPECT_EQ(m["error"]["code"], *c.code) << m.dump();
        }
      }
    }
    // A request that reads is answered by its handler; only a bad one gets an error code.
    const bool request_reads = !c.id.is_null() && !c.code;
    if (request_reads) {
      bool answered = false;
      for (const Json &m : seen)
        answered |= m.is_object() && m.contains("id") && m["id"] == c.id && !m.contains("method");
      EXPECT_TRUE(answered) << "request " << c.id << " was not answered";
    } else {
      EXPECT_EQ(replied, c.code.has_value());
    }
  }
  // The last document text was read with U+FFFD in place of each bad character.
  ASSERT_TRUE(session.server().send(session.document_symbols(999)));
  std::vector<Json> seen = session.until_response(999);
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.back().dump().find("\"opened\""), std::string::npos) << seen.back().dump();
  const std::string errors = session.server().stderr_text();
  EXPECT_NE(errors.find("Could not read a message, answered with -32700: invalid body: "),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("Could not read the parameters of textDocument/didOpen"), std::string::npos)
      << errors;
  // The notebook notifications with a cell of no known kind queued no event.
  EXPECT_NE(errors.find("Could not read the parameters of notebookDocument/didOpen: invalid value: "
                        "3, expected 1 or 2"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("Could not read the parameters of notebookDocument/didChange: invalid "
                        "value: 0, expected 1 or 2"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("Could not read the parameters of notebookDocument/didOpen: duplicate "
                        "field `uri`"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("Error processing event `DidOpenNotebookDocument`"), std::string::npos)
      << errors;
  // A notification that queues no event is logged as unhandled: an unknown method, and a known
  // one whose parameters do not read.
  for (const char *method : {"custom/unknownThing", "$/cancelRequest", "textDocument/didOpen"}) {
    EXPECT_NE(errors.find(std::string("Unhandled notification: Notification { method: \"") +
                          method + "\""),
              std::string::npos)
        << method << "\n"
        << errors;
  }
  // And the server still ends normally.
  ASSERT_TRUE(session.server().send({{"jsonrpc", "2.0"}, {"id", 1000}, {"method", "shutdown"}}));
  ASSERT_TRUE(session.server().response_to(1000, kWait).has_value());
  ASSERT_TRUE(session.server().send({{"jsonrpc", "2.0"}, {"method", "exit"}}));
  std::optional<ExitStatus> status = session.server().wait(kWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << session.server().stderr_text();
}

// Nothing after a frame whose end is lost can be trusted to start a frame: the server ends, by
// itself, with status 1 and the reason on standard error.
TEST(SessionTest, LostFrameEndsTheServerWithTheReason) {
  const struct {
    std::string bytes;
    std::string reason;
    // Close the input after the bytes (else the server must end while it stays open).
    bool close;
    // The request the input ended inside, answered -32700 before the end.
    std::optional<int> answered = std::nullopt;
  } cases[] = {
      {"Content-Length: abc\r\n\r\n{}", "invalid content-length: invalid digit found in string",
       false},
      {"Content-Length: 2\n\r\n{}", "header must end with \\r\\n", false},
      {"Content-Type: text/plain\r\n\r\n{}", "missing required content-length header", false},
      {"Content-Length: 99999999999\r\n\r\n",
       "content-length 99999999999 exceeds the limit of 268435456 bytes", false},
      {"Content-Length: 100\r\n\r\n{\"jsonrpc\":\"2.0\"", "failed to fill whole buffer", true},
      {"Content-Length: 100\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/hover\"",
       "failed to fill whole buffer", true, 7},
      {"Content-Len", "failed to read header", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    Session session;
    if (!session.start()) return;
    ASSERT_TRUE(session.server().send(session.document_symbols(2)));
    ASSERT_FALSE(session.until_response(2).empty());
    // An answer to a late request of the server's would land inside the broken frame.
    session.server().stop_answering();
    ASSERT_TRUE(session.server().write(c.bytes));
    if (c.close) session.server().close_input();
    if (c.answered) {
      std::optional<Json> reply = session.server().response_to(*c.answered, kWait);
      ASSERT_TRUE(reply.has_value()) << session.server().stderr_text();
      EXPECT_EQ((*reply)["error"]["code"], -32700) << reply->dump();
    }
    std::optional<ExitStatus> status = session.server().wait(kWait);
    ASSERT_TRUE(status.has_value()) << "the server did not end";
    EXPECT_EQ(status->code, 1);
    EXPECT_FALSE(status->signaled);
    const std::string errors = session.server().stderr_text();
    EXPECT_NE(errors.find("the client's messages could not be read: " + c.reason),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("shutting down server"), std::string::npos) << errors;
  }
}

// The ends of a session between frames: status 0 after "shutdown", the protocol's status 1 (with
// the reason, in place of "shutting down server") when the client said "exit" or went away
// without it.
TEST(SessionTest, EndsBetweenFrames) {
  const Json shutdown = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}};
  const Json exit = {{"jsonrpc", "2.0"}, {"method", "exit"}};
  const struct {
    std::string name;
    bool handshake;
    std::vector<Json> messages;
    int code;
  } cases[] = {
      {"exit without shutdown", true, {exit}, 1},
      {"shutdown, then exit", true, {shutdown, exit}, 0},
      {"the input ends between frames", true, {}, 1},
      {"the input ends after shutdown", true, {shutdown}, 0},
      {"exit before initialize", false, {exit}, 1},
      {"shutdown before initialize, then exit", false, {shutdown, exit}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    if (c.handshake && !session.start()) return;
    for (const Json &m : c.messages) ASSERT_TRUE(session.server().send(m));
    session.server().close_input();
    std::optional<ExitStatus> status = session.server().wait(kWait);
    ASSERT_TRUE(status.has_value()) << "the server did not end";
    EXPECT_EQ(status->code, c.code) << session.server().stderr_text();
    if (c.code == 0) {
      EXPECT_NE(session.server().stderr_text().find("shutting down server\n"), std::string::npos);
    } else {
      EXPECT_NE(session.server().stderr_text().find(
                    "the client ended the session without a shutdown request"),
                std::string::npos)
          << session.server().stderr_text();
    }
  }
}

// "exit" ends the session whatever its parameters, while the input stays open.
TEST(SessionTest, ExitWithParametersEndsTheSession) {
  Session session;
  if (!session.start()) return;
  ASSERT_TRUE(
      session.server().send({{"jsonrpc", "2.0"}, {"method", "exit"}, {"params", {{"x", 1}}}}));
  std::optional<ExitStatus> status = session.server().wait(kWait);
  ASSERT_TRUE(status.has_value()) << "the server did not end";
  EXPECT_EQ(status->code, 1) << session.server().stderr_text();
}

// A server that reads nothing and writes nothing: the harness gives up on it within its time
// limits instead of waiting for ever.
TEST(SessionTest, AHungServerFailsTheWaitsInsteadOfHangingThem) {
  TempProject project(std::vector<std::pair<std::string, std::string>>{
      {"stuck.sh", "#!/bin/sh\nexec sleep 120\n"}});
  const std::filesystem::path stuck = project.root() / "stuck.sh";
  std::filesystem::permissions(stuck, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  ServerProcess server(stuck, project.root(), {}, plain_editor_answer);
  server.set_write_timeout(Millis(200));
  const auto start = std::chrono::steady_clock::now();
  // Far more than a pipe holds.
  EXPECT_FALSE(server.write(std::string(size_t(8) << 20, ' ')));
  EXPECT_FALSE(server.next(Millis(200)).has_value());
  EXPECT_FALSE(server.wait(Millis(200)).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

} // namespace
} // namespace torvane::lsp::testing

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TORVANE [gtest options]\n", argv[0]);
    return 2;
  }
  torvane::lsp::testing::g_torvane = argv[1];
  return RUN_ALL_TESTS();
}
