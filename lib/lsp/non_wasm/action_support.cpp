// File: lib/lsp/non_wasm/action_support.cpp
//
// What the code-action, code-lens, hierarchy and file-operation handlers share: the client's
// workspace-edit capabilities, position conversion and the frame of a search that answers
// later from `find_reference_queue`.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "lib/lsp/wasm/editor.h"
#include "util/log.h"

#include <algorithm>

namespace torvane::lsp {

bool client_supports_document_changes(const Server &server) {
  const auto &workspace = server.initialize_params.capabilities.workspace;
  return workspace && workspace->workspace_edit &&
         workspace->workspace_edit->document_changes.value_or(false);
}

bool supports_workspace_edit_resource_ops(const lsp_types::ClientCapabilities &capabilities,
                                          std::initializer_list<std::string_view> kinds) {
  const auto &workspace = capabilities.workspace;
  if (!workspace || !workspace->workspace_edit || !workspace->workspace_edit->resource_operations)
    return false;
  const auto &listed = *workspace->workspace_edit->resource_operations;
  if (listed.empty()) return false;
  return std::all_of(kinds.begin(), kinds.end(), [&](std::string_view kind) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const lsp_types::ResourceOperationKind &k) { return k.value == kind; });
  });
}

std::optional<Module> load_request_module(RequestContext &context, const Handle &handle) {
  return ide::loaded_module(context.transaction, handle);
}

uint32_t offset_of(const Server &server, const Module &module, const lsp_types::Url &uri,
                   const lsp_types::Position &position) {
  std::optional<uint32_t> cell;
  if (std::optional<size_t> index = server.maybe_get_code_cell_index(uri))
    cell = static_cast<uint32_t>(*index);
  // A cell index without a notebook behind the module counts as a plain position.
  const Notebook *notebook = module.notebook();
  if (!notebook) cell.reset();
  return module.lined_buffer().from_lsp_position(LspPosition{position.line, position.character},
                                                 notebook, cell);
}

Result<HandlerOutcome> prepare_hierarchy(RequestContext &context,
                                         const lsp_types::TextDocumentPositionParams &at,
                                         const HierarchyItems &items_of) {
  Server &server = context.server;
  auto made = server.make_handle_if_enabled(at.text_document.uri, "");
  if (auto *reason = std::get_if<EmptyResponseReason>(&made)) return HandlerOutcome{*reason};
  const Handle &handle = std::get<Handle>(made);
  Transaction &t = context.transaction;
  std::optional<Module> module = ide::loaded_module(t, handle);
  if (!module) return HandlerOutcome{EmptyResponseReason{EmptyResponseReason::kModuleNotLoaded}};
  const uint32_t offset = offset_of(server, *module, at.text_document.uri, at.position);
  auto found = ide::find_definition(t, handle, offset, ide::FindPreference::default_());
  auto *list = std::get_if<ide::DefinitionList>(&found);
  if (!list) return HandlerOutcome{Json(nullptr)};
  for (const ide::FindDefinitionItemWithDocstring &definition : *list) {
    std::optional<lsp_types::Url> uri = uri_for_module_path(server, definition.module.path());
    if (!uri) continue;
    std::shared_ptr<const py::Parsed> tree =
        ide::get_ast_or_parse_module(t, handle, definition.module);
    if (!tree) continue;
    if (std::optional<Json> items = items_of(definition, *tree, *uri))
      return HandlerOutcome{std::move(*items)};
  }
  return HandlerOutcome{Json(nullptr)};
}

HandlerOutcome queue_search_task(RequestContext &context, std::string kind, SearchTask search,
                                 std::optional<std::string> cancel_message) {
  Server &server = context.server;
  const RequestId id = context.request.id;
  // A placeholder until the task's own transaction exists: a cancel that arrives while the
  // task waits in the queue sets it.
  CancellationHandle placeholder(std::make_shared<std::atomic<bool>>(false));
  {
    std::lock_guard lock(server.cancellation_handles_mutex);
    server.cancellation_handles.insert_or_assign(id, placeholder);
  }
  server.find_reference_queue.queue_task(
      std::move(kind),
      [id, placeholder, search = std::move(search), cancel_message = std::move(cancel_message)](
          Server &server, Telemetry &, TelemetryEvent &event) {
        std::unique_ptr<Transaction> transaction =
            server.state->new_transaction(Require::OnDemand, nullptr);
        {
          std::lock_guard lock(server.cancellation_handles_mutex);
          if (placeholder.is_cancelled() || server.shutting_down()) {
            server.cancellation_handles.erase(id);
            server.connection.send(error_response(
                id, -32800,
                cancel_message.value_or(fmt::format("Request {} is canceled", id.to_string()))));
            return;
          }
          server.cancellation_handles.insert_or_assign(id, transaction->cancellation_handle());
        }
        server.validate_in_memory_for_transaction(*transaction, &event, nullptr);
        std::optional<Json> result = search(server, *transaction);
        const bool cancelled = transaction->cancellation_handle().is_cancelled();
        {
          std::lock_guard lock(server.cancellation_handles_mutex);
          server.cancellation_handles.erase(id);
        }
        if (server.shutting_down()) return;
        if (!result || cancelled) {
          server.connection.send(error_response(
              id, -32800,
              cancel_message.value_or(fmt::format("Request {} is canceled", id.to_string()))));
          return;
        }
        server.connection.send(Response{id, std::move(*result), std::nullopt});
      });
  return HandlerOutcome{HandlerOutcome::Later{}};
}

} // namespace torvane::lsp
