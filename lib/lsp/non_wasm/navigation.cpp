// File: lib/lsp/non_wasm/navigation.cpp
//
// Go to definition, declaration and type definition, and document highlight: answered at
// once on the event loop from the request's transaction. Also the pieces every navigation
// file shares (navigation.h): document positions and the background search frame.

#include "lib/lsp/non_wasm/navigation.h"

#include "lib/lsp/server/documents.h"
#include "lib/lsp/wasm/editor.h"
#include "types/function.h"
#include "types/type_records.h"
#include "util/telemetry.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace torvane::lsp {

namespace {

using ide::FindPreference;

const lsp_types::TextDocumentPositionParams &position_params(const auto &params) {
  return params.text_document_position_params;
}

// The locations of module ranges, in order; ranges without an editor location are dropped.
std::vector<lsp_types::Location>
to_locations(const Server &server, const std::vector<ide::TextRangeWithModule> &targets) {
  std::vector<lsp_types::Location> out;
  out.reserve(targets.size());
  for (const ide::TextRangeWithModule &target : targets) {
    if (auto location = server.to_lsp_location(target.module, target.range))
      out.push_back(std::move(*location));
  }
  return out;
}

std::variant<std::vector<ide::TextRangeWithModule>, EmptyResponseReason>
definitions_at(Transaction &transaction, const DocumentPosition &at,
               const FindPreference &preference) {
  ide::Found<ide::DefinitionList> found =
      ide::find_definition(transaction, at.handle, at.offset, preference);
  if (const auto *reason = std::get_if<ide::EmptyResponseReason>(&found))
    return empty_reason_of(*reason);
  std::vector<ide::TextRangeWithModule> out;
  for (const ide::FindDefinitionItemWithDocstring &item : std::get<ide::DefinitionList>(found))
    out.push_back(ide::TextRangeWithModule{item.module, item.definition_range});
  return out;
}

// The files behind `targets` whose text on disk is no longer the text they were analysed
// with, in first-seen order. The request's own file is the editor's business when it was
// read from disk; buffers, stubs, namespaces and notebooks are never re-read.
std::vector<std::filesystem::path>
changed_on_disk(const Handle &requesting, const std::vector<ide::TextRangeWithModule> &targets) {
  std::vector<std::filesystem::path> changed;
  for (const ide::TextRangeWithModule &target : targets) {
    const ModulePath path = target.module.path();
    if (path.kind() != ModulePathKind::FileSystem || target.module.notebook() != nullptr) continue;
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
  if (const Function *f = type.get_if<TypeKind::Function>()) return &f->metadata;
  if (const Overload *o = type.get_if<TypeKind::Overload>()) return &*o->metadata;
  if (const ForallType *f = type.get_if<TypeKind::Forall>()) {
    if (f->body.kind() == Forallable::Kind::Function) return &f->body.function().metadata;
    return nullptr;
  }
  if (const BoundMethod *b = type.get_if<TypeKind::BoundMethod>()) {
    switch (b->func.kind()) {
    case BoundMethodType::Kind::Function:
      return &b->func.function().metadata;
    case BoundMethodType::Kind::Forall:
      return &b->func.forall().body.metadata;
    case BoundMethodType::Kind::Overload:
      return &*b->func.overload().metadata;
    }
  }
  return nullptr;
}

lsp_types::DocumentHighlightKind highlight_kind(Transaction &transaction, const Handle &handle,
                                                uint32_t offset) {
  using K = ide::IdentifierContext::Kind;
  using HK = lsp_types::DocumentHighlightKind;
  std::optional<ide::IdentifierWithContext> id = ide::identifier_at(transaction, handle, offset);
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
    std::variant<std::vector<lsp_types::Location>, EmptyResponseReason> (Server::*handler)(
        Transaction &, const lsp_types::TextDocumentPositionParams &)) {
  auto params = read_request_params<Params>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  auto answer =
      (context.server.*handler)(context.transaction, position_params(std::get<Params>(params)));
  if (auto *reason = std::get_if<EmptyResponseReason>(&answer)) return HandlerOutcome{*reason};
  return HandlerOutcome{locations_answer(std::get<std::vector<lsp_types::Location>>(answer))};
}

} // namespace

// ---- Shared pieces.

std::variant<DocumentPosition, EmptyResponseReason>
document_position(const Server &server, Transaction &transaction,
                  const lsp_types::TextDocumentPositionParams &params, std::string_view method) {
  auto handle = server.make_handle_if_enabled(params.text_document.uri, method);
  if (auto *reason = std::get_if<EmptyResponseReason>(&handle)) return *reason;
  std::shared_ptr<const Load> load = transaction.get_load(std::get<Handle>(handle));
  if (!load) return EmptyResponseReason{EmptyResponseReason::kModuleNotLoaded};
  const Module &module = load->module;
  std::optional<uint32_t> cell;
  if (module.notebook() != nullptr) {
    if (auto index = server.maybe_get_code_cell_index(params.text_document.uri))
      cell = static_cast<uint32_t>(*index);
  }
  const LspPosition position{params.position.line, params.position.character};
  const uint32_t offset =
      module.lined_buffer().from_lsp_position(position, module.notebook(), cell);
  return DocumentPosition{std::get<Handle>(handle), module, offset};
}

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

// ---- Server operations.

std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
Server::goto_definition(Transaction &transaction,
                        const lsp_types::TextDocumentPositionParams &params) {
  auto at = document_position(*this, transaction, params, "textDocument/definition");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const DocumentPosition &position = std::get<DocumentPosition>(at);
  const FindPreference preference = FindPreference::goto_definition();
  auto found = definitions_at(transaction, position, preference);
  if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  std::vector<std::filesystem::path> changed =
      changed_on_disk(position.handle, std::get<std::vector<ide::TextRangeWithModule>>(found));
  if (!changed.empty()) {
    // Answer from the text on disk now; the committed state catches up in the background.
    transaction.invalidate_disk(changed);
    const Handle one[] = {position.handle};
    (void)transaction.run_internal(one, Require::Everything);
    invalidate(
        "InvalidateDisk", [changed](Transaction &t) { t.invalidate_disk(changed); }, false);
    auto again = document_position(*this, transaction, params, "textDocument/definition");
    if (auto *reason = std::get_if<EmptyResponseReason>(&again)) return *reason;
    found = definitions_at(transaction, std::get<DocumentPosition>(again), preference);
    if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  }
  return to_locations(*this, std::get<std::vector<ide::TextRangeWithModule>>(found));
}

std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
Server::goto_declaration(Transaction &transaction,
                         const lsp_types::TextDocumentPositionParams &params) {
  auto at = document_position(*this, transaction, params, "textDocument/declaration");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  FindPreference preference;
  preference.search_fixtures_by_name = true;
  preference.import_behavior = ide::ImportBehavior::StopAtEveryImport;
  auto found = definitions_at(transaction, std::get<DocumentPosition>(at), preference);
  if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  return to_locations(*this, std::get<std::vector<ide::TextRangeWithModule>>(found));
}

std::variant<std::vector<lsp_types::Location>, EmptyResponseReason>
Server::goto_type_definition(Transaction &transaction,
                             const lsp_types::TextDocumentPositionParams &params) {
  auto at = document_position(*this, transaction, params, "textDocument/typeDefinition");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const DocumentPosition &position = std::get<DocumentPosition>(at);
  std::vector<ide::TextRangeWithModule> targets;
  std::optional<Type> type =
      ide::get_type_at_impl_with_options(transaction, position.handle, position.offset, true);
  if (type) {
    if (const FuncMetadata *metadata = function_metadata(*type)) {
      ide::MaybeFound<ide::TextRangeWithModule> location =
          ide::function_def_location(transaction, position.handle, *metadata);
      if (auto *reason = std::get_if<ide::EmptyResponseReason>(&location))
        return empty_reason_of(*reason);
      if (auto *found = std::get_if<ide::TextRangeWithModule>(&location))
        return to_locations(*this, {*found});
    }
    for (editor::SymbolDefPath &path : editor::collect_symbol_def_paths(*type))
      targets.push_back(ide::TextRangeWithModule{std::move(path.module), path.range});
  }
  if (targets.empty()) {
    auto found = definitions_at(transaction, position, FindPreference::default_());
    if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
    targets = std::move(std::get<std::vector<ide::TextRangeWithModule>>(found));
  }
  return to_locations(*this, targets);
}

std::variant<Json, EmptyResponseReason>
Server::document_highlight(Transaction &transaction,
                           const lsp_types::TextDocumentPositionParams &params) {
  auto at = document_position(*this, transaction, params, "textDocument/documentHighlight");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const DocumentPosition &position = std::get<DocumentPosition>(at);
  std::vector<py::TextRange> ranges = ide::find_local_references_with_preference(
      transaction, position.handle, position.offset, FindPreference::rename());
  std::vector<lsp_types::DocumentHighlight> highlights;
  highlights.reserve(ranges.size());
  for (py::TextRange range : ranges) {
    highlights.push_back(
        lsp_types::DocumentHighlight{to_protocol_range(position.module, range),
                                     highlight_kind(transaction, position.handle, range.start)});
  }
  return lsp_types::to_json(highlights);
}

// ---- Request handlers.

Result<HandlerOutcome> definition_request(RequestContext &context) {
  return locations_request<lsp_types::DefinitionParams>(context, &Server::goto_definition);
}

Result<HandlerOutcome> declaration_request(RequestContext &context) {
  return locations_request<lsp_types::DeclarationParams>(context, &Server::goto_declaration);
}

Result<HandlerOutcome> type_definition_request(RequestContext &context) {
  return locations_request<lsp_types::TypeDefinitionParams>(context, &Server::goto_type_definition);
}

Result<HandlerOutcome> document_highlight_request(RequestContext &context) {
  auto params = read_request_params<lsp_types::DocumentHighlightParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  auto answer = context.server.document_highlight(
      context.transaction, position_params(std::get<lsp_types::DocumentHighlightParams>(params)));
  if (auto *reason = std::get_if<EmptyResponseReason>(&answer)) return HandlerOutcome{*reason};
  return HandlerOutcome{std::move(std::get<Json>(answer))};
}

// ---- The background search frame.

void queue_find_from_definition(Server &server, RequestId id, lsp_types::Url uri, Handle handle,
                                ide::FindDefinitionItemWithDocstring definition,
                                std::optional<ActivityKey> activity_key, FindStep find,
                                ConvertStep convert) {
  server.find_reference_queue.queue_task(
      "FindFromDefinition",
      [id = std::move(id), uri = std::move(uri), handle = std::move(handle),
       definition = std::move(definition), activity_key = std::move(activity_key),
       find = std::move(find),
       convert = std::move(convert)](Server &server, Telemetry &telemetry, TelemetryEvent &event) {
        server.set_file_stats(uri, event);
        event.activity_key = activity_key;
        std::unique_ptr<Transaction> transaction =
            server.state->new_transaction(Require::OnDemand, nullptr);
        const CancellationHandle cancel = transaction->cancellation_handle();
        {
          std::lock_guard lock(server.cancellation_handles_mutex);
          server.cancellation_handles.insert_or_assign(id, cancel);
          // Registered after the editor left: nothing would cancel it any more.
          if (server.shutting_down()) cancel.cancel();
        }
        auto unregister = [&] {
          std::lock_guard lock(server.cancellation_handles_mutex);
          server.cancellation_handles.erase(id);
        };
        server.validate_in_memory_for_transaction(*transaction, &event, nullptr);
        SearchOutcome<std::shared_ptr<void>> outcome =
            cancel.is_cancelled()
                ? SearchOutcome<std::shared_ptr<void>>{SearchCancelled{}}
                : find(*transaction, handle, definition, SubTaskTelemetry(telemetry, event));
        if (auto *found = std::get_if<std::shared_ptr<void>>(&outcome)) {
          unregister();
          Json answer = convert(std::move(*found));
          server.connection.send(Response{id, std::move(answer), std::nullopt});
        } else if (auto *failed = std::get_if<SearchFailed>(&outcome)) {
          unregister();
          std::string message =
              fmt::format("Request {} failed: {}", id.to_string(), failed->message);
          TORVANE_LOG_WARN("{}", message);
          server.connection.send(
              error_response(id, error_codes::kInternalError, std::move(message)));
        } else {
          event.cancelled = true;
          unregister();
          std::string message = fmt::format("Request {} is canceled", id.to_string());
          TORVANE_LOG_INFO("{}", message);
          server.connection.send(
              error_response(id, error_codes::kRequestCancelled, std::move(message)));
        }
      });
}

} // namespace torvane::lsp
