// The query face's forwards to the IDE queries.

#include "lib/state/lsp/editor_query.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/answers_state.h"
#include "lib/alt/answers/families.h"
#include "lib/alt/answers/family_answers.h"
#include "lib/alt/class/mro.h"
#include "lib/binding/bindings.h"
#include "lib/state/handle.h"
#include "lib/state/lsp/dict_completions.h"
#include "lib/state/lsp/fastapi_endpoint_support.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/query_steps.h"

namespace torvane::ide {

// Like most methods here, this passes its arguments unchanged to the free function of the same
// name, with the transaction behind `t_` put in front. The `ide::` prefix has to stay: inside a
// member function the bare name finds the member first and hides the namespace function. `t_` is
// dereferenced without a test, so a query needs a live transaction behind it for as long as it is
// used. The methods are const, but that covers only the `t_` member itself; the transaction is
// still handed on as mutable.
std::optional<Module> EditorQuery::loaded_module(const Handle &handle) const {
  return ide::loaded_module(*t_, handle);
}
std::shared_ptr<const py::Parsed> EditorQuery::module_ast(const Handle &handle) const {
  return ide::module_ast(*t_, handle);
}
std::shared_ptr<const py::Parsed> EditorQuery::get_ast_or_parse_module(const Handle &asking,
                                                                       const Module &module) const {
  return ide::get_ast_or_parse_module(*t_, asking, module);
}

// One of the few methods with steps of its own: it gets the module's exports from the transaction,
// then asks them for their wildcard name set, giving them a lookup tied to this module's record.
std::shared_ptr<const NameSet> EditorQuery::get_wildcard(const Handle &handle) const {
  // This has to come before the lookup is built, since the `get_module_ex` call below counts on
  // the module record being there already.
  std::shared_ptr<const Exports> exports = t_->get_exports_data(handle);
  // The record exists now, so the level asked for is not used.
  TransactionHandle lookup(*t_, t_->get_module_ex(handle, Require::OnDemand).first);
  // `lookup` is a local that ends with this call, while the returned set is held by a shared
  // pointer and outlives it.
  return exports->wildcard(lookup);
}

std::shared_ptr<const ModuleAnswers> EditorQuery::module_answers(const Handle &handle) const {
  return ide::module_answers(*t_, handle);
}

std::optional<IdentifierWithContext> EditorQuery::identifier_at(const Handle &handle,
                                                                uint32_t offset) const {
  return ide::identifier_at(*t_, handle, offset);
}
std::optional<SetattrName> EditorQuery::setattr_name_literal_at(const Handle &handle,
                                                                uint32_t offset) const {
  return ide::setattr_name_literal_at(*t_, handle, offset);
}
Found<DefinitionList> EditorQuery::find_definition(const Handle &handle, uint32_t offset,
                                                   const FindPreference &preference) const {
  return ide::find_definition(*t_, handle, offset, preference);
}
std::vector<TextRangeWithModule>
EditorQuery::goto_definition(const Handle &handle, uint32_t offset,
                             const FindPreference &preference) const {
  return ide::goto_definition(*t_, handle, offset, preference);
}
std::optional<ExportResult>
EditorQuery::resolve_named_import(const Handle &handle, ModuleName module, std::string_view name,
                                  const FindPreference &preference) const {
  return ide::resolve_named_import(*t_, handle, module, name, preference);
}
MaybeFound<TextRangeWithModule>
EditorQuery::function_def_location(const Handle &handle, const FuncMetadata &metadata) const {
  return ide::function_def_location(*t_, handle, metadata);
}
std::optional<TextRangeWithModule>
EditorQuery::find_corresponding_interface_definition(SysInfo sys_info,
                                                     const TextRangeWithModule &definition) const {
  return ide::find_corresponding_interface_definition(*t_, sys_info, definition);
}
std::optional<ExportResult> EditorQuery::key_to_export(const Handle &handle,
                                                       const binding::Key &key,
                                                       const FindPreference &preference) const {
  return ide::key_to_export(*t_, handle, key, preference);
}
Found<DefinitionList> EditorQuery::find_attribute_definition_for_base_type(
    const Handle &handle, const FindPreference &preference, const Type &base, std::string_view name,
    bool base_type_attribute_flag) const {
  return ide::find_attribute_definition_for_base_type(*t_, handle, preference, base, name,
                                                      base_type_attribute_flag);
}
// Resolves the attribute to its definition under the default preference, then cuts the docstring
// out of the source of the module that holds the definition. That module can differ from the one
// `handle` names, so the range must be read against `r->module` and not against the asking module.
std::optional<std::string> EditorQuery::attribute_docstring(const Handle &handle,
                                                            const alt::AttrInfo &info) const {
  std::optional<ResolvedAttribute> r = ide::resolve_attribute_definition(
      *t_, handle, info.name.view(), info, FindPreference::default_());
  // Two cases end here with none: the attribute does not resolve to a definition, or it does but
  // the definition has no docstring range.
  if (!r || !r->docstring_range) return std::nullopt;
  // The text is copied into an owned string because `r`, and the module inside it, go away on
  // return. It is the source text of the range as it stands; no quotes or indentation are stripped
  // at this point.
  return std::string(r->module.code_at(*r->docstring_range));
}
MaybeFound<OperatorDunder>
EditorQuery::find_operator_dunder(const Handle &handle, uint32_t offset,
                                  const std::vector<py::NodeRef> &nodes) const {
  return ide::find_operator_dunder(*t_, handle, offset, nodes);
}
TextRangeWithModule EditorQuery::current_class_site(const Handle &asking, const Class &cls) const {
  return ide::current_class_site(*t_, asking, cls);
}
TextRangeWithModule EditorQuery::current_site_in(const Handle &asking, const Type &type,
                                                 const TextRangeWithModule &recorded) const {
  return ide::current_site_in(*t_, asking, type, recorded);
}
std::vector<TextRangeWithModule> EditorQuery::parent_declarations(const Handle &handle,
                                                                  TextRange name) const {
  return ide::parent_declarations(*t_, handle, name);
}

std::optional<Type> EditorQuery::get_type_at_impl_with_options(const Handle &handle,
                                                               uint32_t offset,
                                                               bool callee_signature) const {
  return ide::get_type_at_impl_with_options(*t_, handle, offset, callee_signature);
}
std::optional<Type> EditorQuery::type_from_expression_at_impl(const Handle &handle, uint32_t offset,
                                                              bool trace_first) const {
  return ide::type_from_expression_at_impl(*t_, handle, offset, trace_first);
}

std::optional<Type> EditorQuery::get_type_trace(const Handle &handle, TextRange range) const {
  return ide::get_type_trace(*t_, handle, range);
}
std::optional<Type> EditorQuery::get_expected_type_at(const Handle &handle, uint32_t offset) const {
  return ide::get_expected_type_at(*t_, handle, offset);
}
// `idx` has a meaning only in the bindings table that issued it, so `answers` and `idx` have to
// belong together, and both to the module of `handle`. Use `get_type` when only the key is at
// hand.
std::optional<Type> EditorQuery::published_or_solved_type(const Handle &handle,
                                                          const ModuleAnswers &answers,
                                                          Idx<binding::Key> idx,
                                                          std::string_view task) const {
  return ide::published_or_solved_type(*t_, handle, answers, idx, task);
}
std::vector<alt::AttrInfo> EditorQuery::attributes_of_type(const Handle &handle, const Type &type,
                                                           const std::optional<std::string> &name,
                                                           bool include_types,
                                                           bool keep_fallback) const {
  return ide::attributes_of_type(*t_, handle, type, name, include_types, keep_fallback);
}
std::optional<Type> EditorQuery::get_type(const Handle &handle, const binding::Key &key) const {
  return ide::get_type(*t_, handle, key);
}
Type EditorQuery::coerce_type_to_callable(const Handle &handle, const Type &type) const {
  return ide::coerce_type_to_callable(*t_, handle, type);
}

std::optional<std::vector<TextRange>> EditorQuery::local_references_from_definition(
    const Handle &handle, const DefinitionMetadata &metadata, const TextRangeWithModule &definition,
    const ReferenceOptions &options) const {
  return ide::local_references_from_definition(*t_, handle, metadata, definition, options);
}
std::vector<TextRange>
EditorQuery::find_local_references_with_preference(const Handle &handle, uint32_t offset,
                                                   const FindPreference &preference) const {
  return ide::find_local_references_with_preference(*t_, handle, offset, preference);
}
// `index` is passed on as a plain pointer, without a test and without taking ownership; the caller
// keeps it alive for the length of the call.
std::optional<GlobalReferences> EditorQuery::find_global_references_from_definition(
    SysInfo sys_info, const DefinitionMetadata &metadata, const TextRangeWithModule &definition,
    const ReferenceOptions &options, ReferenceIndex *index) const {
  return ide::find_global_references_from_definition(*t_, sys_info, metadata, definition, options,
                                                     index);
}
std::optional<std::vector<Handle>>
EditorQuery::compute_transitive_rdeps_for_definition_impl(SysInfo sys_info,
                                                          const Module &module) const {
  return ide::compute_transitive_rdeps_for_definition_impl(*t_, sys_info, module);
}
TextRangeWithModule
EditorQuery::patch_definition_for_handle_impl(const Handle &handle,
                                              const TextRangeWithModule &definition) const {
  return ide::patch_definition_for_handle_impl(*t_, handle, definition);
}
std::optional<std::string> EditorQuery::rename_refusal(SysInfo sys_info,
                                                       const TextRangeWithModule &definition,
                                                       std::string_view new_name,
                                                       const GlobalReferences &references) const {
  return ide::rename_refusal(*t_, sys_info, definition, new_name, references);
}
std::optional<std::string>
EditorQuery::rename_target_refusal(const Handle &handle, uint32_t offset,
                                   const TextRangeWithModule &definition) const {
  return ide::rename_target_refusal(*t_, handle, offset, definition);
}
// The result holds either a location or a string, so callers have to check which alternative is
// present before reading it.
std::variant<TextRangeWithModule, std::string>
EditorQuery::rename_family_root(SysInfo sys_info, const TextRangeWithModule &definition) const {
  return ide::rename_family_root(*t_, sys_info, definition);
}
// The path comes before the handle here, unlike in the other forwards that take a handle, and the
// free function keeps that same order.
bool EditorQuery::is_renamable_path(const ModulePath &module, const Handle &handle) const {
  return ide::is_renamable_path(*t_, module, handle);
}

// Finds the definition index of a class statement through the bindings of its module, without
// using the transaction. `cls` has to come from the syntax tree that `answers` was built from,
// because the key is made from the statement's own name identifier.
std::optional<ClassDefIndex> EditorQuery::class_def_index(const ModuleAnswers &answers,
                                                          const py::StmtClassDef &cls) const {
  // Answers may be held without bindings; there is nothing to search then, and the result is none,
  // as it is for a class that has no key in the table below.
  if (!answers.bindings) return std::nullopt;
  const binding::KeyClass key{ShortIdentifier::from_identifier(cls.name)};
  auto idx = answers.bindings->find_key(key);
  if (!idx) return std::nullopt;
  const binding::BindingClass &binding = answers.bindings->get(*idx);
  // The index is stored in one of two places. A `ClassDef` binding with its `class_def` set gives
  // the index from there; the rest use the binding's own field. A `ClassDef` binding whose
  // `class_def` is null therefore falls through to the last line, and the pointer test also guards
  // the dereference.
  if (binding.kind == binding::BindingClass::Kind::ClassDef && binding.class_def)
    return binding.class_def->def_index;
  return binding.def_index;
}
// Walks the ancestors recorded for a class in solutions the caller already holds; it solves
// nothing itself. The result tells whether a usable ancestor list was found, not whether the walk
// reached its end. On false, `visit` has not been called at all.
bool EditorQuery::visit_class_ancestors(const ModuleSolutions &solutions, ClassDefIndex index,
                                        FunctionRef<bool(const ClassType &)> visit) const {
  if (!solutions.solutions) return false;
  const binding::KeyClassMro key{index};
  // The lookup yields a pointer to the stored shared pointer, not a copy, so it relies on
  // `solutions` staying alive through the walk. `key` is a named local because the hashed wrapper
  // only refers to it.
  const std::shared_ptr<const ClassMro> *mro =
      solutions.solutions->get_hashed_opt<alt::KeyFamily<binding::KeyClassMro>>(
          Hashed<const binding::KeyClassMro &>(key));
  // The outer pointer is null when there is no entry for the class, the inner one when the entry
  // is empty, so they must be tested in this order. A cyclic hierarchy is reported as having no
  // ancestor list.
  if (!mro || !*mro || (*mro)->is_cyclic()) return false;
  // A false from `visit` stops the walk but still counts as success. With ancestors A, B and C and
  // a visitor that returns false on B, C is not visited and the method returns true. An empty list
  // also returns true.
  for (const ClassType &ancestor : (*mro)->ancestors())
    if (!visit(ancestor)) break;
  return true;
}
// Hands each overriding member, with the definitions it overrides, to `visit`. Unlike
// `visit_class_ancestors`, it fetches the solutions itself and gives the visitor no way to stop
// early. False means there was no index to read; an index without entries gives true and no calls.
bool EditorQuery::visit_overridden_definitions(
    const Handle &handle,
    FunctionRef<void(const py::TextRange &, std::span<const std::pair<ModulePath, py::TextRange>>)>
        visit) const {
  // Keeping this shared pointer in a local holds the solutions alive until the walk is over.
  std::shared_ptr<const ModuleSolutions> solutions = t_->get_solutions(handle);
  if (!solutions || !solutions->solutions) return false;
  std::shared_ptr<alt::SharedDefinitionIndex> index = solutions->solutions->definition_index();
  if (!index) return false;
  // The lock is held until the method returns, so each call of `visit` runs under it. Visitors
  // should be short and must not lock the same index again.
  auto locked = index->lock();
  // The span refers to the entry inside the locked index. A visitor that wants to keep the parents
  // after its call has to copy them, since the index may change once the lock is released.
  for (const auto &[member, parents] : locked->overridden_definitions) visit(member, parents);
  return true;
}

std::optional<KeySuggestions> EditorQuery::collect_typed_dict_keys(const Handle &handle,
                                                                   const Type &type) const {
  return ide::collect_typed_dict_keys(*t_, handle, type);
}
std::optional<Type> EditorQuery::construction_contextual_type(const Handle &handle,
                                                              const py::ModModule &module,
                                                              TextRange range) const {
  return ide::construction_contextual_type(*t_, handle, module, range);
}
std::optional<std::vector<KeyCompletion>> EditorQuery::dict_key_completions(const Handle &handle,
                                                                            uint32_t offset) const {
  return ide::dict_key_completions(*t_, handle, offset);
}
std::optional<Type> EditorQuery::dict_literal_value_type(const Handle &handle,
                                                         uint32_t offset) const {
  return ide::dict_literal_value_type(*t_, handle, offset);
}
std::vector<std::string> EditorQuery::column_namespace_completions(const Handle &handle,
                                                                   const Type &object,
                                                                   uint32_t offset) const {
  return ide::column_namespace_completions(*t_, handle, object, offset);
}
std::vector<EndpointCompletion> EditorQuery::endpoint_completions(const Handle &handle,
                                                                  uint32_t offset) const {
  return ide::endpoint_completions(*t_, handle, offset);
}

// None and an empty list are separate answers, and both are passed on as they come; callers should
// not fold one into the other. The same goes for `search_workspace_symbols_fuzzy`.
std::optional<std::vector<ExportMatch>>
EditorQuery::search_exports_fuzzy(std::string_view pattern, const ThreadPool &pool) const {
  return ide::search_exports_fuzzy(*t_, pattern, pool);
}
std::vector<ModuleName> EditorQuery::search_modules_fuzzy(const Handle &handle,
                                                          std::string_view query) const {
  return ide::search_modules_fuzzy(*t_, handle, query);
}
std::vector<ModuleName> EditorQuery::import_prefixes(const Handle &handle,
                                                     std::string_view prefix) const {
  return ide::import_prefixes(*t_, handle, prefix);
}
std::optional<std::vector<SymbolMatch>>
EditorQuery::search_workspace_symbols_fuzzy(std::string_view query, const ThreadPool &pool) const {
  return ide::search_workspace_symbols_fuzzy(*t_, query, pool);
}

} // namespace torvane::ide
