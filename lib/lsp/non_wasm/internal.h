// The feature handlers, one group per file of this folder, and the helpers they share.
// Every handler runs on the event-loop thread with the request's read-only transaction (see
// lib/lsp/server/README.md, "Routing").

#pragma once

#include "lib/lsp/server/handler_context.h"
#include "lib/state/lsp/editor_query.h"
#include "lsp_messages/requests.h"
#include "lsp_messages/workspace.h"
#include "python_model/ast.h"
#include "util/telemetry.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace torvane::lsp {

// ---- Shared helpers.

// The face through which a handler asks its questions of the request's transaction.
inline ide::EditorQuery query_of(RequestContext &context) { return context.transaction; }

// locations.cpp.
//
// A module range as an editor location: the file's URI (a notebook cell's URI when the range
// starts in a cell of an open notebook) and editor positions; none for a module without a
// file, a range outside the text, or a range in a notebook that is not open.
std::optional<lsp_types::Location> to_lsp_location(const HandlerServices &services,
                                                   const Module &module, py::TextRange range);
// Editor positions of a module range; a range spanning two notebook cells ends on the line
// after its start, keeping its column.
lsp_types::Range to_protocol_range(const Module &module, py::TextRange range);
// The URI of a module's file: its real file (built-in stubs written out), or the editor's URI
// of a document without a file; none for a module without either.
std::optional<lsp_types::Url> uri_for_module_path(const HandlerServices &services,
                                                  const ModulePath &path);
// The open notebooks as a background search saw them.
using NotebookSnapshot = std::map<std::filesystem::path, std::shared_ptr<const LspNotebook>>;
// `to_lsp_location` for a background search: the cell's URI when the range starts in
// a cell of a notebook in `notebooks`, else `module_uri`.
std::optional<lsp_types::Location> location_from_snapshot(const NotebookSnapshot &notebooks,
                                                          const lsp_types::Url &module_uri,
                                                          const Module &module,
                                                          py::TextRange range);
// The URI of the open notebook's code cell `code_index` (code cells counted alone).
std::optional<lsp_types::Url> request_cell_uri(const HandlerServices &services,
                                               const std::filesystem::path &notebook_path,
                                               uint32_t code_index);

// editor_document.cpp.
//
// The document a request names: its module handle, the module as the transaction loaded it
// and, for a cell of an open notebook, the cell (editor positions are relative to it).
struct EditorDocument {
  Handle handle;
  Module module;
  // Set only when a notebook is behind the module.
  std::optional<uint32_t> cell;

  // The byte offset of an editor position.
  uint32_t offset(const lsp_types::Position &position) const;
  // An editor range: positions relative to their cell; a range whose end lies in another
  // cell ends on the line after its start.
  lsp_types::Range range(py::TextRange range) const;
  // Whether `offset` lies in the requested cell (always for a plain document).
  bool in_requested_cell(uint32_t offset) const;
};
// Resolves `uri` for `method` (an empty method: only the URI and the language-services switch
// can refuse) and reads the module from `transaction`.
std::variant<EditorDocument, EmptyResponseReason> editor_document(const HandlerServices &services,
                                                                  ide::EditorQuery query,
                                                                  const lsp_types::Url &uri,
                                                                  std::string_view method);
// The document of a handle already made for `uri`, as `transaction` loaded it (a background
// search reads it from its own query); none when it is not loaded there.
std::optional<EditorDocument> editor_document(const HandlerServices &services,
                                              ide::EditorQuery query, Handle handle,
                                              const lsp_types::Url &uri);

// A request on one document: its typed parameters and the document they name.
template <class Params> struct DocumentRequest {
  Params params;
  EditorDocument document;
};
// Reads the typed parameters of the request and resolves the document they name for its
// method; otherwise the outcome that answers the request at once: the refusal of parameters
// that do not parse, or the reason why there is no document (`no_document`, when given,
// answers in its place).
template <class Params>
std::variant<DocumentRequest<Params>, HandlerOutcome>
read_document_request(RequestContext &context, std::optional<Json> no_document = std::nullopt) {
  auto params = read_request_params<Params>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  const Params &p = std::get<Params>(params);
  const lsp_types::Url *uri = nullptr;
  if constexpr (requires { p.text_document_position_params; }) {
    uri = &p.text_document_position_params.text_document.uri;
  } else {
    uri = &p.text_document.uri;
  }
  auto document =
      editor_document(context.services, context.transaction, *uri, context.request.method);
  if (auto *reason = std::get_if<EmptyResponseReason>(&document)) {
    if (no_document) return HandlerOutcome{std::move(*no_document)};
    return HandlerOutcome{*reason};
  }
  return DocumentRequest<Params>{std::move(std::get<Params>(params)),
                                 std::move(std::get<EditorDocument>(document))};
}

// Editor positions and ranges from the module's line index.
lsp_types::Position editor_position(LspPosition position);
lsp_types::Range editor_range(const LspRange &range);

// navigation.cpp: the frame of every search answered later from `find_reference_queue`
// (references, rename, implementations, call and type hierarchies, override code lenses).
//
// A search's outcome: what it found, cancelled, or failed with a message.
struct SearchCancelled {};
struct SearchFailed {
  std::string message;
  // The request cannot be carried out as asked (a rename that would change the program's
  // meaning): -32600 with the message as it stands, for the user to read.
  bool refused = false;
};
template <class Found> using SearchOutcome = std::variant<Found, SearchCancelled, SearchFailed>;
// What a search runs on its task's query, with the task's telemetry (for the sub-tasks
// it hands to other threads); found is the response's value.
using SearchRun = std::function<SearchOutcome<Json>(const HandlerServices &, ide::EditorQuery,
                                                    const SubTaskTelemetry &)>;
struct BackgroundSearch {
  // Names the task in telemetry.
  std::string kind;
  // The requested document, for the task's file statistics.
  std::optional<lsp_types::Url> uri;
  SearchRun run;
  // The message of a cancelled answer, in place of "Request {} is canceled".
  std::optional<std::string> cancel_message;
};
// Queues `search` for request `id`, its cancellation handle registered under the id from now
// on: a `$/cancelRequest`, a commit of new state or the shutdown stops it whether it still
// waits in the queue or runs. The task runs on a fresh transaction over the committed state
// with the open documents written in, and sends exactly one response: the answer, -32800,
// -32600 with the message of a refusal, or -32603 "Request {} failed: {}".
void queue_background_search(const HandlerServices &services, RequestId id,
                             std::optional<ActivityKey> activity_key, BackgroundSearch search);
// The same for a handler: the request's id and activity; the handler answers later.
HandlerOutcome queue_background_search(RequestContext &context, BackgroundSearch search);

// (end of shared helpers)

// ---- Navigation, references, rename, highlight.

// The lookups behind them (navigation.cpp, references.cpp, implementation.cpp).
//
// The definitions, declarations or type definitions at a document position, in lookup
// order (answered as null, one location or a list), or why there are none.
std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
goto_definition(const HandlerServices &services, ide::EditorQuery query,
                const lsp_types::TextDocumentPositionParams &params);
std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
goto_declaration(const HandlerServices &services, ide::EditorQuery query,
                 const lsp_types::TextDocumentPositionParams &params);
std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
goto_type_definition(const HandlerServices &services, ide::EditorQuery query,
                     const lsp_types::TextDocumentPositionParams &params);
// The occurrences in the document of what the position names, each marked read, write or
// text (the "DocumentHighlight" list as JSON).
std::variant<Json, EmptyResponseReason>
document_highlight(const HandlerServices &services, ide::EditorQuery query,
                   const lsp_types::TextDocumentPositionParams &params);
// Queue the search across modules that answers the request later; a reason when no search
// can start (the event loop answers null at once).
std::optional<EmptyResponseReason> references(const HandlerServices &services, const RequestId &id,
                                              ide::EditorQuery query,
                                              const lsp_types::TextDocumentPositionParams &params,
                                              bool include_declaration,
                                              const std::optional<ActivityKey> &activity_key);
// A rename: queued (`Later`), refused at once (-32600, a keyword that goes to `**kwargs`), or
// the reason no search can start.
HandlerOutcome rename(const HandlerServices &services, const RequestId &id, ide::EditorQuery query,
                      const lsp_types::TextDocumentPositionParams &params, std::string new_name,
                      const std::optional<ActivityKey> &activity_key);
std::optional<EmptyResponseReason>
async_go_to_implementations(const HandlerServices &services, const RequestId &id,
                            ide::EditorQuery query,
                            const lsp_types::TextDocumentPositionParams &params,
                            const std::optional<ActivityKey> &activity_key);
// The range a rename would replace; none when the name may not be renamed (it is defined in
// an installed package or a bundled stub) or nothing renamable stands there.
std::variant<std::optional<lsp_types::Range>, EmptyResponseReason>
prepare_rename(const HandlerServices &services, ide::EditorQuery query,
               const lsp_types::TextDocumentPositionParams &params);

// navigation.cpp: "textDocument/definition", "textDocument/declaration",
// "textDocument/typeDefinition", "textDocument/documentHighlight".
Result<HandlerOutcome> definition_request(RequestContext &context);
Result<HandlerOutcome> declaration_request(RequestContext &context);
Result<HandlerOutcome> type_definition_request(RequestContext &context);
Result<HandlerOutcome> document_highlight_request(RequestContext &context);
// references.cpp: "textDocument/references", "textDocument/prepareRename",
// "textDocument/rename"; the searches answer from `find_reference_queue`.
Result<HandlerOutcome> references_request(RequestContext &context);
Result<HandlerOutcome> prepare_rename_request(RequestContext &context);
Result<HandlerOutcome> rename_request(RequestContext &context);
// implementation.cpp: "textDocument/implementation", answered from `find_reference_queue`.
Result<HandlerOutcome> implementation_request(RequestContext &context);

// (end of navigation)

// ---- Hover, completion, signature help, inlay hints, tokens, ranges, symbols.

// The workspace settings of the document behind `uri`.
std::optional<LspAnalysisConfig> editor_analysis_config(const HandlerServices &services,
                                                        const lsp_types::Url &uri);

Result<HandlerOutcome> hover(RequestContext &context);
Result<HandlerOutcome> provide_type(RequestContext &context);
Result<HandlerOutcome> completion(RequestContext &context);
Result<HandlerOutcome> completion_item_resolve(RequestContext &context);
Result<HandlerOutcome> signature_help(RequestContext &context);
Result<HandlerOutcome> inlay_hints(RequestContext &context);
Result<HandlerOutcome> semantic_tokens_full(RequestContext &context);
Result<HandlerOutcome> semantic_tokens_range(RequestContext &context);
Result<HandlerOutcome> folding_ranges(RequestContext &context);
Result<HandlerOutcome> selection_ranges(RequestContext &context);
Result<HandlerOutcome> docstring_ranges(RequestContext &context);
Result<HandlerOutcome> document_symbols(RequestContext &context);
Result<HandlerOutcome> workspace_symbols(RequestContext &context);

// (end of editor features)

// ---- Code actions, code lenses, hierarchies, file operations.

// action_support.cpp: what these handlers share.
//
// Whether the client's workspace edits may carry "documentChanges".
bool client_supports_document_changes(const HandlerServices &services);
// Whether the client lists every one of `kinds` among its workspace-edit resource operations.
bool supports_workspace_edit_resource_ops(const lsp_types::ClientCapabilities &capabilities,
                                          std::initializer_list<std::string_view> kinds);
// The prepare step of the call and type hierarchies: the definitions under the position, in
// order, each with its editor URI and syntax tree, until `items_of` gives the items (JSON
// array) of one; null when none does.
using HierarchyItems = std::function<std::optional<Json>(
    const ide::FindDefinitionItemWithDocstring &, const py::Parsed &, lsp_types::Url &)>;
Result<HandlerOutcome> prepare_hierarchy(RequestContext &context,
                                         const lsp_types::TextDocumentPositionParams &at,
                                         const HierarchyItems &items_of);
// The innermost statement of kind `Def` (a function or a class statement) around `offset`
// of `tree`: what a hierarchy item at a definition stands for; null when there is none.
template <class Def> const Def *innermost_definition(const py::Parsed &tree, uint32_t offset) {
  for (const py::NodeRef &node : Ast::locate_node(tree.module, offset))
    if (const auto *def = node.dyn<Def>()) return def;
  return nullptr;
}
// A search from a hierarchy item: the item's module handle and the first definition at the
// start of its selection range (none answers null), then `search` on them from
// `find_reference_queue`.
struct ItemTarget {
  Handle handle;
  ide::FindDefinitionItemWithDocstring definition;
};
using ItemSearch = std::function<SearchOutcome<Json>(const HandlerServices &, ide::EditorQuery,
                                                     const ItemTarget &, const SubTaskTelemetry &)>;
HandlerOutcome queue_item_search(RequestContext &context, std::string kind,
                                 const lsp_types::Url &uri, const lsp_types::Range &selection,
                                 ItemSearch search);

// code_action.cpp: "textDocument/codeAction".
Result<HandlerOutcome> code_action(RequestContext &context);
// safe_delete_file.cpp: "Safe delete file", or "Find usages of file" and "Delete file anyway".
std::vector<lsp_types::CodeAction> safe_delete_file_code_actions(const HandlerServices &services,
                                                                 ide::EditorQuery t,
                                                                 const lsp_types::Url &uri);
// convert_module_package.cpp: "Convert module to package", "Convert package to module".
std::vector<lsp_types::CodeAction>
convert_module_package_code_actions(const HandlerServices &services, const lsp_types::Url &uri);
// Whether the package directory holds nothing but its `__init__` file (and `__pycache__`).
bool package_dir_is_empty(const std::filesystem::path &dir, const std::filesystem::path &init_name);

// code_lens.cpp: "textDocument/codeLens" (run and test lenses).
Result<HandlerOutcome> code_lens(RequestContext &context);

// call_hierarchy.cpp.
Result<HandlerOutcome> prepare_call_hierarchy(RequestContext &context);
Result<HandlerOutcome> call_hierarchy_incoming_calls(RequestContext &context);
Result<HandlerOutcome> call_hierarchy_outgoing_calls(RequestContext &context);

// type_hierarchy.cpp.
Result<HandlerOutcome> prepare_type_hierarchy(RequestContext &context);
// The declarations the class member named at `name` overrides: the same-named members of its
// class's ancestors in method-resolution order, then `object`'s; each once. Empty for a range
// that names no member of a class, or a name-mangled one.
std::vector<std::pair<Module, py::TextRange>>
overridden_declarations(ide::EditorQuery t, const Handle &handle, py::TextRange name);
Result<HandlerOutcome> type_hierarchy_supertypes(RequestContext &context);
Result<HandlerOutcome> type_hierarchy_subtypes(RequestContext &context);

// override_code_lens.cpp: "torvane/textDocument/overrideCodeLens".
Result<HandlerOutcome> override_code_lens(RequestContext &context);

// will_rename_files.cpp: "workspace/willRenameFiles".
Result<HandlerOutcome> will_rename_files(RequestContext &context);

// (end of code actions)

} // namespace torvane::lsp
