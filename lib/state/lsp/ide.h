// The IDE queries: read-only questions to one analysed `Transaction` about a module and a
// byte offset in its text. Every query returns a plain value (no protocol structures): the
// identifier at a position, the definitions it refers to, the type there, references in one
// module or in every module that can see a definition. Failures are values: an
// `EmptyResponseReason` says why a lookup found nothing; nothing is reported to the user.
//
// Walks over bindings and re-exports stop after 100 steps and give nothing instead of
// looping. The queries run on the caller's thread; the answers they read may be computed on
// demand by the engine (other modules' exports and answers), which serialises that work.

#pragma once

#include "lib/alt/types/attr_types.h"
#include "lib/binding/key.h"
#include "lib/binding/vocab.h"
#include "lib/state/lsp/ide_types.h"
#include "lib/state/state.h"
#include "python_model/module.h"
#include "python_model/symbol_kind.h"
#include "python_parser/ast.h"
#include "types/type.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace torvane {
class Class;
class FuncDefId;
struct FuncMetadata;
} // namespace torvane

namespace torvane::ide {

using py::TextRange;

std::optional<IdentifierWithContext> identifier_at(Transaction &t, const Handle &handle,
                                                   uint32_t offset);
std::optional<IdentifierWithContext>
identifier_from_covering_nodes(const std::vector<py::NodeRef> &nodes);
// The identifier at `offset` inside one of the module's type comments (`x = []  # type:
// List[T]`), which the syntax tree holds no node for; nothing elsewhere.
std::optional<IdentifierWithContext> identifier_in_type_comment(const Module &module,
                                                                uint32_t offset);
// Where the module's type comments write `name`: as a name, or as an attribute of the
// expression at `object`.
struct TypeCommentName {
  TextRange range;
  std::optional<TextRange> object;
};
std::vector<TypeCommentName> type_comment_names(const Module &module, std::string_view name);
ResolutionKind classify_surface(Transaction &t, const Handle &handle,
                                const IdentifierWithContext &id);

std::optional<SetattrName> setattr_name_literal_at(Transaction &t, const Handle &handle,
                                                   uint32_t offset);

// ---- Definition lookup

Found<DefinitionList> find_definition(Transaction &t, const Handle &handle, uint32_t offset,
                                      const FindPreference &preference);
std::vector<TextRangeWithModule> goto_definition(Transaction &t, const Handle &handle,
                                                 uint32_t offset, const FindPreference &preference);

// What a key is bound by, before imports are followed.
struct IntermediateDefinition {
  enum class Kind : uint8_t { Local, NamedImport, Module };
  Kind kind = Kind::Local;
  TextRange range;
  std::optional<TextRange> docstring_range;
  std::optional<SymbolKind> symbol_kind;
  ModuleName module;
  std::string name;
  bool has_as = false;
};

// The keys of the bindings that reach the key at `start` (a use, a narrowing, a merge): back
// through forwards and narrowings, into every branch of a merge, from a store into an
// attribute or item of a name to the name's own binding, from a comprehension's or lambda's
// value to the target or parameter that binds it. Each path is bounded at 100 steps.
std::vector<Idx<binding::Key>> reaching_definition_keys(const binding::Bindings &bindings,
                                                        Idx<binding::Key> start);
// What the bindings that reach `key` are bound by, in source order, without repeats.
std::vector<IntermediateDefinition>
key_to_intermediate_definitions(const binding::Bindings &bindings, const binding::Key &key);
// The one definition that reaches `key`; none when several do (or none).
std::optional<IntermediateDefinition>
key_to_intermediate_definition(const binding::Bindings &bindings, const binding::Key &key);
MaybeFound<ExportResult> find_export_for_key(Transaction &t, const Handle &handle,
                                             const binding::Key &key,
                                             const FindPreference &preference);
// Every definition `key` leads to (several where a merge joins bindings), in source order.
MaybeFound<std::vector<ExportResult>> find_exports_for_key(Transaction &t, const Handle &handle,
                                                           const binding::Key &key,
                                                           const FindPreference &preference);
std::vector<ExportResult> key_to_exports(Transaction &t, const Handle &handle,
                                         const binding::Key &key, const FindPreference &preference);
// Where a name that the module exports is defined, through its re-exports; none when the
// module does not export it, a module on the way is missing or the re-exports go round.
std::optional<TextRangeWithModule> lookup_export_location(Transaction &t, const Handle &handle,
                                                          const py::Name &name);
std::optional<ExportResult> key_to_export(Transaction &t, const Handle &handle,
                                          const binding::Key &key,
                                          const FindPreference &preference);
std::optional<ExportResult> resolve_named_import(Transaction &t, const Handle &handle,
                                                 ModuleName module, std::string_view name,
                                                 const FindPreference &preference);
std::optional<Handle> import_handle_with_preference(Transaction &t, const Handle &handle,
                                                    ModuleName module,
                                                    const FindPreference &preference);

MaybeFound<FindDefinitionItemWithDocstring>
find_definition_for_name_use(Transaction &t, const Handle &handle, std::string_view name,
                             TextRange range, const FindPreference &preference);
// Every definition of a name being read (several where the bindings that reach it merge).
MaybeFound<DefinitionList> find_definitions_for_name_use(Transaction &t, const Handle &handle,
                                                         std::string_view name, TextRange range,
                                                         const FindPreference &preference);
MaybeFound<FindDefinitionItemWithDocstring>
find_definition_for_name_def(Transaction &t, const Handle &handle, std::string_view name,
                             TextRange range, const FindPreference &preference);
MaybeFound<FindDefinitionItemWithDocstring>
find_definition_for_imported_module(Transaction &t, const Handle &handle, ModuleName module,
                                    const FindPreference &preference);

Found<DefinitionList> find_definition_for_attribute(Transaction &t, const Handle &handle,
                                                    TextRange object_range, std::string_view name,
                                                    const FindPreference &preference);
Found<DefinitionList> find_attribute_definition_for_base_type(Transaction &t, const Handle &handle,
                                                              const FindPreference &preference,
                                                              const Type &base,
                                                              std::string_view name,
                                                              bool base_type_attribute_flag);

// Where an attribute found on a type is defined: its module, name range and docstring.
struct ResolvedAttribute {
  Module module;
  TextRange range;
  std::optional<TextRange> docstring_range;
};

std::optional<ResolvedAttribute> resolve_attribute_definition(Transaction &t, const Handle &handle,
                                                              std::string_view name,
                                                              const alt::AttrInfo &info,
                                                              const FindPreference &preference);
// The classes that enclose a definition (outermost first) and what it is; found again in
// another module (the source a stub describes, the stub of a source) by
// `find_declaration_in_module`.
struct AttributeContext {
  enum class Kind : uint8_t { Function, Class, Variable };
  std::vector<std::string> classes;
  Kind kind = Kind::Variable;

  // None when `range` is not the name of a def, a class or a plain assignment target.
  static std::optional<AttributeContext> from_module(const py::ModModule &module, TextRange range);
};
std::optional<ResolvedAttribute> find_declaration_in_module(Transaction &t, const Handle &handle,
                                                            const AttributeContext &context,
                                                            std::string_view name);
// The declaration in the stub that shadows a definition's source module; none for a definition
// in a stub, or when the stub describes another file.
std::optional<TextRangeWithModule>
find_corresponding_interface_definition(Transaction &t, SysInfo sys_info,
                                        const TextRangeWithModule &definition);

// The attributes a type offers (only `name`'s entries when given), through a one-off solve;
// with their types on request. Empty when the module's answers are not held.
std::vector<alt::AttrInfo> attributes_of_type(Transaction &t, const Handle &handle,
                                              const Type &type,
                                              const std::optional<std::string> &name,
                                              bool include_types, bool keep_fallback);

MaybeFound<OperatorDunder> find_operator_dunder(Transaction &t, const Handle &handle,
                                                uint32_t offset,
                                                const std::vector<py::NodeRef> &nodes);

std::vector<FindDefinitionItem>
find_definition_for_keyword_argument(Transaction &t, const Handle &handle,
                                     const IdentifierWithContext &keyword,
                                     const FindPreference &preference);
std::vector<TextRangeWithModule> get_callee_location(Transaction &t, const Handle &handle,
                                                     const CalleeKind &callee,
                                                     const FindPreference &preference);
// The parameter `keyword` in the first signature of `callee` (a union's members in order,
// an overload's signatures in order) that accepts it by keyword.
std::optional<FindDefinitionItem> keyword_argument_definition_for_type(Transaction &t,
                                                                       const Handle &handle,
                                                                       const Type &callee,
                                                                       std::string_view keyword);
// Where a user-written function is defined (its name); nothing for a synthesized function.
MaybeFound<TextRangeWithModule> function_def_location(Transaction &t, const Handle &handle,
                                                      const FuncMetadata &metadata);
std::optional<TextRange> refine_param_location_for_callee(const py::ModModule &module,
                                                          uint32_t offset, std::string_view name);
// A syntax tree of `module`'s own text: the transaction's tree when it was made from that text,
// otherwise a fresh parse (not stored; syntax errors dropped).
std::shared_ptr<const py::Parsed> get_ast_or_parse_module(Transaction &t, const Handle &asking,
                                                          const Module &module);

DefinitionList find_call_target_definitions(Transaction &t, const Handle &handle,
                                            const FindPreference &preference, const Type &callee);
Type coerce_type_to_callable(Transaction &t, const Handle &handle, const Type &type);

// The first whole-word occurrence of `name` in `text`.
std::optional<TextRange> find_symbol_range_in_text(std::string_view text, std::string_view name);

// ---- Definitions in modules that are not Python (files of `extra-file-extensions`)

bool is_python_module_path(const ModulePath &path);
// Whether the configuration that governs the module lists extra file extensions.
bool extra_extensions_enabled(Transaction &t, const Handle &handle);
// The module's text searched for `name` as a whole word: an item of kind `Module` at the first
// occurrence, or at the empty range at 0 when there is none.
FindDefinitionItemWithDocstring text_search_item(const Module &module, std::string_view name);
Found<FindDefinitionItemWithDocstring>
find_symbol_in_non_python_module(Transaction &t, const Handle &handle, ModuleName module,
                                 std::string_view name, const FindPreference &preference);
// `import a.b.c` with the position on component `index`: the first of `a.b..` (two components
// past `index`), ... that names a module; only with extra extensions enabled.
std::optional<FindDefinitionItemWithDocstring> fallback_find_definition_module_name_with_suffix(
    Transaction &t, const Handle &handle, const FindPreference &preference,
    std::span<const std::string_view> components, size_t index);
// `pkg.__files__` and `pkg.__recursefiles__` name the package `pkg`; nothing for other names.
MaybeFound<DefinitionList> find_definition_directory_import(Transaction &t, const Handle &handle,
                                                            std::string_view name,
                                                            const FindPreference &preference);
// An imported name whose lookup stopped at the import (`bound` at `bound_range`) found again
// in the text of the non-Python module the import names; otherwise `item` itself.
DefinitionList remap_find_definition_non_python_import_file(Transaction &t, const Handle &handle,
                                                            const FindPreference &preference,
                                                            FindDefinitionItemWithDocstring item,
                                                            std::string_view module, uint32_t dots,
                                                            std::string_view bound,
                                                            TextRange bound_range);

// ---- Types at positions

std::optional<Type> get_type_trace(Transaction &t, const Handle &handle, TextRange range);
std::optional<Type> get_type_at_impl_with_options(Transaction &t, const Handle &handle,
                                                  uint32_t offset, bool callee_signature);
// The type of the expression at `offset`, a string annotation's parsed text included (with
// `trace_first`, the editor trace's type first); no wrapper sits beside it.
std::optional<Type> type_from_expression_at_impl(Transaction &t, const Handle &handle,
                                                 uint32_t offset, bool trace_first);
std::optional<Type> get_type(Transaction &t, const Handle &handle, const binding::Key &key);
// The answer of key `idx` of `handle`'s module, or, where none was published (a module the
// editor does not check, a key nothing read before the edited module's whole solve), the key
// solved now as the whole solve gives it; `task` names the work in the editor's timings.
std::optional<Type> published_or_solved_type(Transaction &t, const Handle &handle,
                                             const ModuleAnswers &answers, Idx<binding::Key> idx,
                                             std::string_view task);
std::optional<Type> get_expected_type_at(Transaction &t, const Handle &handle, uint32_t offset);

std::optional<CallAt> callee_at(Transaction &t, const Handle &handle, uint32_t offset);

// Nothing when no call's argument list holds the offset; else the innermost such call.
std::optional<CallInfo> get_callables_from_call(Transaction &t, const Handle &handle,
                                                uint32_t offset);
std::optional<Type> get_active_call_argument_type_for_surface(Transaction &t, const Handle &handle,
                                                              uint32_t offset);
std::optional<Type> type_from_resolution(Transaction &t, const Handle &handle, uint32_t offset,
                                         const IdentifierWithContext &id,
                                         const ResolutionKind &resolution, bool callee_signature);
std::optional<Type> get_type_trace_or_declaration(Transaction &t, const Handle &handle,
                                                  TextRange range);
std::optional<Type> get_computed_type_at_range(Transaction &t, const Handle &handle,
                                               TextRange range);

// ---- References

// The ranges in `handle`'s module that refer to the definition, sorted, without repeats.
std::optional<std::vector<TextRange>> local_references_from_definition(
    Transaction &t, const Handle &handle, const DefinitionMetadata &metadata,
    const TextRangeWithModule &definition, const ReferenceOptions &options);
std::vector<TextRange> find_local_references_with_preference(Transaction &t, const Handle &handle,
                                                             uint32_t offset,
                                                             const FindPreference &preference);

// The ranges in the module of `handle` of the class members that override `definition` (as
// that module sees it), read from the module's definition index. One module; no wrapper sits
// beside it.
std::vector<TextRange> find_child_implementations_impl(Transaction &t, const Handle &handle,
                                                       const TextRangeWithModule &definition);
class ReferenceIndex;
// Every module that can see the definition, with its references; none when cancelled. With an
// index, a module whose analysis is the one an earlier search read answers from the index, and
// what the others answer is added to it (reference_index.h).
std::optional<GlobalReferences> find_global_references_from_definition(
    Transaction &t, SysInfo sys_info, const DefinitionMetadata &metadata,
    const TextRangeWithModule &definition, const ReferenceOptions &options,
    ReferenceIndex *index = nullptr);
// Why writing `new_name` at every reference of a definition (as the search across modules
// found them) would change what the program means, as a message for the user; none when the
// rename is safe. Refused: a new name that is not an identifier, a renamed name that another
// binding of the new name would capture, an existing use of the new name that the renamed
// variable would capture, an occurrence of the variable the references leave out, a new name
// already bound in the renamed variable's scope, and a parameter of a method that overrides
// or is overridden by another (their parameter names must agree).
std::optional<std::string> rename_refusal(Transaction &t, SysInfo sys_info,
                                          const TextRangeWithModule &definition,
                                          std::string_view new_name,
                                          const GlobalReferences &references);
// Why a rename asked at `offset` of `handle` may not rename `definition`, the definition found
// there: at a keyword argument that no parameter takes by name (it goes to `**kwargs`) the
// definition is the callee's own, another symbol. None elsewhere.
std::optional<std::string> rename_target_refusal(Transaction &t, const Handle &handle,
                                                 uint32_t offset,
                                                 const TextRangeWithModule &definition);
// What a rename of `definition` renames: a method that overrides others is renamed with its
// whole family, from the method of the furthest ancestor it overrides (whose references hold
// every override); refused (the message) when an overridden method cannot be renamed (a
// stub's, an installed package's) or when the method overrides two unrelated families. The
// definition itself for anything else.
std::variant<TextRangeWithModule, std::string>
rename_family_root(Transaction &t, SysInfo sys_info, const TextRangeWithModule &definition);
// The modules to search for a definition, sorted; none when cancelled. No wrapper sits beside it.
std::optional<std::vector<Handle>>
compute_transitive_rdeps_for_definition_impl(Transaction &t, SysInfo sys_info,
                                             const Module &module);
// A definition in an editor buffer as another module (`handle`) sees it: the same line and
// column in the buffer's file on disk, when loaded; otherwise unchanged. No wrapper beside it.
TextRangeWithModule patch_definition_for_handle_impl(Transaction &t, const Handle &handle,
                                                     const TextRangeWithModule &definition);
// A definition in the file of an open editor buffer, as the same place of the buffer's module
// (the module every search reads for that path); any other definition unchanged.
TextRangeWithModule buffer_definition(Transaction &t, SysInfo sys_info,
                                      const TextRangeWithModule &definition);

// Whether the module lies in a site-package directory of the handle's configuration.
bool is_third_party_module(Transaction &t, const Module &module, const Handle &handle);
// Whether the module is one of the user's sources: under the configuration's search path, or
// under the source directory of an editable install (named by a `direct_url.json`).
bool is_source_file(Transaction &t, const Module &module, const Handle &handle);
// The same two by the module's path.
bool is_third_party_path(Transaction &t, const ModulePath &module, const Handle &handle);
bool is_source_path(Transaction &t, const ModulePath &module, const Handle &handle);
// Whether the definitions of the module at `module` are the user's to rename: not a bundled
// stub, and not an installed package unless it is one of the user's sources.
bool is_renamable_path(Transaction &t, const ModulePath &module, const Handle &handle);

// ---- Export, module and workspace-symbol search

// Every module the transaction knows, searched in parallel on `pool`: the searcher is called
// once per module with its handle and export table; none when the transaction is cancelled.
template <class T>
using ExportSearcher = std::function<std::vector<T>(const Handle &, const ExportTable &)>;
std::optional<std::vector<ExactExport>> search_exports_exact(Transaction &t, std::string_view name,
                                                             const ThreadPool &pool);
// Best match first.
std::optional<std::vector<ExportMatch>>
search_exports_fuzzy(Transaction &t, std::string_view pattern, const ThreadPool &pool);
std::optional<std::vector<SymbolMatch>>
search_workspace_symbols_fuzzy(Transaction &t, std::string_view query, const ThreadPool &pool);
// Whether a module that re-exports `name` from `defining` is offered as a place to import it.
bool should_include_reexport(ModuleName importing, SysInfo sys_info, ModuleName defining,
                             std::string_view name);
// Module names whose last component fuzzy-matches `query`, best first; never `builtins`.
std::vector<ModuleName> search_modules_fuzzy(Transaction &t, const Handle &handle,
                                             std::string_view query);

// ---- Small helpers shared by the queries and the editor services

// The module of a handle the transaction has loaded.
std::optional<Module> loaded_module(Transaction &t, const Handle &handle);
// The module's live answers; null when not held.
std::shared_ptr<const ModuleAnswers> module_answers(Transaction &t, const Handle &handle);
// The module's syntax tree; null when not held.
std::shared_ptr<const py::Parsed> module_ast(Transaction &t, const Handle &handle);

// ---- Definition sites read from the defining module's current text
//
// A class or function record holds the module text and the name's range of the solve that made
// it. An edit that moves definitions without changing what its module exports (exports compare
// classes and functions by module and number) leaves the importers' answers as they were, with
// the earlier records in them; so a site that is shown or read at is looked up again in the
// module's current bindings by the record's identity, never taken from an earlier record.

// The text of `recorded`'s module that the transaction holds now (the one its bindings were made
// from); `recorded` when nothing is held.
Module current_module(Transaction &t, const Handle &asking, const Module &recorded);
// Member `name` of class `cls` (its declaration and docstring) in the current text of the
// class's module, when that is not the text of `cls`'s record; none when the record is current
// or the member is not found there.
std::optional<ResolvedAttribute> current_field_site(Transaction &t, const Handle &asking,
                                                    const Class &cls, std::string_view name);
// The name of class `cls` in its module's current text. The record's own site when the record
// is current, or when no class of that number and name is found in the current bindings.
TextRangeWithModule current_class_site(Transaction &t, const Handle &asking, const Class &cls);
// The same for the `def` a function identity names.
TextRangeWithModule current_function_site(Transaction &t, const Handle &asking,
                                          const FuncDefId &def);
// The current site of the class of `type` whose record names `recorded` (a location a printer
// took from a record); `recorded` when no class of `type` names it.
TextRangeWithModule current_site_in(Transaction &t, const Handle &asking, const Type &type,
                                    const TextRangeWithModule &recorded);

} // namespace torvane::ide
