// The incremental analysis engine. A `State` keeps the committed analysis of every module for
// as long as the work that needs it lives (one `check` run, or a whole editor session), with
// the configuration finder and the worker pool. All analysis happens in a `Transaction`: a
// unit of work over a read-locked snapshot of the committed data, with its own table of module
// records that it creates or copies as it goes. A transaction is read-only (dropped, or kept
// for editor requests) or committable (`CommittingTransaction`, its records frozen into the
// state at commit).
//
// Running a transaction (`run_internal`) works in epochs: each epoch queues the modules that
// must be (re)computed and lets every worker of the pool demand their solutions. When a
// module's exported facts change, module demand marks the dependants that used exactly those
// facts, and another epoch runs, until one reports no change. A module whose exports change
// again in an overlapping way within one run (a cycle that keeps changing), or 100 epochs, end
// the run after a coarse invalidation of every transitive dependant and one more epoch.
//
// `Transaction::demand(module, step)` is the one producer of step results; see demand.cpp for
// its protocol. Locks shared by the whole engine:
//   - the committed data sits behind a reader-writer lock; every live transaction holds a read
//     guard, so a commit waits until all other transactions have ended;
//   - a committable transaction holds the state's commit lock from creation to commit, taken
//     before the state's lock;
//   - per module: see module.h;
//   - the transaction's `dirty` set and `changed` list each sit behind their own mutex;
//     invalidation holds `dirty` while it takes a module's `config` lock, never the reverse.

#pragma once

#include "config/finder.h"
#include "graph/locked_map.h"
#include "lib/alt/answers/idle_work.h"
#include "lib/error/errors.h"
#include "lib/state/deps.h"
#include "lib/state/load.h"
#include "lib/state/loader.h"
#include "lib/state/module.h"
#include "lib/state/step.h"
#include "lib/state/steps.h"
#include "lib/state/subscriber.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/handle.h"
#include "util/arc_id.h"
#include "util/check.h"
#include "util/demand_tree.h"
#include "util/fs.h"
#include "util/lock.h"
#include "util/task_heap.h"
#include "util/thread_pool.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace torvane {

namespace analysis {
struct HeldDefinitions;
struct MovedDefinitions;
} // namespace analysis

class Stdlib;
class State;
class Reclaimer;

using Nanos = std::chrono::nanoseconds;

// The time since `start` on the steady clock, never negative.
inline Nanos since(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() < 0 ? Nanos(0) : std::chrono::duration_cast<Nanos>(elapsed);
}

// The statistics the engine's own operations fill.
struct TelemetryTransactionStats {
  Nanos lock_wait{0};
  Nanos step_time{0};
  Nanos work_time{0};
  Nanos stdlib_time{0};
  Nanos stdlib_compute_time{0};
  bool stdlib_reused = false;
  uint64_t step_count = 0;
  uint64_t dirty_count = 0;
  uint64_t queued_count = 0;
  // Modules marked by the coarse invalidation of a cycle or the epoch limit.
  uint64_t invalidated_count = 0;
  // Dependants marked by module demand's change propagation.
  uint64_t rdeps_invalidated = 0;
  uint64_t records_inserted = 0;
  uint64_t memory_files_changed = 0;
  // Export searches (auto-import, workspace symbols): their wall-clock time, and the longest
  // wait of each search before its last worker began, both summed over the searches.
  Nanos export_search_time{0};
  Nanos export_search_start_delay{0};
};

// Lock-free counters of a transaction, zero at creation.
struct StepCounters {
  std::array<std::atomic<uint64_t>, kStepCount> step_nanos{};
  std::array<std::atomic<uint64_t>, kStepCount> step_count{};
  std::atomic<uint64_t> cleaning_nanos{0};
  std::atomic<uint64_t> cleaning_count{0};
  // Solutions steps that solved only the function an edit changed, keeping the rest.
  std::atomic<uint64_t> kept_solves{0};
  // Those of them whose kept part named a definition the edit moved, and was rewritten.
  std::atomic<uint64_t> moved_rewrites{0};
  // Modules whose results held definitions another module's edit moved, rewritten with the
  // current records, and those that could not be and were solved again.
  std::atomic<uint64_t> relocated_modules{0};
  std::atomic<uint64_t> relocations_solved_again{0};
  // Answers steps whose binder took the parsed tree over, and those that bound a copy (the
  // tree was kept for the editor or another reader held it).
  std::atomic<uint64_t> trees_handed_over{0};
  std::atomic<uint64_t> trees_copied{0};
  // Answers steps of dependencies whose tree was dropped after their exports: those that took it
  // back from the latest few dropped, and those that parsed their text again.
  std::atomic<uint64_t> trees_taken_back{0};
  std::atomic<uint64_t> trees_parsed_again{0};
  std::atomic<uint64_t> wait_nanos{0};
  std::atomic<uint64_t> wait_count{0};
  // Demands blocked at this moment on a module step another thread computes.
  std::atomic<uint32_t> waiting_now{0};
  std::atomic<uint64_t> records_created{0};
  std::atomic<uint64_t> records_copied{0};
  std::atomic<uint64_t> import_find_nanos{0};
  std::atomic<uint64_t> import_find_count{0};

  void add_step(Step step, uint64_t nanos) {
    step_nanos[static_cast<size_t>(step)].fetch_add(nanos, std::memory_order_relaxed);
    step_count[static_cast<size_t>(step)].fetch_add(1, std::memory_order_relaxed);
  }
  uint64_t steps_run(Step step) const {
    return step_count[static_cast<size_t>(step)].load(std::memory_order_relaxed);
  }
  // Every step computed so far, of whatever kind.
  uint64_t steps_run() const {
    uint64_t total = 0;
    for (const std::atomic<uint64_t> &count : step_count)
      total += count.load(std::memory_order_relaxed);
    return total;
  }
};

// What commit and the editor's saving copy out of a transaction.
struct TransactionTelemetry {
  TelemetryTransactionStats stats;
  std::array<uint64_t, kStepCount> step_nanos{};
  std::array<uint64_t, kStepCount> step_count{};
  Nanos write_lock_held{0};
  Nanos commit_time{0};
  bool cancelled = false;
};

// The committed data of a state.
struct StateData {
  SmallMap<SysInfo, std::shared_ptr<const Stdlib>> stdlib;
  SmallMap<Handle, ModuleData> modules;
  SmallMap<ArcConfigFile, std::shared_ptr<LoaderFindCache>> loaders;
  MemoryFiles memory;
  // Commits that changed a module's text or applied an invalidation.
  uint64_t generation = 0;
  Epoch now = 0;
};

// The value of a run stopped by its transaction's cancellation flag.
struct Cancelled {};

// How a run of a transaction ended: it finished (every module it was given reached what was
// required of it), or it was cancelled and stopped with work left. A caller states what it does
// with the outcome; it cannot drop it unread.
class [[nodiscard]] RunOutcome {
public:
  static RunOutcome finished_run() { return RunOutcome(false); }
  explicit RunOutcome(Cancelled) : cancelled_(true) {}

  bool finished() const { return !cancelled_; }
  bool was_cancelled() const { return cancelled_; }
  // For a transaction whose cancellation flag no one holds (a command-line run): a cancelled
  // run there is a broken invariant.
  void expect_not_cancelled() const {
    TORVANE_CHECK(!cancelled_, "a run that nothing can cancel was cancelled");
  }
  // For a caller that goes on the same way either way: whoever set the flag answers for the
  // cancelled work (the transaction is dropped, or committed with its flag recorded).
  void ignore_cancellation() const {}

private:
  explicit RunOutcome(bool cancelled) : cancelled_(cancelled) {}
  bool cancelled_;
};

class Transaction;

// Called by module demand after a module's Solutions step, on the worker that computed it and
// before the module's answers may be dropped.
using OnSolved = std::function<void(const Handle &, Transaction &)>;

// What one module recorded of another while a lookup handle was alive.
struct ModuleDep {
  enum class Kind : uint8_t {
    Exists,
    ExportedKey,
    NameExists,
    NameMetadata,
    Wildcard,
    Untracked,
    ClassFieldAccess,
  };
  Kind kind = Kind::Exists;
  py::Name name;
  std::optional<AnyExportedKey> key;
  uint32_t class_index = 0;

  static ModuleDep exists() { return ModuleDep{}; }
  static ModuleDep exported_key(AnyExportedKey key) {
    return ModuleDep{Kind::ExportedKey, {}, std::move(key), 0};
  }
  static ModuleDep name_exists(py::Name name) {
    return ModuleDep{Kind::NameExists, std::move(name), std::nullopt, 0};
  }
  static ModuleDep name_metadata(py::Name name) {
    return ModuleDep{Kind::NameMetadata, std::move(name), std::nullopt, 0};
  }
  static ModuleDep wildcard() { return ModuleDep{Kind::Wildcard, {}, std::nullopt, 0}; }
  static ModuleDep untracked() { return ModuleDep{Kind::Untracked, {}, std::nullopt, 0}; }
  static ModuleDep class_field_access(uint32_t index) {
    return ModuleDep{Kind::ClassFieldAccess, {}, std::nullopt, index};
  }

  // Applies this use to the record kept for the other module.
  void apply(ModuleDeps &deps) const;
};

class Transaction {
public:
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  virtual ~Transaction();

  // ---- Read accessors: never compute; a module the transaction touched is answered from
  // the transaction alone, others from the committed state.
  std::shared_ptr<const Load> get_load(const Handle &handle) const;
  std::optional<Module> get_module_info(const Handle &handle) const;
  std::shared_ptr<const py::Parsed> get_ast(const Handle &handle) const;
  std::shared_ptr<const ParsedModule> get_parsed_module(const Handle &handle) const;
  std::shared_ptr<const ModuleAnswers> get_answers(const Handle &handle) const;
  std::shared_ptr<const ModuleSolutions> get_solutions(const Handle &handle) const;
  std::optional<Require> get_require(const Handle &handle) const;
  // The configuration of a module the transaction or the state knows; creates nothing.
  std::optional<ArcConfigFile> get_config(const Handle &handle) const;
  // With exactly one table, that one whatever is asked; otherwise the table of that SysInfo
  // (one without the standard classes when no run has prepared one).
  std::shared_ptr<const Stdlib> get_stdlib(SysInfo sys_info) const;
  // Module names of the committed modules, then of the transaction's own.
  SmallSet<ModuleName> modules() const;
  // The transaction's own handles, then the committed ones it does not hold.
  std::vector<Handle> handles() const;
  // The modules that depend on this one (other files only); creates records on the way.
  SmallSet<Handle> get_rdeps(const Handle &handle);
  // Every module that depends on this one, directly or not, and the module itself.
  SmallSet<Handle> get_transitive_rdeps(const Handle &handle);

  // ---- Module records and demand.
  // The record of the module, found or created; the bool is true when this call created it
  // from nothing (`require` is used only then).
  std::pair<ModuleRef, bool> get_module_ex(const Handle &handle, Require require);
  // Brings the module up to `step` in this epoch (see demand.cpp).
  void demand(const ModuleRef &module, Step step);
  // Whether `demand(module, step)` has nothing to do: the module is validated in this epoch
  // and at the step or past it (a real step only: an invalid byte is left to `demand`, where it
  // is fatal). Inline: most demands are of such modules.
  bool demand_is_done(const ModuleRef &module, Step step) const {
    const ModuleStateMut &s = module->state;
    if (s.validated.load(std::memory_order_acquire) != now()) return false;
    const uint8_t last = s.steps.last_step.load(std::memory_order_acquire);
    return last < kStepCount && last >= static_cast<uint8_t>(step);
  }
  // Demands Exports and returns them.
  std::shared_ptr<const Exports> lookup_export(const ModuleRef &module);
  std::shared_ptr<const Exports> get_exports_data(const Handle &handle);
  std::shared_ptr<const ExportTable> get_exports(const Handle &handle);
  // `Exports::location_before_cycle` of the module: where a walk of a re-export chain that came
  // back to it goes on.
  std::optional<ChainStepBack> export_location_before_cycle(const Handle &handle,
                                                            const py::Name &name, size_t limit);
  // Whether `dimkits` can be imported from `origin` under the configuration.
  bool tensor_shapes_available(const ArcConfigFile &config, const Handle &origin);

  // ---- Import finding.
  std::shared_ptr<LoaderFindCache> get_cached_loader(const ArcConfigFile &config);
  FindingOrError<Handle> import_handle(const Handle &importer, ModuleName module);
  FindingOrError<Handle> import_handle_prefer_executable(const Handle &importer, ModuleName module,
                                                         bool search_extra_roots);
  FindingOrError<Handle> import_handle_including_replaced(const Handle &importer, ModuleName module,
                                                          ModuleStyle style,
                                                          std::optional<ModuleStyle> fallback,
                                                          bool search_extra_roots);

  // ---- Running.
  // The public entry that runs a transaction: brings the modules of `handles` (and what they
  // depend on) to `require`, in as many epochs as their export changes need. Every command, the
  // language and type servers and the tools run through it.
  RunOutcome run_internal(std::span<const Handle> handles, Require require,
                          const ThreadPool *custom_pool = nullptr);
  // Works off what module demand queued outside a run (a reader that brought a checked module
  // part of the way), with the epochs that any resulting change needs; afterwards the
  // transaction can be committed.
  RunOutcome finish_pending_work(const ThreadPool *custom_pool = nullptr) {
    return run_internal({}, Require::OnDemand, custom_pool);
  }
  // Starts an epoch and runs nothing: what was marked since the last one (a buffer set by
  // `set_memory`) is looked at when a module is first demanded, and only the steps demanded
  // are computed. For an editor request that needs part of one module before its whole solve;
  // such a transaction is read and dropped, never committed.
  // The standard-library tables of `handles` are made first when missing.
  void start_epoch_on_demand(std::span<const Handle> handles);
  // One epoch; true when it was cancelled. `sizes`, when given, holds the file size of each of
  // `handles` (by position), read beforehand.
  bool run_step(std::span<const Handle> handles, Require require, const ThreadPool *custom_pool,
                const std::vector<uintmax_t> *sizes = nullptr);
  // The loop every worker runs; true when it found the transaction cancelled. With `growth`,
  // work left waiting asks the batch for more workers.
  bool work(const PoolGrowth *growth = nullptr);
  // Marks every transitive dependant of the records (and the records) `DIRTY_DEPS`.
  void invalidate_rdeps(std::vector<ModuleRef> records);
  // After a cancelled epoch: keeps the modules of `handles` not at their solutions and the
  // `dirty` ones it had taken, for the next epoch to queue.
  void keep_unfinished(std::span<const Handle> handles, const SmallSet<ModuleRef> &dirty);
  // Queues the kept modules that are not among `fresh` and `dirty` (queued already); returns
  // how many it queued.
  size_t resume_unfinished(const std::vector<std::pair<uintmax_t, ModuleRef>> &fresh,
                           const SmallSet<ModuleRef> &dirty);
  void reset_cancellation() { work_heap_.reset_cancellation(); }
  CancellationHandle cancellation_handle() const { return work_heap_.cancellation_handle(); }

  // ---- Invalidation and unsaved buffers (between runs, with exclusive access).
  void invalidate_disk(std::span<const std::filesystem::path> paths);
  void invalidate_config();
  void invalidate_find_for_configs(SmallSet<ArcConfigFile> configs);
  // Whether a configuration change was found.
  bool invalidate_events(const CategorizedEvents &events);
  void set_memory(std::vector<std::pair<std::filesystem::path, SharedContents>> files);

  // ---- Errors and counts.
  error::Errors get_errors(std::span<const Handle> handles) const;
  error::Errors get_all_errors() const;
  size_t module_count() const;
  // (lines of the modules in `project`, lines of every other module).
  std::pair<size_t, size_t> split_line_count(const SmallSet<Handle> &project) const;
  // Recomputes every module's steps after Load once, one module at a time, and writes the
  // CSV of step timings to `path`; leaves the transaction without a subscriber.
  Status report_timings(const std::filesystem::path &path);

  // ---- Options and statistics.
  void set_subscriber(std::unique_ptr<Subscriber> subscriber) {
    subscriber_ = std::move(subscriber);
  }
  Subscriber *subscriber() const { return subscriber_.get(); }
  void set_on_solved(OnSolved callback) { on_solved_ = std::move(callback); }
  // A report written for every module right after its Solutions step, on the worker that
  // computed it, while the module's answers (and the syntax tree they own) are still held.
  // The modules then keep their trace tables and are solved whole, whoever needs them.
  void set_module_report(OnSolved report) { module_report_ = std::move(report); }
  bool has_module_report() const { return module_report_ != nullptr; }
  void enable_demand_tree() { demand_tree_ = std::make_shared<DemandCollector>(); }
  const std::shared_ptr<DemandCollector> &demand_tree() const { return demand_tree_; }
  Require default_require() const { return default_require_; }
  Epoch base() const { return base_; }
  Epoch now() const { return now_.load(std::memory_order_relaxed); }
  bool recorded_change() const { return recorded_change_.load(std::memory_order_relaxed); }
  State &state() const { return *state_; }
  const StateData &committed() const { return **readable_; }
  TelemetryTransactionStats stats() const { return *stats_.lock(); }
  void add_export_search_timing(Nanos wall, Nanos start_delay) {
    auto stats = stats_.lock();
    stats->export_search_time += wall;
    stats->export_search_start_delay += start_delay;
  }
  StepCounters &counters() { return counters_; }
  const StepCounters &counters() const { return counters_; }
  FileSystemStats &file_stats() { return file_stats_; }
  MemoryFilesLookup memory_lookup() const {
    return MemoryFilesLookup{&committed().memory, &memory_overlay_};
  }
  // Notes one export lookup in the demand tree, when the transaction keeps one.
  void record_demand_exports_event(ModuleName asking, ModuleName target, std::string_view text);
  // The records the transaction holds (tests and reports).
  size_t own_module_count() const { return updated_modules_.len(); }
  ModuleRef own_record(const Handle &handle) const;

protected:
  friend class State;
  friend class TransactionHandle;
  friend class TransactionManager;
  Transaction(State &state, RwLock<StateData>::ReadGuard readable, Require default_require,
              std::unique_ptr<Subscriber> subscriber, Nanos lock_wait);

private:
  // demand.cpp
  // `demand`; with `leave_busy`, returns at once when a worker of this transaction that will
  // queue the module's next step is computing it (`ComputingState::holder_queues_next`).
  void demand_impl(const ModuleRef &module, Step step, bool leave_busy);
  // Whether it re-validated the module; nothing when it left a busy module (`demand_impl`).
  std::optional<bool> clean(const ModuleRef &module, bool leave_busy);
  // Takes the module's computing right, noting whether the holder queues the next step.
  void take_computing(ModuleStateMut &state, ComputingState &computing) const;
  void reset(ModuleDataMut &module, bool drop_ast);
  StepContext step_context(ModuleDataMut &module, const ArcConfigFile &config, Require require,
                           std::shared_ptr<const Stdlib> stdlib, TransactionHandle *lookup,
                           bool tensor_shapes);
  void compute(StepsMut &steps, Step step, const StepContext &context);
  // Hands the Solutions step the module's results from before an edit of its text, when they
  // may be kept in part (`StepContext::previous_answers`).
  void offer_previous(ModuleDataMut &module, StepContext &context);
  // `*moved`: what the module's edit moved, when it moved definitions.
  ModuleChanges detect_changes(ModuleDataMut &module, TransactionHandle &lookup,
                               std::shared_ptr<const analysis::MovedDefinitions> *moved);
  // After a run's epoch: rewrites the results of every module that may hold the earlier records
  // of the definitions an edit moved in this run (`moved_`), from the dependants of the edited
  // module on; those that cannot be rewritten are marked to be solved again. True when some
  // were marked (another epoch is due). The modules are looked at on `pool`.
  bool relocate_moved(const ThreadPool &pool);
  void propagate_changes(const ModuleRef &module, const ModuleChanges &changes);
  // Marks the dependants of `module` that used what `changes` names.
  void mark_dependants(const ModuleRef &module, const ModuleChanges &changes);
  void release_unneeded(ModuleDataMut &module, Step step, Step target, Require require);
  // The latest trees dropped after a demand for exports alone (`release_unneeded`): most such
  // modules have their answers asked for soon after, and take the tree back instead of parsing
  // again. At most `kDroppedTreesKept` are kept, none for longer than `kDroppedTreeSteps` module
  // steps of the run (a module not asked by then is rarely asked at all, and the trees would
  // stay to the end of the run).
  static constexpr size_t kDroppedTreesKept = 24;
  static constexpr uint64_t kDroppedTreeSteps = 512;
  struct DroppedTree {
    Handle handle;
    std::shared_ptr<const ParsedModule> tree;
    // `StepCounters::steps_run()` when dropped; ages are differences, modulo 2^64, so that
    // they stay right when a reused transaction counts its steps from zero again.
    uint64_t dropped_at;
  };
  void keep_dropped_tree(const Handle &handle, std::shared_ptr<const ParsedModule> tree);
  std::shared_ptr<const ParsedModule> take_dropped_tree(const Handle &handle);
  // After a computed step: lets go of the trees kept too long.
  void age_dropped_trees();
  bool imports_changed(ModuleDataMut &module);
  // Whether the module's kept diagnostics were chosen under a configuration it no longer has.
  bool errors_filtered_elsewise(ModuleDataMut &module);
  ArcConfigFile config_for(const Handle &handle) const;
  // stdlib.cpp
  // Builds the missing standard-class tables. Workers left without a standard-library module
  // to bind meanwhile bring the run's new modules (`handles`, at `require`) to their exports,
  // which need no table; `prestarted_` counts them.
  void prepare_stdlib(std::span<const Handle> handles, Require require, const ThreadPool &pool);
  // invalidate.cpp
  void mark_dirty_locked(SmallSet<ModuleRef> &dirty, const ModuleRef &module, uint64_t flag);
  std::vector<ArcConfigFile> configs_in_use() const;

  State *state_;
  std::optional<RwLock<StateData>::ReadGuard> readable_;
  mutable Mutex<TelemetryTransactionStats> stats_;
  StepCounters counters_;
  FileSystemStats file_stats_;
  Mutex<std::vector<DroppedTree>> dropped_trees_;
  std::atomic<bool> trees_dropped_kept_{false};
  std::shared_ptr<DemandCollector> demand_tree_;

  LockedMap<Handle, ModuleRef> updated_modules_;
  std::unique_ptr<LockedMap<ArcConfigFile, std::shared_ptr<LoaderFindCache>>> loaders_;
  SmallMap<SysInfo, std::shared_ptr<const Stdlib>> stdlib_;
  // The tables built here that look classes up on first use, through this transaction.
  std::vector<std::shared_ptr<const Stdlib>> lazy_stdlib_;
  Mutex<SmallSet<ModuleRef>> dirty_;
  std::unique_ptr<Subscriber> subscriber_;
  OnSolved on_solved_;
  OnSolved module_report_;
  MemoryFilesOverlay memory_overlay_;
  // By buffer module: the modules of the buffer's file whose text changed with the buffer but
  // which are left to whoever demands them next. The buffer's module, which is checked with
  // the same text at once, stands in for them: a change of its exports is a change of theirs
  // and reaches their dependants (`propagate_changes`). An edit that changes no export thus
  // costs one module, not two.
  SmallMap<ModulePath, SmallSet<Handle>> buffer_files_;
  Mutex<std::vector<std::pair<ModuleRef, ModuleChanges>>> changed_;
  // The modules solved in this transaction whose edit moved definitions (what other modules may
  // still hold of them), and every module solved in it (whose results read the current ones).
  // By handle: a record held past the run would outlive the commit's hand-over.
  Mutex<std::vector<std::pair<Handle, std::shared_ptr<const analysis::MovedDefinitions>>>> moved_;
  Mutex<SmallSet<Handle>> solved_here_;
  TaskHeap<Step, ModuleRef> work_heap_;
  // prefetch.cpp
  // The modules that the binding of a module a worker's solve read found among its imports,
  // to be bound ahead of their readers by the workers that wait meanwhile for a key another
  // worker has claimed (while one worker finds or drives a large group, the others wait, and
  // that worker would bind each module it reads on its own). Binding waits for no claim, and
  // a module's binding is the same whichever thread makes it. Emptied after every epoch.
  class Prefetch final : public alt::IdleWork {
  public:
    explicit Prefetch(Transaction &transaction) : transaction_(&transaction) {}
    // Binds the newest noted module that nobody has bound or is binding; false when none.
    bool run_one() override;
    // Whether a module was noted lately.
    bool may_come() const override;
    // After the binding of a module demanded from inside a worker's solve (or from a prefetch,
    // up to a depth): its imports that are not bound yet.
    void note_found(const TransactionHandle &lookup);
    void clear();

  private:
    struct Queue {
      std::vector<std::pair<ModuleRef, uint8_t>> modules;
      SmallSet<ModuleRef> noted;
    };
    Transaction *transaction_;
    Mutex<Queue> queue_;
    std::atomic<int64_t> last_noted_nanos_{0};
    // The modules bound ahead in this epoch.
    std::atomic<size_t> made_{0};
  };
  Prefetch prefetch_{*this};
  // Modules of the run that `prepare_stdlib` created and queued itself; the first epoch counts
  // them as queued.
  size_t prestarted_ = 0;
  // The modules a cancelled epoch had queued (or left short of their solutions): the heap
  // dropped them, and neither fresh nor dirty any more, the next epoch would not queue them.
  std::vector<ModuleRef> unfinished_;
  Epoch base_;
  std::atomic<Epoch> now_;
  std::atomic<bool> recorded_change_{false};
  Require default_require_;
};

// A transaction that holds the state's commit lock until it is committed or dropped.
class CommittingTransaction final : public Transaction {
public:
  ~CommittingTransaction() override;

private:
  friend class State;
  CommittingTransaction(State &state, Mutex<Ok>::Guard commit_guard,
                        RwLock<StateData>::ReadGuard readable, Require default_require,
                        std::unique_ptr<Subscriber> subscriber, Nanos lock_wait);
  std::optional<Mutex<Ok>::Guard> commit_guard_;
};

class State {
public:
  // `threads`: none for a pool that runs everything on the calling thread.
  State(ConfigFinder config_finder, std::optional<ThreadCount> threads);
  // Frees what earlier commits handed to the reclaiming thread before anything else goes.
  ~State();
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  std::unique_ptr<Transaction> new_transaction(Require default_require,
                                               std::unique_ptr<Subscriber> subscriber);
  // Blocks until no other committable transaction lives.
  std::unique_ptr<CommittingTransaction>
  new_committable_transaction(Require default_require, std::unique_ptr<Subscriber> subscriber);
  // None at once while another committable transaction lives.
  std::unique_ptr<CommittingTransaction> try_new_committable_transaction();

  void commit_transaction(std::unique_ptr<CommittingTransaction> transaction,
                          TransactionTelemetry *telemetry = nullptr);
  // Commits and gives a read-only transaction over the result; no other commit can come in
  // between. With `replaced`, the data the commit replaced is handed over in it instead of
  // being dropped here: an editor drops it after it has published what the commit brought,
  // and the earlier results are then freed on a thread of their own (`wait_reclaimed`).
  std::unique_ptr<Transaction>
  commit_transaction_downgrade(std::unique_ptr<CommittingTransaction> transaction,
                               TransactionTelemetry &telemetry,
                               std::shared_ptr<void> *replaced = nullptr);

  // Whether a module analysed only on demand keeps its syntax tree after a demand that asked
  // for no more than its exports. Kept by default, for the editor features that read the trees
  // of other modules; a one-shot check, which never reads them, drops them and parses a module
  // again if its answers are asked for later.
  void set_keep_dependency_trees(bool keep) { keep_dependency_trees_ = keep; }
  bool keep_dependency_trees() const { return keep_dependency_trees_; }

  // Whether the state serves one run and is never checked again after an edit. Off by default,
  // for the editor's rechecks. When on, a module records only whom it read of the other modules,
  // not what (the names, classes and aliases that decide whether a change reaches it): a change
  // found inside the run reaches every reader, which is what an absent record means
  // (`mark_dependants`). And a module done with its Solutions forgets the imports it resolved,
  // which only its own analysis and the recheck of its imports read. Both would otherwise live
  // to the end of the run for every module.
  void set_checked_once(bool once) { checked_once_ = once; }
  bool checked_once() const { return checked_once_; }

  // Whether the standard-class table of the bundled stubs looks up only the classes of builtins
  // and typing (and of the modules builtins imports from) at once, and every other class when it
  // is first read. Off by default: the editor's completions offer what the loaded modules
  // export, so its table loads them all. A one-shot check that reads no more than its own
  // modules' errors turns it on.
  void set_lazy_standard_classes(bool lazy) { lazy_standard_classes_ = lazy; }
  bool lazy_standard_classes() const { return lazy_standard_classes_; }

  // What the analysis builds and keeps for its later readers (`EditorData`): all of it by
  // default, for the editor; a one-shot check keeps what its reports read.
  void set_editor_data(EditorData data) { editor_data_ = data; }
  EditorData editor_data() const { return editor_data_; }

  const ConfigFinder &config_finder() const { return config_finder_; }
  const ThreadPool &threads() const { return threads_; }
  UniqueFactory &uniques() { return uniques_; }
  // The committed epoch (takes the read lock).
  Epoch now() const { return data_.read()->now; }
  uint64_t generation() const { return data_.read()->generation; }
  size_t committed_module_count() const { return data_.read()->modules.len(); }
  // Returns once the results handed over by earlier commits are freed; gives how many
  // hand-overs have been freed in all.
  uint64_t wait_reclaimed() const;
  // How many runs transactions on this state have started; a run counts from its start.
  uint64_t started_runs() const { return run_count_.load(std::memory_order_acquire); }

private:
  friend class Transaction;
  friend class TransactionManager;
  // What a commit replaced, dropped by the caller after the write lock is released.
  struct Replaced {
    std::vector<std::pair<Handle, ModuleData>> modules;
    std::vector<std::shared_ptr<LoaderFindCache>> loaders;
  };
  // Freezes the records, takes the write lock and swaps everything in; returns what was
  // replaced. The write guard is handed to `locked`, which runs before it is released.
  // What `commit_transaction_downgrade` hands to its caller: freed on the reclaiming thread
  // once the caller lets go.
  std::shared_ptr<void> hand_over_later(Replaced dropped,
                                        std::unique_ptr<CommittingTransaction> transaction);
  Replaced commit_locked(Transaction &transaction, TransactionTelemetry &telemetry,
                         const std::function<void(RwLock<StateData>::WriteGuard &)> &locked);

  // What a module's solutions name of other modules' definitions, read the first time an edit
  // that moved definitions looks at them and kept while they are its solutions: the next such
  // edit tells from it alone that they hold nothing moved. Filled and read only by the pass
  // that swaps moved definitions, on its calling thread.
  struct HeldBy {
    std::weak_ptr<const ModuleSolutions> solutions;
    std::shared_ptr<const analysis::HeldDefinitions> held;
  };
  Mutex<SmallMap<Handle, HeldBy>> held_definitions_;

  ConfigFinder config_finder_;
  ThreadPool threads_;
  UniqueFactory uniques_;
  RwLock<StateData> data_;
  std::atomic<uint64_t> run_count_{0};
  Mutex<Ok> commit_lock_;
  bool keep_dependency_trees_ = true;
  bool checked_once_ = false;
  bool lazy_standard_classes_ = false;
  EditorData editor_data_ = EditorData::All;
  // Shared with the replaced data handed out by `commit_transaction_downgrade`, which may be
  // dropped after the state.
  std::shared_ptr<Reclaimer> reclaimer_;
};

} // namespace torvane
