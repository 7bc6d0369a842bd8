// File: lib/binding/definitions.h
//
// `Definitions`: the syntax-only summary of what a statement list binds at its own level
// (never inside function or class bodies): per name, how it is bound (a style with a strict
// priority order), where, whether it has a docstring; plus the `__all__` entries, star
// imports, `Final` names, names mentioned in expressions, and the range of the last
// statement that holds a class or a `try ... finally`. The binder's static pre-scan runs it
// over the body of every scope; the export table is built on it.
//
// NOTE: the export service below this library owns this collector; the binder keeps its own
// until that service lands. Beyond the service's record it notes, per name, whether the name
// was bound before a `global` or `nonlocal` declaration of it (`assigned_before`), which the
// scope pre-scan needs.

#pragma once

#include "lib/binding/special_export.h"
#include "lib/binding/vocab.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/module_name.h"
#include "python_model/sys_info.h"
#include "python_parser/ast.h"
#include "types/deprecation.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane::binding {

struct DefinitionStyle {
  // In priority order: a smaller kind wins when a name is bound several times.
  enum class Kind : uint8_t {
    ScopeDeclaration,
    AnnotatedAssignment,
    LocalDefinition,
    ModuleGlobal,
    AliasedImport,
    SelfNamedImport,
    FromImport,
    DottedModuleImport,
    UnresolvedRelativeImport,
    Deletion
  };
  Kind kind;
  // ScopeDeclaration: 0 global, 1 nonlocal. AnnotatedAssignment, LocalDefinition: the
  // SymbolKind (Variable, Function or Class).
  uint8_t sub = 0;
  TextRange annotated_range; // AnnotatedAssignment: the target's range
  std::optional<ModuleName> module;
  py::Name imported_name; // AliasedImport

  bool binds_value() const;
  bool is_def_or_class() const;
};

struct Definition {
  DefinitionStyle style;
  TextRange range;
  TextRange last_range;
  std::optional<TextRange> docstring_range;
  bool redefined = false;
  bool only_in_main_guard = false;
  bool binds_value = false;
  bool is_def_or_class = false;
  // Bound by something other than a declaration before a `global`/`nonlocal` declaration.
  bool assigned_before = false;
};

struct DunderAllEntry {
  enum class Kind : uint8_t { Listed, FromModule, Removed };
  Kind kind;
  TextRange range;
  py::Name name;                    // Listed, Removed
  std::optional<ModuleName> module; // FromModule
};

struct DunderAllState {
  enum class Kind : uint8_t { NotDefined, Explicit, Unanalyzable };
  Kind kind = Kind::NotDefined;
  TextRange range; // Unanalyzable
};

struct FinalName {
  std::optional<std::string> literal_text;
  bool statically_known = false;
};

struct Definitions {
  std::vector<DunderAllEntry> dunder_all;
  DunderAllState dunder_all_state;
  SmallMap<py::Name, Definition> definitions;
  SmallMap<ModuleName, TextRange> star_imports;
  SmallSet<py::Name> implicitly_imported_submodules;
  SmallMap<py::Name, Deprecation> deprecated;
  SmallMap<py::Name, FinalName> final_names;
  SmallSet<py::Name> names_under_sys_info;
  SmallSet<ModuleName> star_imports_under_sys_info;
  SmallMap<py::Name, SpecialExport> special_exports;
  SmallSet<py::Name> expression_names;
  std::optional<TextRange> last_class_or_finally_range;

  static Definitions new_(std::span<const py::Stmt> stmts, ModuleName module, bool is_init,
                          const SysInfo &sys_info);
  // Adds the implicit module globals the statements do not define.
  void inject_implicit_globals();
};

// The message of a deprecation decorator, or nothing when `decorator` is not one.
std::optional<Deprecation> parse_deprecation(const py::Expr &decorator);

} // namespace torvane::binding
