// Go to implementation: the definition under the cursor is found on the event loop; the
// search runs on `find_reference_queue` over every module that can see it and lists, for a
// class, the classes derived from it, and for a method, the methods of the same name in the
// derived classes. A class counts as derived when one of its base expressions leads, through
// the definitions of the bases' own bases, to the class searched for.

#include "lib/lsp/non_wasm/navigation.h"

#include "python_parser/visitor.h"

#include <algorithm>
#include <set>

namespace torvane::lsp {

namespace {

using ide::FindPreference;

// Deep enough for any real hierarchy, short enough to stop a cyclic one.
constexpr size_t kMaxBaseDepth = 100;

// What the search looks for: the class (its name range in its module) and, for a method, the
// method's name.
struct ImplementationTarget {
  std::filesystem::path path;
  py::TextRange class_name;
  std::optional<std::string> member;
};

std::optional<ImplementationTarget> target_of(ide::EditorQuery t, const Handle &asking,
                                              const ide::TextRangeWithModule &definition) {
  std::shared_ptr<const py::Parsed> ast = t.get_ast_or_parse_module(asking, definition.module);
  std::vector<py::NodeRef> nodes = ide::covering_nodes(ast->module, definition.range.start);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (const auto *c = nodes[i].dyn<py::StmtClassDef>()) {
      if (c->name.range == definition.range)
        return ImplementationTarget{definition.module.path().as_path(), c->name.range, {}};
      return std::nullopt;
    }
    if (const auto *f = nodes[i].dyn<py::StmtFunctionDef>()) {
      if (f->name.range != definition.range || i + 1 >= nodes.size()) return std::nullopt;
      if (const auto *c = nodes[i + 1].dyn<py::StmtClassDef>())
        return ImplementationTarget{definition.module.path().as_path(), c->name.range,
                                    std::string(f->name.view())};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void collect_classes(const py::Stmt &stmt, std::vector<const py::StmtClassDef *> &out) {
  if (const auto *c = stmt.dyn<py::StmtClassDef>()) out.push_back(c);
  py::recurse_child_stmts(stmt, [&](const py::Stmt &child) { collect_classes(child, out); });
}

const py::StmtClassDef *class_named_at(const py::ModModule &module, py::TextRange name) {
  for (const py::NodeRef &node : ide::covering_nodes(module, name.start)) {
    if (const auto *c = node.dyn<py::StmtClassDef>(); c && c->name.range == name) return c;
  }
  return nullptr;
}

// Whether `cls` of the module of `handle` derives from the target's class.
class DerivationCheck {
public:
  DerivationCheck(ide::EditorQuery t, const ImplementationTarget &target)
      : t_(t), target_(target) {}

  bool derives(const Handle &handle, const py::StmtClassDef &cls, size_t depth = 0) {
    if (depth > kMaxBaseDepth || !cls.arguments) return false;
    for (const py::Expr &base : cls.arguments->args) {
      const auto *subscript = base.dyn<py::ExprSubscript>();
      const py::TextRange range = subscript ? subscript->value.range() : base.range();
      if (range.is_empty()) continue;
      ide::Found<ide::DefinitionList> found =
          t_.find_definition(handle, range.end - 1, FindPreference::default_());
      const auto *list = std::get_if<ide::DefinitionList>(&found);
      if (list == nullptr) continue;
      for (const ide::FindDefinitionItemWithDocstring &item : *list) {
        const std::filesystem::path &path = item.module.path().as_path();
        if (path == target_.path && item.definition_range == target_.class_name) return true;
        if (!visited_.insert({path.native(), item.definition_range.start}).second) continue;
        const Handle defining = ide::handle_for_module(handle, item.module);
        std::shared_ptr<const py::Parsed> ast = t_.get_ast_or_parse_module(defining, item.module);
        const py::StmtClassDef *parent = class_named_at(ast->module, item.definition_range);
        if (parent && derives(defining, *parent, depth + 1)) return true;
      }
    }
    return false;
  }

private:
  ide::EditorQuery t_;
  const ImplementationTarget &target_;
  std::set<std::pair<std::filesystem::path::string_type, uint32_t>> visited_;
};

// The ranges in the module of `handle` that implement `definition`.
std::vector<py::TextRange> find_child_implementations(ide::EditorQuery t, const Handle &handle,
                                                      const ide::TextRangeWithModule &definition) {
  std::vector<py::TextRange> out;
  std::optional<ImplementationTarget> target = target_of(t, handle, definition);
  if (!target) return out;
  std::optional<Module> module = t.loaded_module(handle);
  if (!module) return out;
  std::shared_ptr<const py::Parsed> ast = t.get_ast_or_parse_module(handle, *module);
  std::vector<const py::StmtClassDef *> classes;
  for (const py::Stmt &stmt : ast->module.body) collect_classes(stmt, classes);
  DerivationCheck check(t, *target);
  for (const py::StmtClassDef *cls : classes) {
    if (!check.derives(handle, *cls)) continue;
    if (!target->member) {
      out.push_back(cls->name.range);
      continue;
    }
    for (const py::Stmt &stmt : cls->body) {
      if (const auto *f = stmt.dyn<py::StmtFunctionDef>(); f && f->name.view() == *target->member)
        out.push_back(f->name.range);
    }
  }
  return out;
}

using Implementations = std::vector<std::pair<Module, std::vector<py::TextRange>>>;

SearchOutcome<Implementations>
find_implementations(ide::EditorQuery t, const Handle &handle,
                     const ide::FindDefinitionItemWithDocstring &definition) {
  std::optional<std::vector<Handle>> handles =
      t.compute_transitive_rdeps_for_definition_impl(handle.sys_info(), definition.module);
  if (!handles) return SearchCancelled{};
  if (t.run_internal(*handles, Require::Everything).was_cancelled()) return SearchCancelled{};
  const CancellationHandle cancel = t.cancellation_handle();
  std::vector<std::pair<Module, py::TextRange>> pairs;
  for (const Handle &h : *handles) {
    if (cancel.is_cancelled()) return SearchCancelled{};
    ide::TextRangeWithModule patched = t.patch_definition_for_handle_impl(
        h, ide::TextRangeWithModule{definition.module, definition.definition_range});
    std::vector<py::TextRange> ranges = find_child_implementations(t, h, patched);
    if (ranges.empty()) continue;
    std::optional<Module> module = t.loaded_module(h);
    if (!module) continue;
    for (py::TextRange r : ranges) pairs.emplace_back(*module, r);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
    const auto &pa = a.first.path().as_path();
    const auto &pb = b.first.path().as_path();
    if (pa != pb) return pa < pb;
    return a.second.start < b.second.start;
  });
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const auto &a, const auto &b) {
                            return a.first.path().as_path() == b.first.path().as_path() &&
                                   a.second == b.second;
                          }),
              pairs.end());
  Implementations out;
  for (auto &[module, range] : pairs) {
    if (out.empty() || out.back().first.path().as_path() != module.path().as_path())
      out.emplace_back(module, std::vector<py::TextRange>{});
    out.back().second.push_back(range);
  }
  return out;
}

} // namespace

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
  if (list.empty()) return EmptyResponseReason{EmptyResponseReason::kNoDefinitionFound};
  NotebookSnapshot notebooks = services.documents.snapshot_open_notebooks();
  auto find = [](ide::EditorQuery t, const Handle &h, const ide::FindDefinitionItemWithDocstring &d,
                 const SubTaskTelemetry &) { return find_implementations(t, h, d); };
  auto convert = [services = &services, notebooks = std::move(notebooks)](Implementations found) {
    std::vector<lsp_types::Location> locations;
    for (const auto &[module, ranges] : found) {
      std::optional<lsp_types::Url> uri = uri_for_module_path(*services, module.path());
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
  return HandlerOutcome{HandlerOutcome::Later{}};
}

} // namespace torvane::lsp
