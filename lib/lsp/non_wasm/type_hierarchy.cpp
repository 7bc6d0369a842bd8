// The type hierarchy: "textDocument/prepareTypeHierarchy" names the class at or around the
// cursor; "typeHierarchy/supertypes" lists its ancestors in method-resolution order, then
// `object`; "typeHierarchy/subtypes" lists every class, in a module that can see it, whose
// method-resolution order holds it. The class is known by its number in its module; the
// searches answer from `find_reference_queue`.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"

#include "python_model/ast.h"
#include "types/stdlib.h"

#include <set>

namespace torvane::lsp {

namespace {

lsp_types::TypeHierarchyItem type_item(std::string name, std::string detail, lsp_types::Url uri,
                                       lsp_types::Range range, lsp_types::Range selection) {
  lsp_types::TypeHierarchyItem item;
  item.name = std::move(name);
  item.kind = lsp_types::SymbolKind::Class;
  item.detail = std::move(detail);
  item.uri = std::move(uri);
  item.range = range;
  item.selection_range = selection;
  return item;
}

// The item of a class statement: the whole statement as range, its name as selection.
lsp_types::TypeHierarchyItem prepare_type_hierarchy_item(const py::StmtClassDef &cls,
                                                         const Module &module, lsp_types::Url uri) {
  // The detail joins the module name and the bare class name, so a class `Inner` nested in `Outer`
  // of module `pkg.shapes` shows as `pkg.shapes.Inner`.
  const std::string name(cls.name.view());
  return type_item(name, fmt::format("{}.{}", module.name(), name), std::move(uri),
                   to_protocol_range(module, cls.range), to_protocol_range(module, cls.name.range));
}

// The class a supertypes or subtypes request is about. Two classes are the same when their
// numbers, module names and module files agree (an open document and its file are one).
struct TypeHierarchyTarget {
  Handle handle;
  Module module;
  ClassDefIndex index;
  // When set, subtypes accepts the collected classes without walking their ancestors, and
  // supertypes does not append `object` to its own list.
  bool is_object = false;

  bool is(ClassDefIndex other, ModuleName name, const ModulePath &path) const {
    return other == index && name == module.name() && path.as_path() == module.path().as_path();
  }
};

// Turns a definition into the class's number within its module, which is what ancestors are
// compared by. An empty result means either a cancelled run or no class at the definition, so both
// callers test the cancellation handle to tell the two apart.
std::optional<TypeHierarchyTarget>
type_hierarchy_target_from_definition(ide::EditorQuery t, const Handle &request,
                                      const ide::FindDefinitionItemWithDocstring &definition) {
  const Handle handle = ide::handle_for_module(request, definition.module);
  const Handle handles[] = {handle};
  // The module has to be run before its tree and answers are fetched; any of them may still be
  // absent, which ends the lookup.
  if (t.run_internal(handles, Require::Everything).was_cancelled()) return std::nullopt;
  std::shared_ptr<const py::Parsed> tree = t.get_ast(handle);
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(handle);
  std::optional<Module> module = t.loaded_module(handle);
  if (!tree || !answers || !module) return std::nullopt;
  const auto *cls =
      innermost_definition<py::StmtClassDef>(*tree, definition.definition_range.start);
  if (!cls) return std::nullopt;
  std::optional<ClassDefIndex> index = t.class_def_index(*answers, *cls);
  if (!index) return std::nullopt;
  return TypeHierarchyTarget{handle, *module, *index, cls->name.view() == "object"};
}

// Builds an item from a resolved class rather than from its statement. Just the name's range is at
// hand here, so it serves as both range and selection, whereas items made from a class statement
// span the whole statement.
std::optional<lsp_types::TypeHierarchyItem> item_from_class(const HandlerServices &services,
                                                            const Class &cls) {
  const Module &module = cls.module();
  std::optional<lsp_types::Url> uri = uri_for_module_path(services, module.path());
  if (!uri) return std::nullopt;
  const lsp_types::Range range = to_protocol_range(module, cls.qname().range());
  return type_item(std::string(cls.name().view()),
                   fmt::format("{}.{}", module.name(), cls.name().view()), std::move(*uri), range,
                   range);
}

SearchOutcome<Json> supertypes(const HandlerServices &services, ide::EditorQuery t,
                               const Handle &request,
                               const ide::FindDefinitionItemWithDocstring &definition) {
  std::optional<TypeHierarchyTarget> target =
      type_hierarchy_target_from_definition(t, request, definition);
  Json out = Json::array();
  // Tested before the missing target, since a cancelled run also leaves the target empty and would
  // otherwise be answered as a class with no supertypes.
  if (t.cancellation_handle().is_cancelled()) return SearchCancelled{};
  if (!target) return out;
  std::shared_ptr<const ModuleSolutions> solutions = t.get_solutions(target->handle);
  if (!solutions) return out;
  // Ancestors are appended in the order they are visited, and returning true keeps the walk going.
  // An ancestor whose module has no URI is skipped without ending it. If the visit reports false,
  // the list is returned as it is, without `object`.
  const bool ordered =
      t.visit_class_ancestors(*solutions, target->index, [&](const ClassType &ancestor) {
        if (auto item = item_from_class(services, ancestor.cls()))
          out.push_back(lsp_types::to_json(*item));
        return true;
      });
  if (!ordered) return out;
  if (!target->is_object) {
    if (std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(request.sys_info()))
      if (auto item = item_from_class(services, stdlib->object().cls()))
        out.push_back(lsp_types::to_json(*item));
  }
  return out;
}

// Class statements of a body, each before the classes nested in it; other statements are not
// entered.
void collect_class_defs(const py::NodeList<py::Stmt> &body,
                        std::vector<const py::StmtClassDef *> &out) {
  // The order is outer before inner: `class A` holding `class B`, followed by `class C`, gives A,
  // B, C. The pointers lead into the syntax tree, so the caller must keep that tree alive while
  // using them.
  for (const py::Stmt &stmt : body) {
    if (const auto *cls = stmt.dyn<py::StmtClassDef>()) {
      out.push_back(cls);
      collect_class_defs(cls->body, out);
    }
  }
}

// Works in two stages: it gathers the modules that depend on the target's module and runs them
// together, then tests their classes one by one against the target. A missing target gives an
// empty array, and cancellation is reported separately so that a partial list is not taken for the
// full answer.
SearchOutcome<Json> subtypes(const HandlerServices &services, ide::EditorQuery t,
                             const Handle &request,
                             const ide::FindDefinitionItemWithDocstring &definition) {
  std::optional<TypeHierarchyTarget> target =
      type_hierarchy_target_from_definition(t, request, definition);
  if (t.cancellation_handle().is_cancelled()) return SearchCancelled{};
  Json out = Json::array();
  if (!target) return out;
  std::optional<std::vector<Handle>> rdeps =
      t.compute_transitive_rdeps_for_definition_impl(request.sys_info(), target->module);
  if (!rdeps) return SearchCancelled{};
  std::vector<Handle> kept;
  std::set<std::filesystem::path> paths;
  // Two handles can share one path, such as an open document and its file on disk; the first one
  // listed is kept and the other is not analysed.
  for (const Handle &h : *rdeps)
    if (paths.insert(h.path().as_path()).second) kept.push_back(h);
  if (t.run_internal(kept, Require::Everything).was_cancelled()) return SearchCancelled{};
  std::set<std::pair<std::filesystem::path, std::pair<uint32_t, uint32_t>>> emitted;
  for (const Handle &h : kept) {
    std::shared_ptr<const py::Parsed> tree = t.get_ast(h);
    std::shared_ptr<const ModuleSolutions> solutions = t.get_solutions(h);
    std::shared_ptr<const ModuleAnswers> answers = t.get_answers(h);
    std::optional<Module> module = t.loaded_module(h);
    // A module lacking any of these is left out, and the search goes on with the rest.
    if (!tree || !solutions || !answers || !module) continue;
    std::optional<lsp_types::Url> uri = uri_for_module_path(services, module->path());
    if (!uri) continue;
    std::vector<const py::StmtClassDef *> classes;
    collect_class_defs(tree->module.body, classes);
    for (const py::StmtClassDef *cls : classes) {
      std::optional<ClassDefIndex> index = t.class_def_index(*answers, *cls);
      // The target itself is passed over, which matters most for `object`, where every other
      // numbered class is accepted.
      if (!index || target->is(*index, module->name(), module->path())) continue;
      bool subtype = target->is_object;
      if (!subtype) {
        t.visit_class_ancestors(*solutions, *index, [&](const ClassType &ancestor) {
          const Class &c = ancestor.cls();
          // The flag is overwritten at each ancestor, so the walk has to stop at the first match.
          // For ancestors B, Target, X it goes false, then true, and returning false ends the
          // visit; going on to X would reset it to false.
          subtype = target->is(c.index(), c.module_name(), c.module().path());
          return !subtype;
        });
      }
      if (!subtype) continue;
      // A class is identified by its file and the start and end of its name, so the same statement
      // is listed once.
      if (!emitted.insert({module->path().as_path(), {cls->name.range.start, cls->name.range.end}})
               .second)
        continue;
      // The URI is copied, not moved, because later classes of this module need it too.
      out.push_back(lsp_types::to_json(prepare_type_hierarchy_item(*cls, *module, *uri)));
    }
  }
  return out;
}

// Shared by both directions: `Params` selects the request type to read, and `search` is the
// function to run on the class found at the item's selection range. A request that cannot be read
// is answered at once with the refusal, and nothing is queued.
template <class Params, class Search>
Result<HandlerOutcome> queue_type_search(RequestContext &context, std::string kind, Search search) {
  auto read = read_request_params<Params>(context.request);
  if (auto *refusal = std::get_if<Response>(&read)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::TypeHierarchyItem &item = std::get<0>(read).item;
  // `search` is captured by value so that the queued callback does not depend on this call's
  // locals.
  return queue_item_search(context, std::move(kind), item.uri, item.selection_range,
                           [search](const HandlerServices &services, ide::EditorQuery t,
                                    const ItemTarget &target, const SubTaskTelemetry &) {
                             return search(services, t, target.handle, target.definition);
                           });
}

} // namespace

// Repacks the parent declarations of the name at this range as module and range pairs, in the
// order received.
std::vector<std::pair<Module, py::TextRange>>
overridden_declarations(ide::EditorQuery t, const Handle &handle, py::TextRange name) {
  std::vector<std::pair<Module, py::TextRange>> out;
  for (ide::TextRangeWithModule &d : t.parent_declarations(handle, name))
    out.emplace_back(std::move(d.module), d.range);
  return out;
}

// "textDocument/prepareTypeHierarchy"
Result<HandlerOutcome> prepare_type_hierarchy(RequestContext &context) {
  auto read = read_request_params<lsp_types::TypeHierarchyPrepareParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&read)) return HandlerOutcome{std::move(*refusal)};
  return prepare_hierarchy(context, std::get<0>(read).text_document_position_params,
                           [](const ide::FindDefinitionItemWithDocstring &definition,
                              const py::Parsed &tree, lsp_types::Url &uri) -> std::optional<Json> {
                             const auto *cls = innermost_definition<py::StmtClassDef>(
                                 tree, definition.definition_range.start);
                             // A definition that does not lie in a class statement gives no items,
                             // so a function outside any class has no type hierarchy. Inside
                             // nested classes the innermost one is taken.
                             if (!cls) return std::nullopt;
                             Json items = Json::array();
                             items.push_back(lsp_types::to_json(prepare_type_hierarchy_item(
                                 *cls, definition.module, std::move(uri))));
                             return items;
                           });
}

// "typeHierarchy/supertypes"
Result<HandlerOutcome> type_hierarchy_supertypes(RequestContext &context) {
  // The item sent back by the editor is resolved afresh from its URI and selection range, so
  // nothing is kept between the prepare request and this one.
  return queue_type_search<lsp_types::TypeHierarchySupertypesParams>(
      context, "type_hierarchy_supertypes", supertypes);
}

// "typeHierarchy/subtypes"
Result<HandlerOutcome> type_hierarchy_subtypes(RequestContext &context) {
  return queue_type_search<lsp_types::TypeHierarchySubtypesParams>(
      context, "type_hierarchy_subtypes", subtypes);
}

} // namespace torvane::lsp
