// Import insertion edits and the import tracker: where a new import statement goes, how a
// name is added to an existing `from m import ...`, how a module is written (absolute, or
// relative to the importing file when the user asks for that), and what a module already
// imports and binds. Plain functions over a syntax tree; nothing here changes anything.

#pragma once

#include "config/finder.h"
#include "lib/state/lsp/ide.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/type_output.h"

#include "lib/state/lsp/editor_settings.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::ide {

struct ImportEdit {
  // Empty when the name is imported already.
  std::string insert_text;
  // "from {} import {}" without a newline, for titles and labels.
  std::string statement_text;
  // The module as written ("." for the empty module name).
  std::string module_text;
  TextRange range;
};

// The module name to write in an import of `target` from the module at `importing`.
ModuleName import_module_name(const ConfigFinder &finder, const ModulePath &importing,
                              const Handle &target, ImportFormat format);
// Where a new import statement goes, and the text to insert there (a leading newline when
// it goes after a module that holds only a docstring).
std::pair<uint32_t, std::string> prepare_import_insertion(const py::ModModule &module,
                                                          std::string text);
ImportEdit insert_from_import_edit(const py::ModModule &module, ModuleName from,
                                   std::string_view name);
struct RegularImportEdit {
  uint32_t offset;
  std::string text;
  std::string bound_name;
};
RegularImportEdit import_regular_import_edit(const py::ModModule &module, ModuleName target,
                                             std::optional<std::string_view> alias);
// The module a conventional alias stands for ("numpy" for "np").
std::optional<std::string_view> common_alias_target_module(std::string_view alias);

// The module names beginning with `prefix` seen from the module of `handle`: those under the
// configuration's import roots (in search order), then the standard-library modules of its
// Python version. A name may repeat.
std::vector<ModuleName> import_prefixes(Transaction &t, const Handle &handle,
                                        std::string_view prefix);
// `from a.b import c` for the dotted name a.b.c: the submodule's name and the edit that
// imports it (merged into an existing `from a.b import ...`); none without a dot or when the
// parent does not resolve.
std::optional<std::pair<std::string, ImportEdit>>
submodule_autoimport_edit(Transaction &t, const Handle &handle, const py::ModModule &module,
                          std::string_view dotted, ImportFormat format);

// What a module imports and binds at its top level.
struct ImportTracker {
  SmallSet<ModuleName> imported_modules;
  SmallMap<ModuleName, std::string> module_aliases;
  SmallMap<ModuleName, SmallMap<std::string, std::string>> from_imports;
  SmallSet<std::string> defined_names;

  static ImportTracker from_ast(const py::ModModule &module, ModuleName current, bool is_init,
                                SysInfo sys_info);
  // The (module, head) pairs of the reference parts that would need a new direct import, in
  // part order (a pair may repeat): not bare (this module, `builtins`), not reachable through
  // an imported module, an imported name or a module imported from its parent package, and
  // not clashing with a name the module binds.
  std::vector<std::pair<ModuleName, std::string>>
  direct_import_candidates(std::span<const AnnotationPart> parts, ModuleName current) const;
};

// A reference part's name up to its first ".".
std::string_view annotation_part_head(const AnnotationPart &part);

} // namespace torvane::ide
