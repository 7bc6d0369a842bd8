// `Exports`: what other modules may see of one module before any type is inferred: which
// names it exports and where each really comes from (`exports`), what `from m import *`
// binds (`wildcard`), and what it might bind under another Python version or platform
// (`environment_wildcard`). Built once by the engine's Exports step from the module's
// `Definitions`, then shared read-only between threads; the three tables depend on other
// modules' exports and are computed lazily, once, on first demand, through `LookupExport`.
//
// Cycles: each table is a once-computed cell; a thread that demands a cell it is itself
// computing gets an empty table at once, and the outer computation finishes with what it has.
// The wildcard is the exception: modules that take `*` from each other (directly or round a
// longer ring) are settled together, each binding the names of the whole cycle, whichever of
// them is demanded first.
//
// `LookupExport` is the only way a module sees another module's exports. The engine's
// transaction handle implements it (and records each demand); `ExportsLookup` implements the
// re-export chain walks on top of two primitives, for the engine and for tests.

#pragma once

#include "graph/calculation.h"
#include "lib/export/definitions.h"
#include "lib/export/symbols.h"
#include "lib/module/finding.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/module_path.h"
#include "types/box.h"
#include "types/deprecation.h"
#include "util/lock.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace torvane {

using NameSet = SmallSet<py::Name>;

// One defined export of a module.
struct Export {
  py::TextRange range;
  std::optional<py::TextRange> docstring_range;
  // Rare, and the table of every module lives to the end of a check: one word when absent.
  Box<Deprecation> deprecation;
  bool is_final = false;
  std::optional<SymbolKind> symbol_kind;
  std::optional<SpecialExport> special_export;

  friend bool operator==(const Export &, const Export &) = default;
};

enum class ExportLocationKind : uint8_t { Defined, Forwarded };

// Where an exported name comes from: this module, or another module's export (the same name
// unless `name` says otherwise).
struct ExportLocation {
  // First and allowed to overlap, so that `kind` sits in the padding at the end of the export:
  // every module's table lives to the end of a check, and each entry is eight bytes smaller so.
  [[no_unique_address]] Export defined;
  ExportLocationKind kind = ExportLocationKind::Defined;
  ModuleName module;
  std::optional<py::Name> name;

  static ExportLocation defined_here(Export e) {
    return {std::move(e), ExportLocationKind::Defined, ModuleName(), std::nullopt};
  }
  static ExportLocation forwarded(ModuleName m, std::optional<py::Name> n = std::nullopt) {
    return {Export{}, ExportLocationKind::Forwarded, m, std::move(n)};
  }
  bool is_defined() const { return kind == ExportLocationKind::Defined; }

  friend bool operator==(const ExportLocation &, const ExportLocation &) = default;
  std::string debug() const;
};
static_assert(sizeof(ExportLocation) == 64);

using ExportTable = SmallMap<py::Name, ExportLocation>;

// Where a re-export chain ends.
struct ExportOrigin {
  ModuleName module;
  py::Name name;
  // The chain ended at a defined export.
  bool found = false;
  bool is_final = false;
  bool final_statically_known = false;
  // The name is in the environment wildcard of some module the chain visited.
  bool in_other_environment = false;

  friend bool operator==(const ExportOrigin &, const ExportOrigin &) = default;
};

// What the re-export chain of one name of a module comes to, kept with that module's exports:
// each module's facts are made once from those of the module the name is forwarded to, so a
// reader learns where a name ends without walking (and depending on) every module of the chain.
struct ChainFacts {
  // What a walk for the origin finds from here (see `LookupExport::export_origin`).
  ExportOrigin origin;
  // The special export the name stands for: the first module of the chain that defines the
  // special export of its name there, else the one the chain's defined export records.
  std::optional<SpecialExport> special_export;
  // The forwards followed to the end of the chain (a defined export, a name the table lacks, a
  // module not found), and where it ends; a chain that passes a module ends where that module's
  // own chain ends, and is longer.
  uint32_t hops = 0;
  ModuleName end_module;
  py::Name end_name;
  // The chain comes back to a pair it saw. Nothing else is kept: where a walk round a cycle stops
  // depends on where it starts, so readers walk such chains themselves.
  bool cyclic = false;

  friend bool operator==(const ChainFacts &, const ChainFacts &) = default;
};

// A binding of a name that star imports of its module cover, with the position (among the
// module's star imports) of the one that binds it; none for the module's own binding.
struct EarlierLocation {
  ExportLocation location;
  std::optional<size_t> star;
};

class Exports;
struct WildcardCycle;

// The binding a walk of a re-export chain steps back to when it comes round a cycle, and the
// limit of the next step back there (see `Exports::location_before_cycle`).
struct ChainStepBack {
  ExportLocation location;
  size_t limit = 0;
};

// The deprecation at the end of the re-export chain of `name` in `module`: `locate(module, name)`
// gives that name's entry in that module's export table, the pointer keeping the table alive
// (null when the module or the name is absent). A chain that comes back to a pair it saw goes
// on at the earlier binding `step_back(module, name, limit)` gives (see `walk_reexport_chain`),
// and ends with none when there is none. Every reader of export tables walks the chain through
// this one function.
std::optional<Deprecation> chain_deprecation(
    ModuleName module, const py::Name &name,
    const std::function<std::shared_ptr<const ExportLocation>(ModuleName, const py::Name &)>
        &locate,
    const std::function<std::optional<ChainStepBack>(ModuleName, const py::Name &, size_t)>
        &step_back);

// How a module sees other modules' exports. Every operation answers empty or false when the
// module cannot be found.
class LookupExport {
public:
  virtual ~LookupExport() = default;

  virtual bool export_exists(ModuleName module, std::string_view name) = 0;
  // The outcome of finding the module.
  virtual ModuleFinding module_exists(ModuleName module) = 0;
  virtual std::optional<std::shared_ptr<const NameSet>> get_wildcard(ModuleName module) = 0;
  virtual std::optional<std::shared_ptr<const NameSet>>
  get_environment_wildcard(ModuleName module) = 0;
  // A new set of every name of the module's export table (no dependency is recorded).
  virtual std::optional<NameSet> get_every_export_untracked(ModuleName module) = 0;
  virtual bool is_submodule_imported_implicitly(ModuleName module, std::string_view name) = 0;
  // The deprecation at the end of the re-export chain.
  virtual std::optional<Deprecation> get_deprecated(ModuleName module, std::string_view name) = 0;
  // The module a name is forwarded to; none for defined or absent names.
  virtual std::optional<ModuleName> reexport_source(ModuleName module, std::string_view name) = 0;
  // A plain import that `__all__` does not list, re-exported by accident.
  virtual bool is_implicit_reexport(ModuleName module, std::string_view name) = 0;
  virtual std::optional<SpecialExport> is_special_export(ModuleName module,
                                                         std::string_view name) = 0;
  virtual std::optional<py::TextRange> docstring_range(ModuleName module,
                                                       std::string_view name) = 0;
  virtual ExportOrigin export_origin(ModuleName module, std::string_view name) = 0;
};

class Exports {
public:
  // The engine's Exports step: the module's definitions with its implicit globals, the
  // effective `__all__`, and (when `with_symbols`) the flat symbol index.
  static std::shared_ptr<Exports> new_(const py::NodeList<py::Stmt> &statements,
                                       ModuleName module_name, const ModulePath &path,
                                       SysInfo sys_info, bool with_symbols);
  // The same from definitions built elsewhere (`inject_implicit_globals` already applied).
  static std::shared_ptr<Exports> from_definitions(Definitions definitions, ModuleName module_name,
                                                   bool is_init, bool is_interface,
                                                   std::optional<py::TextRange> docstring_range,
                                                   std::vector<FlatSymbol> symbols);

  Exports(const Exports &) = delete;
  Exports &operator=(const Exports &) = delete;

  const Definitions &definitions() const { return definitions_; }
  ModuleName module_name() const { return module_name_; }
  bool is_init() const { return is_init_; }
  const std::optional<py::TextRange> &docstring_range() const { return docstring_range_; }
  const std::vector<FlatSymbol> &symbols() const { return symbols_; }
  const NameSet &unanalyzable_dunder_all_names() const { return unanalyzable_dunder_all_names_; }
  const std::optional<NameSet> &explicit_dunder_all_names() const {
    return explicit_dunder_all_names_;
  }

  // The export table, computed on first demand.
  std::shared_ptr<const ExportTable> exports(LookupExport &lookup) const;
  // The export table when it has been computed (it lives as long as these exports), else null.
  const ExportTable *exports_if_computed() const {
    const std::shared_ptr<const ExportTable> *table = exports_cell_.get_if_recorded();
    return table != nullptr ? table->get() : nullptr;
  }
  // The same for the environment wildcard.
  const NameSet *environment_wildcard_if_recorded() const {
    const std::shared_ptr<const NameSet> *names = environment_wildcard_cell_.get_if_recorded();
    return names != nullptr ? names->get() : nullptr;
  }
  // The names `from m import *` binds, computed on first demand.
  std::shared_ptr<const NameSet> wildcard(LookupExport &lookup) const;
  // Names the module may bind in some other environment, computed on first demand.
  std::shared_ptr<const NameSet> environment_wildcard(LookupExport &lookup) const;
  // The two wildcard sets when they have been computed; nothing is computed here.
  std::optional<std::shared_ptr<const NameSet>> wildcard_if_computed() const {
    return wildcard_cell_.get();
  }
  std::optional<std::shared_ptr<const NameSet>> environment_wildcard_if_computed() const {
    return environment_wildcard_cell_.get();
  }
  // `__all__` entries that name nothing: (range of the string, name).
  std::vector<std::pair<py::TextRange, py::Name>>
  invalid_dunder_all_entries(LookupExport &lookup) const;

  // Where a chain that came back to this module goes on: at run time a star import that leads
  // into a cycle of modules taking `*` from each other gives back the names as this module had
  // them before it, so the name ends where its binding before that star import ends. `limit`:
  // the star imports the binding the walk took here considered (all of them the first time;
  // the `star` of the answer after that, so that each step back goes further back). None when
  // that binding was no star import's, or nothing bound the name before it.
  std::optional<ChainStepBack> location_before_cycle(const py::Name &name, size_t limit,
                                                     LookupExport &lookup) const;

  // The chain facts of a name when they have been recorded. The engine makes them (it follows
  // the chain through its modules, recording what each read of the next); they depend on other
  // modules as the tables do, and live as long as these exports.
  std::optional<ChainFacts> chain_facts_if_computed(const py::Name &name) const;
  // Records the facts unless some thread recorded them first; returns the recorded facts.
  ChainFacts record_chain_facts(const py::Name &name, const ChainFacts &facts) const;
  // Every name whose facts have been recorded, with them (what readers may have read).
  std::vector<std::pair<py::Name, ChainFacts>> recorded_chain_facts() const;

private:
  Exports() = default;
  void settle_dunder_all(bool is_interface);
  // The table's entry for a definition (none for one only under a main guard).
  std::optional<ExportLocation> definition_location(const py::Name &name,
                                                    const Definition &def) const;
  // The entry the table would hold with only the first `limit` star imports.
  std::optional<EarlierLocation> location_before(const py::Name &name, size_t limit,
                                                 LookupExport &lookup) const;

  Definitions definitions_;
  ModuleName module_name_;
  bool is_init_ = false;
  std::optional<py::TextRange> docstring_range_;
  std::vector<FlatSymbol> symbols_;
  NameSet unanalyzable_dunder_all_names_;
  std::optional<NameSet> explicit_dunder_all_names_;
  mutable Calculation<std::shared_ptr<const ExportTable>> exports_cell_;
  mutable Calculation<std::shared_ptr<const NameSet>> wildcard_cell_;
  // The star-import cycle the module is in, once its wildcard is settled (see `wildcard`).
  mutable Calculation<std::shared_ptr<const WildcardCycle>> cycle_cell_;
  mutable Calculation<std::shared_ptr<const NameSet>> environment_wildcard_cell_;
  mutable Mutex<SmallMap<py::Name, ChainFacts>> chain_facts_;
};

// `LookupExport` over two primitives: the shared exports of a module (null when it cannot be
// found) and the finder's answer for it. The chain-following operations are written here once.
class ExportsLookup : public LookupExport {
public:
  // The module's exports, brought to the Exports step; null when the module is not found.
  virtual std::shared_ptr<const Exports> exports_of(ModuleName module) = 0;

  bool export_exists(ModuleName module, std::string_view name) override;
  std::optional<std::shared_ptr<const NameSet>> get_wildcard(ModuleName module) override;
  std::optional<std::shared_ptr<const NameSet>>
  get_environment_wildcard(ModuleName module) override;
  std::optional<NameSet> get_every_export_untracked(ModuleName module) override;
  bool is_submodule_imported_implicitly(ModuleName module, std::string_view name) override;
  std::optional<Deprecation> get_deprecated(ModuleName module, std::string_view name) override;
  std::optional<ModuleName> reexport_source(ModuleName module, std::string_view name) override;
  bool is_implicit_reexport(ModuleName module, std::string_view name) override;
  std::optional<SpecialExport> is_special_export(ModuleName module, std::string_view name) override;
  std::optional<py::TextRange> docstring_range(ModuleName module, std::string_view name) override;
  ExportOrigin export_origin(ModuleName module, std::string_view name) override;

private:
  // The location of `name` in `module`'s table, with the exports it came from.
  struct Located {
    std::shared_ptr<const Exports> exports;
    std::shared_ptr<const ExportTable> table;
    const ExportLocation *location = nullptr;
  };
  std::optional<Located> locate(ModuleName module, std::string_view name);
  // Where a walk goes on at a module it came back to (`location_before_cycle`).
  std::optional<ChainStepBack> step_back(ModuleName module, const py::Name &name, size_t limit);
};

} // namespace torvane
