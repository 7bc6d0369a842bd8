// The JSON-RPC 2.0 message model of the language server and the type server: a `Message` is a
// `Request` (answered once, by id), a `Response` (to a request of the other side) or a
// `Notification`. Each travels as one JSON object, the envelope `JsonRpcMessage`, whose
// reading, classification and writing are here; the byte framing around it is framing.h.
//
// The envelope is read from the message text directly (not from a parsed tree), so that a
// repeated member is refused and every failure names the line and column where reading
// stopped. `params`, `result` and the error's `data` are JSON document values: their objects
// keep their keys in ascending byte order, on input and output alike.

#pragma once

#include "lsp_messages/workspace.h"
#include "util/result.h"
#include "util/telemetry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane::lsp {

using lsp_types::Json;
using lsp_types::Url;

// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "lib/lsp/message.def"
#include "lsp_messages/undef.h"
// clang-format on

// The JSON-RPC error codes the server sends.
namespace error_codes {
inline constexpr int32_t kParseError = -32700;
inline constexpr int32_t kInvalidRequest = -32600;
inline constexpr int32_t kMethodNotFound = -32601;
inline constexpr int32_t kInvalidParams = -32602;
inline constexpr int32_t kInternalError = -32603;
inline constexpr int32_t kServerNotInitialized = -32002;
inline constexpr int32_t kRequestCancelled = -32800;
} // namespace error_codes

// A JSON-RPC id: a signed 32-bit integer or a string. The integer 1 and the string "1" differ.
class RequestId {
public:
  RequestId(int32_t value) : value_(value) {}
  RequestId(std::string value) : value_(std::move(value)) {}
  RequestId(const char *value) : value_(std::string(value)) {}

  bool is_int() const { return value_.index() == 0; }
  // Preconditions: is_int(), respectively !is_int().
  int32_t as_int() const { return std::get<0>(value_); }
  const std::string &as_string() const { return std::get<1>(value_); }

  // The text of log lines: 7, or "a" with quotes, backslashes and control characters escaped.
  std::string to_string() const;
  Json to_json() const;
  size_t hash() const;

  friend bool operator==(const RequestId &, const RequestId &) = default;

private:
  std::variant<int32_t, std::string> value_;
};

struct RequestIdHash {
  size_t operator()(const RequestId &id) const { return id.hash(); }
};

// The id of "$/cancelRequest" as a request id of the same kind and value.
RequestId request_id_of(const lsp_types::Id &id);

struct Request {
  std::string method;
  RequestId id = 0;
  std::optional<ActivityKey> activity_key;
  // JSON null when the message had none.
  Json params;

  // Request { id: 1, method: "shutdown", params: null, activity_key: None }
  std::string debug() const;
  friend bool operator==(const Request &, const Request &) = default;
};

struct Response {
  // Nothing only in the answer to a message whose id could not be read (written as null).
  std::optional<RequestId> id = RequestId(0);
  std::optional<Json> result;
  std::optional<ResponseError> error;

  std::string debug() const;
  friend bool operator==(const Response &, const Response &) = default;
};

struct Notification {
  std::string method;
  // JSON null when the message had none.
  Json params;
  std::optional<ActivityKey> activity_key;
  // The keys that an object of the parameters' text named twice (read from the text of the
  // notebook notifications only), for the structure reader to refuse.
  std::vector<lsp_types::RepeatedKey> repeated_keys;

  std::string debug() const;
  friend bool operator==(const Notification &, const Notification &) = default;
};

using Message = std::variant<Request, Response, Notification>;

std::string debug(const Message &message);

// The wire envelope: its seven members in declaration order, which is also the written order.
struct JsonRpcMessage {
  std::string jsonrpc = "2.0";
  std::optional<RequestId> id;
  std::optional<std::string> method;
  Json params;
  std::optional<Json> result;
  std::optional<ResponseError> error;
  std::optional<ActivityKey> activity_key;
  // What `Notification::repeated_keys` will hold; never written.
  std::vector<lsp_types::RepeatedKey> params_repeated_keys;

  // Reads the envelope from the text of one message body. Failures are JSON reading errors
  // ending in " at line {} column {}".
  static Result<JsonRpcMessage> read(std::string_view body);
  // The envelope of an outgoing message ("jsonrpc" is "2.0").
  static JsonRpcMessage from_message(Message message);

  // Request (id and method), Response (id only), Notification (method only); nothing when
  // neither id nor method is present. "jsonrpc" is never consulted.
  std::optional<Message> to_message() &&;

  // Compact JSON text: members in declaration order, each under the rule of its member
  // ("params" unless null, "result" whenever present, even as null). An answer without id or
  // method (the reply to a message whose id could not be read) is written with "id":null.
  std::string write() const;
};

// What can still be told of a body that does not read as a message, so that it can be
// answered: whether it is JSON at all, and the id and method of its top-level object (or array
// of members by position) as far as they scan.
struct UnreadableBody {
  bool is_json = false;
  // The first top-level "id" that reads as a request id.
  std::optional<RequestId> id;
  // A top-level "method" member stands before the first fault.
  bool has_method = false;
  // A top-level "result" or "error" key stands before the first fault: a response's.
  bool has_response_member = false;
};
UnreadableBody inspect_unreadable_body(std::string_view body);

} // namespace torvane::lsp
