// The phases the reading thread runs itself: the handshake before the server exists, and the
// shutdown phase. The client's messages come from a channel; what the server answers is read
// from another.

#include "lib/lsp/server/server.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

// `params` defaults to JSON null, which suffices for requests that are refused by method alone.
Message request(std::string method, int32_t id, Json params = nullptr) {
  return Request{std::move(method), RequestId(id), std::nullopt, std::move(params)};
}
Message notification(std::string method, Json params = nullptr) {
  return Notification{std::move(method), std::move(params), std::nullopt};
}

// Feeds `incoming` to `phase` (given the server's sender and the reader) and gives what the
// server sent.
template <typename F> std::vector<Response> run(std::vector<Message> incoming, F &&phase) {
  auto [client, server_in] = message_channel();
  // All messages are queued before the phase starts, so everything runs on one thread. The
  // client's end is then dropped, so a phase that reads past the last message sees the end of the
  // input instead of waiting for ever.
  for (Message &m : incoming) EXPECT_TRUE(client.send(std::move(m)));
  { [[maybe_unused]] MessageSender dropped = std::move(client); }
  MessageReader reader = MessageReader::from_channel(std::move(server_in));
  auto [server_out, received] = message_channel();
  // The phase only borrows the sender. Dropping it afterwards is what ends the `recv` loop below.
  phase(server_out, reader);
  { [[maybe_unused]] MessageSender dropped = std::move(server_out); }
  std::vector<Response> out;
  // Anything sent that is not a response is skipped, so the counts in the tests are counts of
  // responses.
  while (std::optional<Message> m = received.recv())
    if (auto *r = std::get_if<Response>(&*m)) out.push_back(std::move(*r));
  return out;
}

TEST(Handshake, EarlyMessagesShutdownAndExit) {
  // A request before "initialize" is refused; "shutdown" is answered; "exit" ends the wait.
  std::optional<InitializeStart> started;
  // The hover with id 1 is refused, "didOpen" is only logged, and "shutdown" moves on to
  // `shutdown_finish`, which refuses the hover with id 3 under another code. That makes three
  // responses from five messages.
  std::vector<Response> sent =
      run({request("textDocument/hover", 1), notification("textDocument/didOpen"),
           request("shutdown", 2), request("textDocument/hover", 3), notification("exit")},
          [&](const MessageSender &sender, MessageReader &reader) {
            Result<std::optional<InitializeStart>> result = initialize_start(sender, reader);
            // A failing `ASSERT` leaves only the lambda, which still keeps `value()` from being
            // called on an error.
            ASSERT_TRUE(result.ok());
            started = std::move(result).value();
          });
  // `started` is empty from the beginning, so this check says something only together with the
  // assertion inside the lambda.
  EXPECT_FALSE(started);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].error->code, -32002);
  EXPECT_EQ(sent[0].error->message, "Expected an initialize request");
  EXPECT_EQ(sent[1].id, RequestId(2));
  EXPECT_FALSE(sent[1].error);
  EXPECT_EQ(sent[2].error->code, -32600);
  EXPECT_EQ(sent[2].error->message, "ShutdownRequest already requested");
}

TEST(Handshake, InitializeParamsThatDoNotRead) {
  // None of the three has "capabilities", which the typed parameters require; an object with just
  // that key does read, as the last test shows.
  for (Json params : {Json(nullptr), Json::object(), Json::array()}) {
    std::vector<Response> sent =
        run({request("initialize", 1, params)}, [&](const MessageSender &s, MessageReader &r) {
          EXPECT_FALSE(initialize_start(s, r).ok()) << params.dump();
        });
    // The request stays unanswered; the command fails with the error.
    EXPECT_TRUE(sent.empty());
  }
}

TEST(Handshake, InitializeThenInitialized) {
  const Json params = {{"capabilities",
                        {{"textDocument",
                          {{"publishDiagnostics", {{"markupMessageSupport", true}}},
                           {"diagnostic", {{"markupMessageSupport", false}}}}}}},
                       {"initializationOptions", {{"torvane", {{"syncNotebooks", false}}}}}};
  std::optional<InitializeStart> started;
  bool initialized = false;
  // One queue feeds both halves of the handshake: `initialize_start` stops after the first
  // message, and `initialize_finish` refuses the second "initialize" and returns on "initialized".
  std::vector<Response> sent =
      run({request("initialize", 1, params), request("initialize", 2), notification("initialized")},
          [&](const MessageSender &sender, MessageReader &reader) {
            started = std::move(initialize_start(sender, reader)).value();
            // Guards the uses of `started->` just below.
            ASSERT_TRUE(started);
            const auto caps = capabilities(IndexingMode::None, started->params);
            initialized =
                initialize_finish(sender, reader, started->id, caps, "torvane-lsp", "1.0");
          });
  // Repeated outside because the assertion in the lambda does not stop the test body.
  ASSERT_TRUE(started);
  // The boolean under "diagnostic" wins over the one under "publishDiagnostics".
  EXPECT_FALSE(started->markup_message_support);
  EXPECT_TRUE(initialized);
  ASSERT_EQ(sent.size(), 2u);
  const Json &result = *sent[0].result;
  EXPECT_EQ(result["serverInfo"], (Json{{"name", "torvane-lsp"}, {"version", "1.0"}}));
  // On a const `Json`, `[]` must not be used with a missing key, hence `contains` for the keys
  // expected to be absent.
  const Json &caps = result["capabilities"];
  // Indexing off: no references, rename, call or type hierarchy; notebooks switched off.
  for (const char *absent : {"referencesProvider", "renameProvider", "callHierarchyProvider",
                             "typeHierarchyProvider", "notebookDocumentSync"})
    EXPECT_FALSE(caps.contains(absent)) << absent;
  // The options set only `syncNotebooks`, so hover keeps its default.
  EXPECT_EQ(caps["hoverProvider"], true);
  EXPECT_EQ(caps["workspaceSymbolProvider"], true);
  EXPECT_EQ(caps["textDocumentSync"]["change"], 2);
  EXPECT_EQ(sent[1].error->code, -32002);
  EXPECT_EQ(sent[1].error->message,
            "Unexpected request before initialized notification: initialize");
}

TEST(Handshake, CapabilitiesFollowTheIndexingModeAndTheOptions) {
  // Null options leave "initializationOptions" out altogether. The result is compared as JSON, the
  // form in which a client receives it.
  auto caps = [](IndexingMode mode, Json options) {
    Json params = {{"capabilities", Json::object()}};
    if (!options.is_null()) params["initializationOptions"] = std::move(options);
    return lsp_types::to_json(
        capabilities(mode, lsp_types::read_json<lsp_types::InitializeParams>(params).value()));
  };
  const Json full = caps(IndexingMode::LazyNonBlockingBackground, nullptr);
  EXPECT_EQ(full["typeHierarchyProvider"], true);
  EXPECT_EQ(full["referencesProvider"], true);
  EXPECT_TRUE(full.contains("notebookDocumentSync"));
  // The sizes catch a name added or lost in the legend, though not two names swapped.
  EXPECT_EQ(full["semanticTokensProvider"]["legend"]["tokenTypes"].size(), 23u);
  EXPECT_EQ(full["semanticTokensProvider"]["legend"]["tokenModifiers"].size(), 19u);
  // Options that are not booleans, or not under "torvane", change nothing.
  EXPECT_EQ(caps(IndexingMode::LazyBlocking, {{"torvane", {{"customHoverProvider", "yes"}}}}),
            caps(IndexingMode::LazyBlocking, nullptr));
  // The key sits beside "torvane" instead of inside it, so notebooks stay announced.
  EXPECT_EQ(caps(IndexingMode::LazyBlocking, {{"syncNotebooks", false}}),
            caps(IndexingMode::LazyBlocking, nullptr));
  // A real boolean in the right place does count, and `true` comes out as `false` because the
  // option is negated.
  EXPECT_EQ(caps(IndexingMode::LazyBlocking,
                 {{"torvane", {{"customHoverProvider", true}}}})["hoverProvider"],
            false);
}

} // namespace
} // namespace torvane::lsp
