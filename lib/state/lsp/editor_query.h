// `EditorQuery`: the one face through which the editor (the request handlers of lib/lsp/non_wasm
// and the editor services of lib/lsp/wasm) asks questions of an analysed transaction. It holds
// the request's `Transaction` and offers what the editor uses of it and of the IDE queries
// (ide.h): the read accessors, the run that brings modules to the editor's level, cancellation,
// and each query the editor asks, under the query's own name. Every operation forwards to the
// existing implementation and changes nothing of what it answers; the engine's reads are inline,
// the queries are calls into the library (each is a search, not a per-key step).
//
// A face belongs to one request or search, like its transaction; it is a reference and is
// copied freely. An `AtPosition` and an `AnnotationRenderer` are made from it, and it hands out
// the one-off solves (`ad_hoc_queries`). What is still written against the transaction itself
// (the quick fixes, the overload filter, the import edits) gets it from `transaction()`.

#pragma once

#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/ide_types.h"
#include "lib/state/state.h"
#include "types/function_ref.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane {
class Class;
struct FuncMetadata;
} // namespace torvane

namespace torvane::alt {
struct AttrInfo;
} // namespace torvane::alt

namespace torvane::ide {

class ReferenceIndex;
struct EndpointCompletion;
struct KeyCompletion;

class EditorQuery {
public:
  // Implicit: a request's transaction is handed where its face is asked for.
  EditorQuery(Transaction &transaction) : t_(&transaction) {}

  Transaction &transaction() const { return *t_; }

  // ---- The transaction's read accessors: they never compute.
  std::shared_ptr<const py::Parsed> get_ast(const Handle &handle) const {
    return t_->get_ast(handle);
  }
  std::shared_ptr<const ParsedModule> get_parsed_module(const Handle &handle) const {
    return t_->get_parsed_module(handle);
  }
  std::shared_ptr<const ModuleAnswers> get_answers(const Handle &handle) const {
    return t_->get_answers(handle);
  }
  std::shared_ptr<const ModuleSolutions> get_solutions(const Handle &handle) const {
    return t_->get_solutions(handle);
  }
  std::optional<Require> get_require(const Handle &handle) const { return t_->get_require(handle); }
  std::shared_ptr<const Stdlib> get_stdlib(SysInfo sys_info) const {
    return t_->get_stdlib(sys_info);
  }
  // The modules that depend on `handle`'s (other files only), and every module that depends on
  // it directly or not with the module itself; both create records on the way.
  SmallSet<Handle> get_rdeps(const Handle &handle) const { return t_->get_rdeps(handle); }
  SmallSet<Handle> get_transitive_rdeps(const Handle &handle) const {
    return t_->get_transitive_rdeps(handle);
  }

  error::Errors get_errors(std::span<const Handle> handles) const {
    return t_->get_errors(handles);
  }

  // ---- Imports and exports, demanded on the way.
  // What `importer` imports as `module`, under its configuration.
  FindingOrError<Handle> import_handle(const Handle &importer, ModuleName module) const {
    return t_->import_handle(importer, module);
  }
  // The module's export table; demands its exports.
  std::shared_ptr<const ExportTable> get_exports(const Handle &handle) const {
    return t_->get_exports(handle);
  }
  // The names `from <module> import *` binds (its `__all__`, else its public names); demands
  // its exports.
  std::shared_ptr<const NameSet> get_wildcard(const Handle &handle) const;

  // ---- Running and cancellation.
  // Brings the modules to `require` (the editor's level, for a search over modules it has not
  // analysed); the run's outcome as `Transaction::run_internal` gives it.
  auto run_internal(std::span<const Handle> handles, Require require) const {
    return t_->run_internal(handles, require);
  }
  CancellationHandle cancellation_handle() const { return t_->cancellation_handle(); }
  // The one-off solves asked from `handle`'s module (a type's attributes, enum members,
  // assignability...), over this transaction.
  AdHocQueries ad_hoc_queries(const Handle &handle) const { return AdHocQueries(*t_, handle); }
  // Marks files changed on disk in this transaction (a definition's target read again).
  void invalidate_disk(std::span<const std::filesystem::path> paths) const {
    t_->invalidate_disk(paths);
  }

  // ---- Modules and their trees.
  std::optional<Module> loaded_module(const Handle &handle) const;
  std::shared_ptr<const py::Parsed> module_ast(const Handle &handle) const;
  std::shared_ptr<const py::Parsed> get_ast_or_parse_module(const Handle &asking,
                                                            const Module &module) const;
  // The module's live answers; null when not held.
  std::shared_ptr<const ModuleAnswers> module_answers(const Handle &handle) const;

  // ---- Identifiers and definitions.
  std::optional<IdentifierWithContext> identifier_at(const Handle &handle, uint32_t offset) const;
  std::optional<SetattrName> setattr_name_literal_at(const Handle &handle, uint32_t offset) const;
  Found<DefinitionList> find_definition(const Handle &handle, uint32_t offset,
                                        const FindPreference &preference) const;
  std::vector<TextRangeWithModule> goto_definition(const Handle &handle, uint32_t offset,
                                                   const FindPreference &preference) const;
  std::optional<ExportResult> resolve_named_import(const Handle &handle, ModuleName module,
                                                   std::string_view name,
                                                   const FindPreference &preference) const;
  MaybeFound<TextRangeWithModule> function_def_location(const Handle &handle,
                                                        const FuncMetadata &metadata) const;
  std::optional<TextRangeWithModule>
  find_corresponding_interface_definition(SysInfo sys_info,
                                          const TextRangeWithModule &definition) const;
  std::optional<ExportResult> key_to_export(const Handle &handle, const binding::Key &key,
                                            const FindPreference &preference) const;
  Found<DefinitionList>
  find_attribute_definition_for_base_type(const Handle &handle, const FindPreference &preference,
                                          const Type &base, std::string_view name,
                                          bool base_type_attribute_flag) const;
  // The source text of the docstring of an attribute a type's list offers, read where the
  // default preference finds the attribute defined; none without one.
  std::optional<std::string> attribute_docstring(const Handle &handle,
                                                 const alt::AttrInfo &info) const;
  MaybeFound<OperatorDunder> find_operator_dunder(const Handle &handle, uint32_t offset,
                                                  const std::vector<py::NodeRef> &nodes) const;
  // The sites of a class, and of the class of `type` that `recorded` names, in the current text
  // of their modules.
  TextRangeWithModule current_class_site(const Handle &asking, const Class &cls) const;
  TextRangeWithModule current_site_in(const Handle &asking, const Type &type,
                                      const TextRangeWithModule &recorded) const;
  // The declarations of the ancestors of the class defining the member named at `name`.
  std::vector<TextRangeWithModule> parent_declarations(const Handle &handle, TextRange name) const;

  // ---- Types at positions.
  // The type at a position (a name's, an attribute's, a keyword's...); with `callee_signature`,
  // a callee answers with the signature the call resolved to.
  std::optional<Type> get_type_at_impl_with_options(const Handle &handle, uint32_t offset,
                                                    bool callee_signature) const;
  // The type of the innermost expression recorded at a position (its trace first with
  // `trace_first`).
  std::optional<Type> type_from_expression_at_impl(const Handle &handle, uint32_t offset,
                                                   bool trace_first) const;
  std::optional<Type> get_type_trace(const Handle &handle, TextRange range) const;
  std::optional<Type> get_expected_type_at(const Handle &handle, uint32_t offset) const;
  // The answer of key `idx`, or the key solved now where none was published.
  std::optional<Type> published_or_solved_type(const Handle &handle, const ModuleAnswers &answers,
                                               Idx<binding::Key> idx, std::string_view task) const;
  // The attributes a type offers, through a one-off solve.
  std::vector<alt::AttrInfo> attributes_of_type(const Handle &handle, const Type &type,
                                                const std::optional<std::string> &name,
                                                bool include_types, bool keep_fallback) const;
  std::optional<Type> get_type(const Handle &handle, const binding::Key &key) const;
  Type coerce_type_to_callable(const Handle &handle, const Type &type) const;

  // ---- References and rename.
  std::optional<std::vector<TextRange>>
  local_references_from_definition(const Handle &handle, const DefinitionMetadata &metadata,
                                   const TextRangeWithModule &definition,
                                   const ReferenceOptions &options) const;
  std::vector<TextRange>
  find_local_references_with_preference(const Handle &handle, uint32_t offset,
                                        const FindPreference &preference) const;
  std::optional<GlobalReferences> find_global_references_from_definition(
      SysInfo sys_info, const DefinitionMetadata &metadata, const TextRangeWithModule &definition,
      const ReferenceOptions &options, ReferenceIndex *index = nullptr) const;
  // The modules to search for a definition's references, sorted; none when cancelled.
  std::optional<std::vector<Handle>>
  compute_transitive_rdeps_for_definition_impl(SysInfo sys_info, const Module &module) const;
  // A definition in an editor buffer, asked for from another module, at the same line and
  // column of the file's module on disk (when loaded); any other definition unchanged.
  TextRangeWithModule patch_definition_for_handle_impl(const Handle &handle,
                                                       const TextRangeWithModule &definition) const;
  std::optional<std::string> rename_refusal(SysInfo sys_info, const TextRangeWithModule &definition,
                                            std::string_view new_name,
                                            const GlobalReferences &references) const;
  std::optional<std::string> rename_target_refusal(const Handle &handle, uint32_t offset,
                                                   const TextRangeWithModule &definition) const;
  std::variant<TextRangeWithModule, std::string>
  rename_family_root(SysInfo sys_info, const TextRangeWithModule &definition) const;
  bool is_renamable_path(const ModulePath &module, const Handle &handle) const;

  // ---- Classes and overrides, read from a module's analysis.
  // A class statement's number in its module, from the module's bindings.
  std::optional<ClassDefIndex> class_def_index(const ModuleAnswers &answers,
                                               const py::StmtClassDef &cls) const;
  // Visits the ancestors of the module's class `index` in method resolution order while `visit`
  // answers true; false when the class has no solved, acyclic order.
  bool visit_class_ancestors(const ModuleSolutions &solutions, ClassDefIndex index,
                             FunctionRef<bool(const ClassType &)> visit) const;
  // Visits each class member the module defines that overrides something: the range of its
  // definition and the ancestor definitions it overrides (their module and range), in method
  // resolution order. False when the module has no solutions or no definition index.
  bool visit_overridden_definitions(
      const Handle &handle, FunctionRef<void(const py::TextRange &,
                                             std::span<const std::pair<ModulePath, py::TextRange>>)>
                                visit) const;

  // ---- Dictionary keys and endpoints, for completion.
  // The keys of every TypedDict member of `type` with their declared value types; none without
  // answers.
  std::optional<std::map<std::string, std::optional<Type>>>
  collect_typed_dict_keys(const Handle &handle, const Type &type) const;
  // The type the expression at `range` (a dict or set literal, a `dict(...)` call) is expected
  // to have.
  std::optional<Type> construction_contextual_type(const Handle &handle,
                                                   const py::ModModule &module,
                                                   TextRange range) const;
  std::optional<std::vector<KeyCompletion>> dict_key_completions(const Handle &handle,
                                                                 uint32_t offset) const;
  std::optional<Type> dict_literal_value_type(const Handle &handle, uint32_t offset) const;
  std::vector<std::string> column_namespace_completions(const Handle &handle, const Type &object,
                                                        uint32_t offset) const;
  std::vector<EndpointCompletion> endpoint_completions(const Handle &handle, uint32_t offset) const;

  // ---- Search.
  std::optional<std::vector<ExportMatch>> search_exports_fuzzy(std::string_view pattern,
                                                               const ThreadPool &pool) const;
  std::vector<ModuleName> search_modules_fuzzy(const Handle &handle, std::string_view query) const;
  // The known module names beginning with `prefix`, as the module of `handle` sees them.
  std::vector<ModuleName> import_prefixes(const Handle &handle, std::string_view prefix) const;
  std::optional<std::vector<SymbolMatch>>
  search_workspace_symbols_fuzzy(std::string_view query, const ThreadPool &pool) const;

private:
  Transaction *t_;
};

} // namespace torvane::ide
