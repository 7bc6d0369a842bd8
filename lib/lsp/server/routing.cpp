// Request routing. A request is first admitted: one the editor cancelled, or one queued before
// a later change that still waits (it would be answered from text that no longer exists), is
// refused at once with -32800 without any analysis; an inlay-hint request that comes while the
// user types is held back and replaced by a newer one. An admitted request borrows the saved
// read-only transaction, brought up to date with the open documents, and goes to the first
// handler of the routing table whose method matches (handlers.cpp); the transaction is saved
// again afterwards for the next request.

#include "lib/lsp/server/server.h"

#include "lib/lsp/responses.h"
#include "util/log.h"

#include <fmt/format.h>

namespace torvane::lsp {

namespace {

using MethodKind = lsp_types::LspRequestMethod::Kind;
constexpr std::string_view kExemptMethods[] = {
    lsp_types::method_str(MethodKind::Definition),
    lsp_types::method_str(MethodKind::Completion),
    lsp_types::method_str(MethodKind::CompletionResolve),
    lsp_types::method_str(MethodKind::SignatureHelp),
    lsp_types::method_str(MethodKind::DocumentSymbol),
    lsp_types::kProvideTypeMethod.as_str(),
    lsp_types::kTypeErrorDisplayStatusMethod.as_str(),
};

std::optional<lsp_types::Url> document_uri(const Json &params) {
  if (!params.is_object()) return std::nullopt;
  auto document = params.find("textDocument");
  if (document == params.end() || !document->is_object()) return std::nullopt;
  auto uri = document->find("uri");
  if (uri == document->end() || !uri->is_string()) return std::nullopt;
  auto parsed = lsp_types::Url::parse(uri->get<std::string>());
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

} // namespace

bool is_exempt_from_staleness(std::string_view method) {
  return std::find(std::begin(kExemptMethods), std::end(kExemptMethods), method) !=
         std::end(kExemptMethods);
}

std::optional<std::chrono::nanoseconds>
Server::inlay_hint_debounce_remaining(const Json &params) const {
  const std::optional<Instant> changed = lsp_queue_.last_text_change();
  if (!changed) return std::nullopt;
  auto elapsed = std::chrono::steady_clock::now() - *changed;
  if (elapsed.count() < 0) elapsed = {};
  uint64_t debounce_ms = 150;
  if (auto uri = document_uri(params)) {
    if (auto path = documents_.path_for_uri_or_notebook_cell(*uri)) {
      const Workspace workspace = workspaces_->workspace_for_path(*path);
      if (workspace.analysis_config && workspace.analysis_config->inlay_hint_debounce_ms)
        debounce_ms = *workspace.analysis_config->inlay_hint_debounce_ms;
    }
  }
  const auto remaining = std::chrono::milliseconds(debounce_ms) - elapsed;
  if (remaining.count() <= 0) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(remaining);
}

Result<ProcessEventResult>
Server::process_request(TransactionManager &transactions,
                        std::unordered_set<RequestId, RequestIdHash> &canceled, Telemetry &,
                        TelemetryEvent &event, bool subsequent_mutation, QueuedEvent queued,
                        Transaction *on_demand) {
  const Request &request = queued.event.get_if<events::LspRequest>()->request;
  event.activity_key = request.activity_key;
  event.request_id = request.id.to_string();
  if (auto uri = document_uri(request.params)) set_file_stats(*uri, event);

  std::optional<std::string_view> reason;
  if (canceled.erase(request.id) != 0) {
    reason = "explicit cancellation";
  } else if (subsequent_mutation && !is_exempt_from_staleness(request.method)) {
    reason = "subsequent mutation";
  }
  if (reason) {
    event.cancelled = true;
    std::string message = fmt::format("Request {} ({}) is canceled due to {}", request.method,
                                      request.id.to_string(), *reason);
    TORVANE_LOG_INFO("{}", message);
    connection_.send(
        error_response(request.id, error_codes::kRequestCancelled, std::move(message)));
    return ProcessEventResult::Continue;
  }

  if (request.method == "textDocument/inlayHint") {
    if (auto remaining = inlay_hint_debounce_remaining(request.params)) {
      const Instant due = std::chrono::steady_clock::now() + *remaining;
      std::optional<QueuedEvent> displaced = lsp_queue_.send_delayed(std::move(queued), due);
      if (displaced) {
        const auto *older = displaced->event.get_if<events::LspRequest>();
        TORVANE_CHECK(older != nullptr, "only LSP requests enter the delayed queue");
        canceled.erase(older->request.id);
        connection_.send(error_response(older->request.id, error_codes::kRequestCancelled,
                                        "Superseded by a newer inlay hint request"));
      }
      return ProcessEventResult::Continue;
    }
  }

  std::unique_ptr<Transaction> owned;
  Transaction *transaction = on_demand;
  if (transaction == nullptr) owned = transactions.non_committable_transaction(*state_);
  if (owned) transaction = owned.get();
  background_.register_handle(request.id, transaction->cancellation_handle());
  if (owned) validate_in_memory_for_transaction(*transaction, &event, &validation_pool_);
  TORVANE_LOG_INFO("Handling non-canceled request {} ({})", request.method, request.id.to_string());

  RequestContext context{services_, *transaction, request, event};
  Result<HandlerOutcome> outcome = [&]() -> Result<HandlerOutcome> {
    for (const CoreRequestHandlerEntry &entry : request_handlers())
      if (entry.method == request.method) return entry.handle(*this, context);
    for (const RequestHandlerEntry &entry : session_.feature_handlers)
      if (entry.method == request.method) return entry.handle(context);
    return HandlerOutcome{unknown_request_response(request.id, request.method)};
  }();
  // A handler that answers later has queued a search that registers its own handle under
  // the same id, possibly already: that entry is the search's to remove.
  if (!outcome.ok() || !std::holds_alternative<HandlerOutcome::Later>(outcome.value().value)) {
    background_.forget(request.id);
  }
  if (!outcome.ok()) {
    // The editor waits for an answer to every request; a failed handler must not leave it
    // waiting forever. The event loop still logs the failure.
    connection_.send(
        error_response(request.id, error_codes::kInternalError, outcome.error().alternate()));
    return std::move(outcome).error();
  }
  std::visit(
      [&](auto &value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Json>) {
          connection_.send(Response{request.id, std::move(value), std::nullopt});
        } else if constexpr (std::is_same_v<T, EmptyResponseReason>) {
          event.set_empty_response_reason(value);
          connection_.send(Response{request.id, Json(nullptr), std::nullopt});
        } else if constexpr (std::is_same_v<T, Response>) {
          if (value.error && value.error->code == error_codes::kMethodNotFound)
            TORVANE_LOG_INFO("Unhandled request: {}", request.debug());
          connection_.send(std::move(value));
        }
      },
      outcome.value().value);
  if (owned) transactions.save(std::move(owned));
  return ProcessEventResult::Continue;
}

} // namespace torvane::lsp
