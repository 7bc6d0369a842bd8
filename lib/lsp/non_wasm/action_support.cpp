// What the code-action, code-lens, hierarchy and file-operation handlers share: the client's
// workspace-edit capabilities and the steps of the call and type hierarchies.

#include "lib/lsp/non_wasm/internal.h"
#include "lib/lsp/non_wasm/navigation.h"

#include "lib/lsp/responses.h"
#include "lib/lsp/wasm/editor.h"
#include "util/log.h"

#include <algorithm>

namespace torvane::lsp {

// Reads the client's workspace-edit capabilities and carries out the two halves of a hierarchy
// request. The first half looks up the definitions at a position and lets the caller's callback
// turn one of them into items. The second half looks up the start of an item's selection, binds
// the first definition found to the caller's search, and queues that search in the background. In
// both halves a document that cannot be had ends the request with the reason it came with.
bool client_supports_document_changes(const HandlerServices &services) {
  const auto &workspace = services.initialize_params.capabilities.workspace;
  return workspace && workspace->workspace_edit &&
         workspace->workspace_edit->document_changes.value_or(false);
}

// An absent capability counts as no support, and all of `kinds` must be listed: {"create"} passes
// against a list of create and rename, {"create", "delete"} does not.
bool supports_workspace_edit_resource_ops(const lsp_types::ClientCapabilities &capabilities,
                                          std::initializer_list<std::string_view> kinds) {
  const auto &workspace = capabilities.workspace;
  if (!workspace || !workspace->workspace_edit || !workspace->workspace_edit->resource_operations)
    return false;
  const auto &listed = *workspace->workspace_edit->resource_operations;
  // With an empty `kinds`, the all_of below would be true even for a client that lists nothing.
  if (listed.empty()) return false;
  return std::all_of(kinds.begin(), kinds.end(), [&](std::string_view kind) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const lsp_types::ResourceOperationKind &k) { return k.value == kind; });
  });
}

Result<HandlerOutcome> prepare_hierarchy(RequestContext &context,
                                         const lsp_types::TextDocumentPositionParams &at,
                                         const HierarchyItems &items_of) {
  const HandlerServices &services = context.services;
  ide::EditorQuery t = context.transaction;
  auto document = editor_document(services, t, at.text_document.uri, "");
  if (auto *reason = std::get_if<EmptyResponseReason>(&document)) return HandlerOutcome{*reason};
  const EditorDocument &doc = std::get<EditorDocument>(document);
  auto found =
      t.find_definition(doc.handle, doc.offset(at.position), ide::FindPreference::default_());
  auto *list = std::get_if<ide::DefinitionList>(&found);
  // A lookup that fails answers null here, whereas `queue_item_search` passes on the lookup's own
  // reason.
  if (!list) return HandlerOutcome{Json(nullptr)};
  // Definitions are tried in list order and the first that the callback accepts is the answer; one
  // without a URI, a tree or items is passed over.
  for (const ide::FindDefinitionItemWithDocstring &definition : *list) {
    std::optional<lsp_types::Url> uri = uri_for_module_path(services, definition.module.path());
    if (!uri) continue;
    std::shared_ptr<const py::Parsed> tree =
        t.get_ast_or_parse_module(doc.handle, definition.module);
    if (!tree) continue;
    // The callback may move from `uri`, as each turn of the loop makes its own.
    if (std::optional<Json> items = items_of(definition, *tree, *uri))
      return HandlerOutcome{std::move(*items)};
  }
  return HandlerOutcome{Json(nullptr)};
}

HandlerOutcome queue_item_search(RequestContext &context, std::string kind,
                                 const lsp_types::Url &uri, const lsp_types::Range &selection,
                                 ItemSearch search) {
  auto document =
      editor_document(context.services, context.transaction, uri, context.request.method);
  if (auto *reason = std::get_if<EmptyResponseReason>(&document)) return HandlerOutcome{*reason};
  const EditorDocument &doc = std::get<EditorDocument>(document);
  auto found = query_of(context).find_definition(doc.handle, doc.offset(selection.start),
                                                 ide::FindPreference::default_());
  // The request ends with the lookup's own reason, so that a position on no name is told
  // apart from a name without a definition.
  if (const auto *reason = std::get_if<ide::EmptyResponseReason>(&found))
    return HandlerOutcome{empty_reason_of(*reason)};
  auto *list = std::get_if<ide::DefinitionList>(&found);
  if (!list || list->empty())
    return HandlerOutcome{EmptyResponseReason{EmptyResponseReason::kNoDefinitionFound}};
  // The closure holds its own target and search, since `found`, `list` and `doc` end with this
  // function while the run happens later, on the query it is then given.
  SearchRun run = [target = ItemTarget{doc.handle, list->front()},
                   search = std::move(search)](const HandlerServices &services, ide::EditorQuery t,
                                               const SubTaskTelemetry &telemetry) {
    return search(services, t, target, telemetry);
  };
  return queue_background_search(
      context, BackgroundSearch{std::move(kind), uri, std::move(run), std::nullopt});
}

} // namespace torvane::lsp
