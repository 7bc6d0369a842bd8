#include "lib/state/internal/answer_lookup.h"

#include "lib/state/handle.h"
#include "lib/state/internal/binder_lookup.h"
#include "types/stdlib.h"
#include "util/check.h"
#include "util/lock.h"
#include "util/log.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torvane::analysis {

namespace {

// The module's answers while in memory, else its solutions.
alt::AnswerProvider choose_provider(const ModuleRef &module) {
  const StepsMut &steps = module->state.steps;
  if (std::shared_ptr<const ModuleAnswers> answers = steps.answers.get()) {
    return alt::ModuleAnswersRef::provide(answers->answers);
  }
  if (std::shared_ptr<const ModuleSolutions> solutions = steps.solutions.get();
      solutions && solutions->solutions) {
    return alt::ModuleAnswersRef::provide(solutions->solutions);
  }
  TORVANE_FATAL("answers evicted implies solutions exist");
}

} // namespace

alt::AnswerProvider module_answers_provider(Transaction &transaction, const ModuleRef &module) {
  transaction.demand(module, Step::Answers);
  return choose_provider(module);
}

std::string exported_key_text(const binding::AnyExportedKey &key) {
  return alt::exported_key_debug_text(key);
}

struct AnswerLookup::Asking {
  Asking(Transaction &transaction, ModuleRef record)
      : handle(transaction, std::move(record)), binder_lookup(handle) {}
  TransactionHandle handle;
  BinderLookup binder_lookup;
};

AnswerLookup::AnswerLookup(TransactionHandle &current)
    : current_(&current), current_binder_lookup_(std::make_unique<BinderLookup>(current)) {}

AnswerLookup::~AnswerLookup() = default;

AnswerLookup::Asking &AnswerLookup::asking(const alt::AnswersBase &module) const {
  const ModulePath path = module.module_path();
  if (last_asking_ != nullptr && *last_asking_path_ == path) return *last_asking_;
  if (std::unique_ptr<Asking> *found = asking_.get_mut(path)) {
    last_asking_path_ = path;
    return *(last_asking_ = found->get());
  }
  Transaction &transaction = current_->transaction();
  Handle handle(ModuleNameWithKind{module.module_name()}, path,
                current_->module_data()->handle.sys_info());
  auto [record, created] = transaction.get_module_ex(handle, transaction.default_require());
  asking_.insert(path, std::make_unique<Asking>(transaction, std::move(record)));
  last_asking_path_ = path;
  return *(last_asking_ = asking_.get_mut(path)->get());
}

TransactionHandle &AnswerLookup::handle_of(const alt::AnswersBase &module) const {
  const ModuleRef &current = current_->module_data();
  if (module.module_name() == current->handle.module() &&
      module.module_path() == current->handle.path()) {
    return *current_;
  }
  return asking(module).handle;
}

const ModuleRef &AnswerLookup::keep_found(const ModuleRef &record) const {
  const ModuleDataMut *identity = record.get();
  if (identity != last_found_) {
    last_record_ = &found_.try_emplace(identity, record).first->second;
    last_found_ = identity;
  }
  return *last_record_;
}

const void *AnswerLookup::get_module(const alt::AnswersBase &from, ModuleName module,
                                     const std::optional<ModulePath> &path,
                                     const binding::AnyExportedKey &key) const {
  // A module solved on this thread on behalf of the current one resolves its own imports and
  // records what it reads as its own dependency.
  TransactionHandle &asking = handle_of(from);
  const ModuleRef *record = asking.get_module_ref(module, path ? &*path : nullptr, key);
  if (record == nullptr) return nullptr;
  return keep_found(*record).get();
}

const alt::AnswerProvider &AnswerLookup::lookup_answers(const void *module,
                                                        alt::AnswerScope &scope) const {
  const ModuleRef *record = last_record_;
  if (module != last_found_ || record == nullptr) {
    auto found = found_.find(static_cast<const ModuleDataMut *>(module));
    TORVANE_CHECK(found != found_.end(), "a module is read after it was found");
    record = &found->second;
  }
  Transaction &transaction = current_->transaction();
  // Every read brings the module to Answers (at once when it is there); the provider is chosen
  // once per scope.
  transaction.demand(*record, Step::Answers);
  return scope.module_provider(module, [&] { return choose_provider(*record); });
}

const alt::AnswerProvider *
AnswerLookup::read_module(const alt::AnswersBase &from, ModuleName module,
                          const std::optional<ModulePath> &path, const binding::AnyExportedKey &key,
                          alt::AnswerScope &scope, std::optional<DemandSpan> &span) const {
  // `get_module`, `open_answer_demand` and `lookup_answers` in one pass: the record found is
  // used as it is, and the node is only made when the run keeps a demand tree.
  TransactionHandle &asking = handle_of(from);
  const ModuleRef *found = asking.get_module_ref(module, path ? &*path : nullptr, key);
  if (found == nullptr) return nullptr;
  Transaction &transaction = current_->transaction();
  if (const std::shared_ptr<DemandCollector> &tree = transaction.demand_tree()) [[unlikely]] {
    span.emplace(open_demand(*tree, from, module, key));
  }
  // Nearly always the module is at Answers already and the handle's record is read at once.
  // Otherwise the demand runs steps meanwhile, and the record is read through the copy kept by
  // identity, which stays put whatever the handle finds in the meantime.
  const ModuleRef *record = found;
  if (!transaction.demand_is_done(*found, Step::Answers)) {
    record = &keep_found(*found);
    transaction.demand(*record, Step::Answers);
  }
  return &scope.module_provider(record->get(), [&] { return choose_provider(*record); });
}

DemandSpan AnswerLookup::open_demand(DemandCollector &tree, const alt::AnswersBase &from,
                                     ModuleName module, const binding::AnyExportedKey &key) {
  auto text = [](ModuleName name) {
    return name.as_str().empty() ? std::string(".") : std::string(name.as_str());
  };
  return DemandSpan::open(tree, DemandEdge{DemandKind::answer(exported_key_text(key)),
                                           text(from.module_name()),
                                           text(module),
                                           {}});
}

std::optional<DemandSpan>
AnswerLookup::open_answer_demand(const alt::AnswersBase &from, ModuleName module,
                                 const binding::AnyExportedKey &key) const {
  const std::shared_ptr<DemandCollector> &tree = current_->transaction().demand_tree();
  if (!tree) return std::nullopt;
  return open_demand(*tree, from, module, key);
}

uint64_t AnswerLookup::started_runs() const {
  return current_->transaction().state().started_runs();
}

const binding::LookupExport *AnswerLookup::exports_for(const alt::AnswersBase &module) const {
  const ModuleRef &current = current_->module_data();
  if (module.module_name() == current->handle.module() &&
      module.module_path() == current->handle.path()) {
    return current_binder_lookup_.get();
  }
  return &asking(module).binder_lookup;
}

alt::TargetAnswers<alt::Answers>
AnswerLookup::lookup_target_answers(const alt::AnswersBase &module) const {
  using Kind = alt::TargetAnswersKind;
  const ModulePath path = module.module_path();
  const ModuleRef &current = current_->module_data();
  if (module.module_name() == current->handle.module() && path == current->handle.path()) {
    // The module being solved: no dependency on itself.
    if (std::shared_ptr<const ModuleAnswers> answers = current->state.steps.answers.get()) {
      return {Kind::Found, answers->answers};
    }
    return {Kind::Missing, nullptr};
  }
  // Asked for a member of a cycle being driven or committed on this thread, which some module
  // reached by reading that member's key, and recorded then. Whichever module's thread commits
  // the cycle has used nothing more of the member's module, so nothing is recorded here: the
  // recorded dependencies would otherwise depend on the schedule.
  const ModuleRef &record = asking(module).handle.module_data();
  const StepsMut &steps = record->state.steps;
  if (std::shared_ptr<const ModuleAnswers> answers = steps.answers.get()) {
    return {Kind::Found, answers->answers};
  }
  if (steps.solutions.has() && steps.last() == Step::Solutions) return {Kind::Solved, nullptr};
  return {Kind::Missing, nullptr};
}

} // namespace torvane::analysis

namespace torvane::analysis {

namespace {

// What each built table lacks, by table (compared by ownership, so a freed table's address
// reused by another never matches).
struct Registered {
  std::weak_ptr<const Stdlib> table;
  std::vector<std::string> missing;
};
Mutex<std::vector<Registered>> &registered_tables() {
  static Mutex<std::vector<Registered>> tables;
  return tables;
}

void register_table(const std::shared_ptr<const Stdlib> &table, std::vector<std::string> missing) {
  auto tables = registered_tables().lock();
  std::erase_if(*tables, [](const Registered &r) { return r.table.expired(); });
  tables->push_back(Registered{table, std::move(missing)});
}

// The record of a standard-library module, found without an importing module.
std::optional<ModuleRef> stdlib_module(Transaction &transaction, LoaderFindCache &loader,
                                       SysInfo sys_info, ModuleName module) {
  ModuleFinding found = loader.find_import(module, nullptr, &transaction.file_stats());
  const ModulePath *path = found.finding();
  if (path == nullptr) return std::nullopt;
  Handle handle(ModuleNameWithKind{module}, *path, sys_info);
  return transaction.get_module_ex(handle, transaction.default_require()).first;
}

// Runs `work(i)` for every i below `count` on `pool`, each worker with a `work` of its own from
// `make_worker()`. The items depend on each other (all of them reach builtins): while one
// worker is on an item the others need, more workers would only wait for it. So the batch
// starts with one worker and gains another only as a worker takes work while none waits; a
// small project then wakes few threads, a large one still puts the idle ones to its own
// modules. A worker with no item left calls `meanwhile` (if given) until every item is done or
// it returns false: the last items (builtins takes longest) keep a few workers busy while the
// others would wait for them.
template <class MakeWorker>
void spread_over_pool(const ThreadPool &pool, const std::atomic<uint32_t> &waiting, size_t count,
                      const std::function<bool()> &meanwhile, const MakeWorker &make_worker) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  auto grow_unless_waiting = [&](const PoolGrowth &growth) {
    if (waiting.load(std::memory_order_relaxed) == 0) growth.want(1);
  };
  pool.spawn_growing(1, [&](const PoolGrowth &growth) {
    auto work = make_worker();
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      if (i + 1 < count) grow_unless_waiting(growth);
      work(i);
      done.fetch_add(1, std::memory_order_release);
    }
    if (meanwhile) {
      while (done.load(std::memory_order_acquire) < count && meanwhile()) {
        grow_unless_waiting(growth);
      }
    }
  });
}

// What the table reads at once: the modules whose answers it reads (a dry run of the table
// with nothing found asks for every one of them) and the classes it looks up, in its order.
struct TableReads {
  std::vector<ModuleName> modules;
  std::vector<std::pair<ModuleName, Name>> classes;
};
TableReads stdlib_table_reads(PythonVersion version, const std::function<bool(ModuleName)> &eager) {
  TableReads reads;
  auto note = [&](ModuleName module) {
    if (eager(module) &&
        std::find(reads.modules.begin(), reads.modules.end(), module) == reads.modules.end()) {
      reads.modules.push_back(module);
    }
  };
  (void)Stdlib::new_with_bootstrapping(
      /*bootstrapping=*/true, version,
      [&](ModuleName module, const Name &name) -> std::optional<std::pair<Class, Arc<TParams>>> {
        note(module);
        if (eager(module)) reads.classes.emplace_back(module, name);
        return std::nullopt;
      },
      [&](ModuleName module, const Name &) -> std::optional<std::pair<Module, TextRange>> {
        note(module);
        return std::nullopt;
      });
  return reads;
}

// A class of a standard-library module and its type parameters, solved under `placeholder`.
std::optional<std::pair<Class, Arc<TParams>>>
find_standard_class(Transaction &transaction, LoaderFindCache &loader, SysInfo sys_info,
                    const Stdlib &placeholder, alt::ThreadState &thread_state, ModuleName module,
                    const Name &name) {
  std::optional<ModuleRef> record = stdlib_module(transaction, loader, sys_info, module);
  if (!record) return std::nullopt;
  const alt::AnswerProvider provider = module_answers_provider(transaction, *record);
  const alt::ModuleAnswersRef ref = alt::ModuleAnswersRef::of(provider);
  TransactionHandle handle(transaction, *record);
  AnswerLookup lookup(handle);
  // The module's own imports are solved here too (a base class named by an import): they
  // need the export tables, or they would be answered Any for good.
  BinderLookup binder_lookup(handle);
  alt::AnswerScope scope;
  // A finished module is read from its solutions, a live one by solving what is needed.
  std::optional<alt::AnswersSolver> solver;
  const Type *type = nullptr;
  if (ref.answers) {
    solver.emplace(lookup, ref.shared_answers(), thread_state, scope, ref.answers->errors(),
                   placeholder, &binder_lookup);
    type = solver->get_from_export(module, (*record)->handle.path(), name.view());
  } else {
    type = alt::solutions_export_type(*ref.solutions, name);
  }
  if (type == nullptr || !type->is(TypeKind::ClassDef)) return std::nullopt;
  Class cls(type->shared_record<TypeKind::ClassDef>());
  const PrecomputedTParams &source = cls.tparams_source();
  switch (source.kind) {
  case PrecomputedTParams::Kind::NotGeneric:
    return std::pair<Class, Arc<TParams>>(std::move(cls), nullptr);
  case PrecomputedTParams::Kind::Precomputed:
    return std::pair<Class, Arc<TParams>>(std::move(cls), source.tparams);
  case PrecomputedTParams::Kind::FromBinding:
    break;
  }
  const binding::KeyTParams key{cls.index()};
  const Arc<TParams> *tparams =
      solver ? solver->get_from_module(module, (*record)->handle.path(), key)
             : ref.solutions->get_hashed_opt<alt::KeyFamily<binding::KeyTParams>>(
                   Hashed<const binding::KeyTParams &>(key));
  if (tparams == nullptr) return std::nullopt;
  return std::pair<Class, Arc<TParams>>(std::move(cls), *tparams);
}

} // namespace

std::shared_ptr<const Stdlib>
build_stdlib(Transaction &transaction, const std::shared_ptr<LoaderFindCache> &loader,
             SysInfo sys_info, const std::shared_ptr<const Stdlib> &placeholder,
             const ThreadPool &pool, bool lazy, const std::function<bool()> &meanwhile) {
  // Every check reads classes of builtins and typing and of the modules builtins imports them
  // from; the other modules of the table (datetime, decimal, uuid, pathlib, enum and what they
  // import) wait until a class of theirs is read.
  const std::function<bool(ModuleName)> eager = [lazy](ModuleName module) {
    if (!lazy) return true;
    for (std::string_view name :
         {"builtins", "typing", "types", "_typeshed", "_collections_abc", "typing_extensions"}) {
      if (module == ModuleName::from_str(name)) return true;
    }
    return false;
  };
  const TableReads reads = stdlib_table_reads(sys_info.version(), eager);
  // The lookups below solve classes, and each first binds its module and the modules that one
  // imports. Binding them needs no table: done on several workers at once, the lookups find
  // them ready.
  const std::atomic<uint32_t> &waiting = transaction.counters().waiting_now;
  spread_over_pool(pool, waiting, reads.modules.size(), meanwhile, [&] {
    return [&](size_t i) {
      if (std::optional<ModuleRef> record =
              stdlib_module(transaction, *loader, sys_info, reads.modules[i])) {
        transaction.demand(*record, Step::Answers);
      }
    };
  });
  // Then the classes are solved on several workers too, each with a solving state of its own:
  // builtins' classes are most of a small check's start, and one thread solving them one
  // after the other would be its longest path. The table below is then built from what they
  // found, in its own order.
  std::vector<std::optional<std::pair<Class, Arc<TParams>>>> found(reads.classes.size());
  spread_over_pool(pool, waiting, reads.classes.size(), meanwhile, [&] {
    return [&, thread_state = std::make_unique<alt::ThreadState>()](size_t i) {
      found[i] = find_standard_class(transaction, *loader, sys_info, *placeholder, *thread_state,
                                     reads.classes[i].first, reads.classes[i].second);
    };
  });
  std::vector<std::string> missing;
  size_t asked = 0;
  auto lookup_now = [&](ModuleName module,
                        const Name &name) -> std::optional<std::pair<Class, Arc<TParams>>> {
    TORVANE_CHECK(asked < reads.classes.size() && reads.classes[asked].first == module &&
                      reads.classes[asked].second == name,
                  "the standard-class table looked up {}.{} out of its order", module, name.view());
    std::optional<std::pair<Class, Arc<TParams>>> result = std::move(found[asked]);
    ++asked;
    if (!result) missing.push_back(fmt::format("{}.{}", module, name.view()));
    return result;
  };
  // A row read later is looked up on the reading thread (inside its own solve), with a solving
  // state of its own. It solves under the placeholder, as the first rows did, so it never
  // reads this table again.
  auto lookup_later = [owner = &transaction, loader, sys_info, placeholder](
                          ModuleName module,
                          const Name &name) -> std::optional<std::pair<Class, Arc<TParams>>> {
    alt::ThreadState own_state;
    auto found =
        find_standard_class(*owner, *loader, sys_info, *placeholder, own_state, module, name);
    if (!found) {
      TORVANE_LOG_WARN("standard class not found in the standard-library stubs: {}.{}", module,
                       name.view());
    }
    return found;
  };
  auto lookup_location = [&](ModuleName module,
                             const Name &name) -> std::optional<std::pair<Module, TextRange>> {
    std::optional<ModuleRef> record = stdlib_module(transaction, *loader, sys_info, module);
    if (!record) return std::nullopt;
    std::shared_ptr<const Exports> exports = transaction.lookup_export(*record);
    std::shared_ptr<const Load> load = (*record)->state.steps.load.get();
    if (!load) return std::nullopt;
    TransactionHandle handle(transaction, *record);
    const ExportLocation *location = exports->exports(handle)->get(name);
    if (location == nullptr || !location->is_defined()) return std::nullopt;
    return std::pair<Module, TextRange>(load->module, location->defined.range);
  };
  auto table = std::make_shared<const Stdlib>(
      Stdlib::new_lazy(sys_info.version(), eager, lookup_now, lookup_later, lookup_location));
  register_table(table, missing);
  // Missing classes are kept as markers: reading one is the bootstrapping internal error, with
  // the class named. None found at all means class definitions are not analysed into classes
  // yet, which every module's own diagnostics already report.
  if (!missing.empty() && missing.size() == asked) {
    TORVANE_LOG_DEBUG("no standard class was found in the standard-library stubs");
  } else if (!missing.empty()) {
    TORVANE_LOG_WARN("standard classes not found in the standard-library stubs: {}",
                     fmt::join(missing, ", "));
  }
  return table;
}

std::vector<std::string> missing_standard_classes(const std::shared_ptr<const Stdlib> &table) {
  auto tables = registered_tables().lock();
  for (const Registered &r : *tables) {
    if (!r.table.owner_before(table) && !table.owner_before(r.table)) return r.missing;
  }
  return {"every standard class"};
}

} // namespace torvane::analysis
