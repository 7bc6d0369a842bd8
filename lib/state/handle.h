// `TransactionHandle`: a transaction paired with one module (the current module) — the only
// way that module's analysis sees other modules. Every question follows one pattern:
//   1. resolve the other module from the current one (import finding, memoised in the current
//      module's `imports` table), unless the caller already knows its path;
//   2. record what the current module used of it (a `ModuleDep`), so that a later change of
//      exactly that fact invalidates the current module;
//   3. bring the other module as far as the question needs (Load for existence, Exports for
//      export questions, Answers for answers);
//   4. read its result.
// What a handle recorded is merged into the current module's `deps` when the handle is
// finished, and the current module is registered among the other modules' `rdeps`.
//
// A handle is used by one thread; its `deps` table is taken for exclusive use, and a second
// simultaneous use is a broken invariant.

#pragma once

#include "lib/export/chain_walk.h"
#include "lib/export/exports.h"
#include "lib/state/state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace torvane {

class TransactionHandle final : public LookupExport {
public:
  TransactionHandle(Transaction &transaction, ModuleRef module);
  ~TransactionHandle() override;
  TransactionHandle(const TransactionHandle &) = delete;
  TransactionHandle &operator=(const TransactionHandle &) = delete;

  Transaction &transaction() const { return *transaction_; }
  const ModuleRef &module_data() const { return module_; }
  // The records of the modules found so far, in the order they were first asked for.
  std::vector<ModuleRef> found_records() const;

  // ---- LookupExport. A module that cannot be found answers "not found" and records nothing.
  bool export_exists(ModuleName module, std::string_view name) override;
  ModuleFinding module_exists(ModuleName module) override;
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
  // Whether the re-export chain of `name` from `module` comes to `through`'s own `name`
  // (`through` itself is not read). `known` keeps the answers of earlier questions with the
  // same `through`, for every (module, name) pair their walks went through.
  using ReexportPassesMemo = SmallMap<std::pair<ModuleName, py::Name>, bool>;
  bool reexport_passes(ModuleName module, std::string_view name, ModuleName through,
                       ReexportPassesMemo &known);
  // The chain facts of `name` in the exports of `record`, made (and recorded there) for each
  // module of the chain whose facts are not recorded yet. What a module's facts read of the
  // next module is that module's dependency, so a change at the end of a chain reaches a
  // reader through the facts of every module between (compared like its other exports).
  ChainFacts chain_facts(const ModuleRef &record, const std::shared_ptr<const Exports> &exports,
                         py::Name name);

  // The other module's record. With `path` no import finding takes place; otherwise the
  // module is found from the current one (memoised). `dep` is recorded for a found module.
  FindingOrError<ModuleRef> get_module(ModuleName module, const ModulePath *path,
                                       const ModuleDep &dep);
  // The same without copying the result (null when the module is not found): the record
  // stays valid until the handle is asked for a module it has not found before, which may
  // move the records it keeps; copy it to hold it across such a call.
  const ModuleRef *get_module_ref(ModuleName module, const ModulePath *path, const ModuleDep &dep);
  // The same for a read of `key` of the other module (as `ModuleDep::exported_key(key)`): the
  // path every read of another module's answer takes, so a read of the module found last and
  // of a class filed already costs a compare or two.
  const ModuleRef *get_module_ref(ModuleName module, const ModulePath *path,
                                  const AnyExportedKey &key);

  // Records again what an earlier analysis of the current module read, for the part of it
  // that is kept (merged with what this handle records).
  void record_earlier(const SmallMap<Handle, ModuleDeps> &earlier);
  // Merges what this handle recorded into the current module's record (once; the destructor
  // does it when nobody did).
  void finish();

private:
  using FoundKey = std::pair<ModuleName, std::optional<ModulePath>>;
  // The record of a found module and its exports, the query noted in the demand tree.
  // The record is `get_module_ref`'s, valid as long as that one is.
  struct Resolved {
    const ModuleRef *record;
    std::shared_ptr<const Exports> exports;
  };
  std::optional<Resolved> resolve_exports(ModuleName module, const ModuleDep &dep,
                                          std::string_view query);
  // The module's export table, computed (through a handle of that module) when nobody has yet.
  const ExportTable &table_of(const Resolved &resolved);
  // `chain_facts` for a name whose facts are not recorded yet.
  ChainFacts walk_chain_facts(const ModuleRef &record, std::shared_ptr<const Exports> exports,
                              py::Name name);
  // A module a walk of a chain round a cycle read (see `walk_reexport_chain`).
  struct ChainNode {
    // A copy: the walk resolves further modules, which may move the handle's own records.
    ModuleRef record;
    std::shared_ptr<const Exports> exports;
    const ExportLocation *location;
  };
  // Where such a walk goes on at a module it came back to (`location_before_cycle`).
  std::optional<ChainStepBack> step_back(const ChainNode &node, const py::Name &name, size_t limit);
  // The walks of `export_origin`, `is_special_export` and `reexport_passes` over every module
  // of the chain, for chains that come round a cycle.
  ExportOrigin export_origin_walk(ModuleName module, py::Name name);
  std::optional<SpecialExport> is_special_export_walk(ModuleName module, py::Name name);
  bool reexport_passes_walk(ModuleName module, py::Name target, ModuleName through,
                            ReexportPassesMemo &known);
  // Records `dep` on `other`; returns the position of `other`'s entry in `deps_`.
  size_t record(const Handle &other, const ModuleDep &dep);
  void record_at(size_t position, const ModuleDep &dep);
  // `record_at` for a read of an exported key.
  void record_key_at(size_t position, const AnyExportedKey &key);
  // Whether a read of class `class_index` of the module at `position` in `deps_` was filed
  // already; notes it as filed otherwise (the caller files it then).
  bool class_read_filed(size_t position, uint32_t class_index);
  // Whether the entry of `found_` is the one for `module` asked with `path`.
  static bool same_found(const FoundKey &key, ModuleName module, const ModulePath *path) {
    return key.first == module && (path ? key.second && *key.second == *path : !key.second);
  }
  // Empties what the handle recorded once it is merged.
  void clear_recorded();
  ModuleFinding find(ModuleName module);
  // The finding of `get_module`, from `found_` after the first time.
  const FindingOrError<ModuleRef> &find_module(ModuleName module, const ModulePath *path,
                                               const ModuleDep &dep);

  // A module `get_module` found, kept for the life of the handle: the solver reads another
  // module once per key it needs of it, and the record of a handle never changes within a
  // transaction, so only the dependency is recorded again (at its known position).
  struct Found {
    size_t deps_position;
    FindingOrError<ModuleRef> finding;
  };
  // The entry of `found_` for `module` asked with `path` if it is among the recent ones from
  // position `from` on (then made the newest); null otherwise.
  const Found *recent_entry(ModuleName module, const ModulePath *path, size_t from);
  // `find_module` for a module none of the recent entries is for.
  const FindingOrError<ModuleRef> &find_not_recent(ModuleName module, const ModulePath *path,
                                                   const ModuleDep &dep);

  Transaction *transaction_;
  ModuleRef module_;
  SmallMap<ModulePath, std::pair<Handle, ModuleDeps>> deps_;
  // By module and the path the caller gave (none: found from the current module).
  SmallMap<FoundKey, Found> found_;
  // The positions in `found_` of the last modules asked for, newest first: runs of reads go
  // to a few modules in turn. Each is checked against the key, so a stale one is only a miss.
  std::array<uint32_t, 4> recent_found_{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
  // Class reads filed by `record_at`, each packed as the position in `deps_` plus one (high
  // half) and the class index (low half), 0 for none, in the slot its hash picks: runs of
  // reads ask for a few classes' facts, and filing a class again changes nothing. One compare
  // per read; a read that lost its slot is only filed again.
  std::array<uint64_t, 8> recent_classes_{};
  // The current module's exports, once `reexport_passes` has read them.
  std::shared_ptr<const Exports> own_exports_;
  // A finding of nothing, handed out by reference for modules not found.
  std::optional<FindingOrError<ModuleRef>> not_found_;
  bool deps_in_use_ = false;
  bool finished_ = false;
};

} // namespace torvane
