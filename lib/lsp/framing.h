// File: lib/lsp/framing.h
//
// Messages cross a byte stream in frames: header lines ending in CR LF, an empty line, then a
// body of exactly "Content-Length" bytes holding the compact JSON envelope. `read_lsp_message`
// reads one frame from a buffered byte reader; `MessageReader::recv`, the receiving side of a
// connection, returns the next message or nothing, and nothing ends the conversation: at the
// end of input and after any malformed frame alike (the reader never resynchronises).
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
  friend bool operator==(const ReadError &, const ReadError &) = default;
};

struct EndOfInput {
  friend bool operator==(EndOfInput, EndOfInput) = default;
};

using FrameOutcome = std::variant<Message, EndOfInput, ReadError>;

// Reads one frame; leaves the reader just after it.
FrameOutcome read_lsp_message(BufferedReader &reader);

// The text of a UTF-8 error, as in "invalid utf-8 sequence of 1 bytes from index 3"; nothing for
// valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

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

  // The next message; nothing at the end of input, for any malformed frame, or when the
  // channel's senders are gone. Once it has returned nothing, it is not called again.
  std::optional<Message> recv();
  // Why the last `recv` returned nothing, when a frame failed (for tests and logs).
  const std::optional<ReadError> &last_failure() const { return last_failure_; }

private:
  explicit MessageReader(std::variant<BufferedReader, MessageReceiver> source)
      : source_(std::move(source)) {}
  std::variant<BufferedReader, MessageReceiver> source_;
  std::optional<ReadError> last_failure_;
};

} // namespace torvane::lsp
