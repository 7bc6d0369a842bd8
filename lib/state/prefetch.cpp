// Bindings made ahead of their readers by waiting workers (`Transaction::Prefetch`).
//
// A worker that waits for a key another worker has claimed asks its idle work for something
// to do (`alt::IdleWork`, lib/alt/answers/idle_work.h). The modules offered are the imports
// of modules whose binding a solve demanded: the solve that read a module reads its imports
// next. Only bindings are offered, and only of modules the run solves anyway (a binding made
// ahead is one made early, never one more). A binding waits for no claim (the Answers step
// asks other modules only for their exports, whose steps ask nobody), so a waiting worker can
// make one without joining the wait it left, and it is the same whichever thread makes it.
// The depth of a noted module (1: imported by a module a solve read) and a bound on the
// bindings made ahead per epoch keep the run from holding many bindings before their solves.

#include "lib/state/handle.h"
#include "lib/state/state.h"

#include <chrono>

namespace torvane {

namespace {

// The depth of the prefetch this thread is making (0: none).
thread_local uint8_t t_prefetch_depth = 0;
constexpr uint8_t kMaxPrefetchDepth = 2;
// The most modules bound ahead in one epoch. Each binding made ahead lives until its module is
// solved: SymPy binds about 330 modules ahead without a bound and then peaks 13-15 MiB higher;
// with 250 it peaks about as before, for most of the time saved.
constexpr size_t kMaxMade = 250;
// How long after the last module was noted the waiting workers keep looking for more.
constexpr int64_t kNotedLately = 20'000'000;

int64_t steady_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

bool Transaction::Prefetch::run_one() {
  for (;;) {
    if (made_.load(std::memory_order_relaxed) >= kMaxMade) return false;
    std::pair<ModuleRef, uint8_t> next;
    {
      auto queue = queue_.lock();
      if (queue->modules.empty()) return false;
      next = std::move(queue->modules.back());
      queue->modules.pop_back();
    }
    const ModuleRef &module = next.first;
    if (transaction_->demand_is_done(module, Step::Answers)) continue;
    // A module somebody computes a step of is theirs: its binding is not waited for here.
    if (module->state.computing.lock()->held) continue;
    made_.fetch_add(1, std::memory_order_relaxed);
    const uint8_t outer = std::exchange(t_prefetch_depth, next.second);
    transaction_->demand(module, Step::Answers);
    t_prefetch_depth = outer;
    return true;
  }
}

bool Transaction::Prefetch::may_come() const {
  if (made_.load(std::memory_order_relaxed) >= kMaxMade) return false;
  return steady_nanos() - last_noted_nanos_.load(std::memory_order_relaxed) < kNotedLately;
}

void Transaction::Prefetch::note_found(const TransactionHandle &lookup) {
  if (t_prefetch_depth >= kMaxPrefetchDepth || made_.load(std::memory_order_relaxed) >= kMaxMade)
    return;
  const auto depth = static_cast<uint8_t>(t_prefetch_depth + 1);
  std::vector<ModuleRef> found = lookup.found_records();
  bool noted = false;
  auto queue = queue_.lock();
  for (ModuleRef &record : found) {
    // A module read only on demand may never be read at all.
    if (record->state.get_require() == Require::OnDemand) continue;
    if (transaction_->demand_is_done(record, Step::Answers)) continue;
    // Present already: noted before.
    if (queue->noted.insert(record)) continue;
    queue->modules.emplace_back(std::move(record), depth);
    noted = true;
  }
  if (noted) last_noted_nanos_.store(steady_nanos(), std::memory_order_relaxed);
}

void Transaction::Prefetch::clear() {
  auto queue = queue_.lock();
  queue->modules.clear();
  queue->noted = {};
  made_.store(0, std::memory_order_relaxed);
}

} // namespace torvane
