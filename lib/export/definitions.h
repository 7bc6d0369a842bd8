// `Definitions`: the syntax-only summary of what a module binds at its top level, built from
// the statements of one module without looking at any other module and without inferring
// types. Per name: how it is bound (`DefinitionStyle`, strongest first), where, whether it
// has a docstring, and whether it exists only inside `if __name__ == "__main__":`. Per module:
// the `__all__` entries, star imports, submodules an `__init__` binds implicitly, deprecations,
// `Final` names, the names it defines as special exports, and the names and star imports whose
// presence depends on a version, platform or type-checking test.
//
// The walk visits every module-level statement (function and class bodies only for their
// docstrings), decides `if` chains statically where `SysInfo` can, and summarises the branches
// it skips so that `names_under_sys_info` also lists what another environment would bind.

#pragma once

#include "lib/export/dunder_all.h"
#include "lib/export/special_export.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/module_name.h"
#include "python_model/symbol_kind.h"
#include "python_model/sys_info.h"
#include "python_parser/ast.h"
#include "python_parser/name.h"
#include "types/deprecation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane {

enum class ScopeDeclarationKind : uint8_t { GlobalStatement, NonlocalStatement };

// How a name is bound, in priority order: when a name is bound several times the smallest
// style is kept (ties decided by the payload, then by the earlier binding).
enum class DefinitionStyleKind : uint8_t {
  ScopeDeclaration,
  AnnotatedAssignment,
  LocalDefinition,
  ModuleGlobal,
  AliasedImport,
  SelfNamedImport,
  FromImport,
  DottedModuleImport,
  UnresolvedRelativeImport,
  Deletion,
};

std::string_view definition_style_kind_name(DefinitionStyleKind kind);

struct DefinitionStyle {
  DefinitionStyleKind kind = DefinitionStyleKind::LocalDefinition;
  // ScopeDeclaration.
  ScopeDeclarationKind scope = ScopeDeclarationKind::GlobalStatement;
  // AnnotatedAssignment and LocalDefinition.
  SymbolKind symbol = SymbolKind::Variable;
  // AnnotatedAssignment: the target's range.
  py::TextRange target_range;
  // AliasedImport, SelfNamedImport, FromImport, DottedModuleImport.
  ModuleName module;
  // AliasedImport: the imported name (`x` of `from m import x as y`; `a.b` of `import a.b as c`).
  py::Name imported;

  static DefinitionStyle scope_declaration(ScopeDeclarationKind k);
  static DefinitionStyle annotated_assignment(py::TextRange target, SymbolKind symbol);
  static DefinitionStyle local_definition(SymbolKind symbol);
  static DefinitionStyle module_global();
  static DefinitionStyle aliased_import(ModuleName module, py::Name imported);
  static DefinitionStyle self_named_import(ModuleName module);
  static DefinitionStyle from_import(ModuleName module);
  static DefinitionStyle dotted_module_import(ModuleName module);
  static DefinitionStyle unresolved_relative_import();
  static DefinitionStyle deletion();

  // Whether a binding of this style gives the name a value.
  bool binds_value() const;
  // A `def` or `class` statement.
  bool is_def_or_class() const;
  // Whether this style replaces `kept` when the name is bound again.
  bool replaces(const DefinitionStyle &kept) const;

  friend bool operator==(const DefinitionStyle &, const DefinitionStyle &) = default;
  std::string debug() const;
};

struct Definition {
  DefinitionStyle style;
  // The range of the binding whose style is kept.
  py::TextRange range;
  // The binding range with the greatest start seen for this name.
  py::TextRange last_range;
  // The docstring statement of the first definition (functions and classes only).
  std::optional<py::TextRange> docstring_range;
  // One byte of flags: every module's definitions live to the end of a check, and as five
  // bools they made each entry 72 bytes instead of 64.
  bool redefined : 1 = false;
  bool only_in_main_guard : 1 = false;
  bool binds_value : 1 = false;
  bool is_def_or_class : 1 = false;
  // Bound by something other than a scope declaration before a `global`/`nonlocal`
  // declaration of the name in the same statement list (the binder's scope pre-scan reads it).
  bool assigned_before : 1 = false;

  friend bool operator==(const Definition &, const Definition &) = default;
};
static_assert(sizeof(Definition) <= 64);

// A name declared with a `Final` annotation.
struct FinalName {
  // The assigned value's text when it is a string literal.
  std::optional<std::string> literal_text;
  // `Final[...]`, or a bare `Final` assigned a literal (string, bytes, number, bool, None).
  bool statically_known = false;
  friend bool operator==(const FinalName &, const FinalName &) = default;
};

enum class DunderAllStateKind : uint8_t { NotDefined, Explicit, Unanalyzable };

struct DunderAllState {
  DunderAllStateKind kind = DunderAllStateKind::NotDefined;
  // Unanalyzable: the range of the value that was not recognised.
  py::TextRange range;
  friend bool operator==(const DunderAllState &, const DunderAllState &) = default;
};

struct Definitions {
  std::vector<DunderAllEntry> dunder_all;
  DunderAllState dunder_all_state;
  SmallMap<py::Name, Definition> definitions;
  // `from m import *` (and whole-module special imports), with the range of the `*`.
  SmallMap<ModuleName, py::TextRange> star_imports;
  // In an `__init__` module: direct child names of the package that its own imports load.
  SmallSet<py::Name> implicitly_imported_submodules;
  // In an `__init__` module: the children that its `from` imports load (`from .sub import x`),
  // each with the range of the module that the first such import names. Loading a child binds
  // its name in the package, so the binder binds it there too when nothing else does.
  SmallMap<py::Name, py::TextRange> from_imported_submodules;
  SmallMap<py::Name, Deprecation> deprecated;
  SmallMap<py::Name, FinalName> final_names;
  // Names bound in branches decided by a version, platform or type-checking test, taken or
  // not for this SysInfo.
  SmallSet<py::Name> names_under_sys_info;
  SmallSet<ModuleName> star_imports_under_sys_info;
  // Names this module itself defines that are special exports of this module.
  SmallMap<py::Name, SpecialExport> special_exports;
  // Every name in a module-level expression the walk visits (lambdas excluded).
  SmallSet<py::Name> expression_names;
  // The last top-level statement holding a class or a `try` with a `finally` block.
  std::optional<py::TextRange> last_class_or_finally_range;

  // Builds the summary of a module's top-level statements. `is_init`: the module is a
  // package `__init__`.
  static Definitions new_(const py::NodeList<py::Stmt> &statements, ModuleName module_name,
                          bool is_init, SysInfo sys_info);
  // The same summary over any statement list.
  static Definitions new_(std::span<const py::Stmt> statements, ModuleName module_name,
                          bool is_init, SysInfo sys_info);
  // What a scope's statements bind, for the binder's pre-scan of every scope body: the
  // definitions, the expression names, the star imports and the `Final` names. The
  // export-only facts (`__all__`, deprecations, special exports, the names of branches another
  // environment would take) are left empty.
  static Definitions names_of(std::span<const py::Stmt> statements, ModuleName module_name,
                              bool is_init, SysInfo sys_info);
  // `names_of` without the expression names, for callers that read only what is bound.
  static Definitions bound_names_of(std::span<const py::Stmt> statements, ModuleName module_name,
                                    bool is_init, SysInfo sys_info);

  // Adds the implicit module globals ("__name__", "__file__", ..., "__doc__") the module does
  // not define itself.
  void inject_implicit_globals();
};

// The names of the implicit module globals, in order.
std::span<const std::string_view> implicit_global_names();

// For a package `own`, the child name an import of `imported` loads (`pkg.sub` for
// `import pkg.sub.x` in package `pkg`); nothing when `imported` is not below `own`.
std::optional<std::string_view> implicitly_imported_submodule(ModuleName own, ModuleName imported);

// The deprecation a decorator marks: a call of `deprecated` (by that name, any origin) or of
// `warnings.deprecated` / `typing_extensions.deprecated`, with the first positional argument's
// text as message when it is a string literal. A bare `@deprecated` is not a marker.
std::optional<Deprecation> parse_deprecation(const py::Expr &decorator);

} // namespace torvane
