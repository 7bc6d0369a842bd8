// `AtPosition`: each question about the position answered once, on first use.

#include "lib/state/lsp/at_position.h"

#include "lib/state/lsp/ide.h"

namespace torvane::ide {

bool same_preference(const FindPreference &a, const FindPreference &b) {
  return a.prefer_pyi == b.prefer_pyi && a.search_fixtures_by_name == b.search_fixtures_by_name &&
         a.resolve_call_targets == b.resolve_call_targets &&
         a.include_replaced == b.include_replaced &&
         a.no_counterpart_fallback == b.no_counterpart_fallback &&
         a.import_lookup_flag == b.import_lookup_flag &&
         a.base_type_attribute_flag == b.base_type_attribute_flag &&
         a.import_behavior == b.import_behavior;
}

// A null tree is kept like any other answer, so an unloaded module is not asked for again by the
// same record.
const std::shared_ptr<const py::Parsed> &AtPosition::ast() {
  return ast_.get([&] { return module_ast(transaction_, handle_); });
}

const std::vector<py::NodeRef> &AtPosition::nodes() {
  return nodes_.get([&] {
    // Goes through `ast()`, so the nodes and the tree handed to callers come from the same parse.
    const std::shared_ptr<const py::Parsed> &tree = ast();
    return tree ? covering_nodes(tree->module, position_) : std::vector<py::NodeRef>{};
  });
}

const std::optional<IdentifierWithContext> &AtPosition::identifier() {
  return identifier_.get([&]() -> std::optional<IdentifierWithContext> {
    // The syntax nodes are tried first. The module's text is searched for a type comment only when
    // they hold no identifier and a tree exists.
    if (auto id = identifier_from_covering_nodes(nodes())) return id;
    if (!ast()) return std::nullopt;
    std::optional<Module> module = loaded_module(transaction_, handle_);
    return module ? identifier_in_type_comment(*module, position_) : std::nullopt;
  });
}

// The offset is not compared, so a list must be used with one offset only: `definitions_` with the
// position, `callee_definitions_` with the end of the callee.
const Found<DefinitionList> &AtPosition::search(Searches &searches, uint32_t offset,
                                                const FindPreference &preference) {
  for (const auto &[asked, found] : searches)
    if (same_preference(asked, preference)) return found;
  searches.emplace_back(preference, find_definition(transaction_, handle_, offset, preference));
  return searches.back().second;
}

const Found<DefinitionList> &AtPosition::definitions(const FindPreference &preference) {
  return search(definitions_, position_, preference);
}

const std::optional<Type> &AtPosition::type() {
  return type_.get(
      [&] { return get_type_at_impl_with_options(transaction_, handle_, position_, true); });
}

const std::optional<CallAt> &AtPosition::callee() {
  return callee_.get([&] { return callee_at(transaction_, handle_, position_); });
}

const std::optional<Type> &AtPosition::callee_type() {
  return callee_type_.get([&]() -> std::optional<Type> {
    const std::optional<CallAt> &call = callee();
    // Outside a call the kept answer is none, and no type is traced.
    if (!call) return std::nullopt;
    return get_type_trace(transaction_, handle_, call->callee_range);
  });
}

const std::optional<CallInfo> &AtPosition::call() {
  return call_.get([&] { return get_callables_from_call(transaction_, handle_, position_); });
}

const Found<DefinitionList> *AtPosition::callee_definitions(const FindPreference &preference) {
  const std::optional<CallInfo> &info = call();
  if (!info) return nullptr;
  // The end of the callee is the offset asked about: in `a.b(x)` it lies just after `b`, so the
  // question concerns the attribute and not `a`. The returned pointer refers to an entry owned by
  // this record.
  return &search(callee_definitions_, info->callee_range.end, preference);
}

} // namespace torvane::ide
