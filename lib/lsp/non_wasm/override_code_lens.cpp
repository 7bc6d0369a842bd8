// "torvane/textDocument/overrideCodeLens": for each method the editor names by the range of
// its name, the declarations it overrides (same-named members of its class's ancestors) and
// the methods of subclasses, in every module that can see it, that override it. Both come from
// the modules' definition indexes, which record for every class member what it overrides. The
// search answers from `find_reference_queue`, and only for the document version the editor
// computed its ranges on.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "python_model/ast.h"

#include <algorithm>
#include <map>
#include <set>

namespace torvane::lsp {

namespace {

// One text covers both causes, because the search returns the same SearchCancelled for a cancelled
// run and for a version mismatch.
constexpr std::string_view kOverrideLensCanceled =
    "Override CodeLens request is canceled or its document version changed";

// What the search keeps of the request.
struct OverrideRequest {
  lsp_types::Url uri;
  int32_t version = 0;
  std::vector<lsp_types::Range> ranges;
  bool refresh_support = false;
};

// The answer for one requested range. Lists of these run parallel to the requested ranges, so the
// index is the only link between a range and its targets.
struct OverrideTargets {
  std::vector<ide::TextRangeWithModule> parents;
  std::vector<ide::TextRangeWithModule> implementations;
};

// Result i belongs to ranges[i], and a range with no targets keeps two empty lists. The result is
// nullopt when the query is cancelled or when the dependent modules cannot be listed, so a partial
// answer is not returned.
std::optional<std::vector<OverrideTargets>>
override_code_lens_targets(ide::EditorQuery t, const Handle &handle, const Module &module,
                           const std::vector<py::TextRange> &ranges) {
  std::vector<OverrideTargets> out(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (t.cancellation_handle().is_cancelled()) return std::nullopt;
    for (auto &[where, range] : overridden_declarations(t, handle, ranges[i]))
      out[i].parents.push_back({std::move(where), range});
  }

  // Parents are found from each range directly, but implementations have to be found the other way
  // round: every module that can see this one is walked, and each member's overridden parents are
  // looked up among the requested ranges.
  std::optional<std::vector<Handle>> rdeps =
      t.compute_transitive_rdeps_for_definition_impl(handle.sys_info(), module);
  if (!rdeps) return std::nullopt;
  // Keyed by path, start and end, so a parent recorded by another module is matched to its
  // requested range in one lookup. A parent that differs in even one offset is no match.
  std::map<std::pair<std::filesystem::path, std::pair<uint32_t, uint32_t>>, size_t> requested;
  for (size_t i = 0; i < ranges.size(); ++i)
    requested.emplace(std::pair(module.path().as_path(), std::pair(ranges[i].start, ranges[i].end)),
                      i);
  for (const Handle &h : *rdeps) {
    if (t.cancellation_handle().is_cancelled()) return std::nullopt;
    std::optional<Module> m = t.loaded_module(h);
    // A handle without a loaded module contributes no implementations. It does not fail the
    // search.
    if (!m) continue;
    t.visit_overridden_definitions(h, [&](const py::TextRange &member, auto parents) {
      for (const auto &[path, range] : parents) {
        auto hit = requested.find({path.as_path(), {range.start, range.end}});
        if (hit == requested.end()) continue;
        out[hit->second].implementations.push_back({*m, member});
        break;
      }
    });
  }
  // Sorting puts equal targets next to each other, which std::unique needs in order to drop them,
  // and makes the order independent of the order in which modules were visited. Parents keep the
  // order in which they were found.
  for (OverrideTargets &targets : out) {
    auto key = [](const ide::TextRangeWithModule &x) {
      return std::tuple(x.module.path().as_path(), x.range.start, x.range.end);
    };
    std::stable_sort(targets.implementations.begin(), targets.implementations.end(),
                     [&](const auto &a, const auto &b) { return key(a) < key(b); });
    targets.implementations.erase(
        std::unique(targets.implementations.begin(), targets.implementations.end(),
                    [&](const auto &a, const auto &b) { return key(a) == key(b); }),
        targets.implementations.end());
  }
  return out;
}

// "Class.method" for a member of a class, else the text at the range.
std::string target_name(ide::EditorQuery t, const Handle &asking,
                        const ide::TextRangeWithModule &x) {
  const std::string text(x.module.code_at(x.range));
  std::shared_ptr<const py::Parsed> tree = t.get_ast_or_parse_module(asking, x.module);
  if (!tree) return text;
  // The nodes come innermost first, so the nearest class wins: a method m of a class Inner nested
  // in Outer is named "Inner.m". A class whose own name is the target is passed over, because it
  // does not own itself.
  for (const py::NodeRef &node : Ast::locate_node(tree->module, x.range.start)) {
    const auto *cls = node.dyn<py::StmtClassDef>();
    if (cls && cls->name.range != x.range) return fmt::format("{}.{}", cls->name.view(), text);
  }
  return text;
}

// A target with no editor location is left out, so the array can be shorter than `targets`.
Json targets_json(const HandlerServices &services, ide::EditorQuery t, const Handle &asking,
                  const std::vector<ide::TextRangeWithModule> &targets) {
  Json out = Json::array();
  for (const ide::TextRangeWithModule &target : targets) {
    std::optional<lsp_types::Location> location =
        to_lsp_location(services, target.module, target.range);
    if (!location) continue;
    Json entry = Json::object();
    entry["uri"] = location->uri.as_str();
    entry["range"] = lsp_types::to_json(location->range);
    entry["name"] = target_name(t, asking, target);
    out.push_back(std::move(entry));
  }
  return out;
}

} // namespace

// "torvane/textDocument/overrideCodeLens"
Result<HandlerOutcome> override_code_lens(RequestContext &context) {
  // The parameters read like every typed request's: object or array form, the same failure
  // texts and the same order of checks.
  auto read = read_request_params<lsp_types::OverrideCodeLensParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&read)) return HandlerOutcome{std::move(*refusal)};
  auto &typed = std::get<lsp_types::OverrideCodeLensParams>(read);
  OverrideRequest params{std::move(typed.text_document.text_document_identifier.uri),
                         typed.text_document.version, std::move(typed.ranges),
                         typed.refresh_support};
  const HandlerServices &services = context.services;
  // The check is made under the code lens method name, not this request's own. When it gives a
  // reason instead of a handle, the editor gets an empty array and the reason goes to telemetry.
  auto made = services.make_handle_if_enabled(params.uri, "textDocument/codeLens");
  if (auto *reason = std::get_if<EmptyResponseReason>(&made)) {
    context.telemetry.set_empty_response_reason(*reason);
    return HandlerOutcome{Json::array()};
  }
  // This handler only ever sets the flag; a later request without refresh support does not clear
  // it.
  if (params.refresh_support)
    services.override_code_lens_refresh.store(true, std::memory_order_release);
  Handle handle = std::get<Handle>(made);
  // Copied before `params` is moved into the search below, since the queue entry needs the URI as
  // well.
  lsp_types::Url uri = params.uri;
  SearchRun run = [handle = std::move(handle),
                   params = std::move(params)](const HandlerServices &services, ide::EditorQuery t,
                                               const SubTaskTelemetry &) -> SearchOutcome<Json> {
    // The ranges are line and character positions in one version of the text. Against another
    // version they would convert to offsets of unrelated code.
    if (services.documents.text_document_version(params.uri) != params.version)
      return SearchCancelled{};
    const Handle handles[] = {handle};
    if (t.run_internal(handles, Require::Everything).was_cancelled()) return SearchCancelled{};
    std::optional<EditorDocument> doc = editor_document(services, t, handle, params.uri);
    if (!doc) return SearchCancelled{};
    std::vector<py::TextRange> ranges;
    for (const lsp_types::Range &range : params.ranges) {
      const uint32_t start = doc->offset(range.start);
      const uint32_t end = doc->offset(range.end);
      // A reversed range becomes an empty one at its start: offsets 40 and 30 give 40..40, so no
      // later step sees an end before its start.
      ranges.push_back(py::TextRange{start, std::max(start, end)});
    }
    std::optional<std::vector<OverrideTargets>> targets =
        override_code_lens_targets(t, handle, doc->module, ranges);
    // The version is compared again because the document may have changed while the search ran.
    if (!targets || services.documents.text_document_version(params.uri) != params.version)
      return SearchCancelled{};
    Json out = Json::array();
    // Each requested range gets an entry, even with both arrays empty. The entries do not repeat
    // the range, so the editor can pair them only by position.
    for (const OverrideTargets &target : *targets) {
      Json entry = Json::object();
      entry["parents"] = targets_json(services, t, handle, target.parents);
      entry["implementations"] = targets_json(services, t, handle, target.implementations);
      out.push_back(std::move(entry));
    }
    return out;
  };
  return queue_background_search(context, BackgroundSearch{"override_code_lens", std::move(uri),
                                                           std::move(run),
                                                           std::string(kOverrideLensCanceled)});
}

} // namespace torvane::lsp
