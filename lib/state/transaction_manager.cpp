#include "lib/state/transaction_manager.h"

#include "util/check.h"

namespace torvane {

std::unique_ptr<Transaction> TransactionManager::non_committable_transaction(State &state) {
  std::unique_ptr<Transaction> saved = std::move(saved_);
  Nanos stale_wait{0};
  if (saved) {
    const auto start = std::chrono::steady_clock::now();
    auto guard = state.data_.read();
    const Nanos wait = since(start);
    if (guard->now == saved->base_) {
      saved->readable_.emplace(std::move(guard));
      saved->reset_cancellation();
      *saved->stats_.lock() = TelemetryTransactionStats{};
      saved->stats_.lock()->lock_wait = wait;
      // The trees it kept age on across the reset of its step counts.
      const uint64_t steps = saved->counters_.steps_run();
      // A named guard: a range-for's temporary guard would unlock before the loop runs.
      auto dropped = saved->dropped_trees_.lock();
      for (Transaction::DroppedTree &kept : *dropped) kept.dropped_at -= steps;
      for (size_t i = 0; i < kStepCount; ++i) {
        saved->counters_.step_nanos[i].store(0, std::memory_order_relaxed);
        saved->counters_.step_count[i].store(0, std::memory_order_relaxed);
      }
      return saved;
    }
    stale_wait = wait;
    // Dropped before the new transaction takes its guard: the saved data may pin replaced
    // module records, and freeing them needs no lock.
    saved.reset();
  }
  std::unique_ptr<Transaction> fresh = state.new_transaction(Require::OnDemand, nullptr);
  fresh->stats_.lock()->lock_wait += stale_wait;
  return fresh;
}

void TransactionManager::save(std::unique_ptr<Transaction> transaction,
                              TransactionTelemetry *telemetry) {
  TORVANE_CHECK(transaction != nullptr, "a saved transaction must exist");
  transaction->readable_.reset();
  if (telemetry) {
    telemetry->stats = *transaction->stats_.lock();
    for (size_t i = 0; i < kStepCount; ++i) {
      telemetry->step_nanos[i] =
          transaction->counters_.step_nanos[i].load(std::memory_order_relaxed);
      telemetry->step_count[i] =
          transaction->counters_.step_count[i].load(std::memory_order_relaxed);
    }
    telemetry->cancelled = transaction->cancellation_handle().is_cancelled();
  }
  transaction->demand_tree_.reset();
  saved_ = std::move(transaction);
}

} // namespace torvane
