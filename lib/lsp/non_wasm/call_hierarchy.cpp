// The call hierarchy: "textDocument/prepareCallHierarchy" names the function at or around the
// cursor; "callHierarchy/outgoingCalls" lists the calls its body makes (statement-level calls
// only, each resolved to what it calls); "callHierarchy/incomingCalls" lists its call sites in
// every module that can see it, named by the function, method or module they stand in. The
// two searches answer from `find_reference_queue`.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/non_wasm/external_provider.h"
#include "lib/lsp/non_wasm/navigation.h"

#include "lib/lsp/responses.h"

#include "python_model/ast.h"
#include "python_parser/visitor.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace torvane::lsp {

namespace {

// Builds hierarchy items out of definitions and call expressions, and searches for calls in both
// directions. An outgoing search walks one function's body and resolves what stands before a
// call's parentheses; an incoming search goes the other way, from references in dependent modules
// to the call expressions that hold them. Both bring the item's module up to date first, and both
// keep a cancelled run apart from an empty list. The handlers read the parameters and pass a
// closure on, so the searches must own what they need from the request.
lsp_types::CallHierarchyItem call_item(std::string name, lsp_types::SymbolKind kind,
                                       std::string detail, lsp_types::Url uri,
                                       lsp_types::Range range, lsp_types::Range selection) {
  lsp_types::CallHierarchyItem item;
  item.name = std::move(name);
  item.kind = kind;
  item.detail = std::move(detail);
  item.uri = std::move(uri);
  item.range = range;
  item.selection_range = selection;
  return item;
}

// The task's own transaction brings the item's module up to date before it is searched.
bool run_module(ide::EditorQuery t, const Handle &handle) {
  const Handle handles[] = {handle};
  // Callers report a run that did not finish as a cancelled search, not as an empty answer.
  return t.run_internal(handles, Require::Everything).finished();
}

// ---- Outgoing calls

struct OutgoingGroup {
  Module callee_module;
  // The call's range in the caller's text, then the target's definition range in the text of
  // `callee_module`; the two sets of offsets must not be mixed.
  std::vector<std::pair<py::TextRange, py::TextRange>> calls;
};

// Cancellation is reported when the module's run does not finish; a definition, tree or function
// that cannot be found gives an empty list instead.
SearchOutcome<Json> outgoing_calls(ide::EditorQuery t, const Handle &handle,
                                   const ide::FindDefinitionItemWithDocstring &captured,
                                   const lsp_types::Url &item_uri) {
  if (!run_module(t, handle)) return SearchCancelled{};
  Json out = Json::array();
  auto found =
      t.find_definition(handle, captured.definition_range.start, ide::FindPreference::default_());
  auto *list = std::get_if<ide::DefinitionList>(&found);
  if (!list || list->empty()) return out;
  const ide::FindDefinitionItemWithDocstring &definition = list->front();
  const Module caller = definition.module;
  // The offsets in the function's body belong to the module that holds the definition, so the
  // callee lookups below go through a handle for that module rather than the one passed in.
  const Handle caller_handle = ide::handle_for_module(handle, caller);
  std::shared_ptr<const py::Parsed> tree = t.get_ast_or_parse_module(handle, caller);
  if (!tree) return out;
  const auto *function =
      innermost_definition<py::StmtFunctionDef>(*tree, definition.definition_range.start);
  if (!function) return out;

  // Keyed by the module path itself: two bundled stubs of different archives may share their
  // relative path text, and the groups come out in module-path order.
  std::map<ModulePath, OutgoingGroup> groups;
  auto visit_call = [&](const py::Expr &expr) {
    const auto *call = expr.dyn<py::ExprCall>();
    if (!call) return;
    const py::TextRange callee = call->func.range();
    // The last character of the callee lies on the name that is called: for `a.b.c()` at offset 0
    // the callee is 0 to 5 and the probe is 4, on `c`, where the start would ask about `a`. The
    // zero check keeps the unsigned subtraction from wrapping around.
    const uint32_t probe = callee.end == 0 ? callee.start : callee.end - 1;
    auto targets = t.find_definition(caller_handle, probe, ide::FindPreference::default_());
    auto *defs = std::get_if<ide::DefinitionList>(&targets);
    if (!defs) return;
    // A callee that resolves to two definitions gives two entries for the one call.
    for (const ide::FindDefinitionItemWithDocstring &target : *defs) {
      auto [it, _] = groups.try_emplace(target.module.path(), OutgoingGroup{target.module, {}});
      it->second.calls.emplace_back(expr.range(), target.definition_range);
    }
  };
  for (const py::Stmt &stmt : function->body) py::recurse_exprs(stmt, visit_call);

  for (const auto &[_, group] : groups) {
    // The callee's path as it is: a built-in stub's relative path names no file, so its calls
    // point at the item's own file rather than at a made-up one.
    std::optional<lsp_types::Url> uri = path_to_uri(group.callee_module.path().as_path());
    for (const auto &[call, target] : group.calls) {
      const std::string name(group.callee_module.code_at(target));
      const lsp_types::Range range = to_protocol_range(group.callee_module, target);
      // Calls are grouped by module, not by target: a function called twice gives two entries,
      // each with one range.
      lsp_types::CallHierarchyOutgoingCall entry;
      // For module `pkg.util` and name `run` the detail is `pkg.util.run`. The target's range
      // serves as both the full and the selected range.
      entry.to = call_item(name, lsp_types::SymbolKind::Function,
                           fmt::format("{}.{}", group.callee_module.name(), name),
                           uri ? *uri : item_uri, range, range);
      entry.from_ranges = {to_protocol_range(caller, call)};
      out.push_back(lsp_types::to_json(entry));
    }
  }
  return out;
}

// ---- Incoming calls

struct CallerInfo {
  // The dotted name, such as `pkg.mod.Cls.run` or `pkg.mod.<module>`; `own_incoming_calls` cuts
  // the short name out after the last dot, so the name must hold one.
  std::string name;
  lsp_types::SymbolKind kind = lsp_types::SymbolKind::Function;
  py::TextRange call_range;
  py::TextRange caller_range;
  py::TextRange caller_selection_range;
};

void collect_calls_from_expr(const py::Expr &expr, const std::set<uint32_t> &reference_starts,
                             ModuleName module_name, const py::ModModule &ast,
                             std::vector<CallerInfo> &out) {
  if (const auto *call = expr.dyn<py::ExprCall>()) {
    const py::TextRange callee = call->func.range();
    // A call counts when a reference starts within its callee. For `a.run()` at offset 10 the
    // callee is 10 to 15 and the reference to `run` starts at 12, which passes; in `other(run)` at
    // offset 0 the callee ends at 5 and the reference at 6 lies past it, so handing the function
    // over as an argument is not a call.
    auto first = reference_starts.lower_bound(callee.start);
    if (first != reference_starts.end() && *first < callee.end) {
      // The loop relies on the nodes running from the innermost outwards: the first function met
      // is the nearest one around the call, and the node after it is what directly encloses that
      // function. A function nested in a method is therefore not named after the class.
      const std::vector<py::NodeRef> nodes = Ast::locate_node(ast, expr.range().start);
      const py::StmtFunctionDef *function = nullptr;
      const py::StmtClassDef *parent_class = nullptr;
      for (size_t i = 0; i < nodes.size(); ++i) {
        if ((function = nodes[i].dyn<py::StmtFunctionDef>())) {
          if (i + 1 < nodes.size()) parent_class = nodes[i + 1].dyn<py::StmtClassDef>();
          break;
        }
      }
      CallerInfo info;
      info.call_range = expr.range();
      if (function && parent_class) {
        info.name =
            fmt::format("{}.{}.{}", module_name, parent_class->name.view(), function->name.view());
        info.kind = lsp_types::SymbolKind::Method;
      } else if (function) {
        info.name = fmt::format("{}.{}", module_name, function->name.view());
      } else {
        info.name = fmt::format("{}.<module>", module_name);
      }
      if (function) {
        info.caller_range = function->range;
        info.caller_selection_range = function->name.range;
      } else {
        info.caller_range = ast.range;
        info.caller_selection_range = ast.range;
      }
      out.push_back(std::move(info));
    }
  }
  // The descent goes on whether or not this call matched, so in `f(g())` both calls are looked at.
  py::recurse(expr, [&](const py::Expr &child) {
    collect_calls_from_expr(child, reference_starts, module_name, ast, out);
  });
}

// The call sites in the modules of the analysis, or nothing when the search was cancelled.
std::optional<Json> own_incoming_calls(const HandlerServices &services, ide::EditorQuery t,
                                       const Handle &handle,
                                       const ide::FindDefinitionItemWithDocstring &definition) {
  if (!run_module(t, handle)) return std::nullopt;
  std::optional<std::vector<Handle>> rdeps =
      t.compute_transitive_rdeps_for_definition_impl(handle.sys_info(), definition.module);
  if (!rdeps) return std::nullopt;
  const ide::TextRangeWithModule target{definition.module, definition.definition_range};
  std::vector<std::pair<Handle, std::vector<py::TextRange>>> kept;
  for (const Handle &h : *rdeps) {
    const ide::TextRangeWithModule patched = t.patch_definition_for_handle_impl(h, target);
    auto references = t.local_references_from_definition(h, definition.metadata, patched,
                                                         ide::ReferenceOptions{true, true, true});
    if (references && !references->empty()) kept.emplace_back(h, std::move(*references));
  }
  // The callers are named from syntax trees; modules whose tree is not at hand are run together in
  // one go before the walk.
  std::vector<Handle> missing;
  for (const auto &[h, _] : kept)
    if (!t.get_ast(h)) missing.push_back(h);
  if (!missing.empty() && t.run_internal(missing, Require::Everything).was_cancelled())
    return std::nullopt;

  Json out = Json::array();
  for (const auto &[h, references] : kept) {
    std::optional<Module> module = t.loaded_module(h);
    std::shared_ptr<const py::Parsed> tree = t.get_ast(h);
    if (!module || !tree) continue;
    std::optional<lsp_types::Url> uri = uri_for_module_path(services, module->path());
    if (!uri) continue;
    // An ordered set, because the collector asks for the first start at or after the callee's.
    std::set<uint32_t> starts;
    for (const py::TextRange &r : references) starts.insert(r.start);
    std::vector<CallerInfo> callers;
    for (const py::Stmt &stmt : tree->module.body)
      py::recurse_exprs(stmt, [&](const py::Expr &expr) {
        collect_calls_from_expr(expr, starts, module->name(), tree->module, callers);
      });
    for (const CallerInfo &caller : callers) {
      // In `pkg.mod.Cls.run` the last dot is at 11, so the item's name is `run` and the whole text
      // becomes its detail; a call at module level is named `<module>`.
      const size_t dot = caller.name.rfind('.');
      lsp_types::CallHierarchyIncomingCall entry;
      entry.from = call_item(caller.name.substr(dot + 1), caller.kind, caller.name, *uri,
                             to_protocol_range(*module, caller.caller_range),
                             to_protocol_range(*module, caller.caller_selection_range));
      entry.from_ranges = {to_protocol_range(*module, caller.call_range)};
      out.push_back(lsp_types::to_json(entry));
    }
  }
  return out;
}

// The outside provider is asked on a thread of its own while the analysis is searched; its
// call sites follow the analysis's own, except in files that the analysis answered for.
SearchOutcome<Json> incoming_calls(const HandlerServices &services, ide::EditorQuery t,
                                   const Handle &handle,
                                   const ide::FindDefinitionItemWithDocstring &definition,
                                   const lsp_types::TextDocumentPositionParams &asked_at,
                                   const SubTaskTelemetry &telemetry) {
  std::shared_ptr<const ExternalProvider> provider = server_external_provider();
  std::optional<std::string> qualified = compute_qualified_name(t, handle.sys_info(), definition);
  // Empty when the provider was not asked, otherwise its error or its calls. The thread writes it,
  // so it must not be read before the join.
  std::optional<Result<std::vector<lsp_types::CallHierarchyIncomingCall>>> external;
  std::thread provider_thread;
  if (qualified) {
    // The thread holds references to locals of this function, so no return may come between its
    // start and the join.
    provider_thread = std::thread([&] {
      Result<ExternalReferences> found =
          provider->find_references(*qualified, asked_at, std::chrono::seconds(10), telemetry);
      if (!found.ok()) {
        external.emplace(std::move(found).error());
      } else {
        external.emplace(incoming_calls_from_external(found.value()));
      }
    });
  }
  std::optional<Json> own = own_incoming_calls(services, t, handle, definition);
  // Destroying a thread that is still joinable would end the program, so the join comes before all
  // the returns; without a qualified name no thread was started and there is nothing to join.
  if (provider_thread.joinable()) provider_thread.join();
  // A provider's error fails the whole search, even where the analysis found calls, and is looked
  // at before cancellation.
  if (external && !external->ok()) return SearchFailed{external->error().alternate()};
  if (!own) return SearchCancelled{};
  if (external) {
    // Files the analysis answered for keep its entries only.
    std::set<std::string> local_uris;
    // The set is filled before anything is appended, so two provider entries for a file in which
    // the analysis has no calls are both kept.
    for (const Json &entry : *own) local_uris.insert(entry["from"]["uri"].get<std::string>());
    for (const lsp_types::CallHierarchyIncomingCall &entry : external->value()) {
      if (!local_uris.contains(entry.from.uri.as_str())) own->push_back(lsp_types::to_json(entry));
    }
  }
  return std::move(*own);
}

} // namespace

// "textDocument/prepareCallHierarchy"
Result<HandlerOutcome> prepare_call_hierarchy(RequestContext &context) {
  auto read = read_request_params<lsp_types::CallHierarchyPrepareParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&read)) return HandlerOutcome{std::move(*refusal)};
  return prepare_hierarchy(
      context, std::get<0>(read).text_document_position_params,
      [](const ide::FindDefinitionItemWithDocstring &definition, const py::Parsed &tree,
         lsp_types::Url &uri) -> std::optional<Json> {
        const auto *function =
            innermost_definition<py::StmtFunctionDef>(tree, definition.definition_range.start);
        if (!function) return std::nullopt;
        const std::string name(function->name.view());
        Json items = Json::array();
        // The selection is the function's name because its start comes back with the later
        // requests and is looked up in `queue_item_search`; the start of the full range would not
        // fall on the name.
        items.push_back(lsp_types::to_json(
            call_item(name, lsp_types::SymbolKind::Function,
                      fmt::format("{}.{}", definition.module.name(), name), std::move(uri),
                      to_protocol_range(definition.module, function->range),
                      to_protocol_range(definition.module, function->name.range))));
        return items;
      });
}

// "callHierarchy/outgoingCalls"
Result<HandlerOutcome> call_hierarchy_outgoing_calls(RequestContext &context) {
  auto read = read_request_params<lsp_types::CallHierarchyOutgoingCallsParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&read)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::CallHierarchyItem &item = std::get<0>(read).item;
  // `item` refers into `read`, which ends with this handler, so the closure takes its own copy of
  // the URI for the background run.
  return queue_item_search(context, "call_hierarchy_outgoing", item.uri, item.selection_range,
                           [uri = item.uri](const HandlerServices &, ide::EditorQuery t,
                                            const ItemTarget &target, const SubTaskTelemetry &) {
                             return outgoing_calls(t, target.handle, target.definition, uri);
                           });
}

// "callHierarchy/incomingCalls"
Result<HandlerOutcome> call_hierarchy_incoming_calls(RequestContext &context) {
  auto read = read_request_params<lsp_types::CallHierarchyIncomingCallsParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&read)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::CallHierarchyItem &item = std::get<0>(read).item;
  return queue_item_search(
      context, "call_hierarchy_incoming", item.uri, item.selection_range,
      // The provider is asked from where the item names the function.
      [asked_at = lsp_types::TextDocumentPositionParams{{item.uri}, item.selection_range.start}](
          const HandlerServices &services, ide::EditorQuery t, const ItemTarget &target,
          const SubTaskTelemetry &telemetry) {
        return incoming_calls(services, t, target.handle, target.definition, asked_at, telemetry);
      });
}

} // namespace torvane::lsp
