// The editor's saved transaction. Requests are answered on read-only transactions; making a
// fresh one for each would throw away what the previous request computed about the modules
// that changed since the last commit (the open files and what depends on them). The manager
// keeps the last read-only transaction between requests, without its read guard, so that a
// saved transaction never holds up a commit, and hands it out again while no commit has
// happened since it was made.

#pragma once

#include "lib/state/state.h"

#include <memory>

namespace torvane {

class TransactionManager {
public:
  TransactionManager() = default;
  TransactionManager(const TransactionManager &) = delete;
  TransactionManager &operator=(const TransactionManager &) = delete;

  // The saved transaction when it still reads the committed epoch it was made from (with a
  // fresh cancellation flag and zero statistics but the measured lock wait), else a new
  // read-only transaction at `Require::OnDemand`. The manager is empty afterwards.
  std::unique_ptr<Transaction> non_committable_transaction(State &state);

  // Keeps `transaction` (read-only) for the next request, dropping the one kept before; its
  // statistics, step counters and cancelled flag go into `telemetry` when given.
  void save(std::unique_ptr<Transaction> transaction, TransactionTelemetry *telemetry = nullptr);

  // Drops the saved transaction.
  void clear() { saved_.reset(); }
  bool has_saved() const { return saved_ != nullptr; }

private:
  std::unique_ptr<Transaction> saved_;
};

} // namespace torvane
