// Find references, prepare rename and rename. References and rename find the definition under
// the cursor on the event loop, then search every module that can see it on
// `find_reference_queue` (`async_find_references_helper`), asking the external provider on a
// thread of its own meanwhile. References answer with the locations, rename with one edit per
// location under `changes`.

#include "lib/lsp/non_wasm/external_provider.h"
#include "lib/lsp/non_wasm/navigation.h"

#include "lib/lsp/wasm/editor.h"
#include "lib/state/lsp/reference_index.h"

#include <thread>
#include <unordered_map>

namespace torvane::lsp {

namespace {

using ide::FindPreference;

// One for the process: its entries are valid only for the analyses they were read from, so
// the states of several workspaces never see each other's. Never destroyed: a search may still
// be running while the process exits.
ide::ReferenceIndex &server_reference_index() {
  // The language makes this initialisation thread-safe, so concurrent first calls get the same
  // index.
  static ide::ReferenceIndex *const index = new ide::ReferenceIndex();
  return *index;
}

// What a references or rename search found: the project's own references per module, and
// the external provider's per URI.
struct FoundReferences {
  ide::GlobalReferences local;
  ExternalReferences external;
};

// Both requests' answers are built from these lists (URI order of first appearance).
using ReferencesByUri = std::vector<std::pair<lsp_types::Url, std::vector<lsp_types::Range>>>;

bool same_range(const lsp_types::Range &a, const lsp_types::Range &b) {
  return a.start.line == b.start.line && a.start.character == b.start.character &&
         a.end.line == b.end.line && a.end.character == b.end.character;
}

// Whether a definition may be renamed: the user's own code, not an installed package (unless
// it is an editable source) nor a bundled stub, and the same for the stub that shadows it.
bool renamable(ide::EditorQuery query, const Handle &handle,
               const ide::FindDefinitionItemWithDocstring &definition) {
  if (!query.is_renamable_path(definition.module.path(), handle)) return false;
  // A definition without such a counterpart is judged by its own path alone.
  if (std::optional<ide::TextRangeWithModule> counterpart =
          query.find_corresponding_interface_definition(
              handle.sys_info(),
              ide::TextRangeWithModule{definition.module, definition.definition_range})) {
    if (!query.is_renamable_path(counterpart->module.path(), handle)) return false;
  }
  return true;
}

// Puts local and external references into one list per URI. Local ones go first, so the external
// ones can be compared with them and added only when new.
ReferencesByUri group_by_uri(const HandlerServices &services, const NotebookSnapshot &notebooks,
                             FoundReferences found) {
  ReferencesByUri out;
  // Maps a URI's text to its position in `out`, which keeps the order of first appearance that the
  // map itself would lose.
  std::unordered_map<std::string, size_t> index;
  auto entry_for = [&](const lsp_types::Url &uri) -> std::vector<lsp_types::Range> & {
    auto [it, added] = index.try_emplace(uri.as_str(), out.size());
    if (added) out.emplace_back(uri, std::vector<lsp_types::Range>{});
    // The reference points into `out` and may dangle once another URI is added, so callers must
    // finish with it before calling entry_for again.
    return out[it->second].second;
  };
  for (const auto &[module, ranges] : found.local) {
    std::optional<lsp_types::Url> uri = uri_for_module_path(services, module.path());
    // References in a module that has no URI for the editor are dropped.
    if (!uri) continue;
    for (py::TextRange range : ranges) {
      std::optional<lsp_types::Location> location =
          location_from_snapshot(notebooks, *uri, module, range);
      // Grouped under the URI of the location and not of the module, because in a notebook the two
      // can differ.
      if (location) entry_for(location->uri).push_back(location->range);
    }
  }
  for (auto &[uri, ranges] : found.external) {
    // The entry is made even if the provider gave no ranges for this URI, so consumers have to
    // cope with an empty list.
    std::vector<lsp_types::Range> &list = entry_for(uri);
    for (const lsp_types::Range &range : ranges) {
      bool seen = false;
      // Compares with everything already listed for the URI, so a reference found by both
      // searches, or twice by the provider, appears once.
      for (const lsp_types::Range &r : list) seen = seen || same_range(r, range);
      if (!seen) list.push_back(range);
    }
  }
  return out;
}

// Why the references found may not be acted on (a rename that would change the program's
// meaning), or none.
using RefuseReferences = std::function<std::optional<std::string>(
    ide::EditorQuery, const Handle &, const ide::FindDefinitionItemWithDocstring &,
    const ide::GlobalReferences &)>;

// What a search looks for in place of the definition under the cursor (a rename of an
// overriding method renames its whole family), or why it may not run.
using Retarget = std::function<std::variant<ide::TextRangeWithModule, std::string>(
    ide::EditorQuery, const Handle &, const ide::FindDefinitionItemWithDocstring &)>;

// Queues the search of references for both requests; `answer` makes the response of the
// grouped references.
void async_find_references_helper(const HandlerServices &services, RequestId id,
                                  lsp_types::TextDocumentPositionParams asked_at, Handle handle,
                                  ide::FindDefinitionItemWithDocstring definition,
                                  std::optional<ActivityKey> activity_key,
                                  ide::ReferenceOptions options,
                                  std::function<Json(ReferencesByUri)> answer,
                                  RefuseReferences refuse = nullptr, Retarget retarget = nullptr) {
  std::shared_ptr<const ExternalProvider> provider = server_external_provider();
  // Taken before the search is queued, so that locations are later worked out from the notebooks
  // as they were at the time of the request and not as they are when the search ends.
  NotebookSnapshot notebooks = services.documents.snapshot_open_notebooks();
  // The steps depend on their order: the target is settled first, then both searches run for it
  // side by side, and the refusal check comes last because it needs the references found.
  auto find =
      [provider, asked_at, options, refuse = std::move(refuse), retarget = std::move(retarget)](
          ide::EditorQuery t, const Handle &h, const ide::FindDefinitionItemWithDocstring &asked,
          const SubTaskTelemetry &telemetry) -> SearchOutcome<FoundReferences> {
    ide::FindDefinitionItemWithDocstring d = asked;
    if (retarget) {
      auto target = retarget(t, h, asked);
      if (auto *why = std::get_if<std::string>(&target)) return SearchFailed{std::move(*why), true};
      auto &found = std::get<ide::TextRangeWithModule>(target);
      // Only the module and the range move to the new target. The metadata and the display name
      // remain those of the definition under the cursor.
      d.module = found.module;
      d.definition_range = found.range;
    }
    // Computed after any change of target, so the provider is asked about the same definition that
    // the local search uses.
    std::optional<std::string> qualified = compute_qualified_name(t, h.sys_info(), d);
    // Empty means the provider was not asked, which is different from an answer that holds an
    // error.
    std::optional<Result<ExternalReferences>> external;
    std::thread provider_thread;
    if (qualified) {
      // The thread works on this function's local variables by reference, so nothing may return
      // between its start and the join below. Destroying a thread that is still joinable would
      // also end the process.
      provider_thread = std::thread([&] {
        external =
            provider->find_references(*qualified, asked_at, std::chrono::seconds(10), telemetry);
      });
    }
    std::optional<ide::GlobalReferences> local = t.find_global_references_from_definition(
        h.sys_info(), d.metadata, ide::TextRangeWithModule{d.module, d.definition_range}, options,
        &server_reference_index());
    // The join waits for the provider even if the local search has already stopped. It also makes
    // the thread's write to `external` visible here, so no lock is needed.
    if (provider_thread.joinable()) provider_thread.join();
    // A provider error fails the whole search instead of passing off the local references as
    // complete. It is checked before cancellation, so it wins if both happened.
    if (external && !external->ok()) return SearchFailed{external->error().alternate()};
    if (!local || t.cancellation_handle().is_cancelled()) return SearchCancelled{};
    if (refuse) {
      // Receives the target after any change, together with the project's own references; the
      // provider's are not part of this check.
      if (std::optional<std::string> why = refuse(t, h, d, *local)) {
        return SearchFailed{std::move(*why), true};
      }
    }
    FoundReferences found{std::move(*local), {}};
    if (external) found.external = std::move(*external).value();
    return found;
  };
  // `services` is held by reference and has to outlive the queued search, while the notebooks and
  // the answer function are owned by the closure.
  auto convert = [&services, notebooks = std::move(notebooks),
                  answer = std::move(answer)](FoundReferences found) {
    return answer(group_by_uri(services, notebooks, std::move(found)));
  };
  // `find` has its own copy of `asked_at`, so the URI can be moved out here.
  async_find_from_definition_helper<FoundReferences>(
      services, std::move(id), std::move(asked_at.text_document.uri), std::move(handle),
      std::move(definition), std::move(activity_key), std::move(find), std::move(convert));
}

// The first definition under the position, or why there is none.
std::variant<std::pair<Handle, ide::FindDefinitionItemWithDocstring>, EmptyResponseReason>
definition_for_search(const HandlerServices &services, ide::EditorQuery query,
                      const lsp_types::TextDocumentPositionParams &params, std::string_view method,
                      const FindPreference &preference) {
  auto at = editor_document(services, query, params.text_document.uri, method);
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const EditorDocument &doc = std::get<EditorDocument>(at);
  ide::Found<ide::DefinitionList> found =
      query.find_definition(doc.handle, doc.offset(params.position), preference);
  // There are two ways to find nothing: the lookup gives its own reason, which is translated, or
  // it gives an empty list, which gets a reason below.
  if (const auto *reason = std::get_if<ide::EmptyResponseReason>(&found))
    return empty_reason_of(*reason);
  ide::DefinitionList &list = std::get<ide::DefinitionList>(found);
  if (list.empty()) return EmptyResponseReason{EmptyResponseReason::kNoDefinitionFound};
  // When there are several definitions, the search follows the first and ignores the rest.
  return std::pair{doc.handle, std::move(list.front())};
}

} // namespace

std::shared_ptr<const ExternalProvider> server_external_provider() {
  // Created on the first call and shared from then on. Searches copy the pointer, so they keep the
  // provider alive for as long as they use it.
  static const std::shared_ptr<const ExternalProvider> provider =
      std::make_shared<NoExternalProvider>();
  return provider;
}

// Builds the name in the form of Python's `__qualname__`, prefixed with the module. A nullopt
// result makes the search skip the external provider.
std::optional<std::string>
compute_qualified_name(ide::EditorQuery query, SysInfo sys_info,
                       const ide::FindDefinitionItemWithDocstring &definition) {
  using K = ide::DefinitionMetadata::Kind;
  const ide::DefinitionMetadata &metadata = definition.metadata;
  const Module &module = definition.module;
  const std::string module_name(module.name().as_str());
  // A module is known by its own name, with no scopes added. This includes a variable that stands
  // for a module, so looking up `sub` in `import pkg.sub` gives "pkg.sub".
  if (metadata.kind == K::Module ||
      ((metadata.kind == K::Variable || metadata.kind == K::VariableOrAttribute) &&
       metadata.symbol_kind == SymbolKind::Module)) {
    return module_name;
  }
  if (!definition.display_name) return std::nullopt;
  // Builtins go by their bare name: "len", not "builtins.len".
  if (module_name == "builtins") return *definition.display_name;
  // The handle is made for the module that holds the definition, which may not be the one the
  // request came from.
  const Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
  std::shared_ptr<const py::Parsed> ast = query.get_ast_or_parse_module(handle, module);
  const uint32_t start = definition.definition_range.start;
  // Enclosing functions and classes, outermost first; the definition's own def is skipped.
  std::vector<std::pair<std::string_view, bool>> scopes;
  for (const py::NodeRef &node : ide::covering_nodes(ast->module, start)) {
    if (const auto *f = node.dyn<py::StmtFunctionDef>()) {
      // A function whose name covers the start of the definition is the definition itself. Keeping
      // it would repeat the last part, as in "pkg.mod.f.<locals>.f". The flag records that this
      // scope is a function.
      if (!f->name.range.contains_inclusive(start)) scopes.emplace_back(f->name.view(), true);
    } else if (const auto *c = node.dyn<py::StmtClassDef>()) {
      if (!c->name.range.contains_inclusive(start)) scopes.emplace_back(c->name.view(), false);
    }
  }
  // The nodes are gathered from the inside out, but the name is written from the outside in.
  std::reverse(scopes.begin(), scopes.end());
  std::string name = module_name;
  bool in_function = false;
  auto join = [&](std::string_view part) {
    // The marker depends on the scope joined just before. For K in method m of class C, the name
    // grows from "pkg.mod.C" to "pkg.mod.C.m" and then to "pkg.mod.C.m.<locals>.K".
    if (in_function) name += ".<locals>";
    // An empty module name therefore leaves no leading dot.
    if (!name.empty() && !part.empty()) name += '.';
    name += part;
  };
  for (const auto &[scope, is_function] : scopes) {
    join(scope);
    // Set after the join, so that it describes the parent of the next part. A class resets it, and
    // its members follow with a plain dot.
    in_function = is_function;
  }
  join(*definition.display_name);
  return name;
}

// A nullopt result means the search is queued and will send the response itself; a reason means
// that nothing was queued and the caller has to answer.
std::optional<EmptyResponseReason> references(const HandlerServices &services, const RequestId &id,
                                              ide::EditorQuery query,
                                              const lsp_types::TextDocumentPositionParams &params,
                                              bool include_declaration,
                                              const std::optional<ActivityKey> &activity_key) {
  auto found = definition_for_search(services, query, params, "textDocument/references",
                                     FindPreference::references());
  if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  auto &[handle, definition] =
      std::get<std::pair<Handle, ide::FindDefinitionItemWithDocstring>>(found);
  // No refusal or retarget function is passed: listing references changes nothing, so the
  // definition under the cursor is searched as it is.
  async_find_references_helper(services, id, params, handle, std::move(definition), activity_key,
                               ide::ReferenceOptions{include_declaration, false, true},
                               [](ReferencesByUri grouped) {
                                 std::vector<lsp_types::Location> locations;
                                 // The locations stay grouped by URI, in the order in which
                                 // group_by_uri first met each one.
                                 for (auto &[uri, ranges] : grouped)
                                   for (lsp_types::Range &range : ranges)
                                     locations.push_back({uri, range});
                                 return lsp_types::to_json(locations);
                               });
  return std::nullopt;
}

// A rename can be refused at two points: here, before anything is queued, for reasons that the
// target alone shows, and after the search, for reasons that depend on the references found.
HandlerOutcome rename(const HandlerServices &services, const RequestId &id, ide::EditorQuery query,
                      const lsp_types::TextDocumentPositionParams &params, std::string new_name,
                      const std::optional<ActivityKey> &activity_key) {
  auto found = definition_for_search(services, query, params, "textDocument/rename",
                                     FindPreference::rename());
  if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return HandlerOutcome{*reason};
  auto &[handle, definition] =
      std::get<std::pair<Handle, ide::FindDefinitionItemWithDocstring>>(found);
  // The document is looked up again because definition_for_search hands back only the handle and
  // the definition, and the check below needs the offset of the cursor.
  auto at = editor_document(services, query, params.text_document.uri, "textDocument/rename");
  if (const auto *doc = std::get_if<EditorDocument>(&at)) {
    if (std::optional<std::string> why = query.rename_target_refusal(
            doc->handle, doc->offset(params.position),
            ide::TextRangeWithModule{definition.module, definition.definition_range})) {
      TORVANE_LOG_INFO("Request {} refused: {}", id.to_string(), *why);
      // Answered at once as an error carrying the reason, and no search is started.
      return HandlerOutcome{error_response(id, error_codes::kInvalidRequest, std::move(*why))};
    }
  }
  // The three functions run in the reverse of their order here: the last picks the target before
  // the search, the middle one may refuse once references are known, and the first builds the
  // edits. The declaration is always included, since its name has to change too.
  async_find_references_helper(
      services, id, params, handle, std::move(definition), activity_key,
      ide::ReferenceOptions{true, true, false},
      [new_name](ReferencesByUri grouped) {
        lsp_types::TextEditsByUri changes;
        for (auto &[uri, ranges] : grouped) {
          std::vector<lsp_types::TextEdit> &edits = changes[uri];
          for (const lsp_types::Range &range : ranges) {
            // An empty range marks a whole module, not a name: writing the
            // new name there would insert text instead of renaming.
            if (same_range({range.start, range.start}, range)) continue;
            edits.push_back(lsp_types::TextEdit{range, new_name});
          }
          // Indexing the map above created the entry, so a URI left without edits is removed
          // again. `edits` is dangling after this and must not be used.
          if (edits.empty()) changes.erase(uri);
        }
        lsp_types::WorkspaceEdit edit;
        edit.changes = std::move(changes);
        return lsp_types::to_json(edit);
      },
      [new_name](ide::EditorQuery t, const Handle &h, const ide::FindDefinitionItemWithDocstring &d,
                 const ide::GlobalReferences &references) {
        // `d` is the definition after any change of target, so the new name is checked against the
        // root of the family and not merely the method under the cursor.
        return t.rename_refusal(h.sys_info(),
                                ide::TextRangeWithModule{d.module, d.definition_range}, new_name,
                                references);
      },
      [](ide::EditorQuery t, const Handle &h, const ide::FindDefinitionItemWithDocstring &d) {
        // Gives either the definition to search from or a text saying why the rename may not run,
        // which fails the search before any references are looked for.
        return t.rename_family_root(h.sys_info(),
                                    ide::TextRangeWithModule{d.module, d.definition_range});
      });
  // The search sends the real response when it finishes.
  return HandlerOutcome{HandlerOutcome::Later{}};
}

namespace {

// Why a rename may not start at a position.
enum class RenameBlock : uint8_t {
  // The definition belongs to an installed package or a bundled stub.
  ThirdParty,
  // No name, and no attribute name in a `setattr` literal, stands there.
  NoSymbol,
};

// Shared by prepare rename and rename, so a position that one of them turns down for a block is
// turned down by the other as well.
std::variant<lsp_types::Range, RenameBlock, EmptyResponseReason>
rename_range(const HandlerServices &services, ide::EditorQuery query,
             const lsp_types::TextDocumentPositionParams &params) {
  auto at =
      editor_document(services, query, params.text_document.uri, "textDocument/prepareRename");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const EditorDocument &doc = std::get<EditorDocument>(at);
  const uint32_t offset = doc.offset(params.position);
  std::optional<ide::IdentifierWithContext> id = query.identifier_at(doc.handle, offset);
  ide::Found<ide::DefinitionList> found =
      query.find_definition(doc.handle, offset, FindPreference::prepare_rename());
  if (const auto *list = std::get_if<ide::DefinitionList>(&found)) {
    // One definition outside the user's code is enough to block, even though the search itself
    // starts from the first only. A lookup that finds no definitions does not block here.
    for (const ide::FindDefinitionItemWithDocstring &definition : *list)
      if (!renamable(query, doc.handle, definition)) return RenameBlock::ThirdParty;
  }
  // Comes after the ownership check, so that a name from an installed package is not offered for
  // renaming.
  if (id) return doc.range(id->range);
  // Attribute names in `setattr` calls are string literals and not identifiers, so they are tried
  // separately once no identifier is found.
  if (auto literal = query.setattr_name_literal_at(doc.handle, offset))
    return doc.range(literal->literal);
  return RenameBlock::NoSymbol;
}

} // namespace

// Both kinds of block become an empty range here, without saying which it was. The handler sends
// that as null, which tells the editor that nothing can be renamed at the position.
std::variant<std::optional<lsp_types::Range>, EmptyResponseReason>
prepare_rename(const HandlerServices &services, ide::EditorQuery query,
               const lsp_types::TextDocumentPositionParams &params) {
  auto range = rename_range(services, query, params);
  if (auto *reason = std::get_if<EmptyResponseReason>(&range)) return *reason;
  if (auto *found = std::get_if<lsp_types::Range>(&range)) return *found;
  return std::nullopt;
}

// ---- Request handlers.

Result<HandlerOutcome> references_request(RequestContext &context) {
  auto params = read_request_params<lsp_types::ReferenceParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  const auto &p = std::get<lsp_types::ReferenceParams>(params);
  // A reason returned here is the whole answer. Otherwise the search has been queued and the
  // outcome below only says that the response follows later.
  if (auto reason = references(context.services, context.request.id, context.transaction,
                               p.text_document_position_params, p.context.include_declaration,
                               context.request.activity_key))
    return HandlerOutcome{*reason};
  return HandlerOutcome{HandlerOutcome::Later{}};
}

Result<HandlerOutcome> prepare_rename_request(RequestContext &context) {
  auto params = read_request_params<lsp_types::PrepareRenameParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  auto answer = prepare_rename(
      context.services, context.transaction,
      std::get<lsp_types::PrepareRenameParams>(params).text_document_position_params);
  if (auto *reason = std::get_if<EmptyResponseReason>(&answer)) return HandlerOutcome{*reason};
  const auto &range = std::get<std::optional<lsp_types::Range>>(answer);
  return HandlerOutcome{range ? lsp_types::to_json(*range) : Json(nullptr)};
}

Result<HandlerOutcome> rename_request(RequestContext &context) {
  auto params = read_request_params<lsp_types::RenameParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  auto &p = std::get<lsp_types::RenameParams>(params);
  // Repeated here because an editor may send a rename without preparing it first. Only the verdict
  // counts; the range itself is not used.
  auto prepared =
      rename_range(context.services, context.transaction, p.text_document_position_params);
  if (auto *reason = std::get_if<EmptyResponseReason>(&prepared)) return HandlerOutcome{*reason};
  if (const auto *block = std::get_if<RenameBlock>(&prepared)) {
    // Unlike prepare rename, which answers null, the user has already asked for the change, so
    // each kind of block gets an error with its own message.
    const bool third_party = *block == RenameBlock::ThirdParty;
    return HandlerOutcome{error_response(context.request.id, error_codes::kInvalidRequest,
                                         third_party ? "Third-party symbols cannot be renamed"
                                                     : "There is no symbol to rename here")};
  }
  return rename(context.services, context.request.id, context.transaction,
                p.text_document_position_params, std::move(p.new_name),
                context.request.activity_key);
}

} // namespace torvane::lsp
