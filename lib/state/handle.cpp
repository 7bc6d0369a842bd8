/*
 * Answers what one module asks about others: where an import leads, which names a module exports,
 * and where a chain of re-exports ends. A lookup goes through the recent entries, then `found_`,
 * then the import search, and notes in `deps_` what was read of the module it found. Questions
 * about exports then compute the other module's tables under a temporary handle of that module, so
 * that what those tables read is filed as its dependency and not the asker's. Facts about
 * re-export chains are kept in each module's exports, with a step-by-step walk for chains that
 * come round a cycle. `finish`, which the destructor also calls, moves the recorded dependencies
 * into the module and registers it as a reader of the others.
 */
#include "lib/state/handle.h"

#include "lib/export/chain_walk.h"
#include "lib/export/special_export.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <array>
#include <chrono>

namespace torvane {

namespace {

// The name of a text a question is asked about. One import asks several questions of the
// same text in a row (whether it is exported, deprecated, only imported), so each thread keeps
// the names of a few recent texts by address; a hit is confirmed by comparing the texts, which
// costs less than interning the text again (which hashes it and searches the interner).
py::Name name_of(std::string_view text) {
  struct Recent {
    const char *data = nullptr;
    py::Name name;
  };
  // One table per thread, so no lock is needed. Two texts whose addresses pick the same slot
  // simply replace each other.
  static thread_local std::array<Recent, 8> recent;
  // Fibonacci hashing of the address: the top bits of the product pick the slot.
  const uint64_t address = reinterpret_cast<uintptr_t>(text.data());
  Recent &slot = recent[(address * 0x9E3779B97F4A7C15ull) >> 61];
  // The address alone proves nothing, since its memory may hold another text by now; the
  // comparison of the texts decides.
  if (slot.data == text.data() && slot.name.view() == text) return slot.name;
  const py::Name name(text);
  slot = Recent{text.data(), name};
  return name;
}

} // namespace

TransactionHandle::TransactionHandle(Transaction &transaction, ModuleRef module)
    : transaction_(&transaction), module_(std::move(module)) {}

// Files whatever was recorded even when the owner did not call `finish`; a second call returns at
// once.
TransactionHandle::~TransactionHandle() { finish(); }

// Adds `dep` to what is recorded for `other`, keyed by its path, and returns the entry's position.
// Entries are appended and none is removed before `clear_recorded`, so callers may keep the
// position and use it in place of another search.
size_t TransactionHandle::record(const Handle &other, const ModuleDep &dep) {
  TORVANE_CHECK(!deps_in_use_, "a lookup handle's dependencies are used by one thread at a time");
  deps_in_use_ = true;
  // One search: a module found for the first time is appended at the end.
  auto entry = deps_.entry(other.path());
  // For a new module the length is read before the insertion, which makes it the index the entry
  // is about to get.
  const size_t position = entry.is_occupied() ? entry.index() : deps_.len();
  ModuleDeps &deps = entry.is_occupied()
                         ? entry.value().second
                         : entry.insert(std::pair<Handle, ModuleDeps>(other, ModuleDeps{})).second;
  dep.apply(deps);
  deps_in_use_ = false;
  return position;
}

// Says whether this class of this module was filed lately; if not, notes it and returns false, and
// the caller must then file it. Two entries sharing a slot push each other out, which costs a
// repeated filing but loses no dependency.
bool TransactionHandle::class_read_filed(size_t position, uint32_t class_index) {
  // A position that does not fit the high half is never filtered.
  if (position >= UINT32_MAX) return false;
  // The position plus one fills the high half and the class index the low half: position 2 and
  // class 5 give (3 << 32) | 5. Adding one keeps position 0 with class 0 from being zero, the
  // value of an empty slot, which would read as already filed.
  const uint64_t entry = ((uint64_t{position} + 1) << 32) | class_index;
  // Fibonacci hashing: the top bits of the product pick one of the eight slots.
  uint64_t &slot = recent_classes_[(entry * 0x9E3779B97F4A7C15ull) >> 61];
  if (slot == entry) return true;
  slot = entry;
  return false;
}

// Files a further read of a module already in `deps_`, by the position `record` returned.
void TransactionHandle::record_at(size_t position, const ModuleDep &dep) {
  TORVANE_CHECK(!deps_in_use_, "a lookup handle's dependencies are used by one thread at a time");
  // Handed on before `deps_in_use_` is set, because `record_key_at` checks and sets that flag
  // itself.
  if (dep.kind == ModuleDep::Kind::ExportedKey) return record_key_at(position, *dep.key);
  if (dep.kind == ModuleDep::Kind::ClassFieldAccess &&
      class_read_filed(position, dep.class_index)) {
    return;
  }
  deps_in_use_ = true;
  dep.apply(deps_.value_at_index_mut(position).second);
  deps_in_use_ = false;
}

// The same for an exported key, without the need for a `ModuleDep`. Keys that file a class index
// share the filter with class field reads, so a class filed through one is skipped when it comes
// through the other.
void TransactionHandle::record_key_at(size_t position, const AnyExportedKey &key) {
  TORVANE_CHECK(!deps_in_use_, "a lookup handle's dependencies are used by one thread at a time");
  if (files_class_index(key.kind) && class_read_filed(position, key.index)) return;
  deps_in_use_ = true;
  deps_.value_at_index_mut(position).second.add_key(key);
  deps_in_use_ = false;
}

// Finds the path an import of this module leads to. The answer, a failure included, is kept in the
// module's own import map, so later handles of the module do not search again.
ModuleFinding TransactionHandle::find(ModuleName module) {
  {
    // The read lock ends with this block. It must be gone before the write lock on the same map is
    // taken below, and it is not held during the search. Two threads that miss together may thus
    // both search.
    auto imports = module_->imports.read();
    if (const ModuleFinding *known = (*imports)->get(module)) return *known;
  }
  const auto start = std::chrono::steady_clock::now();
  ModuleFinding found = [&] {
    auto config = module_->config.read();
    std::shared_ptr<LoaderFindCache> loader = transaction_->get_cached_loader(*config);
    // The importing module's path goes into the search along with the name.
    const ModulePath origin = module_->handle.path();
    return loader->find_import(module, &origin, &transaction_->file_stats());
  }();
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Clamped at zero because the counter is unsigned: a negative duration would turn into a huge
  // number.
  auto nanos =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  StepCounters &counters = transaction_->counters();
  counters.import_find_nanos.fetch_add(static_cast<uint64_t>(nanos), std::memory_order_relaxed);
  counters.import_find_count.fetch_add(1, std::memory_order_relaxed);
  {
    auto imports = module_->imports.write();
    // Copy on write: a use count above one means someone else holds this map, and they must not
    // see it change.
    if (imports->use_count() > 1) *imports = std::make_shared<ImportMap>(**imports);
    (*imports)->insert(module, found);
  }
  return found;
}

// Looks through the recently found modules, newest first, starting at slot `from`, and moves a hit
// to the front. Returns null when none of them matches.
const TransactionHandle::Found *
TransactionHandle::recent_entry(ModuleName module, const ModulePath *path, size_t from) {
  for (size_t i = from; i < recent_found_.size(); ++i) {
    // The slots hold positions in `found_`, not pointers. They are not reset when `found_` is
    // emptied, so a position may lie past the end, which gives null, or name another module, which
    // the comparison of keys turns away.
    const auto *recent = found_.get_index(recent_found_[i]);
    if (recent == nullptr || !same_found(recent->key, module, path)) continue;
    // Made the newest: the ones before it move back by one (written out: a loop becomes a
    // call to memmove).
    static_assert(std::tuple_size_v<decltype(recent_found_)> == 4);
    // Read before the shift overwrites it. With slots 7, 4, 9, 1 and a hit at `i` = 2, position 9
    // is saved, 4 and 7 move back, and the result is 9, 7, 4, 1.
    const uint32_t position = recent_found_[i];
    if (i >= 3) recent_found_[3] = recent_found_[2];
    if (i >= 2) recent_found_[2] = recent_found_[1];
    if (i >= 1) recent_found_[1] = recent_found_[0];
    recent_found_[0] = position;
    return &recent->value;
  }
  return nullptr;
}

// Finds the module and records `dep` on it. The reference is to an entry of `found_` or to
// `not_found_`, which the next failed lookup replaces and `clear_recorded` may empty, so a caller
// that keeps the answer must copy it.
const FindingOrError<ModuleRef> &
TransactionHandle::find_module(ModuleName module, const ModulePath *path, const ModuleDep &dep) {
  if (const Found *recent = recent_entry(module, path, 0)) {
    record_at(recent->deps_position, dep);
    return recent->finding;
  }
  return find_not_recent(module, path, dep);
}

// The slower path: `found_` first, then an explicit path or the import search. A newly found
// module gets its record, its place in `deps_` and an entry in `found_`, in that order, as the
// entry stores the other two.
const FindingOrError<ModuleRef> &TransactionHandle::find_not_recent(ModuleName module,
                                                                    const ModulePath *path,
                                                                    const ModuleDep &dep) {
  auto note_recent = [&](size_t position) {
    // Shifts the slots back by one, dropping the oldest, to free the first.
    std::copy_backward(recent_found_.begin(), recent_found_.end() - 1, recent_found_.end());
    recent_found_[0] = static_cast<uint32_t>(position);
  };
  // Whether a path was given is part of the key. A module asked for by name and by path thus has
  // two entries in `found_`, though both lead to one entry in `deps_` when the paths agree.
  FoundKey key(module, path ? std::optional<ModulePath>(*path) : std::nullopt);
  if (std::optional<size_t> at = found_.get_index_of(key)) {
    note_recent(*at);
    const Found &known = found_.value_at_index(*at);
    record_at(known.deps_position, dep);
    return known.finding;
  }
  const SysInfo sys_info = module_->handle.sys_info();
  // The other module is looked up with this module's own system info, so both are seen for the
  // same target.
  auto found_record = [&](const ModulePath &found,
                          std::optional<FindError> attached) -> const FindingOrError<ModuleRef> & {
    Handle other(ModuleNameWithKind{module}, found, sys_info);
    auto [record_ref, created] =
        transaction_->get_module_ex(other, transaction_->default_require());
    const size_t position = record(other, dep);
    found_.insert(key, Found{position, FindingOrError<ModuleRef>::found(std::move(record_ref),
                                                                        std::move(attached))});
    // The key was absent above, so the new entry is the last one.
    note_recent(found_.len() - 1);
    return found_.value_at_index(found_.len() - 1).finding;
  };
  // An explicit path skips the import search and can carry no find error.
  if (path != nullptr) return found_record(*path, std::nullopt);
  ModuleFinding found = find(module);
  if (const ModulePath *p = found.finding()) {
    // A finding may hold a path and an error together; the error travels with the record so that
    // the caller can still report it.
    const FindError *attached = found.error();
    return found_record(*p, attached ? std::optional<FindError>(*attached) : std::nullopt);
  }
  // A failure enters neither `found_` nor `deps_`: there is no module to depend on. `find` has
  // kept it in the import map, so asking again does not repeat the search.
  not_found_.emplace(FindingOrError<ModuleRef>::error(*found.error()));
  return *not_found_;
}

// The modules this handle has found, in the order of their first lookup. The list is empty once
// `finish` has filed the dependencies, since that clears `found_`.
std::vector<ModuleRef> TransactionHandle::found_records() const {
  std::vector<ModuleRef> out;
  for (const auto &[key, found] : found_) {
    if (const ModuleRef *record = found.finding.finding()) out.push_back(*record);
  }
  return out;
}

// Returns a copy, which stays valid whatever this handle looks up next.
FindingOrError<ModuleRef> TransactionHandle::get_module(ModuleName module, const ModulePath *path,
                                                        const ModuleDep &dep) {
  return find_module(module, path, dep);
}

// The pointer leads into `found_` and is null when the module was not found.
const ModuleRef *TransactionHandle::get_module_ref(ModuleName module, const ModulePath *path,
                                                   const ModuleDep &dep) {
  return find_module(module, path, dep).finding();
}

const ModuleRef *TransactionHandle::get_module_ref(ModuleName module, const ModulePath *path,
                                                   const AnyExportedKey &key) {
  // Runs of reads go to one module, or a few in turn: the one found last is tested here, then
  // the other recent ones, before the general search (which makes a `ModuleDep` of the key).
  if (const auto *last = found_.get_index(recent_found_[0]);
      last != nullptr && same_found(last->key, module, path)) {
    // Already in the first slot, so there is nothing to reorder.
    record_key_at(last->value.deps_position, key);
    return last->value.finding.finding();
  }
  // Starts at slot 1, as slot 0 was tested just above.
  if (const Found *recent = recent_entry(module, path, 1)) {
    record_key_at(recent->deps_position, key);
    return recent->finding.finding();
  }
  return find_not_recent(module, path, ModuleDep::exported_key(key)).finding();
}

// The common start of the questions about exports: records `dep`, notes the demand under the label
// `query`, and has the transaction look up the module's exports. Gives nullopt when the module is
// not found. The record is a pointer into this handle's `found_`, so it must be used or copied
// before the handle goes.
std::optional<TransactionHandle::Resolved>
TransactionHandle::resolve_exports(ModuleName module, const ModuleDep &dep,
                                   std::string_view query) {
  const ModuleRef *record = get_module_ref(module, nullptr, dep);
  if (record == nullptr) return std::nullopt;
  transaction_->record_demand_exports_event(module_->handle.module(), module, query);
  return Resolved{record, transaction_->lookup_export(*record)};
}

// A table already computed is returned without the cost of a temporary handle. The reference is
// good for as long as `resolved.exports` or another owner keeps the exports alive.
const ExportTable &TransactionHandle::table_of(const Resolved &resolved) {
  if (const ExportTable *table = resolved.exports->exports_if_computed()) return *table;
  // What the other module's table reads of further modules is that module's dependency.
  TransactionHandle other(*transaction_, *resolved.record);
  // Kept by the exports' cell (or the shared empty table of a cycle).
  return *resolved.exports->exports(other);
}

// Records a dependency on the name's existence alone, not on its metadata. A module that is not
// found counts as not having the name.
bool TransactionHandle::export_exists(ModuleName module, std::string_view name) {
  const py::Name key = name_of(name);
  auto resolved = resolve_exports(module, ModuleDep::name_exists(key), "export_exists");
  if (!resolved) return false;
  return table_of(*resolved).contains_key(key);
}

// Unlike the export questions, this needs no table of the other module. The answer gives the path
// of the record found, with any error the search attached to it.
ModuleFinding TransactionHandle::module_exists(ModuleName module) {
  if (const auto &tree = transaction_->demand_tree()) {
    // An existence check demands no more than the module's Load step.
    tree->attach(DemandEdge{DemandKind::load("module_exists"),
                            fmt::format("{}", module_->handle.module()),
                            fmt::format("{}", module),
                            {}});
  }
  FindingOrError<ModuleRef> found = get_module(module, nullptr, ModuleDep::exists());
  if (const ModuleRef *record = found.finding()) {
    // A path alone does not show that the module can be loaded, so its Load step is asked for
    // here.
    transaction_->demand(*record, Step::Load);
    const FindError *attached = found.error();
    return ModuleFinding::found((*record)->handle.path(),
                                attached ? std::optional<FindError>(*attached) : std::nullopt);
  }
  return ModuleFinding::error(*found.error());
}

// Nullopt means that the module was not found; a module that exports nothing to a star import
// gives an empty set instead.
std::optional<std::shared_ptr<const NameSet>> TransactionHandle::get_wildcard(ModuleName module) {
  auto resolved = resolve_exports(module, ModuleDep::wildcard(), "get_wildcard");
  if (!resolved) return std::nullopt;
  if (auto known = resolved->exports->wildcard_if_computed()) return std::move(*known);
  TransactionHandle other(*transaction_, *resolved->record);
  return resolved->exports->wildcard(other);
}

// Recorded as a wildcard read, just as in `get_wildcard`, but answered from the exports' set for
// the other environment.
std::optional<std::shared_ptr<const NameSet>>
TransactionHandle::get_environment_wildcard(ModuleName module) {
  auto resolved = resolve_exports(module, ModuleDep::wildcard(), "get_wildcard");
  if (!resolved) return std::nullopt;
  TransactionHandle other(*transaction_, *resolved->record);
  return resolved->exports->environment_wildcard(other);
}

// Copies the names of the whole table into a set of its own, so the result does not depend on the
// table's lifetime.
std::optional<NameSet> TransactionHandle::get_every_export_untracked(ModuleName module) {
  auto resolved = resolve_exports(module, ModuleDep::untracked(), "get_every_export_untracked");
  if (!resolved) return std::nullopt;
  TransactionHandle other(*transaction_, *resolved->record);
  std::shared_ptr<const ExportTable> table = resolved->exports->exports(other);
  NameSet names = NameSet::with_capacity(table->len());
  for (const py::Name &name : table->keys()) names.insert(name);
  return names;
}

// Answered from the module's definitions alone, so no export table is computed and no temporary
// handle is needed.
bool TransactionHandle::is_submodule_imported_implicitly(ModuleName module, std::string_view name) {
  const py::Name key = name_of(name);
  auto resolved =
      resolve_exports(module, ModuleDep::name_metadata(key), "is_submodule_imported_implicitly");
  return resolved && resolved->exports->definitions().implicitly_imported_submodules.contains(key);
}

// `chain_deprecation` follows the re-exports and calls back for each link. Each module it asks
// about is resolved through this handle, so the asking module depends on the links themselves and
// not just on the first.
std::optional<Deprecation> TransactionHandle::get_deprecated(ModuleName module,
                                                             std::string_view name) {
  return chain_deprecation(
      module, name_of(name),
      [this](ModuleName m, const py::Name &n) -> std::shared_ptr<const ExportLocation> {
        auto resolved = resolve_exports(m, ModuleDep::name_metadata(n), "get_deprecated");
        if (!resolved) return nullptr;
        TransactionHandle other(*transaction_, *resolved->record);
        std::shared_ptr<const ExportTable> table = resolved->exports->exports(other);
        const ExportLocation *location = table->get(n);
        if (location == nullptr) return nullptr;
        // The pointer is to the location but shares ownership of the table, so the location cannot
        // dangle while the walk holds it.
        return {std::move(table), location};
      },
      // Only chains round a cycle step back: the module is resolved again then.
      [this](ModuleName m, const py::Name &n, size_t limit) -> std::optional<ChainStepBack> {
        auto resolved = resolve_exports(m, ModuleDep::name_metadata(n), "get_deprecated");
        if (!resolved) return std::nullopt;
        // The node's location may be null here, because `step_back` reads just the record and the
        // exports.
        return step_back(ChainNode{*resolved->record, std::move(resolved->exports), nullptr}, n,
                         limit);
      });
}

// Goes one link, not to the end of the chain: if `a` takes `f` from `b`, and `b` takes it from
// `c`, asking about `a` gives `b`. A name that is missing or defined in the module itself has no
// source and gives nullopt.
std::optional<ModuleName> TransactionHandle::reexport_source(ModuleName module,
                                                             std::string_view name) {
  const py::Name key = name_of(name);
  auto resolved = resolve_exports(module, ModuleDep::name_metadata(key), "reexport_source");
  if (!resolved) return std::nullopt;
  const ExportLocation *location = table_of(*resolved).get(key);
  if (location == nullptr || location->is_defined()) return std::nullopt;
  return location->module;
}

// True for a name that the module binds by one of the import styles below and does not list in
// `__all__`. The two `__all__` tests come first, since a listed name is exported on purpose
// however it was bound.
bool TransactionHandle::is_implicit_reexport(ModuleName module, std::string_view name) {
  const py::Name key = name_of(name);
  auto resolved = resolve_exports(module, ModuleDep::name_metadata(key), "is_implicit_reexport");
  if (!resolved) return false;
  const Exports &exports = *resolved->exports;
  if (exports.unanalyzable_dunder_all_names().contains(key)) return false;
  if (const auto &listed = exports.explicit_dunder_all_names(); listed && listed->contains(key)) {
    return false;
  }
  const Definition *def = exports.definitions().definitions.get(key);
  // The name may still reach the export table in another way, but without a definition of its own
  // it has no import style to judge.
  if (def == nullptr) return false;
  const DefinitionStyleKind kind = def->style.kind;
  return kind == DefinitionStyleKind::AliasedImport || kind == DefinitionStyleKind::FromImport ||
         kind == DefinitionStyleKind::DottedModuleImport;
}

// The facts kept for the chain answer at once unless the chain is cyclic; then the facts hold no
// answer and the chain is walked.
std::optional<SpecialExport> TransactionHandle::is_special_export(ModuleName module,
                                                                  std::string_view name) {
  const py::Name key = name_of(name);
  // A module that defines the special export of this name is not read.
  if (std::optional<SpecialExport> here = special_export_defined_by(key.view(), module)) {
    return here;
  }
  auto resolved = resolve_exports(module, ModuleDep::name_metadata(key), "is_special_export");
  if (!resolved) return std::nullopt;
  const ChainFacts facts = chain_facts(*resolved->record, resolved->exports, key);
  return facts.cyclic ? is_special_export_walk(module, key) : facts.special_export;
}

// The result is passed out through `special`, because the callbacks' own return values just steer
// the walk.
std::optional<SpecialExport> TransactionHandle::is_special_export_walk(ModuleName module,
                                                                       py::Name name) {
  std::optional<SpecialExport> special;
  // Most names are no special export of any module: the text is probed again only when a
  // re-export renames it, while each module of the chain is still read (and recorded), since
  // a rename further on can lead to one.
  py::Name probed = name;
  std::optional<SpecialExport> candidate = special_export_new(probed.view());
  walk_reexport_chain(
      module, name,
      [&](ModuleName m, const py::Name &n) -> std::optional<ChainNode> {
        if (n != probed) {
          probed = n;
          candidate = special_export_new(probed.view());
        }
        // Tested before the module is resolved, so the module that defines the special export is
        // not read. Returning nullopt ends the walk with the answer set.
        if (candidate && special_export_defined_in(*candidate, m)) {
          special = candidate;
          return std::nullopt;
        }
        auto resolved = resolve_exports(m, ModuleDep::name_metadata(n), "is_special_export");
        if (!resolved) return std::nullopt;
        const ExportLocation *location = table_of(*resolved).get(n);
        return ChainNode{*resolved->record, std::move(resolved->exports), location};
      },
      [this](ModuleName, const py::Name &n, const ChainNode &node, size_t limit) {
        return step_back(node, n, limit);
      },
      [&](ModuleName, const py::Name &n, const ChainNode &, const ExportLocation *location) {
        return special_export_visit(special, n, location);
      });
  return special;
}

// Asks the node's exports where the name led before the import that closes the cycle.
std::optional<ChainStepBack> TransactionHandle::step_back(const ChainNode &node,
                                                          const py::Name &name, size_t limit) {
  // What the module's earlier binding reads of its star imports is that module's dependency.
  TransactionHandle other(*transaction_, node.record);
  return node.exports->location_before_cycle(name, limit, other);
}

// Does not follow re-exports: a name that the module merely imports gives nullopt, as its
// docstring lies in another file.
std::optional<py::TextRange> TransactionHandle::docstring_range(ModuleName module,
                                                                std::string_view name) {
  const py::Name key = name_of(name);
  auto resolved = resolve_exports(module, ModuleDep::name_metadata(key), "docstring_range");
  if (!resolved) return std::nullopt;
  const ExportLocation *location = table_of(*resolved).get(key);
  if (location == nullptr || !location->is_defined()) return std::nullopt;
  return location->defined.docstring_range;
}

// The facts kept by the exports come first; the walk runs for a name asked for the first time and
// records its result for the next question.
ChainFacts TransactionHandle::chain_facts(const ModuleRef &record,
                                          const std::shared_ptr<const Exports> &exports,
                                          py::Name name) {
  if (std::optional<ChainFacts> known = exports->chain_facts_if_computed(name)) return *known;
  return walk_chain_facts(record, exports, name);
}

// Goes forward until it meets known facts, a repeated pair, the module where the name ends or a
// module that is not found. It then goes back over `walked`, deriving each module's facts from
// those of the one after it and recording them. Each link is filed as a dependency of the module
// that holds it, so the asker itself depends on the first module alone.
ChainFacts TransactionHandle::walk_chain_facts(const ModuleRef &record,
                                               std::shared_ptr<const Exports> exports,
                                               py::Name name) {
  // What each module of the walk adds to the facts of the module it forwards to.
  struct Walked {
    std::shared_ptr<const Exports> exports;
    py::Name name;
    bool in_other_environment;
    bool dotted_import;
    std::optional<SpecialExport> special_here;
  };
  boost::container::small_vector<Walked, 8> walked;
  // A first walk may be long (one module per link of a chain of imports): a set finds a
  // repeat (`insert` says whether the pair was there).
  SmallSet<std::pair<ModuleName, py::Name>> visited;
  ModuleRef current = record;
  ChainFacts end;
  for (;;) {
    // Tested on each turn, so a walk that joins a chain already known stops there. The known facts
    // may themselves be cyclic.
    if (std::optional<ChainFacts> known = exports->chain_facts_if_computed(name)) {
      end = *known;
      break;
    }
    if (visited.insert({exports->module_name(), name})) {
      end = ChainFacts{};
      // Cyclic facts carry nothing but this flag. The way back copies them to each module walked,
      // also to those that merely lead into the cycle, and callers must then use their own walk.
      end.cyclic = true;
      break;
    }
    // What this module's facts read is its own dependency.
    TransactionHandle here(*transaction_, current);
    const bool in_other_environment = exports->environment_wildcard(here)->contains(name);
    const Definition *def = exports->definitions().definitions.get(name);
    const bool dotted_import =
        def != nullptr && def->style.kind == DefinitionStyleKind::DottedModuleImport;
    std::shared_ptr<const ExportTable> table = exports->exports(here);
    const ExportLocation *location = table->get(name);
    const std::optional<SpecialExport> special_here =
        special_export_defined_by(name.view(), exports->module_name());
    // The chain ends here, either because the name is defined in this module or because the table
    // lacks it. `origin.found` tells the two apart.
    if (location == nullptr || location->is_defined()) {
      ChainFacts facts;
      facts.special_export = special_here;
      // A special export known by module and name takes precedence over the one recorded at the
      // definition.
      if (!special_here && location != nullptr) {
        facts.special_export = location->defined.special_export;
      }
      facts.origin.module = exports->module_name();
      facts.origin.name = name;
      // A name bound by a dotted import stands for a module, so it has no exported origin even
      // though the table has a location for it.
      facts.origin.found = location != nullptr && !dotted_import;
      if (facts.origin.found) {
        facts.origin.is_final = location->defined.is_final;
        if (const FinalName *final_name = exports->definitions().final_names.get(name)) {
          facts.origin.final_statically_known = final_name->statically_known;
        }
      }
      facts.origin.in_other_environment = in_other_environment;
      facts.end_module = exports->module_name();
      facts.end_name = name;
      end = exports->record_chain_facts(name, facts);
      break;
    }
    // A renaming import changes the name to ask for next: with `from b import f as g` in `a`, the
    // pair (`a`, `g`) leads to (`b`, `f`). Without a rename the name stays.
    const py::Name next = location->name ? *location->name : name;
    walked.push_back(Walked{exports, name, in_other_environment, dotted_import, special_here});
    std::optional<Resolved> resolved =
        here.resolve_exports(location->module, ModuleDep::name_metadata(next), "chain_facts");
    if (!resolved) {
      // A module not found ends the chain; it has no exports to keep facts in.
      end = ChainFacts{};
      end.origin.module = location->module;
      end.origin.name = next;
      end.end_module = location->module;
      end.end_name = next;
      // A special export is known by the name of the module that defines it.
      end.special_export = special_export_defined_by(next.view(), location->module);
      break;
    }
    // Copied before this turn ends, because the pointer leads into `here`, which is destroyed then
    // and files its dependencies.
    current = *resolved->record;
    exports = std::move(resolved->exports);
    name = next;
  }
  // Backwards, since each module's facts build on those of the module it forwards to.
  for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
    ChainFacts facts = end;
    if (!end.cyclic) {
      // If `a` forwards to `b` and `b` to `c`, which defines the name, `c` has 0 hops, `b` 1 and
      // `a` 2.
      facts.hops = end.hops + 1;
      if (it->dotted_import) {
        // Replaces the origin found further on, together with its flag for the other environment:
        // for the modules before this one the chain stops at the dotted import.
        facts.origin = ExportOrigin{};
        facts.origin.module = it->exports->module_name();
        facts.origin.name = it->name;
      }
      // One link in the other environment is enough to mark the modules before it too.
      facts.origin.in_other_environment |= it->in_other_environment;
      // The module nearest to the one asked about wins, since it is handled last.
      if (it->special_here) facts.special_export = it->special_here;
    }
    end = it->exports->record_chain_facts(it->name, facts);
  }
  return end;
}

// When the module is not found, the origin names the very pair that was asked about.
ExportOrigin TransactionHandle::export_origin(ModuleName module, std::string_view name) {
  const py::Name key = name_of(name);
  auto resolved = resolve_exports(module, ModuleDep::name_metadata(key), "export_origin");
  if (!resolved) {
    ExportOrigin origin;
    origin.module = module;
    origin.name = key;
    return origin;
  }
  const ChainFacts facts = chain_facts(*resolved->record, resolved->exports, key);
  return facts.cyclic ? export_origin_walk(module, key) : facts.origin;
}

// Whether following `name` from `module` reaches `through` under the same name. The memo's keys do
// not mention `through`, so one memo must serve questions about a single `through`.
bool TransactionHandle::reexport_passes(ModuleName module, std::string_view name,
                                        ModuleName through, ReexportPassesMemo &known) {
  const py::Name target = name_of(name);
  if (module == through) return true;
  auto resolved = resolve_exports(module, ModuleDep::name_metadata(target), "reexport_passes");
  if (!resolved) return false;
  const ChainFacts from = chain_facts(*resolved->record, resolved->exports, target);
  // This shortcut needs the facts of `through`'s own chain, which are at hand when `through` is
  // the module this handle serves.
  if (!from.cyclic && through == module_->handle.module()) {
    // A chain that passes `through` goes on as `through`'s own chain does: it ends where that
    // one ends, and is longer. One that does not come round a cycle passes no module whose
    // own chain does.
    if (from.hops == 0) return false;
    // The binder asks about the module it binds, whose exports stay while it binds.
    if (!own_exports_) own_exports_ = transaction_->lookup_export(module_);
    const ChainFacts own = chain_facts(module_, own_exports_, target);
    // These tests can just rule a chain out. If `through` is 1 hop from the end, a chain of 1 hop
    // cannot pass it, while one of 3 hops to the same end might, or might get there another way.
    // What remains is settled by the walk.
    if (own.cyclic || from.hops <= own.hops || from.end_module != own.end_module ||
        from.end_name != own.end_name) {
      return false;
    }
  }
  return reexport_passes_walk(module, target, through, known);
}

// Used for cyclic chains, where the kept facts hold no origin. The callbacks fill `origin` as the
// walk goes, and each module read becomes a dependency of the asker.
ExportOrigin TransactionHandle::export_origin_walk(ModuleName module, py::Name name) {
  ExportOrigin origin;
  walk_reexport_chain(
      module, name,
      [&](ModuleName m, const py::Name &n) -> std::optional<ChainNode> {
        auto resolved = resolve_exports(m, ModuleDep::name_metadata(n), "export_origin");
        if (!resolved) return std::nullopt;
        const Exports &exports = *resolved->exports;
        TransactionHandle other(*transaction_, *resolved->record);
        // Set by any module on the way and not unset again, in line with how `walk_chain_facts`
        // passes the flag along.
        if (exports.environment_wildcard(other)->contains(n)) origin.in_other_environment = true;
        const Definition *def = exports.definitions().definitions.get(n);
        if (def != nullptr && def->style.kind == DefinitionStyleKind::DottedModuleImport) {
          // Ends the walk before the location is visited, so a dotted import gives no found
          // origin.
          return std::nullopt;
        }
        // Kept by the exports' cell.
        const ExportLocation *location = exports.exports(other)->get(n);
        return ChainNode{*resolved->record, std::move(resolved->exports), location};
      },
      [this](ModuleName, const py::Name &n, const ChainNode &node, size_t limit) {
        return step_back(node, n, limit);
      },
      [&](ModuleName, const py::Name &n, const ChainNode &node, const ExportLocation *location) {
        return origin_visit(origin, *node.exports, n, location);
      });
  origin.module = module;
  origin.name = name;
  return origin;
}

// Follows the links one at a time and stores the answer for the pairs it passed, so that later
// walks joining the same chain can stop early.
bool TransactionHandle::reexport_passes_walk(ModuleName module, py::Name target, ModuleName through,
                                             ReexportPassesMemo &known) {
  // Chains round star-import cycles can be long and many share their ends: the pairs of each
  // walk are kept with its answer, and a set (not a list) finds a repeat (`insert` says
  // whether the pair was there).
  SmallSet<std::pair<ModuleName, py::Name>> path;
  py::Name current = target;
  auto finish = [&](bool passes) {
    // Only pairs of the asked name: an answer is about reaching `through`'s `target`.
    for (const auto &pair : path) {
      if (pair.second == target) known.insert(pair, passes);
    }
    return passes;
  };
  // `insert` both marks the pair and detects a repeat. The loop ends by itself when the chain has
  // come round without meeting `through`, which is answered by the last line.
  while (!path.insert({module, current})) {
    // Reaching `through` under another name does not count, and the walk goes on. The test comes
    // before the module is resolved, so arriving there adds no dependency.
    if (module == through && current == target) return finish(true);
    if (current == target) {
      if (const bool *seen = known.get(std::pair{module, current})) return finish(*seen);
    }
    auto resolved = resolve_exports(module, ModuleDep::name_metadata(current), "reexport_passes");
    if (!resolved) return finish(false);
    const ExportLocation *location = table_of(*resolved).get(current);
    if (location == nullptr || location->is_defined()) return finish(false);
    // The rename has to be taken from the location together with the module: the next pair is the
    // source module and its own name for the export.
    if (location->name) current = *location->name;
    module = location->module;
  }
  return finish(false);
}

// Takes over dependencies recorded elsewhere, to be filed with this handle's own. Known modules
// are merged and new ones appended, so positions handed out before stay right; `earlier` is left
// unchanged.
void TransactionHandle::record_earlier(const SmallMap<Handle, ModuleDeps> &earlier) {
  for (const auto &[other, used] : earlier) {
    if (auto *entry = deps_.get_mut(other.path())) {
      entry->second.merge(used);
    } else {
      deps_.insert(other.path(), {other, used});
    }
  }
}

// Files the recorded dependencies on both sides: what was read goes into this module's `deps`, and
// this module goes into the `rdeps` of each module read. It works once per handle, so nothing
// recorded after it is filed.
void TransactionHandle::finish() {
  if (finished_) return;
  finished_ = true;
  if (deps_.empty()) return;
  const Require fallback = transaction_->default_require();
  // In a state that is checked once, the details of what was read are dropped and just the reader
  // sets are kept up.
  if (transaction_->state().checked_once()) {
    // Only the readers: the module may be there already from an earlier handle of this one.
    for (auto &[path, entry] : deps_) {
      auto [other, created] = transaction_->get_module_ex(entry.first, fallback);
      auto rdeps = other->rdeps.lock();
      // Tested before the copy below, so a shared set is not duplicated for a reader it already
      // has.
      if ((*rdeps)->contains(module_->handle)) continue;
      if (rdeps->use_count() > 1) *rdeps = std::make_shared<RdepsSet>(**rdeps);
      (void)(*rdeps)->insert(module_->handle);
    }
    clear_recorded();
    return;
  }
  // Held to the end of the loop, while the lock of each other module's `rdeps` is taken inside it:
  // the order is `deps` first, then `rdeps`.
  auto deps = module_->deps.write();
  if (deps->use_count() > 1) *deps = std::make_shared<DepsMap>(**deps);
  for (auto &[path, entry] : deps_) {
    auto &[other_handle, used] = entry;
    // An entry in `deps` means that an earlier handle has already registered this module as a
    // reader there, so merging is enough.
    if (ModuleDeps *existing = (*deps)->get_mut(other_handle)) {
      existing->merge(used);
      continue;
    }
    (*deps)->insert(other_handle, std::move(used));
    auto [other, created] = transaction_->get_module_ex(other_handle, fallback);
    auto rdeps = other->rdeps.lock();
    if (rdeps->use_count() > 1) *rdeps = std::make_shared<RdepsSet>(**rdeps);
    // `insert` returns true when the handle was already there. As `deps` had no entry for the
    // other module, its `rdeps` must not list this one; if it does, the two tables have come apart
    // and the run stops.
    if ((*rdeps)->insert(module_->handle)) TORVANE_FATAL("assertion failed: inserted");
  }
  clear_recorded();
}

// Run after filing, when the entries of `deps_` may have been moved from. The tables that hold
// positions in it must be emptied along with it.
void TransactionHandle::clear_recorded() {
  deps_ = {};
  // The positions `found_` and `recent_classes_` keep point into the table just emptied.
  found_ = {};
  recent_classes_ = {};
}

} // namespace torvane
