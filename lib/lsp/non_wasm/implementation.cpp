// Go to implementation: the definition under the cursor is found on the event loop; the
// search runs on `find_reference_queue` over every module that can see it and lists the
// members that override it (a class is overridden by none).

#include "lib/lsp/non_wasm/navigation.h"

#include <algorithm>

namespace torvane::lsp {

namespace {

using ide::FindPreference;

// The members of the module of `handle` that override `definition`: those whose class inherits
// it, however the class's bases are spelled, as the module's override table records them.
std::vector<py::TextRange> find_child_implementations(ide::EditorQuery t, const Handle &handle,
                                                      const ide::TextRangeWithModule &definition) {
  // A class can record several parents for one member, so the visitor returns at the first match
  // and lists the member once.
  std::vector<py::TextRange> out;
  const ModulePath &path = definition.module.path();
  t.visit_overridden_definitions(handle, [&](const py::TextRange &member, auto parents) {
    for (const auto &[module, range] : parents) {
      // Both parts must match: equal offsets in two different modules are two different
      // definitions.
      if (range == definition.range && module == path) {
        out.push_back(member);
        return;
      }
    }
  });
  return out;
}

using Implementations = std::vector<std::pair<Module, std::vector<py::TextRange>>>;

// Looks for overrides in each module that depends, directly or through others, on the one holding
// `definition`. The hits come back grouped by module, ordered by path and then by start, without
// repeats. Every cancelled step drops the partial list and returns `SearchCancelled`.
SearchOutcome<Implementations>
find_implementations(ide::EditorQuery t, const Handle &handle,
                     const ide::FindDefinitionItemWithDocstring &definition) {
  std::optional<std::vector<Handle>> handles =
      t.compute_transitive_rdeps_for_definition_impl(handle.sys_info(), definition.module);
  if (!handles) return SearchCancelled{};
  // This must come before the loop, which reads the override table of each handle and takes the
  // modules to have been analysed in full.
  if (t.run_internal(*handles, Require::Everything).was_cancelled()) return SearchCancelled{};
  const CancellationHandle cancel = t.cancellation_handle();
  std::vector<std::pair<Module, py::TextRange>> pairs;
  for (const Handle &h : *handles) {
    // Asked again for each module, so that a cancel during a long list stops the search at the
    // next one.
    if (cancel.is_cancelled()) return SearchCancelled{};
    // `find_child_implementations` compares path and range exactly, so the definition is first put
    // in the form that fits `h`. It is worked out afresh for each handle, never carried over from
    // the one before.
    ide::TextRangeWithModule patched = t.patch_definition_for_handle_impl(
        h, ide::TextRangeWithModule{definition.module, definition.definition_range});
    std::vector<py::TextRange> ranges = find_child_implementations(t, h, patched);
    if (ranges.empty()) continue;
    std::optional<Module> module = t.loaded_module(h);
    if (!module) continue;
    for (py::TextRange r : ranges) pairs.emplace_back(*module, r);
  }
  // Both the removal of repeats and the grouping below look only at neighbours, so they depend on
  // this order. For example, b.py at 40, a.py at 90, a.py at 10 and a.py at 10 sort to a.py 10,
  // 10, 90 and b.py 40; the second 10 is then dropped, which leaves two groups, a.py with 10 and
  // 90, and b.py with 40.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
    const auto &pa = a.first.path().as_path();
    const auto &pb = b.first.path().as_path();
    if (pa != pb) return pa < pb;
    return a.second.start < b.second.start;
  });
  // Two handles with the same path would report the same member twice. The path and the whole
  // range are compared, not the handle.
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const auto &a, const auto &b) {
                            return a.first.path().as_path() == b.first.path().as_path() &&
                                   a.second == b.second;
                          }),
              pairs.end());
  Implementations out;
  for (auto &[module, range] : pairs) {
    // A new group starts when the path differs from that of the last group; this is enough because
    // the pairs of one path stand together.
    if (out.empty() || out.back().first.path().as_path() != module.path().as_path())
      out.emplace_back(module, std::vector<py::TextRange>{});
    out.back().second.push_back(range);
  }
  return out;
}

} // namespace

// A returned reason means that nothing was queued and the caller must answer; `nullopt` means that
// the search now owns the response.
std::optional<EmptyResponseReason>
async_go_to_implementations(const HandlerServices &services, const RequestId &id,
                            ide::EditorQuery query,
                            const lsp_types::TextDocumentPositionParams &params,
                            const std::optional<ActivityKey> &activity_key) {
  auto at =
      editor_document(services, query, params.text_document.uri, "textDocument/implementation");
  if (auto *reason = std::get_if<EmptyResponseReason>(&at)) return *reason;
  const EditorDocument &doc = std::get<EditorDocument>(at);
  ide::Found<ide::DefinitionList> found =
      query.find_definition(doc.handle, doc.offset(params.position), FindPreference::references());
  if (const auto *reason = std::get_if<ide::EmptyResponseReason>(&found))
    return empty_reason_of(*reason);
  ide::DefinitionList &list = std::get<ide::DefinitionList>(found);
  // Guards the `front()` below. Only the first definition is searched for, even when the lookup
  // finds several.
  if (list.empty()) return EmptyResponseReason{EmptyResponseReason::kNoDefinitionFound};
  // Taken here, before queueing, so that the later conversion works from its own snapshot of the
  // open notebooks.
  NotebookSnapshot notebooks = services.documents.snapshot_open_notebooks();
  auto find = [](ide::EditorQuery t, const Handle &h, const ide::FindDefinitionItemWithDocstring &d,
                 const SubTaskTelemetry &) { return find_implementations(t, h, d); };
  // `services` is captured by address and must outlive the queued search, while the snapshot is
  // moved into the closure.
  auto convert = [services = &services, notebooks = std::move(notebooks)](Implementations found) {
    std::vector<lsp_types::Location> locations;
    for (const auto &[module, ranges] : found) {
      std::optional<lsp_types::Url> uri = uri_for_module_path(*services, module.path());
      // A module without a URI cannot be shown in an editor, so its members are left out and the
      // rest are still answered. The same goes below for a single range without a location.
      if (!uri) continue;
      for (py::TextRange range : ranges) {
        if (auto location = location_from_snapshot(notebooks, *uri, module, range))
          locations.push_back(std::move(*location));
      }
    }
    return locations_answer(locations);
  };
  async_find_from_definition_helper<Implementations>(
      services, id, params.text_document.uri, doc.handle, std::move(list.front()), activity_key,
      std::move(find), std::move(convert));
  return std::nullopt;
}

Result<HandlerOutcome> implementation_request(RequestContext &context) {
  auto params = read_request_params<lsp_types::ImplementationParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  if (auto reason = async_go_to_implementations(
          context.services, context.request.id, context.transaction,
          std::get<lsp_types::ImplementationParams>(params).text_document_position_params,
          context.request.activity_key))
    return HandlerOutcome{*reason};
  // `Later` keeps the event loop from answering, since the queued search sends the one response
  // for this id.
  return HandlerOutcome{HandlerOutcome::Later{}};
}

} // namespace torvane::lsp
