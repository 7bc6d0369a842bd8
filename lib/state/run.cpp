// Running a transaction in epochs.
//
// An epoch takes the dirty set, queues the requested modules that are new or whose level was
// raised (largest file first) plus every dirty module, and lets every worker of the pool drain the
// work heap, each demanding the Solutions of the modules it takes. Module demand queues follow-up
// steps itself (newest first), and the heap hands out the highest step first, so modules that are
// further along finish first and their results can be released early.
//
// Export changes are handled in two grains: module demand marks only the dependants that used
// the changed facts (each epoch), and `invalidate_rdeps` marks every transitive dependant
// (only to break a cycle that keeps changing, or at the epoch limit).

#include "lib/state/state.h"

#include "lib/alt/answers/solve_counts.h"
#include "lib/solver/shared_protocol_answers.h"
#include "util/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace torvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMaxEpochs = 100;

// Prints the solve tallies at the end of a run, whichever way it ends, when they are kept.
struct SolveCountsAtEnd {
  SolveCountsAtEnd() { alt::SolveCounts::enable_from_environment(); }
  ~SolveCountsAtEnd() {
    if (!alt::SolveCounts::on()) return;
    std::string text = alt::SolveCounts::summary();
    std::fputs(text.c_str(), stderr);
  }
  SolveCountsAtEnd(const SolveCountsAtEnd &) = delete;
  SolveCountsAtEnd &operator=(const SolveCountsAtEnd &) = delete;
};

// The size of the handle's file; 0 for a module that is not a file or cannot be read.
uintmax_t file_size_of(const Handle &handle) {
  if (handle.path().kind() != ModulePathKind::FileSystem) return 0;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(handle.path().as_path(), ec);
  return ec ? 0 : size;
}

// The file size of every handle of a large run, read on a thread of its own while the
// standard-library tables are built: the first epoch queues its new modules largest first, and
// reading the sizes there, one after the other, is a millisecond and more of a large project's
// start during which the workers idle.
class SizesAhead {
public:
  // Fewer files are read faster than a thread starts.
  static constexpr size_t kMinFiles = 256;

  explicit SizesAhead(std::span<const Handle> handles) {
    if (handles.size() < kMinFiles) return;
    sizes_.resize(handles.size());
    reader_ = std::thread([this, handles] {
      for (size_t i = 0; i < handles.size(); ++i) sizes_[i] = file_size_of(handles[i]);
    });
  }
  ~SizesAhead() {
    if (reader_.joinable()) reader_.join();
  }
  SizesAhead(const SizesAhead &) = delete;
  SizesAhead &operator=(const SizesAhead &) = delete;

  // The sizes by position once they are all read; null when none were read ahead.
  const std::vector<uintmax_t> *wait() {
    if (!reader_.joinable()) return nullptr;
    reader_.join();
    return &sizes_;
  }

private:
  std::vector<uintmax_t> sizes_;
  std::thread reader_;
};

Nanos checked_add(Nanos a, Nanos b) {
  TORVANE_CHECK(a.count() <= std::numeric_limits<Nanos::rep>::max() - b.count(),
                "overflow when adding durations");
  return a + b;
}

} // namespace

RunOutcome Transaction::run_internal(std::span<const Handle> handles, Require require,
                                     const ThreadPool *custom_pool) {
  const uint64_t run = state_->run_count_.fetch_add(1, std::memory_order_acq_rel);
  const SolveCountsAtEnd solve_counts;
  const auto start = Clock::now();
  const size_t tables_before = stdlib_.len();
  const ThreadPool &pool = custom_pool != nullptr ? *custom_pool : state_->threads();
  // A pool of no threads runs everything on this one, the sizes included.
  SizesAhead sizes(pool.is_sequential() ? std::span<const Handle>() : handles);
  prepare_stdlib(handles, require, pool);
  {
    const bool built = stdlib_.len() != tables_before;
    auto stats = stats_.lock();
    const Nanos elapsed = since(start);
    stats->stdlib_time = checked_add(stats->stdlib_time, elapsed);
    if (built) stats->stdlib_compute_time = checked_add(stats->stdlib_compute_time, elapsed);
    stats->stdlib_reused = !built;
  }

  // Leftovers of a forced end are moot: every transitive dependant was recomputed, and any
  // module still marked keeps its flag in its dirty word for the next transaction.
  auto forced_end = [&](const std::vector<std::pair<ModuleRef, ModuleChanges>> &taken) {
    std::vector<ModuleRef> records;
    records.reserve(taken.size());
    for (const auto &[record, changes] : taken) records.push_back(record);
    invalidate_rdeps(std::move(records));
    const bool cancelled = run_step(handles, require, custom_pool);
    if (cancelled) return RunOutcome(Cancelled{});
    const size_t left_changed = std::exchange(*changed_.lock(), {}).size();
    const size_t left_dirty = std::exchange(*dirty_.lock(), {}).len();
    if (left_changed != 0 || left_dirty != 0) {
      TORVANE_LOG_DEBUG("Run ended with {} further export changes and {} marked modules left for "
                        "the next transaction",
                        left_changed, left_dirty);
    }
    return RunOutcome::finished_run();
  };

  uint32_t epoch = 1;
  SmallMap<ModuleRef, ModuleChanges> run_changes;
  for (;;) {
    TORVANE_LOG_DEBUG("Running epoch {} of run {}", epoch, run);
    if (run_step(handles, require, custom_pool, epoch == 1 ? sizes.wait() : nullptr))
      return RunOutcome(Cancelled{});
    std::vector<std::pair<ModuleRef, ModuleChanges>> taken = std::exchange(*changed_.lock(), {});
    if (taken.empty()) {
      // Nothing changed that others read; what they hold of definitions an edit moved is
      // swapped for the current records, and a module that cannot be rewritten so is solved
      // again in one more epoch.
      if (!relocate_moved(pool)) {
        return RunOutcome::finished_run();
      }
      if (++epoch == kMaxEpochs + 1) return forced_end(taken);
      continue;
    }
    for (const auto &[record, changes] : taken) {
      const ModuleChanges *earlier = run_changes.get(record);
      if (earlier != nullptr && ModuleChanges::overlaps(*earlier, changes)) {
        TORVANE_LOG_DEBUG(
            "Mutable dependency cycle detected: overlapping export changes. Invalidating cycle.");
        return forced_end(taken);
      }
    }
    epoch += 1;
    for (const auto &[record, changes] : taken) {
      auto entry = run_changes.entry(record);
      if (entry.is_occupied()) {
        entry.value().deps().merge(changes.deps());
      } else {
        entry.insert(changes);
      }
    }
    if (epoch == kMaxEpochs + 1) {
      TORVANE_LOG_WARN("Exceeded maximum epochs ({}) without stabilizing. This may indicate an "
                       "unexpected dependency pattern. Forcing invalidation.",
                       kMaxEpochs);
      return forced_end(taken);
    }
  }
}

void Transaction::start_epoch_on_demand(std::span<const Handle> handles) {
  prepare_stdlib(handles, Require::OnDemand, state_->threads());
  now_.fetch_add(1, std::memory_order_relaxed);
}

bool Transaction::run_step(std::span<const Handle> handles, Require require,
                           const ThreadPool *custom_pool, const std::vector<uintmax_t> *sizes) {
  const auto start = Clock::now();
  now_.fetch_add(1, std::memory_order_relaxed);
  SmallSet<ModuleRef> dirty = std::exchange(*dirty_.lock(), {});
  // The modules the standard-library tables' workers started are queued at their next step.
  size_t queued = std::exchange(prestarted_, 0);
  // The largest files first: the modules that take longest then start early and do not finish
  // alone at the end of the run while the other workers are idle.
  std::vector<std::pair<uintmax_t, ModuleRef>> fresh;
  for (size_t i = 0; i < handles.size(); ++i) {
    const Handle &handle = handles[i];
    auto [record, created] = get_module_ex(handle, require);
    std::atomic<uint8_t> &level = record->state.require;
    uint8_t current = level.load(std::memory_order_acquire);
    bool raised = false;
    while (require_from_byte(current) < require) {
      if (level.compare_exchange_weak(current, static_cast<uint8_t>(require),
                                      std::memory_order_acq_rel)) {
        raised = true;
        break;
      }
    }
    if (raised) record->state.dirty.fetch_or(kDirtyRequire, std::memory_order_acq_rel);
    if ((raised || created) && !dirty.contains(record))
      fresh.emplace_back(sizes != nullptr ? (*sizes)[i] : file_size_of(handle), record);
  }
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const auto &a, const auto &b) { return a.first > b.first; });
  for (const auto &[size, record] : fresh) {
    work_heap_.push(Step::Load, record, /*newest_first=*/false);
    ++queued;
  }
  for (const ModuleRef &record : dirty) {
    work_heap_.push(Step::Load, record, /*newest_first=*/false);
    ++queued;
  }
  queued += resume_unfinished(fresh, dirty);

  const auto work_start = Clock::now();
  const ThreadPool &pool = custom_pool != nullptr ? *custom_pool : state_->threads();
  bool cancelled = false;
  // The protocol results the epoch's modules share: one table per epoch, so none survives the
  // edits applied before the next.
  SharedProtocolAnswers shared_protocols;
  if (queued > 0 && !pool.is_sequential()) {
    std::atomic<bool> any_cancelled{false};
    // One worker per queued module to begin with; more join when follow-up work waits with no
    // idle worker, so a small project does not wake the whole pool.
    pool.spawn_growing(queued, [&](const PoolGrowth &growth) {
      const SharedProtocolAnswersScope shared(&shared_protocols);
      if (work(&growth)) any_cancelled.store(true, std::memory_order_relaxed);
    });
    cancelled = any_cancelled.load(std::memory_order_relaxed);
  } else {
    const SharedProtocolAnswersScope shared(&shared_protocols);
    cancelled = work();
  }
  // The records noted for waiting workers are not held past the epoch.
  prefetch_.clear();
  const SharedProtocolCounts shared = shared_protocols.counts();
  TORVANE_LOG_DEBUG("shared protocol results: {} hits, {} misses, {} stored", shared.hits,
                    shared.misses, shared.inserts);
  if (cancelled) keep_unfinished(handles, dirty);

  auto stats = stats_.lock();
  stats->step_count += 1;
  stats->step_time = checked_add(stats->step_time, since(start));
  stats->dirty_count += dirty.len();
  stats->queued_count += queued;
  stats->work_time = checked_add(stats->work_time, since(work_start));
  return cancelled;
}

void Transaction::keep_unfinished(std::span<const Handle> handles,
                                  const SmallSet<ModuleRef> &dirty) {
  // A module at its solutions needs nothing more; any other may have been dropped queued, or
  // stopped in its solve, or never reached. Kept ones of an earlier cancelled epoch stay kept.
  auto unfinished = [](const ModuleRef &record) {
    return record->state.steps.last() != std::optional<Step>(Step::Solutions);
  };
  for (const Handle &handle : handles) {
    ModuleRef record = get_module_ex(handle, default_require_).first;
    if (unfinished(record)) unfinished_.push_back(std::move(record));
  }
  for (const ModuleRef &record : dirty) unfinished_.push_back(record);
}

size_t Transaction::resume_unfinished(const std::vector<std::pair<uintmax_t, ModuleRef>> &fresh,
                                      const SmallSet<ModuleRef> &dirty) {
  if (unfinished_.empty()) return 0;
  SmallSet<ModuleRef> queued;
  for (const auto &[size, record] : fresh) queued.insert(record);
  for (const ModuleRef &record : dirty) queued.insert(record);
  size_t count = 0;
  for (ModuleRef &record : std::exchange(unfinished_, {})) {
    if (queued.insert(record)) continue;
    work_heap_.push(Step::Load, std::move(record), /*newest_first=*/false);
    ++count;
  }
  return count;
}

void Transaction::invalidate_rdeps(std::vector<ModuleRef> records) {
  SmallMap<Handle, ModuleRef> seen;
  for (const ModuleRef &r : records) seen.insert(r->handle, r);
  std::vector<ModuleRef> stack = std::move(records);
  while (!stack.empty()) {
    ModuleRef record = std::move(stack.back());
    stack.pop_back();
    std::vector<Handle> dependants;
    {
      auto rdeps = record->rdeps.lock();
      for (const Handle &h : **rdeps) dependants.push_back(h);
    }
    for (const Handle &h : dependants) {
      if (seen.contains_key(h)) continue;
      auto [dependant, created] = get_module_ex(h, default_require_);
      seen.insert(h, dependant);
      stack.push_back(dependant);
    }
  }
  stats_.lock()->invalidated_count += seen.len();
  auto dirty = dirty_.lock();
  for (const auto &[handle, record] : seen) {
    record->state.dirty.fetch_or(kDirtyDeps, std::memory_order_acq_rel);
    dirty->insert(record);
  }
}

} // namespace torvane
