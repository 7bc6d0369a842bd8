// File: lib/lsp/non_wasm/navigation.h
//
// What the navigation, reference, rename, highlight and implementation handlers share: the
// document position of a request as a module offset and the background frame every search
// across modules runs in (`async_find_from_definition_helper`).

#pragma once

#include "lib/lsp/non_wasm/internal.h"
#include "lib/lsp/responses.h"
#include "lib/state/lsp/ide.h"
#include "lsp_messages/requests.h"
#include "util/log.h"
#include "util/telemetry.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace torvane::lsp {

// A request's document position: the module as the transaction loaded it and the byte
// offset of the position (relative to its cell for a notebook cell URI).
struct DocumentPosition {
  Handle handle;
  Module module;
  uint32_t offset = 0;
};
std::variant<DocumentPosition, EmptyResponseReason>
document_position(const Server &server, Transaction &transaction,
                  const lsp_types::TextDocumentPositionParams &params, std::string_view method);

// JSON null for no location, the location itself for one, the array for several.
Json locations_answer(const std::vector<lsp_types::Location> &locations);

// The recorded reason of a lookup that found nothing.
EmptyResponseReason empty_reason_of(const ide::EmptyResponseReason &reason);

// The dotted name an outside index knows a definition by: module, enclosing classes and
// functions (".<locals>" after a function), then the name; the module's name for a module;
// none without a display name.
std::optional<std::string>
compute_qualified_name(Transaction &transaction, SysInfo sys_info,
                       const ide::FindDefinitionItemWithDocstring &definition);

// ---- The background frame of a search across modules.

struct SearchCancelled {};
struct SearchFailed {
  std::string message;
};
template <class Found> using SearchOutcome = std::variant<Found, SearchCancelled, SearchFailed>;

// The find step gets the task's transaction, the request's handle, the definition under the
// cursor and the task's telemetry (for the sub-tasks it hands to other threads).
using FindStep = std::function<SearchOutcome<std::shared_ptr<void>>(
    Transaction &, const Handle &, const ide::FindDefinitionItemWithDocstring &,
    const SubTaskTelemetry &)>;
using ConvertStep = std::function<Json(std::shared_ptr<void>)>;

// Queues the search on `find_reference_queue`. The task runs on a fresh transaction over the
// committed state whose cancellation handle is registered under the request id (so a
// `$/cancelRequest`, or a recheck about to commit, stops it), with the open documents
// written in, and sends exactly one response: the converted answer, -32800 "Request {} is
// canceled" or -32603 "Request {} failed: {}".
void queue_find_from_definition(Server &server, RequestId id, lsp_types::Url uri, Handle handle,
                                ide::FindDefinitionItemWithDocstring definition,
                                std::optional<ActivityKey> activity_key, FindStep find,
                                ConvertStep convert);

// The typed form: `find` gives a `SearchOutcome<Found>`, `convert` turns a `Found` into JSON.
template <class Found, class Find, class Convert>
void async_find_from_definition_helper(Server &server, RequestId id, lsp_types::Url uri,
                                       Handle handle,
                                       ide::FindDefinitionItemWithDocstring definition,
                                       std::optional<ActivityKey> activity_key, Find find,
                                       Convert convert) {
  FindStep erased_find =
      [find = std::move(find)](
          Transaction &t, const Handle &h, const ide::FindDefinitionItemWithDocstring &d,
          const SubTaskTelemetry &telemetry) -> SearchOutcome<std::shared_ptr<void>> {
    SearchOutcome<Found> outcome = find(t, h, d, telemetry);
    if (auto *found = std::get_if<Found>(&outcome))
      return std::shared_ptr<void>(std::make_shared<Found>(std::move(*found)));
    if (auto *failed = std::get_if<SearchFailed>(&outcome)) return std::move(*failed);
    return SearchCancelled{};
  };
  ConvertStep erased_convert = [convert = std::move(convert)](std::shared_ptr<void> found) {
    return convert(std::move(*std::static_pointer_cast<Found>(found)));
  };
  queue_find_from_definition(server, std::move(id), std::move(uri), std::move(handle),
                             std::move(definition), std::move(activity_key), std::move(erased_find),
                             std::move(erased_convert));
}

} // namespace torvane::lsp
