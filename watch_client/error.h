// The sentrix client's failure, `sentrix::Error`, with its nine kinds, and `ConnectionLost`, the
// reason a connection went away. This program produces two of them: `Deserialize` when a reply
// cannot be decoded and `ConnectionLost` when a subscription's queue closed; the other kinds are
// for code that connects to the service and sends it commands.

#pragma once

#include "ordered_containers/debug.h"
#include "watch_client/qbin/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvane::sentrix {

class ConnectionLost {
public:
  enum class Kind : uint8_t { ClientTaskExited, Error };
  static ConnectionLost client_task_exited() { return ConnectionLost(Kind::ClientTaskExited, {}); }
  static ConnectionLost error(std::string text) {
    return ConnectionLost(Kind::Error, std::move(text));
  }
  Kind kind() const { return kind_; }
  // "Client task exited", "Client task failed: {}".
  std::string message() const;
  // ClientTaskExited, Error("..."); the pretty form puts the text on its own line.
  std::string debug(bool pretty = false) const;
  void debug_fmt(DebugFormatter &f) const;
  friend bool operator==(const ConnectionLost &, const ConnectionLost &) = default;

private:
  ConnectionLost(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

enum class ErrorKind : uint8_t {
  ConnectionError,
  ConnectionLost,
  ConnectionDiscovery,
  SentrixServerError,
  SentrixResponseError,
  MissingField,
  Deserialize,
  Serialize,
  Connect,
};

class Error {
public:
  static Error connection_error(std::string io_error);
  static Error connection_lost(ConnectionLost reason);
  static Error connection_discovery(std::filesystem::path sentrix_path, std::string reason,
                                    std::string stderr_text);
  static Error server_error(std::string message, std::string command);
  static Error response_error(std::string message);
  static Error missing_field(std::string fieldname, std::string command, std::string response);
  // A reply that could not be decoded: all its bytes and the decoder's error.
  static Error deserialize(std::vector<uint8_t> data, qbin::Error source);
  static Error serialize(torvane::Error source);
  static Error connect(std::filesystem::path endpoint, std::string io_error);

  ErrorKind kind() const { return kind_; }
  const std::vector<uint8_t> &data() const { return data_; }
  const std::optional<qbin::Error> &decode_error() const { return decode_error_; }

  // The display text of the kind.
  std::string message() const;
  // The kind's name and its members (`Connect { endpoint: "/s", source: "refused" }`); the
  // pretty form puts each member on its own indented line.
  std::string debug(bool pretty = false) const;
  void debug_fmt(DebugFormatter &f) const;
  // The cause, as a general error with its own chain; nothing for kinds without one.
  std::optional<torvane::Error> cause() const;
  // The message followed by the cause's chain.
  torvane::Error to_error() const;

private:
  explicit Error(ErrorKind kind) : kind_(kind) {}
  ErrorKind kind_;
  std::optional<ConnectionLost> lost_;
  std::filesystem::path path_;
  std::string a_, b_, c_;
  std::vector<uint8_t> data_;
  std::optional<qbin::Error> decode_error_;
  std::optional<torvane::Error> source_;
};

template <typename T> using Outcome = qbin::Outcome<T, Error>;

} // namespace torvane::sentrix
