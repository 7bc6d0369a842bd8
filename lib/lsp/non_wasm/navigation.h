// What the navigation, reference, rename, highlight and implementation handlers share: the
// answer of a location request, the reason of an empty lookup, qualified names and the
// background search that starts from a definition (`async_find_from_definition_helper`).

#pragma once

#include "lib/lsp/non_wasm/internal.h"
#include "lib/lsp/responses.h"
#include "lib/state/lsp/editor_query.h"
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

// JSON null for no location, the location itself for one, the array for several.
Json locations_answer(const std::vector<lsp_types::Location> &locations);

// The recorded reason of a lookup that found nothing.
EmptyResponseReason empty_reason_of(const ide::EmptyResponseReason &reason);

// The dotted name an outside index knows a definition by: module, enclosing classes and
// functions (".<locals>" after a function), then the name; the module's name for a module;
// none without a display name.
std::optional<std::string>
compute_qualified_name(ide::EditorQuery query, SysInfo sys_info,
                       const ide::FindDefinitionItemWithDocstring &definition);

// ---- Searches that start from the definition under the cursor.

// Queues the search (`queue_background_search`): `find` runs on the task's transaction with
// the request's handle, the definition and the task's telemetry and gives a
// `SearchOutcome<Found>`; `convert` turns a `Found` into the response's value.
template <class Found, class Find, class Convert>
void async_find_from_definition_helper(const HandlerServices &services, RequestId id,
                                       lsp_types::Url uri, Handle handle,
                                       ide::FindDefinitionItemWithDocstring definition,
                                       std::optional<ActivityKey> activity_key, Find find,
                                       Convert convert) {
  BackgroundSearch search;
  search.kind = "FindFromDefinition";
  search.uri = std::move(uri);
  search.run =
      [handle = std::move(handle), definition = std::move(definition), find = std::move(find),
       convert = std::move(convert)](const HandlerServices &, ide::EditorQuery t,
                                     const SubTaskTelemetry &telemetry) -> SearchOutcome<Json> {
    SearchOutcome<Found> outcome = find(t, handle, definition, telemetry);
    if (auto *found = std::get_if<Found>(&outcome)) return convert(std::move(*found));
    if (auto *failed = std::get_if<SearchFailed>(&outcome)) return std::move(*failed);
    return SearchCancelled{};
  };
  queue_background_search(services, std::move(id), std::move(activity_key), std::move(search));
}

} // namespace torvane::lsp
