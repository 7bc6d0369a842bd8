// Go to definition, declaration and type definition, and document highlight: answered at
// once on the event loop from the request's query. Also what the navigation files share
// (navigation.h), and the frame of every search answered from `find_reference_queue`.

#include "lib/lsp/non_wasm/navigation.h"

#include "lib/lsp/server/documents.h"
#include "lib/lsp/wasm/editor.h"
#include "types/function.h"
#include "types/type_records.h"
#include "util/telemetry.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace torvane::lsp {

namespace {

using ide::FindPreference;

const lsp_types::TextDocumentPositionParams &position_params(const auto &params) {
  return params.text_document_position_params;
}

// The locations of module ranges, in order; ranges without an editor location are dropped.
std::vector<lsp_types::Location>
to_locations(const HandlerServices &services,
             const std::vector<ide::TextRangeWithModule> &targets) {
  std::vector<lsp_types::Location> out;
  out.reserve(targets.size());
  for (const ide::TextRangeWithModule &target : targets) {
    if (auto location = to_lsp_location(services, target.module, target.range))
      out.push_back(std::move(*location));
  }
  return out;
}

std::variant<std::vector<ide::TextRangeWithModule>, EmptyResponseReason>
definitions_at(ide::AtPosition &at, const FindPreference &preference) {
  const ide::Found<ide::DefinitionList> &found = at.definitions(preference);
  if (const auto *reason = std::get_if<ide::EmptyResponseReason>(&found))
    return empty_reason_of(*reason);
  std::vector<ide::TextRangeWithModule> out;
  for (const ide::FindDefinitionItemWithDocstring &item : std::get<ide::DefinitionList>(found))
    out.push_back(ide::TextRangeWithModule{item.module, item.definition_range});
  return out;
}

// The files behind `targets` whose text on disk is no longer the text they were analysed
// with, in first-seen order. The request's own file is the editor's business when it was
// read from disk; buffers, stubs, namespaces and notebooks are never re-read, and neither is a
// file the editor holds open (its module reads the buffer, which differs from the disk for as
// long as the edit is unsaved).
std::vector<std::filesystem::path>
changed_on_disk(const Handle &requesting, const std::vector<ide::TextRangeWithModule> &targets,
                const Documents &documents) {
  std::vector<std::filesystem::path> changed;
  for (const ide::TextRangeWithModule &target : targets) {
    const ModulePath path = target.module.path();
    if (path.kind() != ModulePathKind::FileSystem || target.module.notebook() != nullptr) continue;
    if (documents.is_open(path.as_path())) continue;
    if (requesting.path().kind() == ModulePathKind::FileSystem &&
        requesting.path().as_path() == path.as_path())
      continue;
    if (std::find(changed.begin(), changed.end(), path.as_path()) != changed.end()) continue;
    std::ifstream in(path.as_path(), std::ios::binary);
    if (!in) continue;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) continue;
    if (text != target.module.contents()) changed.push_back(path.as_path());
  }
  return changed;
}

// The function a callable type runs, for a type definition that jumps to its `def`.
const FuncMetadata *function_metadata(const Type &type) {
  if (const Function *f = type.get_if<TypeKind::Function>()) return f->metadata.get();
  if (const Overload *o = type.get_if<TypeKind::Overload>()) return &*o->metadata;
  if (const ForallType *f = type.get_if<TypeKind::Forall>()) {
    if (f->body.kind() == Forallable::Kind::Function) return f->body.function().metadata.get();
    return nullptr;
  }
  if (const BoundMethod *b = type.get_if<TypeKind::BoundMethod>()) {
    switch (b->func.kind()) {
    case BoundMethodType::Kind::Function:
      return b->func.function().metadata.get();
    case BoundMethodType::Kind::Forall:
      return b->func.forall().body.metadata.get();
    case BoundMethodType::Kind::Overload:
      return &*b->func.overload().metadata;
    }
  }
  return nullptr;
}

// The definition behind the signature a call chose among an overloaded callee's. The call
// records the chosen overload as a bare signature, so it is matched by its parameters and
// return type against the callee's own overloads (a method's without its receiver).
const FuncMetadata *chosen_overload_metadata(const Type &chosen, const Type &declared) {
  const Callable *want = chosen.get_if<TypeKind::Callable>();
  if (const ForallType *g = chosen.get_if<TypeKind::Forall>();
      g && g->body.kind() == Forallable::Kind::Callable) {
    want = &g->body.callable();
  }
  if (want == nullptr) return nullptr;
  const Overload *overload = declared.get_if<TypeKind::Overload>();
  const BoundMethod *bound = declared.get_if<TypeKind::BoundMethod>();
  if (bound && bound->func.kind() == BoundMethodType::Kind::Overload)
    overload = &bound->func.overload();
  if (overload == nullptr) return nullptr;
  for (const OverloadType &sig : overload->signatures) {
    const Function &f = sig.func();
    if (f.signature == *want) return f.metadata.get();
    if (bound) {
      // The call may record the receiver too, typed as the object it was called on.
      std::optional<Callable> unbound = f.signature.strip_first_param();
      if (!unbound) continue;
      if (*unbound == *want) return f.metadata.get();
      std::optional<Callable> want_unbound = want->strip_first_param();
      if (want_unbound && *unbound == *want_unbound) return f.metadata.get();
    }
  }
  return nullptr;
}

lsp_types::DocumentHighlightKind highlight_kind(ide::EditorQuery query, const Handle &handle,
                                                uint32_t offset) {
  using K = ide::IdentifierContext::Kind;
  using HK = lsp_types::DocumentHighlightKind;
  std::optional<ide::IdentifierWithContext> id = query.identifier_at(handle, offset);
  if (!id) return HK::Text;
  switch (id->context.kind) {
  case K::Expr:
  case K::Attribute:
    return id->context.expr_context == py::ExprContext::Store ||
                   id->context.expr_context == py::ExprContext::Del
               ? HK::Write
               : HK::Read;
  case K::KeywordArgument:
  case K::MutableCapture:
    return HK::Read;
  case K::ImportedModule:
  case K::ImportedName:
  case K::ImportAsDefinition:
  case K::FunctionDef:
  case K::MethodDef:
  case K::ClassDef:
  case K::Parameter:
  case K::TypeParameter:
  case K::ExceptionHandler:
  case K::PatternMatch:
    return HK::Write;
  }
  return HK::Text;
}

// Turns a handler's locations into its outcome.
template <class Params>
Result<HandlerOutcome> locations_request(
    RequestContext &context,
    std::variant<std::vector<lsp_types::Location>, EmptyResponseReason> (*handler)(
        const HandlerServices &, ide::EditorQuery, const lsp_types::TextDocumentPositionParams &)) {
  auto params = read_request_params<Params>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  auto answer =
      handler(context.services, context.transaction, position_params(std::get<Params>(params)));
  if (auto *reason = std::get_if<EmptyResponseReason>(&answer)) return HandlerOutcome{*reason};
  return HandlerOutcome{locations_answer(std::get<std::vector<lsp_types::Location>>(answer))};
}

} // namespace

// ---- Shared pieces.

Json locations_answer(const std::vector<lsp_types::Location> &locations) {
  if (locations.empty()) return Json(nullptr);
  if (locations.size() == 1) return lsp_types::to_json(locations.front());
  return lsp_types::to_json(locations);
}

EmptyResponseReason empty_reason_of(const ide::EmptyResponseReason &reason) {
  using K = ide::EmptyResponseReason::Kind;
  switch (reason.kind) {
  case K::UnsupportedPosition:
    return EmptyResponseReason{EmptyResponseReason::kNoIdentifierAtPosition};
  case K::ModuleNotLoaded:
  case K::NoSyntaxTree:
  case K::NoAnswers:
    return EmptyResponseReason{EmptyResponseReason::kModuleNotLoaded};
  default:
    return EmptyResponseReason{EmptyResponseReason::kNoDefinitionFound};
  }
}

// ---- The lookups behind the requests.

std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
goto_definition(const HandlerServices &services, ide::EditorQuery query,
                const lsp_types::TextDocumentPositionParams &params) {
  auto at = editor_document(services, query, params.text_document.uri, "textDocument/definition");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const EditorDocument &doc = std::get<EditorDocument>(at);
  const FindPreference preference = FindPreference::goto_definition();
  ide::AtPosition here(query, doc.handle, doc.offset(params.position));
  auto found = definitions_at(here, preference);
  if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  std::vector<std::filesystem::path> changed = changed_on_disk(
      doc.handle, std::get<std::vector<ide::TextRangeWithModule>>(found), services.documents);
  if (!changed.empty()) {
    // Answer from the text on disk now; the committed state catches up in the background.
    query.invalidate_disk(changed);
    const Handle one[] = {doc.handle};
    query.run_internal(one, Require::Everything).ignore_cancellation();
    services.invalidate_disk(changed);
    // The run loaded the module anew.
    std::optional<EditorDocument> again =
        editor_document(services, query, doc.handle, params.text_document.uri);
    if (!again) return EmptyResponseReason{EmptyResponseReason::kModuleNotLoaded};
    ide::AtPosition reloaded(query, again->handle, again->offset(params.position));
    found = definitions_at(reloaded, preference);
    if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  }
  return to_locations(services, std::get<std::vector<ide::TextRangeWithModule>>(found));
}

std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
goto_declaration(const HandlerServices &services, ide::EditorQuery query,
                 const lsp_types::TextDocumentPositionParams &params) {
  auto at = editor_document(services, query, params.text_document.uri, "textDocument/declaration");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const EditorDocument &doc = std::get<EditorDocument>(at);
  FindPreference preference;
  preference.search_fixtures_by_name = true;
  preference.import_behavior = ide::ImportBehavior::StopAtEveryImport;
  ide::AtPosition here(query, doc.handle, doc.offset(params.position));
  auto found = definitions_at(here, preference);
  if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  return to_locations(services, std::get<std::vector<ide::TextRangeWithModule>>(found));
}

std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
goto_type_definition(const HandlerServices &services, ide::EditorQuery query,
                     const lsp_types::TextDocumentPositionParams &params) {
  auto at =
      editor_document(services, query, params.text_document.uri, "textDocument/typeDefinition");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const EditorDocument &doc = std::get<EditorDocument>(at);
  ide::AtPosition here(query, doc.handle, doc.offset(params.position));
  std::vector<ide::TextRangeWithModule> targets;
  const std::optional<Type> &type = here.type();
  if (type) {
    const FuncMetadata *metadata = function_metadata(*type);
    if (metadata == nullptr) {
      // A callee answers with the overload its call chose: that overload's definition.
      if (const std::optional<Type> &callee = here.callee_type())
        metadata = chosen_overload_metadata(*type, *callee);
    }
    if (metadata != nullptr) {
      ide::MaybeFound<ide::TextRangeWithModule> location =
          query.function_def_location(doc.handle, *metadata);
      if (auto *reason = std::get_if<ide::EmptyResponseReason>(&location))
        return empty_reason_of(*reason);
      if (auto *found = std::get_if<ide::TextRangeWithModule>(&location))
        return to_locations(services, {*found});
    }
    for (editor::SymbolDefPath &path : editor::collect_symbol_def_paths(query, doc.handle, *type))
      targets.push_back(ide::TextRangeWithModule{std::move(path.module), path.range});
  }
  if (targets.empty()) {
    auto found = definitions_at(here, FindPreference::default_());
    if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
    targets = std::move(std::get<std::vector<ide::TextRangeWithModule>>(found));
  }
  return to_locations(services, targets);
}

std::variant<Json, EmptyResponseReason>
document_highlight(const HandlerServices &services, ide::EditorQuery query,
                   const lsp_types::TextDocumentPositionParams &params) {
  auto at =
      editor_document(services, query, params.text_document.uri, "textDocument/documentHighlight");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const EditorDocument &doc = std::get<EditorDocument>(at);
  std::vector<py::TextRange> ranges = query.find_local_references_with_preference(
      doc.handle, doc.offset(params.position), FindPreference::rename());
  // Each definition that reaches the name brings its uses again: mark every place once.
  std::sort(ranges.begin(), ranges.end(), [](py::TextRange a, py::TextRange b) {
    return std::pair(a.start, a.end) < std::pair(b.start, b.end);
  });
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  std::vector<lsp_types::DocumentHighlight> highlights;
  highlights.reserve(ranges.size());
  for (py::TextRange range : ranges) {
    highlights.push_back(lsp_types::DocumentHighlight{
        doc.range(range), highlight_kind(query, doc.handle, range.start)});
  }
  return lsp_types::to_json(highlights);
}

// ---- Request handlers.

Result<HandlerOutcome> definition_request(RequestContext &context) {
  return locations_request<lsp_types::DefinitionParams>(context, goto_definition);
}

Result<HandlerOutcome> declaration_request(RequestContext &context) {
  return locations_request<lsp_types::DeclarationParams>(context, goto_declaration);
}

Result<HandlerOutcome> type_definition_request(RequestContext &context) {
  return locations_request<lsp_types::TypeDefinitionParams>(context, goto_type_definition);
}

Result<HandlerOutcome> document_highlight_request(RequestContext &context) {
  auto params = read_request_params<lsp_types::DocumentHighlightParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  auto answer =
      document_highlight(context.services, context.transaction,
                         position_params(std::get<lsp_types::DocumentHighlightParams>(params)));
  if (auto *reason = std::get_if<EmptyResponseReason>(&answer)) return HandlerOutcome{*reason};
  return HandlerOutcome{std::move(std::get<Json>(answer))};
}

// ---- The background search frame.

namespace {

// The task of one background search; `placeholder` is the handle registered when it was queued.
void run_background_search(const HandlerServices &services, Telemetry &telemetry,
                           TelemetryEvent &event, const RequestId &id,
                           const std::optional<ActivityKey> &activity_key,
                           const BackgroundSearch &search, const CancellationHandle &placeholder) {
  if (search.uri) services.set_file_stats(*search.uri, event);
  event.activity_key = activity_key;
  auto answer_cancelled = [&] {
    event.cancelled = true;
    std::string message =
        search.cancel_message.value_or(fmt::format("Request {} is canceled", id.to_string()));
    TORVANE_LOG_INFO("{}", message);
    services.connection.send(
        error_response(id, error_codes::kRequestCancelled, std::move(message)));
  };
  // Every module of the project must be in the state before a search reads it: one asked
  // while the project is indexed waits for that (the editor shows the indexing's progress), so
  // that no answer leaves out what the index has not reached yet.
  if (services.indexing.indexing()) {
    TORVANE_LOG_INFO("Request {} waits for the project index", id.to_string());
    const bool indexed = services.indexing.wait_until_indexed(
        [&] { return placeholder.is_cancelled() || services.background.shutting_down(); });
    if (!indexed) return answer_cancelled();
  }
  std::unique_ptr<Transaction> transaction =
      services.state.new_transaction(Require::OnDemand, nullptr);
  const CancellationHandle cancel = transaction->cancellation_handle();
  if (!services.background.start_search(id, placeholder, cancel)) return answer_cancelled();
  services.validate_in_memory_for_transaction(*transaction, &event);
  SearchOutcome<Json> outcome =
      cancel.is_cancelled()
          ? SearchOutcome<Json>{SearchCancelled{}}
          : search.run(services, *transaction, SubTaskTelemetry(telemetry, event));
  services.background.forget(id);
  if (auto *failed = std::get_if<SearchFailed>(&outcome); failed && failed->refused) {
    TORVANE_LOG_INFO("Request {} refused: {}", id.to_string(), failed->message);
    services.connection.send(error_response(id, error_codes::kInvalidRequest, failed->message));
  } else if (failed) {
    std::string message = fmt::format("Request {} failed: {}", id.to_string(), failed->message);
    TORVANE_LOG_WARN("{}", message);
    services.connection.send(error_response(id, error_codes::kInternalError, std::move(message)));
  } else if (auto *found = std::get_if<Json>(&outcome); found && !cancel.is_cancelled()) {
    services.connection.send(Response{id, std::move(*found), std::nullopt});
  } else {
    // A cancel that came after the answer was found still wins: a commit may have made the
    // answer stale.
    answer_cancelled();
  }
}

} // namespace

void queue_background_search(const HandlerServices &services, RequestId id,
                             std::optional<ActivityKey> activity_key, BackgroundSearch search) {
  // Stands for the task's transaction until the task starts, so that a cancel, a commit or
  // the shutdown that comes while the search waits in the queue reaches it. It replaces the
  // entry of the request's own query, which the search outlives.
  const CancellationHandle placeholder(std::make_shared<std::atomic<bool>>(false));
  services.background.register_handle(id, placeholder);
  std::string kind = search.kind;
  services.queue_search_task(
      std::move(kind),
      [id = std::move(id), activity_key = std::move(activity_key), search = std::move(search),
       placeholder](const HandlerServices &services, Telemetry &telemetry, TelemetryEvent &event) {
        run_background_search(services, telemetry, event, id, activity_key, search, placeholder);
      });
}

HandlerOutcome queue_background_search(RequestContext &context, BackgroundSearch search) {
  queue_background_search(context.services, context.request.id, context.request.activity_key,
                          std::move(search));
  return HandlerOutcome{HandlerOutcome::Later{}};
}

} // namespace torvane::lsp
