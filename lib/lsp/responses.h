// Typed responses: `new_response` turns a handler's outcome into the response to its
// request: a success value written as a JSON document value (an absent optional result as
// null, an empty list as []), or an error with code 0 whose message is the error's detailed
// debug rendering. The other answers the server builds itself (unreadable parameters, unknown
// methods, cancelled requests) come from `error_response`.

#pragma once

#include "lib/lsp/message.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace torvane::lsp {

// The detailed rendering of an error: a single message as a quoted string literal ("abc" with
// quotes); an error under context messages as nested `Error { context: ..., source: ... }`
// blocks, each inner line indented by four spaces.
std::string render_error_debug(const Error &error);

namespace detail {
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T> Json result_json(const T &value) {
  if constexpr (IsOptional<T>::value) {
    if (!value) return nullptr;
    return lsp_types::to_json(*value);
  } else {
    return lsp_types::to_json(value);
  }
}
} // namespace detail

template <typename T> Response new_response(RequestId id, Result<T> outcome) {
  if (!outcome.ok()) {
    return Response{std::move(id), std::nullopt,
                    ResponseError{0, render_error_debug(outcome.error()), std::nullopt}};
  }
  return Response{std::move(id), detail::result_json(outcome.value()), std::nullopt};
}

Response error_response(RequestId id, int32_t code, std::string message);
// -32602 with the reader's failure text.
Response invalid_params_response(RequestId id, const Error &failure);
// -32601 "Unknown request: {method}".
Response unknown_request_response(RequestId id, std::string_view method);

} // namespace torvane::lsp
