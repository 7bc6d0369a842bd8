// Reading frames: the header lines tolerated and refused, the ends of input, bodies split
// across reads, oversized frames; bodies that are no message (answered, then skipped) and text
// that is not UTF-8 (read as U+FFFD).

#include "lib/lsp/framing.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

// A source that hands out its bytes a few at a time, as a pipe may.
class TrickleSource final : public ByteSource {
public:
  TrickleSource(std::string bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {}
  ssize_t read(char *buffer, size_t size) override {
    const size_t n = std::min({size, step_, bytes_.size() - pos_});
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

private:
  std::string bytes_;
  size_t step_;
  size_t pos_ = 0;
};

std::string frame(std::string_view body) { return frame_header(body.size()) + std::string(body); }

constexpr std::string_view kExit = R"({"jsonrpc":"2.0","method":"exit"})";

// What the first frame of `bytes` reads as: the method, "<end>", the failure text, or
// "<unreadable> " and the text of a body that is no message.
std::string first_outcome(std::string bytes) {
  BufferedReader reader(string_source(std::move(bytes)));
  FrameOutcome outcome = read_lsp_message(reader);
  if (auto *message = std::get_if<Message>(&outcome)) {
    if (auto *n = std::get_if<Notification>(message)) return n->method;
    if (auto *r = std::get_if<Request>(message)) return r->method;
    return "<response>";
  }
  if (std::holds_alternative<EndOfInput>(outcome)) return "<end>";
  if (auto *bad = std::get_if<UnreadableMessage>(&outcome)) return "<unreadable> " + bad->text;
  return std::get<ReadError>(outcome).text;
}

TEST(FramingTest, HeaderLines) {
  const std::string body(kExit);
  const struct {
    std::string bytes;
    std::string outcome;
  } cases[] = {
      {frame(body), "exit"},
      {"content-length: 33\r\n\r\n" + body, "exit"},
      {"CONTENT-LENGTH: 33\r\n\r\n" + body, "exit"},
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 33\r\n\r\n" +
           body,
       "exit"},
      {"Content-Length: 33\r\nContent-Type: x\r\n\r\n" + body, "exit"},
      {"Content-Length: +33\r\n\r\n" + body, "exit"},
      {"Content-Length: 5\r\nContent-Length: 33\r\n\r\n" + body, "exit"},
      {"Content-Length:33\r\n\r\n" + body, "missing required content-length header"},
      {"Content-Length:  33\r\n\r\n" + body,
       "invalid content-length: invalid digit found in string"},
      {"Content-Length: 33 \r\n\r\n" + body,
       "invalid content-length: invalid digit found in string"},
      {"Content-Length: -1\r\n\r\n", "invalid content-length: invalid digit found in string"},
      {"Content-Length: +\r\n\r\n", "invalid content-length: invalid digit found in string"},
      {"Content-Length: \r\n\r\n",
       "invalid content-length: cannot parse integer from empty string"},
      {"Content-Length: 99999999999999999999\r\n\r\n",
       "invalid content-length: number too large to fit in target type"},
      {"Content-Length: 3\xff\r\n\r\n",
       "invalid content-length: invalid utf-8 sequence of 1 bytes from index 1"},
      {"Content-Length: 33\n\r\n" + body, "header must end with \\r\\n"},
      {"\n", "header must end with \\r\\n"},
      {"Content-Length: 2\r\n\r\n{}", "<unreadable> invalid body: missing id or method"},
      {"Content-Length: 0\r\n\r\n",
       "<unreadable> invalid body: EOF while parsing a value at line 1 column 0"},
      {"Content-Length: 2\r\n\r\n\xc3(",
       "<unreadable> invalid body: expected value at line 1 column 2"},
      {"Content-Length: 1\r\n\r\n\xe2",
       "<unreadable> invalid body: expected value at line 1 column 2"},
      {"Content-Length: 33\r\n\r\n{\"jsonrpc\"", "failed to fill whole buffer"},
      {"Content-Length: 1099511627776\r\n\r\n",
       "content-length 1099511627776 exceeds the limit of 268435456 bytes"},
      {"", "<end>"},
      {"Content-Length: 33\r\n", "<end>"},
      {"Content-Length: 3", "failed to read header"},
      {std::string(kMaxHeaderLine + 10, 'x'), "header line too long"},
  };
  for (const auto &c : cases) EXPECT_EQ(first_outcome(c.bytes), c.outcome) << c.bytes;
}

TEST(FramingTest, FramesBackToBackAndSplit) {
  const std::string hover =
      R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"x":"\u00e9\ud83d\ude00"}})";
  const std::string stream = frame(hover) + frame(kExit) + frame(hover);
  for (size_t step : {size_t(1), size_t(7), size_t(8192)}) {
    MessageReader reader =
        MessageReader::from_source(std::make_unique<TrickleSource>(stream, step));
    std::vector<std::string> methods;
    while (std::optional<Message> message = reader.recv()) {
      if (auto *r = std::get_if<Request>(&*message)) {
        EXPECT_EQ(r->params["x"], "\u00e9\U0001F600");
        methods.push_back(r->method);
      } else {
        methods.push_back(std::get<Notification>(*message).method);
      }
    }
    EXPECT_EQ(methods,
              (std::vector<std::string>{"textDocument/hover", "exit", "textDocument/hover"}));
    EXPECT_FALSE(reader.last_failure().has_value());
  }
}

// A frame whose end is lost ends the input, whatever follows it, and nothing is answered.
TEST(FramingTest, LostFrameEndsTheInput) {
  const struct {
    std::string bytes;
    ReadErrorKind kind;
  } cases[] = {
      {"Content-Length: x\r\n\r\n" + frame(kExit), ReadErrorKind::InvalidData},
      {"Content-Length: 33\n\r\n" + frame(kExit), ReadErrorKind::InvalidData},
      {"Content-Type: x\r\n\r\n" + frame(kExit), ReadErrorKind::InvalidData},
      {"Content-Length: 99999999999\r\n\r\n" + frame(kExit), ReadErrorKind::InvalidData},
      {"Content-Length: 40\r\n\r\n" + std::string(kExit), ReadErrorKind::UnexpectedEof},
      {"Content-Len", ReadErrorKind::UnexpectedEof},
  };
  for (const auto &c : cases) {
    MessageReader reader = MessageReader::from_source(string_source(frame(kExit) + c.bytes));
    auto [replies, answers] = message_channel();
    EXPECT_TRUE(reader.recv(replies).has_value());
    EXPECT_FALSE(reader.recv(replies).has_value()) << c.bytes;
    ASSERT_TRUE(reader.last_failure().has_value()) << c.bytes;
    EXPECT_EQ(reader.last_failure()->kind, c.kind) << c.bytes;
    { MessageSender dropped = std::move(replies); }
    EXPECT_FALSE(answers.recv().has_value()) << c.bytes;
  }
  // Input that ends between frames is a clean end.
  MessageReader reader = MessageReader::from_source(string_source(frame(kExit)));
  EXPECT_TRUE(reader.recv().has_value());
  EXPECT_FALSE(reader.recv().has_value());
  EXPECT_FALSE(reader.last_failure().has_value());
}

// A body that is no message is answered (or, shaped as a response, only logged) and skipped: the
// request in the next frame is read. -32700 for a body that is not JSON, -32600 for JSON that is
// no message; under the request's id when one reads before the fault, else under a null id.
TEST(FramingTest, UnreadableBodiesAreAnsweredAndSkipped) {
  const std::string deep =
      R"({"id":6,"method":"m","params":)" + std::string(200, '[') + std::string(200, ']') + "}";
  const std::string null_byte = std::string(R"({"id":7,"method":"m)") + '\0' + "\"}";
  const struct {
    std::string body;
    // The reply as the server writes it; empty when nothing is answered.
    std::string reply;
  } cases[] = {
      // Not JSON.
      {"{x}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"invalid body: key must be a string at line 1 column 2"}})"},
      {"",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"invalid body: EOF while parsing a value at line 1 column 0"}})"},
      {R"({"id":3,"method":"m","params":{"a":)",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32700,"message":"invalid body: EOF while parsing a value at line 1 column 35"}})"},
      {null_byte,
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32700,"message":"invalid body: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"}})"},
      {R"({"id":8,"method":"m","params":{"n":-1e999}})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32700,"message":"invalid body: number out of range at line 1 column 42"}})"},
      {"\xff",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"invalid body: expected value at line 1 column 2"}})"},
      // JSON, but no message: a batch, scalars, objects without id and method.
      {R"([{"jsonrpc":"2.0","id":1,"method":"m"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid body: a batch (an array of messages) is not supported"}})"},
      {" [ ] ",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid body: a batch (an array of messages) is not supported"}})"},
      {"5",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid body: invalid type: integer `5`, expected struct JsonRpcMessage at line 1 column 1"}})"},
      {R"("\ud800")",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid body: invalid type: string \"�\", expected struct JsonRpcMessage at line 1 column 8"}})"},
      {"null",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid body: invalid type: null, expected struct JsonRpcMessage at line 1 column 4"}})"},
      {"{}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid body: missing id or method"}})"},
      {R"({"jsonrpc":"2.0","params":{}})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid body: missing id or method"}})"},
      // A request whose envelope does not read: answered under its id, wherever the id stands.
      {R"({"id":3,"method":5})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"invalid body: invalid type: integer `5`, expected a string at line 1 column 18"}})"},
      {R"({"method":"m","activityKey":{"id":"k"},"id":"a"})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32600,"message":"invalid body: missing field `name` at line 1 column 38"}})"},
      {R"({"jsonrpc":2,"id":4,"method":"m"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"invalid body: invalid type: integer `2`, expected a borrowed string at line 1 column 12"}})"},
      {R"({"id":2147483648,"method":"m"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid body: data did not match any variant of untagged enum RequestId at line 1 column 16"}})"},
      {deep,
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32600,"message":"invalid body: recursion limit exceeded at line 1 column 159"}})"},
      // Shaped as a response to one of the server's requests: an answer under that id would be
      // taken for the client's reply to a request of its own.
      {R"({"id":3,"error":{"code":"x"}})", ""},
      {R"({"id":3,"result":)", ""},
      // Cut short after the id, before any member that tells: a request's, answered under it.
      {R"({"jsonrpc":"2.0","id":9,"meth)",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32700,"message":"invalid body: EOF while parsing a string at line 1 column 29"}})"},
  };
  for (const auto &c : cases) {
    MessageReader reader = MessageReader::from_source(
        string_source(frame(c.body) + frame(R"({"jsonrpc":"2.0","id":42,"method":"next"})")));
    auto [replies, answers] = message_channel();
    std::optional<Message> next = reader.recv(replies);
    ASSERT_TRUE(next.has_value()) << c.body;
    EXPECT_EQ(std::get<Request>(*next).id, RequestId(42)) << c.body;
    EXPECT_FALSE(reader.recv(replies).has_value());
    EXPECT_FALSE(reader.last_failure().has_value()) << c.body;
    { MessageSender dropped = std::move(replies); }
    std::optional<Message> reply = answers.recv();
    EXPECT_EQ(reply ? JsonRpcMessage::from_message(std::move(*reply)).write() : "", c.reply)
        << c.body;
    EXPECT_FALSE(answers.recv().has_value()) << c.body;
  }
  // Without a way to answer, the reader still skips them.
  MessageReader reader = MessageReader::from_source(string_source(frame("{x}") + frame(kExit)));
  std::optional<Message> next = reader.recv();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(std::get<Notification>(*next).method, "exit");
}

// Text that is not UTF-8 reads with U+FFFD in place of each maximal ill-formed subsequence, so a
// document change carrying it still applies.
TEST(FramingTest, InvalidUtf8ReadsAsReplacement) {
  const struct {
    std::string text;
    std::string read;
  } cases[] = {
      {"a\xff"
       "b",
       "a\uFFFDb"},
      {"\xe2\x82", "\uFFFD"},
      {"\xe2\x82x", "\uFFFDx"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xf0\x9f\x98", "\uFFFD"},
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"ok \xc3\xa9 \xf0\x9f\x98\x80", "ok \u00e9 \U0001F600"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(replace_invalid_utf8(c.text), c.read) << c.text;
    const std::string body =
        R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"text":")" + c.text +
        "\"}}";
    MessageReader reader = MessageReader::from_source(string_source(frame(body)));
    std::optional<Message> message = reader.recv();
    ASSERT_TRUE(message.has_value()) << c.text;
    EXPECT_EQ(std::get<Notification>(*message).params["text"], c.read) << c.text;
  }
  // Outside a string the replacement is still no JSON.
  EXPECT_EQ(first_outcome(frame("{\"method\":\"m\",\xff:1}")),
            "<unreadable> invalid body: key must be a string at line 1 column 15");
}

// A 100 MB frame is read whole, in chunks, and its string survives.
TEST(FramingTest, LargeFrame) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "single-threaded; a minute under ThreadSanitizer for nothing";
#endif
  const std::string text(100u << 20, 'a');
  const std::string body = R"({"jsonrpc":"2.0","method":"m","params":{"text":")" + text + "\"}}";
  MessageReader reader = MessageReader::from_source(string_source(frame(body)));
  std::optional<Message> message = reader.recv();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(std::get<Notification>(*message).params["text"].get_ref<const std::string &>().size(),
            text.size());
}

TEST(FramingTest, FrameHeader) {
  EXPECT_EQ(frame_header(33), "Content-Length: 33\r\n\r\n");
  EXPECT_EQ(frame_header(33).size() - 4, 18u);
}

} // namespace
} // namespace torvane::lsp
