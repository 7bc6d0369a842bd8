// State and transactions: creation, module records and the read accessors.

#include "lib/state/state.h"

#include "lib/state/handle.h"
#include "lib/state/internal/reclaimer.h"
#include "stub_archives/bundled_stub.h"
#include "stub_archives/typeshed_stdlib.h"
#include "types/stdlib.h"
#include "util/log.h"

#include <fmt/format.h>

namespace torvane {

namespace {

using Clock = std::chrono::steady_clock;

// The configuration of the built-in standard-library stubs, the same object for the whole
// process.
ArcConfigFile stdlib_stub_config() {
  // The static local is built once, on the first call, and C++ makes concurrent first callers wait
  // for it. If the bundled archive cannot be loaded, the fallback is built from an empty path
  // list, so callers get a usable configuration object instead of a failure.
  static const ArcConfigFile config = [] {
    Result<const BundledTypeshedStdlib *> archive = typeshed();
    if (archive.ok()) return (*archive)->config();
    return ArcConfigFile(create_bundled_stub_config(std::vector<std::filesystem::path>{},
                                                    stdlib_stub_errors(), true));
  }();
  return config;
}

} // namespace

void ModuleDep::apply(ModuleDeps &deps) const {
  // Uses are only ever added here: no case removes an entry or clears a flag. Exists and Untracked
  // leave the record as it is, because they name no particular fact of the other module.
  switch (kind) {
  case Kind::Exists:
  case Kind::Untracked:
    return;
  case Kind::ExportedKey:
    // The key must be set for this kind. The exported_key factory fills it, and the optional is
    // dereferenced without a check.
    deps.add_key(*key);
    return;
  case Kind::NameExists:
    deps.name_entry(name);
    // The returned entry is dropped on purpose: the call is made for the entry itself, which notes
    // that the name was looked at. NameMetadata goes through the same entry and raises its flag as
    // well.
    return;
  case Kind::NameMetadata:
    deps.name_entry(name).metadata = true;
    return;
  case Kind::Wildcard:
    deps.wildcard = true;
    return;
  case Kind::ClassFieldAccess:
    deps.classes.insert(class_index);
    return;
  }
  // The switch has no default, so a Kind added to the enum without a case of its own ends up here.
  TORVANE_UNREACHABLE("module dep {}", static_cast<int>(kind));
}

// ---------------------------------------------------------------------------------------------
// State

State::State(ConfigFinder config_finder, std::optional<ThreadCount> threads)
    : config_finder_(std::move(config_finder)), threads_(threads),
      reclaimer_(std::make_shared<Reclaimer>()) {}

// The reclaimer is shared with data handed out by earlier commits, so dropping this reference need
// not destroy it. It is therefore stopped explicitly, in the destructor body, while the other
// members of the state still exist.
State::~State() { reclaimer_->stop(); }

uint64_t State::wait_reclaimed() const {
  reclaimer_->wait_idle();
  return reclaimer_->freed();
}

std::unique_ptr<Transaction> State::new_transaction(Require default_require,
                                                    std::unique_ptr<Subscriber> subscriber) {
  const auto start = Clock::now();
  // The guard moves into the transaction and lives as long as it does. The committed data
  // therefore cannot change under the transaction, and a commit elsewhere waits until it is gone.
  auto guard = data_.read();
  Nanos wait = since(start);
  // The constructor is protected and State is a friend, so make_unique could not reach it.
  return std::unique_ptr<Transaction>(
      new Transaction(*this, std::move(guard), default_require, std::move(subscriber), wait));
}

std::unique_ptr<CommittingTransaction>
State::new_committable_transaction(Require default_require,
                                   std::unique_ptr<Subscriber> subscriber) {
  // The commit lock must come before the read guard. In the other order, a thread waiting here
  // would already hold a read guard, the current committer could never get its write lock, and
  // both would wait forever. The clock starts after this line, so the reported wait covers the
  // read lock alone.
  auto commit = commit_lock_.lock();
  const auto start = Clock::now();
  auto guard = data_.read();
  Nanos wait = since(start);
  return std::unique_ptr<CommittingTransaction>(new CommittingTransaction(
      *this, std::move(commit), std::move(guard), default_require, std::move(subscriber), wait));
}

std::unique_ptr<CommittingTransaction> State::try_new_committable_transaction() {
  // A poisoned commit lock is answered like a busy one, with null, before any attempt to take it.
  // Callers cannot tell the two cases apart.
  if (commit_lock_.is_poisoned()) return nullptr;
  std::optional<Mutex<Ok>::Guard> commit = commit_lock_.try_lock();
  if (!commit) return nullptr;
  const auto start = Clock::now();
  // Only the commit lock is merely tried; the read lock is taken in the ordinary blocking way. The
  // transaction gets Require::OnDemand and no subscriber.
  auto guard = data_.read();
  Nanos wait = since(start);
  return std::unique_ptr<CommittingTransaction>(new CommittingTransaction(
      *this, std::move(*commit), std::move(guard), Require::OnDemand, nullptr, wait));
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(State &state, RwLock<StateData>::ReadGuard readable,
                         Require default_require, std::unique_ptr<Subscriber> subscriber,
                         Nanos lock_wait)
    : state_(&state), readable_(std::move(readable)),
      loaders_(std::make_unique<LockedMap<ArcConfigFile, std::shared_ptr<LoaderFindCache>>>()),
      subscriber_(std::move(subscriber)), base_((*readable_)->now), now_((*readable_)->now),
      default_require_(default_require) {
  // The initializers above read the epoch through readable_, which works because that field is
  // declared before base_ and now_; keep that order. Both epochs start at the committed one. The
  // map is copied but the tables in it are shared, so tables added later do not touch the
  // committed map.
  stdlib_ = (*readable_)->stdlib;
  stats_.lock()->lock_wait = lock_wait;
}

Transaction::~Transaction() {
  // The tables' lookups go through this transaction.
  for (const std::shared_ptr<const Stdlib> &table : lazy_stdlib_) table->detach();
}

CommittingTransaction::CommittingTransaction(State &state, Mutex<Ok>::Guard commit_guard,
                                             RwLock<StateData>::ReadGuard readable,
                                             Require default_require,
                                             std::unique_ptr<Subscriber> subscriber,
                                             Nanos lock_wait)
    : Transaction(state, std::move(readable), default_require, std::move(subscriber), lock_wait) {
  // The guard is kept for the life of the transaction, which keeps a second committable
  // transaction from being created meanwhile.
  commit_guard_.emplace(std::move(commit_guard));
}

// Members of the derived class go before the base, so on a plain drop the commit guard is released
// first and the base's read guard afterwards.
CommittingTransaction::~CommittingTransaction() = default;

// Bundled stubs bypass the configuration finder, so they share one configuration object whatever
// project is being analysed.
ArcConfigFile Transaction::config_for(const Handle &handle) const {
  if (handle.path().kind() == ModulePathKind::BundledTypeshed) return stdlib_stub_config();
  return state_->config_finder().python_file(handle.module_kind(), handle.path());
}

std::pair<ModuleRef, bool> Transaction::get_module_ex(const Handle &handle, Require require) {
  // The transaction's own record wins over the committed one. Once it exists, `require` has no
  // effect here.
  if (const ModuleRef *found = updated_modules_.get(handle)) return {*found, false};
  bool created = false;
  ModuleRef record;
  if (const ModuleData *committed_data = committed().modules.get(handle)) {
    const ModuleData *committed = committed_data;
    // A committed module is copied, never changed in place, since other transactions may be
    // reading it. The copy takes over the results, so a step that is still valid need not run
    // again.
    auto data = std::make_shared<ModuleDataMut>(committed->handle, committed->config);
    ModuleStateMut &s = data->state;
    const ModuleState &c = committed->state;
    s.steps.load.set(c.load);
    // A plain relaxed store is enough for the atomics below: no other thread can see this record
    // until it is inserted into updated_modules_.
    s.steps.ast.set(c.ast);
    s.steps.exports.set(c.exports);
    s.steps.answers.set(c.answers);
    s.steps.solutions.set(c.solutions);
    s.steps.set_last(c.last_step);
    // The old epoch is kept, not raised to the present one. A module validated at epoch 4 thus
    // fails demand_is_done once now() is 5, and has to be looked at again.
    s.validated.store(c.validated, std::memory_order_relaxed);
    // One 64-bit word holds the epoch in its low half and the flags in its high half, so both can
    // be read or swapped together. Epoch 7 with flags 2 gives 7 + 2 * 4294967296 = 8589934599.
    s.dirty.store(uint64_t{c.dirty_epoch} | (uint64_t{c.dirty_flags} << 32),
                  std::memory_order_relaxed);
    s.require.store(static_cast<uint8_t>(c.require), std::memory_order_relaxed);
    *data->imports.write() = committed->imports;
    *data->deps.write() = committed->deps;
    *data->rdeps.lock() = committed->rdeps;
    *data->tensor_shapes.write() = committed->tensor_shapes;
    record = ModuleRef(std::move(data));
  } else {
    auto data = std::make_shared<ModuleDataMut>(handle, config_for(handle));
    // This is the transaction's current epoch, which may be ahead of the committed one. A new
    // record counts as validated in it, so only the steps it has yet to reach remain to be done.
    // Storing the bare epoch as the dirty word leaves its flag half zero.
    const Epoch epoch = now();
    data->state.dirty.store(epoch, std::memory_order_relaxed);
    data->state.validated.store(epoch, std::memory_order_relaxed);
    data->state.require.store(static_cast<uint8_t>(require), std::memory_order_relaxed);
    record = ModuleRef(std::move(data));
    created = true;
  }
  // The lookup above and this insert are separate operations, so two threads can both build a
  // record for one handle. Everyone must go on with the record in the map; otherwise steps
  // computed on one copy would be unseen by holders of the other.
  if (updated_modules_.insert(handle, record)) {
    // Another thread won; its record is the one.
    return {*updated_modules_.get(handle), created};
  }
  // Only the thread whose record went in gets here, so each handle is counted once and the
  // subscriber hears of it once. Copies of committed modules are counted but not announced.
  stats_.lock()->records_inserted += 1;
  if (created) {
    counters_.records_created.fetch_add(1, std::memory_order_relaxed);
    if (subscriber_) subscriber_->start_work(handle);
  } else {
    counters_.records_copied.fetch_add(1, std::memory_order_relaxed);
  }
  return {record, created};
}

ModuleRef Transaction::own_record(const Handle &handle) const {
  const ModuleRef *found = updated_modules_.get(handle);
  return found ? *found : ModuleRef();
}

namespace {

// The rule every read accessor follows: the transaction's own record alone when it has one,
// else the committed record.
template <typename Live, typename Committed>
auto read_result(const LockedMap<Handle, ModuleRef> &own, const StateData &committed,
                 const Handle &handle, Live live, Committed frozen) {
  // An own record settles the answer even when its step is empty. A module being recomputed
  // therefore reads as having no result, and the older committed one is not shown in its place.
  if (const ModuleRef *record = own.get(handle)) return live((*record)->state.steps);
  const ModuleData *data = committed.modules.get(handle);
  // For an unknown module this is a default-constructed value of the accessor's result type, here
  // a null pointer.
  return data ? frozen(data->state) : decltype(frozen(data->state))();
}

} // namespace

std::shared_ptr<const Load> Transaction::get_load(const Handle &handle) const {
  return read_result(
      updated_modules_, committed(), handle, [](const StepsMut &s) { return s.load.get(); },
      [](const ModuleState &s) { return s.load; });
}

std::optional<Module> Transaction::get_module_info(const Handle &handle) const {
  std::shared_ptr<const Load> load = get_load(handle);
  if (!load) return std::nullopt;
  return load->module;
}

std::shared_ptr<const ParsedModule> Transaction::get_parsed_module(const Handle &handle) const {
  return read_result(
      updated_modules_, committed(), handle, [](const StepsMut &s) { return s.ast.get(); },
      [](const ModuleState &s) { return s.ast; });
}

std::shared_ptr<const py::Parsed> Transaction::get_ast(const Handle &handle) const {
  std::shared_ptr<const ParsedModule> parsed = get_parsed_module(handle);
  // Null means either that there is no parsed module or that the parsed module holds no tree.
  return parsed ? parsed->ast : nullptr;
}

std::shared_ptr<const ModuleAnswers> Transaction::get_answers(const Handle &handle) const {
  return read_result(
      updated_modules_, committed(), handle, [](const StepsMut &s) { return s.answers.get(); },
      [](const ModuleState &s) { return s.answers; });
}

std::shared_ptr<const ModuleSolutions> Transaction::get_solutions(const Handle &handle) const {
  return read_result(
      updated_modules_, committed(), handle, [](const StepsMut &s) { return s.solutions.get(); },
      [](const ModuleState &s) { return s.solutions; });
}

std::optional<Require> Transaction::get_require(const Handle &handle) const {
  if (const ModuleRef *record = updated_modules_.get(handle)) {
    return (*record)->state.get_require();
  }
  if (const ModuleData *data = committed().modules.get(handle)) return data->state.require;
  return std::nullopt;
}

std::optional<ArcConfigFile> Transaction::get_config(const Handle &handle) const {
  if (const ModuleRef *record = updated_modules_.get(handle)) return (*record)->get_config();
  if (const ModuleData *data = committed().modules.get(handle)) return data->config;
  return std::nullopt;
}

std::shared_ptr<const Stdlib> Transaction::get_stdlib(SysInfo sys_info) const {
  // With a single table the requested SysInfo is not even compared. The lookup by SysInfo matters
  // only with no table or with two or more.
  if (stdlib_.len() == 1) return stdlib_.value_at_index(0);
  if (const std::shared_ptr<const Stdlib> *found = stdlib_.get(sys_info)) return *found;
  // Only a run prepares tables, but an editor request can reach a module no run has had: a
  // workspace search before the first check commits, or a file whose configuration names
  // another Python version. Its syntax and export steps need no table; what it solves lacks
  // the standard classes until a run prepares one, and the request's transaction is never
  // committed.
  static const std::shared_ptr<const Stdlib> unprepared =
      std::make_shared<const Stdlib>(Stdlib::for_bootstrapping());
  // One placeholder serves the whole process, and it is not stored in stdlib_, so a table prepared
  // later is found normally.
  return unprepared;
}

SmallSet<ModuleName> Transaction::modules() const {
  SmallSet<ModuleName> names;
  for (const auto &[handle, data] : committed().modules) names.insert(handle.module());
  updated_modules_.iter_unordered(
      [&](const Handle &handle, const ModuleRef &) { names.insert(handle.module()); });
  return names;
}

std::vector<Handle> Transaction::handles() const {
  std::vector<Handle> out;
  updated_modules_.iter_unordered(
      [&](const Handle &handle, const ModuleRef &) { out.push_back(handle); });
  for (const auto &[handle, data] : committed().modules) {
    // Skipping committed handles that have an own record keeps every handle in the result once.
    if (updated_modules_.get(handle) == nullptr) out.push_back(handle);
  }
  return out;
}

SmallSet<Handle> Transaction::get_rdeps(const Handle &handle) {
  // Asking for dependants is not a pure read: a module without an own record gets one, at the
  // default requirement.
  auto [record, created] = get_module_ex(handle, default_require_);
  SmallSet<Handle> out;
  auto rdeps = record->rdeps.lock();
  for (const Handle &h : **rdeps) {
    // The comparison is by path, not by handle, so another handle of the same file is left out
    // too. get_transitive_rdeps has no such filter.
    if (h.path().as_path() != handle.path().as_path()) out.insert(h);
  }
  return out;
}

SmallSet<Handle> Transaction::get_transitive_rdeps(const Handle &handle) {
  SmallSet<Handle> seen;
  std::vector<Handle> stack{handle};
  while (!stack.empty()) {
    Handle h = stack.back();
    stack.pop_back();
    // A module can be pushed several times, once for each module it depends on, and import cycles
    // lead back to visited ones. If a and b import each other, starting at a pushes b, b pushes a
    // again, and that second a is skipped here, giving {a, b}.
    if (seen.contains(h)) continue;
    seen.insert(h);
    auto [record, created] = get_module_ex(h, default_require_);
    std::shared_ptr<RdepsSet> rdeps = *record->rdeps.lock();
    for (const Handle &r : *rdeps) stack.push_back(r);
  }
  return seen;
}

std::shared_ptr<const Exports> Transaction::lookup_export(const ModuleRef &module) {
  // After this the step must be present; an empty result is a broken invariant and ends the
  // process, so callers need no null check.
  demand(module, Step::Exports);
  std::shared_ptr<const Exports> exports = module->state.steps.exports.get();
  if (!exports) {
    TORVANE_FATAL("the exports of `{}` are missing after demanding them", module->handle.module());
  }
  return exports;
}

std::shared_ptr<const Exports> Transaction::get_exports_data(const Handle &handle) {
  auto [record, created] = get_module_ex(handle, default_require_);
  return lookup_export(record);
}

std::shared_ptr<const ExportTable> Transaction::get_exports(const Handle &handle) {
  auto [record, created] = get_module_ex(handle, default_require_);
  std::shared_ptr<const Exports> exports = lookup_export(record);
  TransactionHandle lookup(*this, record);
  return exports->exports(lookup);
}

std::optional<ChainStepBack> Transaction::export_location_before_cycle(const Handle &handle,
                                                                       const py::Name &name,
                                                                       size_t limit) {
  auto [record, created] = get_module_ex(handle, default_require_);
  std::shared_ptr<const Exports> exports = lookup_export(record);
  TransactionHandle lookup(*this, record);
  return exports->location_before_cycle(name, limit, lookup);
}

bool Transaction::tensor_shapes_available(const ArcConfigFile &config, const Handle &origin) {
  std::shared_ptr<LoaderFindCache> loader = get_cached_loader(config);
  const ConfigFile &c = *config;
  // The origin is left out only when all four conditions hold: there is a source database, it
  // rules the module out, there are no subconfigs, and the fallback search is not relative to a
  // directory. The search then cannot depend on which module asked.
  const bool drop_origin =
      c.source_db != nullptr && !c.source_db->may_contain_module(ModuleName::from_str("dimkits")) &&
      c.subconfigs.empty() &&
      c.fallback_search_path.kind() != FallbackSearchPath::Kind::DirectoryRelative;
  const ModulePath origin_path = origin.path();
  ModuleFinding found = loader->find_import(ModuleName::from_str("dimkits"),
                                            drop_origin ? nullptr : &origin_path, &file_stats_);
  // Any outcome without a finding counts as unavailable, whatever the reason.
  return found.finding() != nullptr;
}

std::shared_ptr<LoaderFindCache> Transaction::get_cached_loader(const ArcConfigFile &config) {
  if (const auto *found = loaders_->get(config)) return *found;
  std::shared_ptr<LoaderFindCache> loader;
  if (const auto *committed_loader = committed().loaders.get(config)) {
    // The committed loader itself is reused, not a copy, so what it has already found stays
    // available to this transaction.
    loader = *committed_loader;
  } else {
    loader = std::make_shared<LoaderFindCache>(config);
  }
  // If another thread stored a loader for this configuration first, the one made here is dropped,
  // so that all searches under a configuration share one cache.
  if (loaders_->insert(config, loader)) return *loaders_->get(config);
  return loader;
}

FindingOrError<Handle> Transaction::import_handle(const Handle &importer, ModuleName module) {
  auto [record, created] = get_module_ex(importer, default_require_);
  // The read guard is held until the function returns, so the module's configuration cannot be
  // replaced between choosing the loader and finishing the search.
  auto config = record->config.read();
  std::shared_ptr<LoaderFindCache> loader = get_cached_loader(*config);
  const ModulePath origin = importer.path();
  return loader->find_import(module, &origin, &file_stats_).map([&](const ModulePath &path) {
    // The importer's SysInfo is passed on, so a whole chain of imports stays with the SysInfo of
    // the module it started from.
    return Handle(ModuleNameWithKind{module}, path, importer.sys_info());
  });
}

FindingOrError<Handle> Transaction::import_handle_prefer_executable(const Handle &importer,
                                                                    ModuleName module,
                                                                    bool search_extra_roots) {
  auto [record, created] = get_module_ex(importer, default_require_);
  auto config = record->config.read();
  std::shared_ptr<LoaderFindCache> loader = get_cached_loader(*config);
  return loader
      ->find_import_prefer_executable(module, importer.path(), search_extra_roots, &file_stats_)
      .map([&](const ModulePath &path) {
        return Handle(ModuleNameWithKind{module}, path, importer.sys_info());
      });
}

FindingOrError<Handle> Transaction::import_handle_including_replaced(
    const Handle &importer, ModuleName module, ModuleStyle style,
    std::optional<ModuleStyle> fallback, bool search_extra_roots) {
  auto [record, created] = get_module_ex(importer, default_require_);
  auto config = record->config.read();
  std::shared_ptr<LoaderFindCache> loader = get_cached_loader(*config);
  const ModulePath origin = importer.path();
  ModuleFinding found =
      style == ModuleStyle::Interface
          ? loader->find_import(module, &origin, &file_stats_)
          : loader->find_import_prefer_executable(module, origin, search_extra_roots, &file_stats_);
  const FindError *error = found.error();
  // An Ignored error alone is not enough: the module must also match the configuration's list of
  // imports replaced with Any. An import ignored for another reason keeps its error.
  const bool replaced =
      error != nullptr && error->kind() == FindErrorKind::Ignored &&
      (*config)->module_matches_config(&origin, module, &ConfigBase::get_replace_imports_with_any);
  // The second search runs only for a replaced import and overwrites the first result, so its own
  // error, if it has one, is what the caller gets.
  if (replaced) {
    found = loader->find_import_including_replaced(module, &origin, style, fallback,
                                                   search_extra_roots, &file_stats_);
  }
  return found.map([&](const ModulePath &path) {
    return Handle(ModuleNameWithKind{module}, path, importer.sys_info());
  });
}

void Transaction::record_demand_exports_event(ModuleName asking, ModuleName target,
                                              std::string_view text) {
  // Without a demand tree the call returns before any string is built. With one, the text is
  // copied, so the caller's view need only last for the call.
  if (!demand_tree_) return;
  demand_tree_->attach(DemandEdge{DemandKind::exports(std::string(text)),
                                  fmt::format("{}", asking),
                                  fmt::format("{}", target),
                                  {}});
}

} // namespace torvane
