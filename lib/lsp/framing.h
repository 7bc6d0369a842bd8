// Messages cross a byte stream in frames: header lines ending in CR LF, an empty line, then a
// body of exactly "Content-Length" bytes holding the compact JSON envelope. `read_lsp_message`
// reads one frame from a buffered byte reader; `MessageReader::recv`, the receiving side of a
// connection, returns the next message or nothing, and nothing ends the conversation.
//
// One bad message must not end a session: a frame that was read whole but whose body is not a
// message is answered (-32700 when the body is not JSON, -32600 when it is JSON but no message)
// and logged, and reading goes on with the next frame. Only a frame whose end cannot be known
// (a bad header block, an input that ends inside the frame, a read error) ends the input, since
// nothing after it can be trusted to start a frame; `last_failure()` then says why. Bytes that
// are not UTF-8 read as U+FFFD, as do escapes of lone surrogates: dropping a document change
// for one odd character would leave the server's copy of the document wrong from then on.
//
// Limits: the protocol bounds neither a header line nor the announced length. A header line
// longer than `kMaxHeaderLine` or a length above `kMaxContentLength` fails the frame (and so
// ends the input); below the limit, a body buffer larger than `kBodyChunk` grows only as the
// bytes arrive, so a length that the input never delivers costs nothing.

#pragma once

#include "lib/lsp/channel.h"
#include "lib/lsp/message.h"

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace torvane::lsp {

inline constexpr size_t kMaxHeaderLine = size_t(64) << 10;
inline constexpr size_t kMaxContentLength = size_t(256) << 20;
inline constexpr size_t kBodyChunk = size_t(16) << 20;
inline constexpr size_t kReadBufferSize = 8192;

// Where a reader's bytes come from.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`: the count, 0 at the end of input, -1 with errno set on
  // failure.
  virtual ssize_t read(char *buffer, size_t size) = 0;
};

// A file descriptor: standard input (not closed) or a socket (closed with the source).
std::unique_ptr<ByteSource> fd_source(int fd, bool owned);
// Bytes held in memory (tests and benchmarks).
std::unique_ptr<ByteSource> string_source(std::string bytes);

// A source behind an 8192-byte buffer.
class BufferedReader {
public:
  explicit BufferedReader(std::unique_ptr<ByteSource> source);

  // Appends bytes up to and including the next line feed, or to the end of input, to `line`,
  // taking at most `limit` bytes. False with errno on a read failure.
  bool read_line(std::string &line, size_t limit);
  // Appends exactly `count` bytes to `out`; false at an early end of input (`*eof` set) or on a
  // read failure (errno set).
  bool read_exact(std::string &out, size_t count, bool *eof);

private:
  // Refills an empty buffer; false on failure. At the end of input the buffer stays empty.
  bool fill();

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

enum class ReadErrorKind : uint8_t { UnexpectedEof, InvalidData, Io };

struct ReadError {
  ReadErrorKind kind;
  std::string text;
  // A request whose body the input ended in, when its id reads before the end: answered
  // -32700 before the conversation ends.
  std::optional<RequestId> truncated_request;
  friend bool operator==(const ReadError &, const ReadError &) = default;
};

struct EndOfInput {
  friend bool operator==(EndOfInput, EndOfInput) = default;
};

// A frame read whole whose body is no message. The next frame starts right after it.
struct UnreadableMessage {
  // error_codes::kParseError or kInvalidRequest.
  int32_t code;
  // What the reply goes to: the request's id, or nothing (answered with a null id).
  std::optional<RequestId> id;
  // False for a body shaped as a response (an id and no method in a whole JSON value, or a
  // "result" or "error" member): that id is one of the server's own, so an answer would be
  // taken for the client's reply to one of its requests. A body cut short before its method
  // (an id, then the end of the text) is a request's.
  bool answer;
  // "invalid body: ...".
  std::string text;
  friend bool operator==(const UnreadableMessage &, const UnreadableMessage &) = default;
};

using FrameOutcome = std::variant<Message, EndOfInput, ReadError, UnreadableMessage>;

// Reads one frame; leaves the reader just after it.
FrameOutcome read_lsp_message(BufferedReader &reader);

// The text of a UTF-8 error, as in "invalid utf-8 sequence of 1 bytes from index 3"; nothing for
// valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);
// `bytes` with each maximal invalid subsequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// The reply to an unreadable message; nothing when it is not to be answered.
std::optional<Response> unreadable_reply(const UnreadableMessage &unreadable);

// The frame of one outgoing body: "Content-Length: N\r\n\r\n" then the body.
std::string frame_header(size_t body_length);

// The receiving end of a connection, used by one thread.
class MessageReader {
public:
  // Frames from the process's standard input.
  static MessageReader stdin_reader();
  // Frames from any byte source (a socket, or bytes in memory).
  static MessageReader from_source(std::unique_ptr<ByteSource> source);
  // Whole messages from a channel.
  static MessageReader from_channel(MessageReceiver receiver);

  MessageReader(MessageReader &&) noexcept = default;
  MessageReader &operator=(MessageReader &&) noexcept = default;

  // The next message; nothing at the end of input, after a frame whose end was lost, or when
  // the channel's senders are gone. Once it has returned nothing, it is not called again. A
  // frame whose body is no message is logged, answered through `replies` (see
  // `unreadable_reply`), and skipped.
  std::optional<Message> recv(const MessageSender &replies);
  // The same for a reader that cannot answer: unreadable messages are logged and skipped.
  std::optional<Message> recv();
  // Why the last `recv` returned nothing, when a frame failed: the input did not end cleanly.
  const std::optional<ReadError> &last_failure() const { return last_failure_; }
  // Whether the client asked for "shutdown" on this connection: without it, an "exit" or the
  // end of the input ends the session abnormally.
  bool shutdown_requested() const { return shutdown_requested_; }
  void note_shutdown_requested() { shutdown_requested_ = true; }

private:
  explicit MessageReader(std::variant<BufferedReader, MessageReceiver> source)
      : source_(std::move(source)) {}
  std::optional<Message> next(const MessageSender *replies);
  std::variant<BufferedReader, MessageReceiver> source_;
  std::optional<ReadError> last_failure_;
  bool shutdown_requested_ = false;
};

} // namespace torvane::lsp
