/*
 * Turns a byte stream into LSP messages. A byte source feeds BufferedReader, read_lsp_message
 * takes one frame from it and sorts the result into a message, a clean end, a fatal read error or
 * a whole frame that holds no message, and MessageReader loops over those outcomes. Header lines
 * pass through the buffer, while a body takes what is buffered and then reads straight from the
 * source, so the two read methods must share one BufferedReader. Body text is repaired to valid
 * UTF-8 before the JSON is parsed. Unreadable frames are skipped after an optional reply; a read
 * error is kept as the last failure.
 */
#include "lib/lsp/framing.h"

#include "util/log.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane::lsp {

namespace {

class FdSource final : public ByteSource {
public:
  FdSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdSource() override {
    if (owned_) ::close(fd_);
  }
  ssize_t read(char *buffer, size_t size) override {
    while (true) {
      const ssize_t n = ::read(fd_, buffer, size);
      // A signal that interrupts the read is not a failure. Other errors return -1 with errno
      // untouched, since read_lsp_message builds its error text from errno.
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

private:
  int fd_;
  bool owned_;
};

class StringSource final : public ByteSource {
public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  ssize_t read(char *buffer, size_t size) override {
    // pos_ never passes the size, so the subtraction cannot wrap. Once all bytes are handed out n
    // is 0, which callers take as the end of input.
    const size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

private:
  std::string bytes_;
  size_t pos_ = 0;
};

std::string io_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

ReadError invalid_data(std::string text) {
  return ReadError{ReadErrorKind::InvalidData, std::move(text)};
}

// An unsigned 64-bit decimal: an optional "+" and one or more digits, nothing else.
std::optional<std::string_view> parse_length(std::string_view text, uint64_t *out) {
  // The empty check runs before the sign is removed, so "" and "+" fail with different texts.
  if (text.empty()) return "cannot parse integer from empty string";
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return "invalid digit found in string";
  uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return "invalid digit found in string";
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests whether value * 10 + digit would pass UINT64_MAX without computing it: after
    // 1844674407370955161 a digit 5 still fits, a 6 does not. The loop goes on after an overflow
    // so that a later non-digit is still reported as an invalid digit; the wrapped value is then
    // discarded.
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (overflow) return "number too large to fit in target type";
  *out = value;
  return std::nullopt;
}

// Reads 16 characters without checking the length, so the caller must pass at least that many. The
// space after the colon is part of the match, and only ASCII letters are folded.
bool is_content_length_name(std::string_view line) {
  static constexpr std::string_view kName = "content-length: ";
  for (size_t i = 0; i < kName.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

} // namespace

std::unique_ptr<ByteSource> fd_source(int fd, bool owned) {
  return std::make_unique<FdSource>(fd, owned);
}

std::unique_ptr<ByteSource> string_source(std::string bytes) {
  return std::make_unique<StringSource>(std::move(bytes));
}

BufferedReader::BufferedReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buffer_(new char[kReadBufferSize]) {}

bool BufferedReader::fill() {
  // Drops whatever the buffer held, so this may be called only when begin_ equals end_. Resetting
  // first also leaves the buffer empty if the read fails.
  begin_ = end_ = 0;
  const ssize_t n = source_->read(buffer_.get(), kReadBufferSize);
  if (n < 0) return false;
  end_ = static_cast<size_t>(n);
  return true;
}

bool BufferedReader::read_line(std::string &line, size_t limit) {
  while (line.size() < limit) {
    if (begin_ == end_) {
      if (!fill()) return false;
      if (end_ == 0) return true;
    }
    // The limit counts what the line already holds, not just what this call adds. A line feed
    // beyond the limit is not seen and stays buffered.
    const size_t available = std::min(end_ - begin_, limit - line.size());
    const char *start = buffer_.get() + begin_;
    const void *newline = std::memchr(start, '\n', available);
    const size_t take =
        newline ? static_cast<size_t>(static_cast<const char *>(newline) - start) + 1 : available;
    line.append(start, take);
    begin_ += take;
    if (newline) return true;
  }
  // True covers three endings: a line feed, the limit reached, or the end of input. The caller
  // tells them apart by the last character and the size of the line.
  return true;
}

bool BufferedReader::read_exact(std::string &out, size_t count, bool *eof) {
  *eof = false;
  size_t remaining = count;
  // Buffered bytes precede anything still in the source, so they go first. For a 300-byte body
  // with 120 bytes buffered, 120 are copied and 180 read directly. If the buffer holds more than
  // the body, the rest stays for the next frame.
  const size_t buffered = std::min(end_ - begin_, remaining);
  out.append(buffer_.get() + begin_, buffered);
  begin_ += buffered;
  remaining -= buffered;
  while (remaining > 0) {
    // Large bodies go straight into the output, which grows a chunk at a time.
    const size_t old_size = out.size();
    const size_t step = std::min(remaining, kBodyChunk);
    out.resize(old_size + step);
    size_t got = 0;
    while (got < step) {
      const ssize_t n = source_->read(out.data() + old_size + got, step - got);
      if (n < 0) {
        // Cuts off the part of the chunk that was never filled, so the output holds only received
        // bytes; read_lsp_message inspects such a partial body for a request id.
        out.resize(old_size + got);
        return false;
      }
      if (n == 0) {
        out.resize(old_size + got);
        *eof = true;
        return false;
      }
      got += static_cast<size_t>(n);
    }
    remaining -= step;
  }
  return true;
}

namespace {

// The first ill-formed sequence at or after `from`: where it starts, how many of its bytes form
// a valid prefix (at least 1), and whether it is cut off by the end of the bytes.
struct Utf8Fault {
  size_t index;
  size_t length;
  bool incomplete;
};

// `from` must lie on a sequence boundary: a start inside a valid character would be reported as a
// fault.
std::optional<Utf8Fault> first_utf8_fault(std::string_view bytes, size_t from) {
  const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
  const size_t n = bytes.size();
  size_t i = from;
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, s + i, 8);
      // The mask picks the top bit of each byte, which is clear in ASCII, so the test does not
      // depend on byte order. The memcpy allows any alignment.
      if ((chunk & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (!sequence.well_formed) return Utf8Fault{i, sequence.length, sequence.cut_off};
    i += sequence.length;
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::optional<Utf8Fault> fault = first_utf8_fault(bytes, 0);
  if (!fault) return std::nullopt;
  if (fault->incomplete)
    return fmt::format("incomplete utf-8 byte sequence from index {}", fault->index);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault->length,
                     fault->index);
}

std::string replace_invalid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  // U+FFFD takes three bytes and may replace a single one, so the result can outgrow the input.
  out.reserve(bytes.size() + 16);
  size_t done = 0;
  while (std::optional<Utf8Fault> fault = first_utf8_fault(bytes, done)) {
    out.append(bytes.substr(done, fault->index - done));
    out.append(kReplacement);
    // For "a", 0xFF, "b" the fault is at index 1 with length 1, so the search resumes at 2 and "b"
    // is kept. A length of at least 1 guarantees progress. A sequence cut off at the end becomes
    // one replacement, and the final append adds nothing.
    done = fault->incomplete ? bytes.size() : fault->index + fault->length;
  }
  out.append(bytes.substr(done));
  return out;
}

namespace {

// Whether a body is a JSON-RPC batch: an array of objects, or an empty array (the array form
// of one message holds its members' values, never an object first).
bool is_batch(std::string_view body) {
  const size_t open = body.find_first_not_of(" \t\r\n");
  if (open == std::string_view::npos || body[open] != '[') return false;
  const size_t first = body.find_first_not_of(" \t\r\n", open + 1);
  return first != std::string_view::npos && (body[first] == '{' || body[first] == ']');
}

UnreadableMessage unreadable(std::string_view body, std::string text) {
  const UnreadableBody inspected = inspect_unreadable_body(body);
  const int32_t code = inspected.is_json ? error_codes::kInvalidRequest : error_codes::kParseError;
  // A whole JSON value with an id and no method is a response; one that is not JSON names its
  // kind only by the members it got to.
  const bool response_shaped =
      inspected.id && !inspected.has_method && (inspected.is_json || inspected.has_response_member);
  // The id is kept for requests only. {"id":5,"method":7} keeps 5 and is answered; so does text
  // that stops after the id. Text that breaks off after an id and a "result" member counts as a
  // response and gets neither id nor answer.
  const bool request_id = inspected.has_method || (!inspected.is_json && !response_shaped);
  return UnreadableMessage{code, request_id ? inspected.id : std::nullopt, !response_shaped,
                           std::move(text)};
}

} // namespace

std::optional<Response> unreadable_reply(const UnreadableMessage &unreadable) {
  if (!unreadable.answer) return std::nullopt;
  return Response{unreadable.id, std::nullopt,
                  ResponseError{unreadable.code, unreadable.text, std::nullopt}};
}

FrameOutcome read_lsp_message(BufferedReader &reader) {
  std::optional<uint64_t> content_length;
  std::string line;
  while (true) {
    line.clear();
    if (!reader.read_line(line, kMaxHeaderLine))
      return ReadError{ReadErrorKind::Io, io_error_text(errno)};
    if (line.empty()) return EndOfInput{};
    if (line.back() != '\n') {
      // A line without a line feed either filled the limit or met the end of input, and only its
      // size tells which.
      if (line.size() >= kMaxHeaderLine) return invalid_data("header line too long");
      return ReadError{ReadErrorKind::UnexpectedEof, "failed to read header"};
    }
    if (line.size() < 2 || line[line.size() - 2] != '\r')
      return invalid_data("header must end with \\r\\n");
    if (line.size() == 2) break;
    const std::string_view content(line.data(), line.size() - 2);
    // The size check must come first, as the name check indexes 16 characters. Other headers are
    // ignored.
    if (content.size() < 16 || !is_content_length_name(content)) continue;
    const std::string_view value = content.substr(16);
    if (std::optional<std::string> error = utf8_error(value))
      return invalid_data(fmt::format("invalid content-length: {}", *error));
    uint64_t length = 0;
    if (std::optional<std::string_view> error = parse_length(value, &length))
      return invalid_data(fmt::format("invalid content-length: {}", *error));
    // A repeated header replaces the earlier value: 5 followed by 9 gives a body of 9 bytes.
    content_length = length;
  }
  if (!content_length) return invalid_data("missing required content-length header");
  // Checked before the narrowing to size_t and before any body memory is reserved. A length equal
  // to the limit passes.
  if (*content_length > kMaxContentLength) {
    return invalid_data(fmt::format("content-length {} exceeds the limit of {} bytes",
                                    *content_length, kMaxContentLength));
  }
  std::string body;
  const auto length = static_cast<size_t>(*content_length);
  body.reserve(std::min(length, kBodyChunk));
  bool eof = false;
  if (!reader.read_exact(body, length, &eof)) {
    if (!eof) return ReadError{ReadErrorKind::Io, io_error_text(errno), std::nullopt};
    // What arrived of the body may name the request it answers.
    const UnreadableMessage cut = unreadable(body, "");
    return ReadError{ReadErrorKind::UnexpectedEof, "failed to fill whole buffer",
                     cut.answer ? cut.id : std::nullopt};
  }
  if (std::optional<std::string> error = utf8_error(body)) {
    TORVANE_LOG_WARN("A message holds bytes that are not UTF-8 ({}); they read as U+FFFD", *error);
    // The replacement may change the body's size, which does not disturb framing because the
    // announced bytes are already consumed.
    body = replace_invalid_utf8(body);
  }
  Result<JsonRpcMessage> envelope = JsonRpcMessage::read(body);
  if (!envelope.ok()) {
    // Reached only after parsing failed, so this merely picks a clearer error text.
    if (is_batch(body)) {
      return unreadable(body, "invalid body: a batch (an array of messages) is not supported");
    }
    return unreadable(body, fmt::format("invalid body: {}", envelope.error().message()));
  }
  std::optional<Message> message = std::move(envelope).value().to_message();
  if (!message) return unreadable(body, "invalid body: missing id or method");
  return std::move(*message);
}

std::string frame_header(size_t body_length) {
  return fmt::format("Content-Length: {}\r\n\r\n", body_length);
}

MessageReader MessageReader::stdin_reader() { return from_source(fd_source(STDIN_FILENO, false)); }

MessageReader MessageReader::from_source(std::unique_ptr<ByteSource> source) {
  return MessageReader(BufferedReader(std::move(source)));
}

MessageReader MessageReader::from_channel(MessageReceiver receiver) {
  return MessageReader(std::move(receiver));
}

std::optional<Message> MessageReader::recv(const MessageSender &replies) { return next(&replies); }

std::optional<Message> MessageReader::recv() { return next(nullptr); }

std::optional<Message> MessageReader::next(const MessageSender *replies) {
  // Channel messages arrive whole, so `replies` and last_failure_ play no part here.
  if (auto *channel = std::get_if<MessageReceiver>(&source_)) return channel->recv();
  BufferedReader &reader = std::get<BufferedReader>(source_);
  while (true) {
    FrameOutcome outcome = read_lsp_message(reader);
    if (auto *message = std::get_if<Message>(&outcome)) return std::move(*message);
    if (auto *bad = std::get_if<UnreadableMessage>(&outcome)) {
      std::optional<Response> reply = unreadable_reply(*bad);
      if (reply && replies) {
        TORVANE_LOG_ERROR("Could not read a message, answered with {}: {}", bad->code, bad->text);
        (void)replies->send(std::move(*reply));
      } else {
        TORVANE_LOG_ERROR("Could not read a message: {}", bad->text);
      }
      // The bad frame was consumed in full, so the next read starts at a frame boundary, whether
      // or not a reply was sent.
      continue;
    }
    if (auto *failure = std::get_if<ReadError>(&outcome)) {
      if (failure->truncated_request && replies) {
        TORVANE_LOG_ERROR("The input ended inside request {}, answered with -32700",
                          failure->truncated_request->to_string());
        (void)replies->send(
            Response{*failure->truncated_request, std::nullopt,
                     ResponseError{error_codes::kParseError,
                                   "invalid body: the input ended inside it", std::nullopt}});
      }
      // Moved only after the reply above has used the id. A clean end of input skips this block
      // and leaves last_failure_ empty.
      last_failure_ = std::move(*failure);
    }
    return std::nullopt;
  }
}

} // namespace torvane::lsp
