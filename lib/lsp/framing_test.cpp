// File: lib/lsp/framing_test.cpp
//
// Reading frames: the header lines tolerated and refused, the ends of input, bodies split
// across reads, oversized frames.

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

// What the first frame of `bytes` reads as: the method, "<end>", or the failure text.
std::string first_outcome(std::string bytes) {
  BufferedReader reader(string_source(std::move(bytes)));
  FrameOutcome outcome = read_lsp_message(reader);
  if (auto *message = std::get_if<Message>(&outcome)) {
    if (auto *n = std::get_if<Notification>(message)) return n->method;
    if (auto *r = std::get_if<Request>(message)) return r->method;
    return "<response>";
  }
  if (std::holds_alternative<EndOfInput>(outcome)) return "<end>";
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
      {"Content-Length: 2\r\n\r\n{}", "invalid body: missing id or method"},
      {"Content-Length: 0\r\n\r\n", "invalid body: EOF while parsing a value at line 1 column 0"},
      {"Content-Length: 2\r\n\r\n\xc3(",
       "invalid body: invalid utf-8 sequence of 1 bytes from index 0"},
      {"Content-Length: 1\r\n\r\n\xe2",
       "invalid body: incomplete utf-8 byte sequence from index 0"},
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

TEST(FramingTest, MalformedFrameEndsTheInput) {
  MessageReader reader = MessageReader::from_source(
      string_source(frame(kExit) + "Content-Length: 2\r\n\r\n{}" + frame(kExit)));
  EXPECT_TRUE(reader.recv().has_value());
  EXPECT_FALSE(reader.recv().has_value());
  ASSERT_TRUE(reader.last_failure().has_value());
  EXPECT_EQ(reader.last_failure()->kind, ReadErrorKind::InvalidData);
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
