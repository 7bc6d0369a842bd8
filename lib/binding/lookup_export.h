// How the binder sees other modules and its own module's export table. The engine gives the
// binder a `LookupExport` (implemented by the transaction: each call may bring another module
// to its Exports step) and the module's own `ExportsView`. Both are read-only for the length
// of one `Bindings::new_` call and may be shared by the worker threads binding other modules.

#pragma once

#include "lib/binding/special_export.h"
#include "ordered_containers/small_set.h"
#include "python_model/module_name.h"
#include "python_parser/name.h"
#include "python_parser/text_size.h"
#include "types/deprecation.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {
struct Definitions;
} // namespace torvane

namespace torvane::binding {

// Why a module could not be found, or the caveat that comes with a module that was found: the
// reason and the message lines (headline first).
struct FindError {
  enum class Reason : uint8_t {
    // Found only relative to the importing file.
    RelativeToImporter,
    NotFound,
    // Not loaded on purpose (the configuration says so); never reported.
    Ignored,
    // Stubs found, but no source.
    NoSource,
    // An installed package without stubs; a stub package would give them.
    StubPackageMissing,
    // The program's own stubs stand for a package that is not installed.
    BuiltinStubsWithoutSource,
  };
  std::vector<std::string> lines;
  Reason reason = Reason::NotFound;
  std::string first_line() const { return lines.empty() ? std::string() : lines.front(); }
};

// Where an imported name really comes from, following re-exports.
struct ExportOrigin {
  ModuleName module;
  py::Name name;
  bool found = false;
  bool is_final = false;
  bool final_statically_known = false;
  bool in_other_environment = false;
};

using NameSet = SmallSet<py::Name>;

class LookupExport {
public:
  virtual ~LookupExport() = default;

  // Whether the module's export table has the name.
  virtual bool export_exists(ModuleName module, std::string_view name) const = 0;
  // Nothing when the module can be found, else why not.
  virtual std::optional<FindError> module_exists(ModuleName module) const = 0;
  // What to report about importing the module: why it cannot be found, or the caveat that came
  // with finding it; nothing for a module found cleanly.
  virtual std::optional<FindError> module_find_error(ModuleName module) const {
    return module_exists(module);
  }
  // The names `from module import *` binds; null when the module cannot be found.
  virtual std::shared_ptr<const NameSet> get_wildcard(ModuleName module) const = 0;
  // The origin of an imported name, following re-exports.
  virtual ExportOrigin export_origin(ModuleName module, std::string_view name) const = 0;
  // The special export this name of that module stands for.
  virtual std::optional<SpecialExport> is_special_export(ModuleName module,
                                                         std::string_view name) const = 0;

  // The questions below are asked only after binding (by inference and the editor). A lookup
  // that knows modules only by their names (a test double) keeps the answers of a module that
  // imports nothing and deprecates nothing.

  // Every name of the module's export table, in table order; null when the module cannot be
  // found. No dependency is recorded.
  virtual std::shared_ptr<const NameSet> get_every_export_untracked(ModuleName module) const {
    (void)module;
    return nullptr;
  }
  // Whether the package's own `__init__` imports its child module `name` (so that importing
  // the package loads it).
  virtual bool is_submodule_imported_implicitly(ModuleName module, std::string_view name) const {
    (void)module;
    (void)name;
    return false;
  }
  // The deprecation of the definition that the name finally resolves to, following re-exports.
  virtual std::optional<Deprecation> get_deprecated(ModuleName module,
                                                    std::string_view name) const {
    (void)module;
    (void)name;
    return std::nullopt;
  }
  // The module the export table forwards the name to; nothing for a name the module defines
  // itself or does not export.
  virtual std::optional<ModuleName> reexport_source(ModuleName module,
                                                    std::string_view name) const {
    (void)module;
    (void)name;
    return std::nullopt;
  }
  // Whether the re-export chain of `name` from `module` comes to `through`'s own `name`: the
  // name `module` offers is the one `through` has, come back round an import cycle.
  virtual bool reexport_passes(ModuleName module, std::string_view name, ModuleName through) const {
    (void)module;
    (void)name;
    (void)through;
    return false;
  }
  // Whether the module binds the name only by a plain import that it does not re-export
  // (not listed in `__all__`, no redundant alias).
  virtual bool is_implicit_reexport(ModuleName module, std::string_view name) const {
    (void)module;
    (void)name;
    return false;
  }
};

// What the binder reads of its own module's export table.
class ExportsView {
public:
  virtual ~ExportsView() = default;

  // Whether the export table of the module holds the name (asked once per module-level name:
  // the binder hands over the interned name it holds, so the text is not looked up again).
  virtual bool is_exported(py::Name name, const LookupExport &lookup) const = 0;
  // The `__all__` entries that name nothing the module defines or imports, in order.
  virtual std::vector<std::pair<py::TextRange, py::Name>>
  invalid_dunder_all_entries(const LookupExport &lookup) const = 0;
  // The range of an `__all__` definition that cannot be analysed statically.
  virtual std::optional<py::TextRange> unanalyzable_dunder_all() const = 0;
  // The statically known `__all__` names, when there are any.
  virtual const std::optional<NameSet> &explicit_dunder_all_names() const = 0;
  // The summary of the module's top-level statements that the table was built from (implicit
  // globals included), if the view has one: the module scope's pre-scan then reads it rather
  // than walking the same statements again.
  virtual const Definitions *top_level_definitions() const { return nullptr; }
};

} // namespace torvane::binding
