// The editor's saved transaction: handed out again while no commit happened since it was made,
// with a fresh cancellation flag; dropped for a new one after a commit.

#include "lib/state/transaction_manager.h"

#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

TEST(TransactionManager, ReusesTheSavedTransactionUntilACommit) {
  testing::TestProject project("transaction_manager");
  const auto a = project.file("a.py", "x: int = 1\n");
  project.file("b.py", "import a\ny = a.x\n");
  std::unique_ptr<State> state = project.state(2);
  const Handle handle = project.handle(a);
  TransactionManager manager;

  // An empty manager: a new transaction that solves on demand and has computed nothing.
  std::unique_ptr<Transaction> first = manager.non_committable_transaction(*state);
  EXPECT_EQ(first->default_require(), Require::OnDemand);
  EXPECT_EQ(first->own_module_count(), 0u);
  ASSERT_TRUE(first->run_internal({&handle, 1}, Require::Everything).finished());
  const size_t computed = first->own_module_count();
  EXPECT_GT(computed, 0u);
  first->cancellation_handle().cancel();
  TransactionTelemetry telemetry;
  manager.save(std::move(first), &telemetry);
  EXPECT_TRUE(telemetry.cancelled);
  EXPECT_GT(telemetry.step_count[static_cast<size_t>(Step::Solutions)], 0u);

  // No commit since: the same records come back, no longer cancelled, and the manager is
  // empty while the transaction is out.
  std::unique_ptr<Transaction> second = manager.non_committable_transaction(*state);
  EXPECT_FALSE(manager.has_saved());
  EXPECT_EQ(second->own_module_count(), computed);
  EXPECT_FALSE(second->cancellation_handle().is_cancelled());
  EXPECT_EQ(second->counters().steps_run(Step::Solutions), 0u);
  // Two saves in a row keep the second.
  manager.save(state->new_transaction(Require::OnDemand, nullptr));
  manager.save(std::move(second));
  EXPECT_EQ(manager.non_committable_transaction(*state)->own_module_count(), computed);

  // A commit makes the saved data stale: a fresh transaction instead.
  manager.save(state->new_transaction(Require::OnDemand, nullptr));
  {
    std::unique_ptr<CommittingTransaction> committing =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    ASSERT_TRUE(committing->run_internal({&handle, 1}, Require::Everything).finished());
    state->commit_transaction(std::move(committing));
  }
  std::unique_ptr<Transaction> after = manager.non_committable_transaction(*state);
  EXPECT_EQ(after->own_module_count(), 0u);
  EXPECT_EQ(after->base(), state->now());
}

// A request can reach modules before any run has prepared a standard-library table (a
// workspace search before the first check commits): their exports and answers come without a
// crash, and a later run prepares the table as usual.
TEST(TransactionManager, ARequestBeforeAnyRunStillAnswers) {
  testing::TestProject project("transaction_unprepared");
  const auto a = project.file("a.py", "import os\nclass C:\n    x: list[int] = []\nn = len('a')\n");
  std::unique_ptr<State> state = project.state(2);
  const Handle handle = project.handle(a);
  TransactionManager manager;
  std::unique_ptr<Transaction> t = manager.non_committable_transaction(*state);
  std::shared_ptr<const ExportTable> exports = t->get_exports(handle);
  ASSERT_TRUE(exports);
  EXPECT_TRUE(exports->contains_key(py::Name("C")));
  t->demand(t->get_module_ex(handle, Require::Everything).first, Step::Solutions);
  EXPECT_TRUE(t->get_solutions(handle));
  ASSERT_TRUE(t->run_internal({&handle, 1}, Require::Everything).finished());
  EXPECT_TRUE(t->get_solutions(handle));
}

} // namespace
} // namespace torvane
