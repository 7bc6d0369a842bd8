// Module demand: the one operation that brings a module of a transaction up to a step.
//
// `demand(module, step)` does, in this order:
//   1. re-validation (`clean`), when the module's results date from an earlier epoch: its
//      dirty flags decide which results survive (a changed text drops everything but the new
//      load; a change in a module it used keeps the load and the syntax tree; imports that now
//      resolve differently likewise; a raised level drops everything);
//   2. the step loop: each missing step is computed by exactly one thread, the one holding the
//      module's `computing` flag; other threads that need the module wait on its condition
//      variable and then read the published slot without a lock. A worker that took the module
//      off the queue does not wait for a holder that is itself a worker of the run: that one
//      finishes the module or queues its next step, so the worker takes other work instead;
//   3. after a recomputed Solutions step, change detection against the results kept by the
//      last reset, and propagation of a change to the dependants that used the changed facts;
//   4. release of results nobody needs any more (the tree after Answers, the answers after
//      Solutions, below `Require::Everything`, and with them, in a state checked once, the
//      resolved imports) and progress calls;
//   5. queueing of the module's next step when its level asks for the whole pipeline.
//
// Why two modules that demand each other's exports from two workers cannot deadlock: a
// thread holds a module's `computing` flag only while it computes one step of that module,
// and the steps that hold it while asking other modules ask only for earlier steps of them
// (Answers asks for Exports, Solutions for Answers); Load, Ast and Exports ask nobody. The
// lazily computed parts of an export table are computed by the asking thread, outside any
// flag, and a thread that re-enters one of them gets an empty value (graph/calculation.h).
// Change detection runs after the flag is released.

#include "lib/alt/class/class_members.h"
#include "lib/state/handle.h"
#include "lib/state/internal/analysis.h"
#include "lib/state/internal/reuse.h"
#include "lib/state/state.h"
#include "types/stdlib.h"
#include "util/log.h"

#include <chrono>

namespace torvane {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t nanos_since(Clock::time_point start) {
  auto elapsed = Clock::now() - start;
  return static_cast<uint64_t>(
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
}

// The right to re-validate a module or compute one of its steps, released exactly once, also
// when a failure unwinds through the computation, so that waiters are never left blocked.
class ComputingFlag {
public:
  explicit ComputingFlag(ModuleStateMut &state) : state_(&state) {}
  ComputingFlag(const ComputingFlag &) = delete;
  ComputingFlag &operator=(const ComputingFlag &) = delete;
  ~ComputingFlag() { release(); }

  void release() {
    if (state_ == nullptr) return;
    {
      auto computing = state_->computing.lock();
      *computing = ComputingState{};
    }
    state_->condvar.notify_all();
    state_ = nullptr;
  }

private:
  ModuleStateMut *state_;
};

// Whether the text read now differs from the module's loaded text.
bool text_changed(const Module &old_module, const FileContents &contents,
                  const std::optional<Error> &failure) {
  if (failure) return true;
  if (const auto *text = contents.text()) {
    if (old_module.notebook() != nullptr) return true;
    return old_module.contents() != **text;
  }
  const Notebook *old_notebook = old_module.notebook();
  if (old_notebook == nullptr) return true;
  return !notebooks_equal(*old_notebook, **contents.as_notebook());
}

template <typename T> std::shared_ptr<const T> required(std::shared_ptr<const T> value, Step step) {
  if (!value) TORVANE_FATAL("{} requires the results of the steps before it", step_name(step));
  return value;
}

// Whether a module's tree leaves its slot once the module has its Answers: always, unless the
// editor keeps it (its levels read the trees of the modules it needs whole).
bool tree_dropped_after_answers(Require require, EditorData editor_data) {
  return require != Require::Everything || editor_data == EditorData::None;
}

// The four styles that bring a name in from another module.
bool is_import_style(DefinitionStyleKind kind) {
  switch (kind) {
  case DefinitionStyleKind::AliasedImport:
  case DefinitionStyleKind::SelfNamedImport:
  case DefinitionStyleKind::FromImport:
  case DefinitionStyleKind::DottedModuleImport:
    return true;
  case DefinitionStyleKind::ScopeDeclaration:
  case DefinitionStyleKind::AnnotatedAssignment:
  case DefinitionStyleKind::LocalDefinition:
  case DefinitionStyleKind::ModuleGlobal:
  case DefinitionStyleKind::UnresolvedRelativeImport:
  case DefinitionStyleKind::Deletion:
    return false;
  }
  TORVANE_UNREACHABLE("definition style {}", static_cast<int>(kind));
}

bool styles_differ(const DefinitionStyle &a, const DefinitionStyle &b) {
  const bool ai = is_import_style(a.kind), bi = is_import_style(b.kind);
  if (ai != bi) return true;
  if (!ai) return false;
  if (a.kind != b.kind || a.module != b.module) return true;
  return a.kind == DefinitionStyleKind::AliasedImport && a.imported != b.imported;
}

template <typename Map> bool entry_differs(const Map &a, const Map &b, const py::Name &name) {
  const auto *x = a.get(name);
  const auto *y = b.get(name);
  if ((x == nullptr) != (y == nullptr)) return true;
  return x != nullptr && !(*x == *y);
}

bool in_optional(const std::optional<NameSet> &set, const py::Name &name) {
  return set && set->contains(name);
}

// The per-name facts of two export tables that dependants may have read.
bool metadata_differs(const Exports &old_exports, const Exports &new_exports, const py::Name &name,
                      const Definition &old_def, const Definition &new_def) {
  const Definitions &a = old_exports.definitions();
  const Definitions &b = new_exports.definitions();
  return styles_differ(old_def.style, new_def.style) ||
         entry_differs(a.deprecated, b.deprecated, name) ||
         entry_differs(a.final_names, b.final_names, name) ||
         entry_differs(a.special_exports, b.special_exports, name) ||
         old_def.only_in_main_guard != new_def.only_in_main_guard ||
         a.implicitly_imported_submodules.contains(name) !=
             b.implicitly_imported_submodules.contains(name) ||
         old_exports.unanalyzable_dunder_all_names().contains(name) !=
             new_exports.unanalyzable_dunder_all_names().contains(name) ||
         in_optional(old_exports.explicit_dunder_all_names(), name) !=
             in_optional(new_exports.explicit_dunder_all_names(), name);
}

void compare_exports(const Exports &old_exports, const std::shared_ptr<const Exports> &new_ptr,
                     TransactionHandle &lookup, ModuleChanges &changes) {
  const Exports &new_exports = *new_ptr;
  const auto &old_defs = old_exports.definitions().definitions;
  const auto &new_defs = new_exports.definitions().definitions;
  for (const auto &[name, old_def] : old_defs) {
    const Definition *new_def = new_defs.get(name);
    if (new_def == nullptr) {
      changes.add_name_existence(name);
    } else if (metadata_differs(old_exports, new_exports, name, old_def, *new_def)) {
      changes.add_name_metadata(name);
    }
  }
  for (const auto &[name, def] : new_defs) {
    if (!old_defs.contains_key(name)) changes.add_name_existence(name);
  }
  // Sets the previous exports never computed cannot have been read by anybody.
  if (auto old_env = old_exports.environment_wildcard_if_computed()) {
    std::shared_ptr<const NameSet> new_env = new_exports.environment_wildcard(lookup);
    for (const py::Name &name : **old_env) {
      if (!new_env->contains(name)) changes.add_name_metadata(name);
    }
    for (const py::Name &name : *new_env) {
      if (!(*old_env)->contains(name)) changes.add_name_metadata(name);
    }
  }
  if (auto old_wildcard = old_exports.wildcard_if_computed()) {
    std::shared_ptr<const NameSet> new_wildcard = new_exports.wildcard(lookup);
    if (*old_wildcard != new_wildcard) {
      bool differ = (*old_wildcard)->len() != new_wildcard->len();
      for (const py::Name &name : **old_wildcard) {
        if (differ) break;
        differ = !new_wildcard->contains(name);
      }
      if (differ) changes.deps().wildcard = true;
    }
  }
  // Where a re-exported name ends is read from the module that forwards it, not from the end
  // of its chain: facts that readers may have read and that differ now are a change of this
  // module.
  for (const auto &[name, old_facts] : old_exports.recorded_chain_facts()) {
    if (lookup.chain_facts(lookup.module_data(), new_ptr, name) != old_facts) {
      changes.add_name_metadata(name);
    }
  }
}

// The transaction whose worker loop runs on this thread, if any, and that loop's
// cancellation flag.
thread_local const Transaction *working_for = nullptr;
thread_local const std::atomic<bool> *working_cancelled = nullptr;

// Waits for the thread computing a step of `s` to release it; counted as waiting meanwhile, so
// that work started in parallel can tell that more workers would only wait too.
template <typename Guard>
void wait_for_holder(StepCounters &counters, ModuleStateMut &s, Guard &computing) {
  counters.waiting_now.fetch_add(1, std::memory_order_relaxed);
  s.condvar.wait(computing);
  counters.waiting_now.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace

void Transaction::take_computing(ModuleStateMut &state, ComputingState &computing) const {
  computing.held = true;
  computing.holder_queues_next = working_for == this && state.get_require() != Require::OnDemand;
}

bool Transaction::work(const PoolGrowth *growth) {
  // The handle keeps the flag alive for the loop; the solves read it through a plain pointer.
  const CancellationHandle cancellation = work_heap_.cancellation_handle();
  struct Working {
    const Transaction *outer;
    const std::atomic<bool> *outer_cancelled;
    alt::IdleWork *outer_idle;
    ~Working() {
      working_for = outer;
      working_cancelled = outer_cancelled;
      alt::exchange_idle_work(outer_idle);
    }
  } working{std::exchange(working_for, this), std::exchange(working_cancelled, cancellation.flag()),
            alt::exchange_idle_work(&prefetch_)};
  const alt::MemberViewsKeptForRun views;
  return work_heap_.work(
      [this](Step, ModuleRef record) { demand_impl(record, Step::Solutions, true); }, growth);
}

void Transaction::demand(const ModuleRef &module, Step step) {
  // Most demands are reads of a module validated in this epoch and already at the step: they
  // return here, without entering the whole demand (its frame alone costs more than the test).
  if (demand_is_done(module, step)) return;
  demand_impl(module, step, false);
}

void Transaction::demand_impl(const ModuleRef &module, Step step, bool leave_busy) {
  ModuleDataMut &m = *module;
  ModuleStateMut &s = m.state;
  // A module validated in this epoch and already at the step returns here, before the step's
  // byte is decoded and the loop is entered (a real step only: an invalid byte goes the long
  // way, where it is fatal).
  const bool validated_now = s.validated.load(std::memory_order_acquire) == now();
  if (validated_now) {
    const uint8_t last = s.steps.last_step.load(std::memory_order_acquire);
    if (last < kStepCount && last >= static_cast<uint8_t>(step)) return;
  }
  bool did_work = false;
  if (!validated_now) {
    const std::optional<bool> cleaned = clean(module, leave_busy);
    if (!cleaned) return;
    did_work |= *cleaned;
  }

  for (;;) {
    std::optional<Step> next = next_step(s.steps.last());
    if (!next || *next > step) break;

    const auto wait_start = Clock::now();
    std::optional<Step> todo;
    {
      auto computing = s.computing.lock();
      for (;;) {
        next = next_step(s.steps.last());
        if (!next || *next > step) break;
        if (computing->held) {
          // The holder queues the next step itself; the heap has other work meanwhile.
          if (leave_busy && computing->holder_queues_next) break;
          wait_for_holder(counters_, s, computing);
          continue;
        }
        take_computing(s, *computing);
        todo = next;
        break;
      }
    }
    if (const uint64_t waited = nanos_since(wait_start); waited > 1000) {
      counters_.wait_nanos.fetch_add(waited, std::memory_order_relaxed);
      counters_.wait_count.fetch_add(1, std::memory_order_relaxed);
    }
    if (!todo) break;

    ComputingFlag flag(s);
    const auto start = Clock::now();
    const Require require = s.get_require();
    std::shared_ptr<const Stdlib> stdlib = get_stdlib(m.handle.sys_info());
    TransactionHandle lookup(*this, module);
    {
      // A copy, not the lock held across the step: a step demands other modules, whose steps
      // would take their configuration locks while this one is held, in both orders when two
      // modules import each other. A configuration is replaced only between runs, and its
      // replacement marks the module dirty, so the copy cannot be stale for a finished step.
      const ArcConfigFile config = *m.config.read();
      // Only the answers' solver reads the switch; recorded with the answers that used it. The
      // probe may unpack the built-in third-party archives, which the earlier steps of the
      // first modules need not wait for.
      bool tensor_shapes = false;
      if (*todo == Step::Answers) {
        tensor_shapes = tensor_shapes_available(config, m.handle);
        *m.tensor_shapes.write() = tensor_shapes;
      }
      StepContext context = step_context(m, config, require, stdlib, &lookup, tensor_shapes);
      if (*todo == Step::Answers && !s.steps.ast.has() && !state_->keep_dependency_trees()) {
        if (std::shared_ptr<const ParsedModule> tree = take_dropped_tree(m.handle)) {
          s.steps.ast.set(std::move(tree));
          counters_.trees_taken_back.fetch_add(1, std::memory_order_relaxed);
        }
      }
      if (*todo == Step::Solutions) {
        offer_previous(m, context);
        // Only a worker's solve stops early: a direct demand's caller reads the solutions.
        if (leave_busy && working_for == this) context.cancelled = working_cancelled;
      }
      compute(s.steps, *todo, context);
    }
    // Read before the release: another thread may compute the step right after it.
    const bool computed = s.steps.last() == *todo;
    flag.release();
    // A binding demanded from inside a worker's solve: the solve reads its imports next.
    if (computed && *todo == Step::Answers && !leave_busy && working_for == this)
      prefetch_.note_found(lookup);
    if (!computed) {
      // A cancelled solve: what it read of other modules is still recorded (the answers it
      // published used it); the rest of the run is dropped by the worker loop.
      lookup.finish();
      return;
    }
    counters_.add_step(*todo, nanos_since(start));
    age_dropped_trees();
    if (subscriber_) subscriber_->step_computed(m.handle, *todo);
    {
      std::optional<ModuleChanges> changes;
      if (*todo == Step::Solutions) {
        solved_here_.lock()->insert(m.handle);
        std::shared_ptr<const analysis::MovedDefinitions> moved;
        changes = detect_changes(m, lookup, &moved);
        if (moved) moved_.lock()->emplace_back(m.handle, std::move(moved));
      }
      // The hooks read the module's answers, which the release below may drop.
      if (*todo == Step::Solutions && on_solved_) on_solved_(m.handle, *this);
      if (*todo == Step::Solutions && module_report_) module_report_(m.handle, *this);
      release_unneeded(m, *todo, step, require);
      const bool changed = changes && !changes->empty();
      if (changed) propagate_changes(module, *changes);
      if (*todo == Step::Solutions && subscriber_) {
        if (std::shared_ptr<const Load> load = s.steps.load.get()) {
          subscriber_->finish_work(*this, m.handle, load, changed);
        }
      }
    }
    lookup.finish();
    did_work = true;
    if (*todo == step) break;
  }

  if (!did_work || step == Step::Solutions) return;
  if (s.get_require() != Require::OnDemand) {
    work_heap_.push(*next_step(step), module, /*newest_first=*/true);
  }
}

std::optional<bool> Transaction::clean(const ModuleRef &module, bool leave_busy) {
  ModuleDataMut &m = *module;
  ModuleStateMut &s = m.state;
  const Epoch epoch = now();
  if (s.validated.load(std::memory_order_acquire) == epoch) return false;
  {
    auto computing = s.computing.lock();
    while (s.validated.load(std::memory_order_acquire) != epoch && computing->held) {
      if (leave_busy && computing->holder_queues_next) return std::nullopt;
      wait_for_holder(counters_, s, computing);
    }
    if (s.validated.load(std::memory_order_acquire) == epoch) return false;
    take_computing(s, *computing);
  }
  ComputingFlag flag(s);
  const auto start = Clock::now();

  const uint64_t taken = s.dirty.fetch_and(kEpochMask, std::memory_order_acq_rel);
  bool was_reset = false;
  if (taken & kDirtyRequire) {
    // The level decides whether errors are collected, not what the module says: unless the file
    // changed too (or it did not load), the text it has is rewrapped instead of read again.
    std::shared_ptr<const Load> old_load = s.steps.load.take();
    if (old_load && !old_load->unreadable && !(taken & kDirtyLoad)) {
      s.steps.load.set(std::make_shared<const Load>(
          Load{{}, old_load->module, s.get_require() == Require::OnDemand}));
    }
    reset(m, /*drop_ast=*/true);
    was_reset = true;
  }
  if (!was_reset && (taken & kDirtyLoad)) {
    if (std::shared_ptr<const Load> old_load = s.steps.load.get()) {
      auto [contents, failure] =
          Load::load_from_path(m.handle.path(), memory_lookup(), &file_stats_);
      if (text_changed(old_load->module, contents, failure)) {
        // Counts for the generation whether the new text is on disk or in an editor's buffer.
        recorded_change_.store(true, std::memory_order_relaxed);
        s.steps.load.set(std::make_shared<const Load>(Load::load_from_data(
            m.handle.module(), m.handle.path(), old_load->errors_disabled, contents, failure)));
        reset(m, /*drop_ast=*/true);
        m.previous.lock()->text_only = (taken & (kDirtyDeps | kDirtyFind)) == 0;
        was_reset = true;
      }
    }
  }
  if (!was_reset && (taken & kDirtyDeps)) {
    if (std::shared_ptr<const Load> load = s.steps.load.get()) {
      s.steps.load.set(load->copy());
      reset(m, /*drop_ast=*/false);
      was_reset = true;
    }
  }
  if (!was_reset && (taken & kDirtyFind) && (imports_changed(m) || errors_filtered_elsewise(m))) {
    if (std::shared_ptr<const Load> load = s.steps.load.get()) s.steps.load.set(load->copy());
    reset(m, /*drop_ast=*/false);
    was_reset = true;
  }
  if (!was_reset) s.validated.store(epoch, std::memory_order_release);
  flag.release();
  counters_.cleaning_nanos.fetch_add(nanos_since(start), std::memory_order_relaxed);
  counters_.cleaning_count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool Transaction::errors_filtered_elsewise(ModuleDataMut &m) {
  std::shared_ptr<const ModuleSolutions> solutions = m.state.steps.solutions.get();
  return solutions && solutions->errors_filtered_with &&
         !(*solutions->errors_filtered_with == m.get_config());
}

bool Transaction::imports_changed(ModuleDataMut &m) {
  std::shared_ptr<LoaderFindCache> loader;
  {
    auto config = m.config.read();
    loader = get_cached_loader(*config);
  }
  {
    auto imports = m.imports.read();
    const ModulePath origin = m.handle.path();
    for (const auto &[name, finding] : **imports) {
      if (!(loader->find_import(name, &origin, &file_stats_) == finding)) return true;
    }
  }
  std::optional<bool> recorded = *m.tensor_shapes.read();
  if (recorded) {
    auto config = m.config.read();
    if (tensor_shapes_available(*config, m.handle) != *recorded) return true;
  }
  return false;
}

void Transaction::reset(ModuleDataMut &m, bool drop_ast) {
  if (subscriber_) subscriber_->start_work(m.handle);
  const Epoch epoch = now();
  // Declared before the guards, so the old maps are released after the locks.
  std::shared_ptr<ImportMap> old_imports;
  std::shared_ptr<DepsMap> old_deps;
  auto imports = m.imports.write();
  auto deps = m.deps.write();
  old_imports = std::exchange(*imports, std::make_shared<ImportMap>());
  old_deps = std::exchange(*deps, std::make_shared<DepsMap>());
  {
    auto previous = m.previous.lock();
    StepsMut &steps = m.state.steps;
    std::optional<Step> last;
    if (drop_ast) {
      steps.ast.take();
      // A tree kept since a demand for exports alone is of the text or the level just replaced.
      if (!state_->keep_dependency_trees()) take_dropped_tree(m.handle);
      if (steps.load.has()) last = Step::Load;
    } else if (steps.ast.has()) {
      last = Step::Ast;
    } else if (steps.load.has()) {
      last = Step::Load;
    }
    previous->exports = steps.exports.take();
    previous->answers = steps.answers.take();
    previous->solutions = steps.solutions.take();
    previous->deps = old_deps;
    previous->text_only = false;
    steps.set_last(last);
    // Flags set since the re-validation took them stay: losing one could leave the module
    // stale, keeping one costs at most one more recomputation.
    uint64_t word = m.state.dirty.load(std::memory_order_acquire);
    while (!m.state.dirty.compare_exchange_weak(word, epoch | (word & kDirtyFlags),
                                                std::memory_order_acq_rel)) {
    }
    m.state.validated.store(epoch, std::memory_order_release);
  }
  for (const auto &[handle, used] : *old_deps) {
    auto [other, created] = get_module_ex(handle, default_require_);
    auto rdeps = other->rdeps.lock();
    if (rdeps->use_count() > 1) *rdeps = std::make_shared<RdepsSet>(**rdeps);
    if (!(*rdeps)->shift_remove(m.handle)) TORVANE_FATAL("assertion failed: removed");
  }
}

void Transaction::offer_previous(ModuleDataMut &m, StepContext &context) {
  std::shared_ptr<const ModuleAnswers> answers;
  std::shared_ptr<const ModuleSolutions> solutions;
  std::shared_ptr<const DepsMap> deps;
  {
    auto previous = m.previous.lock();
    if (!previous->text_only || !previous->answers || !previous->solutions || !previous->deps) {
      return;
    }
    answers = previous->answers;
    solutions = previous->solutions;
    deps = previous->deps;
  }
  // What the earlier results read must still hold: no module they read has changed in this
  // run or is waiting to be looked at again.
  const Epoch epoch = now();
  // The file module of an open buffer reads the buffer's text: it is marked at each edit of
  // the buffer, and what it exports changes only when the buffer's module's exports do,
  // which the Solutions step compares.
  const SmallSet<Handle> *own_files = m.handle.path().kind() == ModulePathKind::Memory
                                          ? buffer_files_.get(m.handle.path())
                                          : nullptr;
  for (const auto &[handle, used] : *deps) {
    if (own_files != nullptr && own_files->contains(handle)) continue;
    auto [other, created] = get_module_ex(handle, default_require_);
    const uint64_t word = other->state.dirty.load(std::memory_order_acquire);
    if (created || (word & kDirtyFlags) != 0 || (word & kEpochMask) == epoch) return;
  }
  context.previous_answers = std::move(answers);
  context.previous_solutions = std::move(solutions);
  context.previous_deps = std::move(deps);
  context.moved_rewrites = &counters_.moved_rewrites;
}

StepContext Transaction::step_context(ModuleDataMut &m, const ArcConfigFile &config,
                                      Require require, std::shared_ptr<const Stdlib> stdlib,
                                      TransactionHandle *lookup, bool tensor_shapes) {
  const ConfigFile &c = *config;
  const ModulePath path = m.handle.path();
  StepContext context{.module_path = path};
  context.read_stats = &file_stats_;
  context.module_name = m.handle.module();
  context.sys_info = m.handle.sys_info();
  context.memory = memory_lookup();
  context.uniques = &state_->uniques();
  context.stdlib = std::move(stdlib);
  context.lookup = lookup;
  const std::optional<uint32_t> limit = c.root.recursion_depth_limit;
  if (limit && *limit != 0) {
    context.recursion_limit = *limit;
    context.recursion_handler = c.root.recursion_overflow_handler.value_or(
                                    RecursionOverflowHandler::BreakWithPlaceholder) ==
                                        RecursionOverflowHandler::PanicWithDebugInfo
                                    ? RecursionHandler::PanicWithDebugInfo
                                    : RecursionHandler::BreakWithPlaceholder;
  }
  context.require = require;
  context.config = config;
  SolvingSwitches &sw = context.switches;
  sw.infer_return_types = c.infer_return_types(path);
  sw.check_unannotated_defs = c.check_unannotated_defs(path);
  sw.infer_with_first_use = c.infer_with_first_use(path);
  sw.tensor_shapes = tensor_shapes;
  sw.strict_callable_subtyping = c.strict_callable_subtyping(path);
  sw.strict_partial_subtyping = c.strict_partial_subtyping(path);
  sw.spec_compliant_overloads = c.spec_compliant_overloads(path);
  sw.legacy_overload_expansion = c.legacy_overload_expansion(path);
  sw.treat_all_caps_as_final = c.treat_all_caps_as_final(path);
  sw.infer_param_types_from_docstring = c.infer_param_types_from_docstring(path);
  sw.reveal_type_qualified_names = c.reveal_type_qualified_names;
  context.braskx_report = false;
  context.module_report = module_report_ != nullptr;
  context.editor_data = state_->editor_data();
  context.trees_handed_over = &counters_.trees_handed_over;
  context.trees_copied = &counters_.trees_copied;
  return context;
}

void Transaction::compute(StepsMut &steps, Step step, const StepContext &context) {
  switch (step) {
  case Step::Load:
    steps.load.set(step_load(context));
    break;
  case Step::Ast: {
    auto load = required(steps.load.get(), step);
    steps.ast.set(step_ast(context, *load));
    break;
  }
  case Step::Exports: {
    auto load = required(steps.load.get(), step);
    auto parsed = required(steps.ast.get(), step);
    steps.exports.set(step_exports(context, *load, *parsed));
    break;
  }
  case Step::Answers: {
    auto load = required(steps.load.get(), step);
    // A tree dropped after this step leaves its slot now, so that the binder may bind it
    // instead of a copy; the slot then says what it says once a tree is dropped.
    const bool dropped = tree_dropped_after_answers(context.require, context.editor_data);
    std::shared_ptr<const ParsedModule> parsed = dropped ? steps.ast.take() : steps.ast.get();
    bool taken = dropped;
    // A dependency's tree may have been dropped once its exports were all it was asked for;
    // parsed again here, nobody else sees it.
    if (!parsed) {
      parsed = step_ast(context, *load);
      taken = true;
      counters_.trees_parsed_again.fetch_add(1, std::memory_order_relaxed);
    }
    auto exports = required(steps.exports.get(), step);
    steps.answers.set(step_answers(context, *load, std::move(parsed), taken, *exports));
    break;
  }
  case Step::Solutions: {
    auto load = required(steps.load.get(), step);
    auto parsed = steps.ast.get();
    auto answers = required(steps.answers.get(), step);
    std::shared_ptr<const ModuleAnswers> kept;
    std::shared_ptr<const ModuleSolutions> solutions =
        step_solutions(context, *load, parsed.get(), *answers, &kept);
    // Cancelled: the step stays undone, nothing of it published.
    if (!solutions) return;
    if (kept) {
      // Before the solutions: a reader who sees them finds the answers they were solved in.
      steps.answers.set(std::move(kept));
      ++counters_.kept_solves;
    }
    steps.solutions.set(std::move(solutions));
    break;
  }
  }
  // After the slot, so that a reader who sees the step finds its result.
  steps.set_last(step);
}

void Transaction::release_unneeded(ModuleDataMut &m, Step step, Step target, Require require) {
  // The diagnostics of a dropped result survive in the later one, published before. The
  // Answers step has taken such a tree out of its slot already.
  if (step == Step::Answers && tree_dropped_after_answers(require, state_->editor_data())) {
    m.state.steps.ast.take();
  }
  if (require == Require::Everything) return;
  // A dependency asked only for its exports may never be asked for more: its tree is kept a
  // while (most such modules have their answers asked for soon after), and the text is parsed
  // again only once the tree is gone.
  if (step == Step::Exports && target == Step::Exports && require == Require::OnDemand &&
      !state_->keep_dependency_trees()) {
    if (std::shared_ptr<const ParsedModule> tree = m.state.steps.ast.take()) {
      keep_dropped_tree(m.handle, std::move(tree));
    }
  }
  // Other modules read a finished module from its solutions.
  if (step == Step::Solutions) {
    std::shared_ptr<const ModuleSolutions> solutions = m.state.steps.solutions.get();
    if (solutions && analysis::answers_droppable(*solutions)) {
      m.state.steps.answers.take();
      // Nothing solves in the module's context any more; an import looked up after all is
      // found again, the same way.
      if (state_->checked_once()) {
        std::shared_ptr<ImportMap> dropped;
        auto imports = m.imports.write();
        if (!(*imports)->empty()) dropped = std::exchange(*imports, std::make_shared<ImportMap>());
      }
    }
  }
}

void Transaction::keep_dropped_tree(const Handle &handle,
                                    std::shared_ptr<const ParsedModule> tree) {
  std::shared_ptr<const ParsedModule> oldest; // freed after the lock
  auto kept = dropped_trees_.lock();
  if (kept->size() == kDroppedTreesKept) {
    oldest = std::move(kept->front().tree);
    kept->erase(kept->begin());
  }
  kept->push_back({handle, std::move(tree), counters_.steps_run()});
  trees_dropped_kept_.store(true, std::memory_order_relaxed);
}

std::shared_ptr<const ParsedModule> Transaction::take_dropped_tree(const Handle &handle) {
  auto kept = dropped_trees_.lock();
  for (auto it = kept->begin(); it != kept->end(); ++it) {
    if (it->handle == handle) {
      std::shared_ptr<const ParsedModule> tree = std::move(it->tree);
      kept->erase(it);
      trees_dropped_kept_.store(!kept->empty(), std::memory_order_relaxed);
      return tree;
    }
  }
  return nullptr;
}

void Transaction::age_dropped_trees() {
  if (!trees_dropped_kept_.load(std::memory_order_relaxed)) return;
  const uint64_t done = counters_.steps_run();
  std::vector<std::shared_ptr<const ParsedModule>> expired; // freed after the lock
  auto kept = dropped_trees_.lock();
  auto it = kept->begin();
  while (it != kept->end() && done - it->dropped_at > kDroppedTreeSteps) {
    expired.push_back(std::move(it->tree));
    ++it;
  }
  kept->erase(kept->begin(), it);
  trees_dropped_kept_.store(!kept->empty(), std::memory_order_relaxed);
}

ModuleChanges
Transaction::detect_changes(ModuleDataMut &m, TransactionHandle &lookup,
                            std::shared_ptr<const analysis::MovedDefinitions> *moved_out) {
  OldData previous = std::exchange(*m.previous.lock(), OldData{});
  ModuleChanges changes;
  if (previous.exports) {
    std::shared_ptr<const Exports> exports = m.state.steps.exports.get();
    if (!exports) TORVANE_FATAL("exports must exist after computing Solutions");
    compare_exports(*previous.exports, exports, lookup, changes);
  }
  std::shared_ptr<const ModuleSolutions> solutions = m.state.steps.solutions.get();
  if (!solutions) TORVANE_FATAL("solutions must exist after computing Solutions");
  if (previous.solutions) {
    analysis::changed_exports(*previous.solutions, *solutions, changes);
  } else if (previous.answers) {
    analysis::changed_answers(*previous.answers, *solutions, changes);
  }
  if (!changes.empty()) {
    TORVANE_LOG_DEBUG("Exports changed for `{}`: {}", m.handle.module(), changes.debug());
  }
  // Whatever the comparison says, other modules' results hold this module's classes and
  // functions as the earlier run made them; an edit that moved them leaves those to be
  // rewritten at the end of the epoch.
  if (std::shared_ptr<const ModuleAnswers> answers = m.state.steps.answers.get()) {
    *moved_out =
        analysis::moved_definitions(*answers, previous.solutions.get(), previous.answers.get());
  }
  return changes;
}

void Transaction::propagate_changes(const ModuleRef &module, const ModuleChanges &changes) {
  changed_.lock()->emplace_back(module, changes);
  mark_dependants(module, changes);
  if (module->handle.path().kind() != ModulePathKind::Memory) return;
  // Not noted as changed themselves: should one be solved in this run after all, its own
  // comparison notes it, once.
  if (const SmallSet<Handle> *files = buffer_files_.get(module->handle.path())) {
    for (const Handle &file : *files)
      mark_dependants(get_module_ex(file, default_require_).first, changes);
  }
}

void Transaction::mark_dependants(const ModuleRef &module, const ModuleChanges &changes) {
  std::vector<Handle> dependants;
  {
    auto rdeps = module->rdeps.lock();
    for (const Handle &h : **rdeps) dependants.push_back(h);
  }
  const Epoch epoch = now();
  std::vector<ModuleRef> marked;
  for (const Handle &h : dependants) {
    auto [dependant, created] = get_module_ex(h, default_require_);
    std::optional<ModuleDeps> used;
    {
      auto deps = dependant->deps.read();
      if (const ModuleDeps *entry = (*deps)->get(module->handle)) used = *entry;
    }
    if (used && !changes.affects(*used)) continue;
    std::atomic<uint64_t> &dirty = dependant->state.dirty;
    uint64_t word = dirty.load(std::memory_order_acquire);
    for (;;) {
      // Reset or created in this epoch: it already saw the new results.
      if ((word & kEpochMask) == epoch || (word & kDirtyDeps)) break;
      if (dirty.compare_exchange_weak(word, word | kDirtyDeps, std::memory_order_acq_rel)) {
        marked.push_back(dependant);
        break;
      }
    }
  }
  stats_.lock()->rdeps_invalidated += marked.size();
  auto dirty_set = dirty_.lock();
  for (ModuleRef &r : marked) dirty_set->insert(std::move(r));
}

bool Transaction::relocate_moved(const ThreadPool &pool) {
  std::vector<std::pair<Handle, std::shared_ptr<const analysis::MovedDefinitions>>> moved =
      std::exchange(*moved_.lock(), {});
  if (moved.empty()) return false;
  const auto start = Clock::now();
  size_t rewritten = 0;
  const SmallSet<Handle> solved = *solved_here_.lock();
  std::vector<ModuleRef> again;
  for (const auto &[edited, definitions] : moved) {
    // Only a module that read the edited one, or read one that did, can hold its records; the
    // edited module itself too, through an import cycle. A reader that holds none now may still
    // have passed them on before it was solved again, so its readers are looked at too.
    struct Holder {
      ModuleRef module;
      std::shared_ptr<const ModuleAnswers> answers;
      std::shared_ptr<const ModuleSolutions> solutions;
      // For solutions without answers: what they name, kept from an earlier pass or read now.
      std::shared_ptr<const analysis::HeldDefinitions> held;
      bool held_read = false;
      analysis::Relocated out;
    };
    const auto gather_start = Clock::now();
    std::vector<Holder> holders;
    SmallSet<Handle> seen;
    std::vector<ModuleRef> queue{get_module_ex(edited, default_require_).first};
    for (size_t next = 0; next < queue.size(); ++next) {
      ModuleDataMut &m = *queue[next];
      if (next > 0) {
        std::shared_ptr<const ModuleAnswers> answers = m.state.steps.answers.get();
        std::shared_ptr<const ModuleSolutions> solutions = m.state.steps.solutions.get();
        if (answers || solutions) {
          holders.push_back(Holder{queue[next], std::move(answers), std::move(solutions), {}});
        }
      }
      std::vector<Handle> readers;
      {
        auto rdeps = m.rdeps.lock();
        for (const Handle &h : **rdeps) readers.push_back(h);
      }
      for (const Handle &h : readers) {
        if (seen.insert(h)) continue;
        auto [reader, created] = get_module_ex(h, default_require_);
        if (!created) queue.push_back(reader);
      }
    }
    {
      // Kept summaries stand for solutions only while these are the very ones they were read
      // from (a rewritten or solved-again module has new ones).
      auto kept = state_->held_definitions_.lock();
      for (Holder &h : holders) {
        if (h.answers || !h.solutions || !h.solutions->solutions) continue;
        const State::HeldBy *entry = kept->get(h.module->handle);
        if (entry != nullptr && entry->solutions.lock() == h.solutions) {
          h.held = entry->held;
        }
      }
    }
    // Each holder is looked at on its own, over results no one writes while the pass runs, so
    // the looks run on the pool; what they found is put in place afterwards, on this thread.
    std::atomic<size_t> claim{0};
    const analysis::MovedDefinitions &records = *definitions;
    auto look = [&] {
      for (size_t i = claim.fetch_add(1, std::memory_order_relaxed); i < holders.size();
           i = claim.fetch_add(1, std::memory_order_relaxed)) {
        Holder &h = holders[i];
        if (!h.answers && h.solutions && !h.held) {
          h.held = analysis::held_definitions(*h.solutions);
          h.held_read = true;
        }
        h.out = analysis::relocate(records, h.answers.get(), h.solutions.get(),
                                   !solved.contains(h.module->handle), h.held.get());
      }
    };
    // A few holders are not worth waking the workers for.
    if (holders.size() < 8 || pool.is_sequential()) {
      look();
    } else {
      pool.spawn_draining(look);
    }
    {
      auto kept = state_->held_definitions_.lock();
      for (const Holder &h : holders) {
        if (!h.held_read || !h.held) continue;
        State::HeldBy entry{h.solutions, h.held};
        if (State::HeldBy *at = kept->get_mut(h.module->handle)) {
          *at = std::move(entry);
        } else {
          (void)kept->insert(h.module->handle, std::move(entry));
        }
      }
    }
    for (Holder &h : holders) {
      switch (h.out.kind) {
      case analysis::RelocationKind::Untouched:
        break;
      case analysis::RelocationKind::Rewritten: {
        TORVANE_LOG_DEBUG("Moved definitions of `{}` swapped in `{}`", edited.module(),
                          h.module->handle.module());
        StepsMut &steps = h.module->state.steps;
        // Before the solutions: a reader who sees them finds the answers they were made from.
        if (h.out.answers) steps.answers.set(h.out.answers);
        if (h.out.solutions) steps.solutions.set(h.out.solutions);
        counters_.relocated_modules.fetch_add(1, std::memory_order_relaxed);
        ++rewritten;
        break;
      }
      case analysis::RelocationKind::Impossible:
        again.push_back(h.module);
        break;
      }
    }
    TORVANE_LOG_DEBUG("Edit of `{}` moved definitions: {} modules looked at, {} us",
                      edited.module(), holders.size(), nanos_since(gather_start) / 1000);
  }
  TORVANE_LOG_DEBUG("Moved definitions: {} modules rewritten, {} to solve again, in {} us",
                    rewritten, again.size(), nanos_since(start) / 1000);
  if (again.empty()) return false;
  counters_.relocations_solved_again.fetch_add(again.size(), std::memory_order_relaxed);
  auto dirty_set = dirty_.lock();
  for (ModuleRef &r : again) {
    TORVANE_LOG_DEBUG("`{}` holds a moved definition it cannot swap: solved again",
                      r->handle.module());
    r->state.dirty.fetch_or(kDirtyDeps, std::memory_order_acq_rel);
    dirty_set->insert(std::move(r));
  }
  return true;
}

} // namespace torvane
