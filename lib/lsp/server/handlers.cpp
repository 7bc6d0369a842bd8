// The routing table: one row per request method, tried in order; a method without a row is
// answered with -32601 "Unknown request: {}". A handler receives the request context (the
// server, a read-only transaction that sees the open documents, the request and its telemetry
// record) and gives a `HandlerOutcome`; see the README for how to add one.

#include "lib/lsp/server/server.h"

#include "lib/lsp/responses.h"
#include "lsp_messages/requests.h"
#include "util/log.h"

namespace torvane::lsp {

namespace {

// "textDocument/diagnostic": the document's diagnostics as a full report, empty for a URI that
// names no file. The switches that turn language services off do not hide diagnostics.
Result<HandlerOutcome> document_diagnostic(Server &server, RequestContext &context) {
  auto params = read_request_params<lsp_types::DocumentDiagnosticParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::Url &uri = std::get<0>(params).text_document.uri;
  const std::optional<std::filesystem::path> path =
      server.documents().path_for_uri_or_notebook_cell(uri);
  if (!path) return HandlerOutcome{Json{{"kind", "full"}, {"items", Json::array()}}};
  const Handle handle = server.handle_for_path(*path, server.documents().is_open(*path));
  std::optional<std::string> cell;
  if (server.documents().is_notebook_cell(uri)) cell = uri.as_str();
  return HandlerOutcome{server.document_diagnostics(context.transaction, handle, cell)};
}

// "torvane/textDocument/typeErrorDisplayStatus": why type errors are shown or hidden. Params
// that are no text document identifier get -32602.
Result<HandlerOutcome> type_error_display_status(Server &server, RequestContext &context) {
  auto params = lsp_types::read_json<lsp_types::TextDocumentIdentifier>(context.request.params);
  if (!params.ok())
    return HandlerOutcome{invalid_params_response(context.request.id, params.error())};
  auto path = server.documents().path_for_uri_or_notebook_cell(params.value().uri);
  if (path) return HandlerOutcome{server.type_error_display_status_response(*path)};
  if (server.session().type_error_display_status_v2) {
    std::optional<std::string> version;
    if (!server.session().server_version.empty()) version = server.session().server_version;
    return HandlerOutcome{default_v2_response(version)};
  }
  return HandlerOutcome{Json(type_error_display_status_text(TypeErrorDisplayStatus::NoConfigFile))};
}

Result<HandlerOutcome> continue_recheck(Server &server, RequestContext &) {
  server.rechecks().hold_commit(false);
  TORVANE_LOG_INFO("Set do_not_commit_recheck flag to false");
  return HandlerOutcome{Json(nullptr)};
}

Result<HandlerOutcome> do_not_commit_next_recheck(Server &server, RequestContext &) {
  server.rechecks().hold_commit(true);
  TORVANE_LOG_INFO("Set do_not_commit_recheck flag to true");
  return HandlerOutcome{Json(nullptr)};
}

// "initialize" once the handshake is done: the protocol allows it only once.
Result<HandlerOutcome> initialize_again(Server &, RequestContext &context) {
  return HandlerOutcome{error_response(context.request.id, error_codes::kInvalidRequest,
                                       "The server is already initialized")};
}

constexpr CoreRequestHandlerEntry kRequestHandlers[] = {
    {lsp_types::method_str(lsp_types::LspRequestMethod::Kind::Initialize), initialize_again},
    {lsp_types::method_str(lsp_types::LspRequestMethod::Kind::DocumentDiagnostic),
     document_diagnostic},
    {lsp_types::kTypeErrorDisplayStatusMethod.as_str(), type_error_display_status},
    {"testing/continueRecheck", continue_recheck},
    {"testing/doNotCommitNextRecheck", do_not_commit_next_recheck},
};

} // namespace

std::span<const CoreRequestHandlerEntry> request_handlers() { return kRequestHandlers; }

} // namespace torvane::lsp
