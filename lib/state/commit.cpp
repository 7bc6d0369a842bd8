// Committing a transaction: its records are frozen before the state's write lock is taken,
// so that the lock, which blocks every new transaction, is held only for table swaps; what is
// replaced is dropped after it is released.

#include "lib/state/state.h"

#include "lib/state/internal/reclaimer.h"

#include "types/stdlib.h"
#include "util/log.h"

#include <chrono>

namespace torvane {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

State::Replaced
State::commit_locked(Transaction &t, TransactionTelemetry &tel,
                     const std::function<void(RwLock<StateData>::WriteGuard &)> &locked) {
  // A table this transaction built looks its remaining classes up through it, so it does that
  // now: a later transaction never looks up through this one.
  for (const std::shared_ptr<const Stdlib> &table : t.lazy_stdlib_) table->resolve_all();
  // Released before the write lock is taken, so a transaction never waits for itself.
  t.readable_.reset();
  tel.stats = *t.stats_.lock();
  for (size_t i = 0; i < kStepCount; ++i) {
    tel.step_nanos[i] = t.counters_.step_nanos[i].load(std::memory_order_relaxed);
    tel.step_count[i] = t.counters_.step_count[i].load(std::memory_order_relaxed);
  }
  tel.cancelled = t.cancellation_handle().is_cancelled();
  if (!t.work_heap_.is_empty()) TORVANE_FATAL("Transaction has pending todo items");
  if (!t.changed_.lock()->empty()) TORVANE_FATAL("Transaction has uncommitted changes");
  if (!t.dirty_.lock()->empty()) TORVANE_FATAL("Transaction is dirty");

  std::vector<std::pair<Handle, ModuleData>> frozen;
  {
    std::vector<std::pair<Handle, ModuleRef>> records = std::move(t.updated_modules_).into_vec();
    frozen.reserve(records.size());
    for (auto &[handle, record] : records) {
      if (record.use_count() != 1) {
        TORVANE_FATAL("ArcId<ModuleDataMut> refcount should be 1 at commit");
      }
      frozen.emplace_back(handle, ModuleData::take_and_freeze(*record));
    }
  }
  std::vector<std::pair<ArcConfigFile, std::shared_ptr<LoaderFindCache>>> loaders =
      std::move(*t.loaders_).into_vec();

  Replaced replaced;
  const auto wait_start = Clock::now();
  auto data = data_.write();
  const auto acquired = Clock::now();
  tel.stats.lock_wait += since(wait_start);
  if (data->now != t.base_) {
    TORVANE_FATAL("assertion `left == right` failed\n  left: {}\n right: {}",
                  epoch_debug(data->now), epoch_debug(t.base_));
  }
  std::swap(data->stdlib, t.stdlib_);
  data->now = t.now();
  if (t.recorded_change()) data->generation += 1;
  for (auto &[handle, module] : frozen) {
    if (ModuleData *existing = data->modules.get_mut(handle)) {
      std::swap(*existing, module);
      replaced.modules.emplace_back(handle, std::move(module));
    } else {
      data->modules.insert(handle, std::move(module));
    }
  }
  data->memory.apply_overlay(std::move(t.memory_overlay_));
  for (auto &[config, loader] : loaders) {
    if (auto old = data->loaders.insert(config, std::move(loader))) {
      replaced.loaders.push_back(std::move(*old));
    }
  }
  // Only the configurations that committed modules still use keep their caches.
  SmallSet<ArcConfigFile> in_use;
  for (const auto &[handle, module] : data->modules) in_use.insert(module.config);
  SmallMap<ArcConfigFile, std::shared_ptr<LoaderFindCache>> kept;
  for (auto &[config, loader] : data->loaders) {
    if (in_use.contains(config)) {
      kept.insert(config, loader);
    } else {
      replaced.loaders.push_back(loader);
    }
  }
  data->loaders = std::move(kept);
  locked(data);
  tel.write_lock_held = since(acquired);
  return replaced;
}

std::shared_ptr<void> State::hand_over_later(Replaced dropped,
                                             std::unique_ptr<CommittingTransaction> transaction) {
  // Freeing the previous results of a large module takes milliseconds: when the editor lets
  // go, the reclaiming thread does it. The transaction ends on the thread that let go, which
  // is where its subscriber reports.
  struct Spent {
    Replaced data;
    std::unique_ptr<CommittingTransaction> transaction;
  };
  auto *spent = new Spent{std::move(dropped), std::move(transaction)};
  return std::shared_ptr<void>(spent, [reclaimer = reclaimer_](void *p) {
    std::unique_ptr<Spent> owned(static_cast<Spent *>(p));
    owned->transaction.reset();
    reclaimer->hand_over(std::make_shared<Replaced>(std::move(owned->data)));
  });
}

void State::commit_transaction(std::unique_ptr<CommittingTransaction> transaction,
                               TransactionTelemetry *telemetry) {
  TORVANE_LOG_DEBUG("Committing transaction");
  const auto start = Clock::now();
  TransactionTelemetry local;
  TransactionTelemetry &tel = telemetry != nullptr ? *telemetry : local;
  Replaced replaced = commit_locked(*transaction, tel, [](RwLock<StateData>::WriteGuard &) {});
  transaction->commit_guard_.reset();
  tel.commit_time = since(start);
  // The replaced data and the rest of the transaction are dropped here, outside every lock.
  transaction.reset();
}

std::unique_ptr<Transaction>
State::commit_transaction_downgrade(std::unique_ptr<CommittingTransaction> transaction,
                                    TransactionTelemetry &telemetry,
                                    std::shared_ptr<void> *replaced) {
  TORVANE_LOG_DEBUG("Committing transaction");
  const auto start = Clock::now();
  Replaced dropped = commit_locked(*transaction, telemetry, [](RwLock<StateData>::WriteGuard &) {});
  // Every writer takes the commit lock first, and this transaction still holds it, so no
  // commit can come in between releasing the write lock and taking the read lock.
  auto readable = data_.read();
  transaction->commit_guard_.reset();
  if (replaced != nullptr) *replaced = hand_over_later(std::move(dropped), std::move(transaction));
  telemetry.commit_time = since(start);
  transaction.reset();
  return std::unique_ptr<Transaction>(
      new Transaction(*this, std::move(readable), Require::OnDemand, nullptr, Nanos(0)));
}

} // namespace torvane
