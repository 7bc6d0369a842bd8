/*
 * Builds the server's error responses and renders an error's chain of context messages as nested
 * text, working from the outermost message inwards.
 */
#include "lib/lsp/responses.h"

#include "ordered_containers/debug.h"

#include <fmt/format.h>

namespace torvane::lsp {

namespace {

// The first line stays as it is, because it follows `source: ` on the same line.
std::string indent_continuation(const std::string &text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += "    ";
  }
  return out;
}

// Needs at least one message. Each call prints the first message as the context and the rest as
// its source, so `a` over `b` gives `context: "a"` and `source: "b"`, and deeper levels are
// indented once per enclosing call.
std::string render_from(std::span<const std::string> chain) {
  if (chain.size() == 1) return debug_quoted(chain.front());
  return fmt::format("Error {{\n    context: {},\n    source: {},\n}}", debug_quoted(chain.front()),
                     indent_continuation(render_from(chain.subspan(1))));
}

} // namespace

std::string render_error_debug(const Error &error) { return render_from(error.chain()); }

Response error_response(RequestId id, int32_t code, std::string message) {
  return Response{std::move(id), std::nullopt,
                  ResponseError{code, std::move(message), std::nullopt}};
}

Response invalid_params_response(RequestId id, const Error &failure) {
  return error_response(std::move(id), error_codes::kInvalidParams, failure.message());
}

Response unknown_request_response(RequestId id, std::string_view method) {
  return error_response(std::move(id), error_codes::kMethodNotFound,
                        fmt::format("Unknown request: {}", method));
}

} // namespace torvane::lsp
