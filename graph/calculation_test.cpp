/*
 * Exercises the cell through its public calls: computing once, cycles within one thread, racing
 * threads, and the misuse that ends the process. The values are shared pointers, so comparing two
 * results shows whether they are the same object and not merely equal numbers. Checks that
 * `depth()` is back at 0 show that the guards removed what `calculate` pushed.
 */
#include "graph/calculation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace torvane {

namespace calculation_detail {
size_t depth();
}

namespace {

using Cell = Calculation<std::shared_ptr<const int>>;

std::shared_ptr<const int> value(int v) { return std::make_shared<const int>(v); }

TEST(Calculation, ComputesOnceAndKeeps) {
  Cell cell;
  EXPECT_FALSE(cell.get());
  int runs = 0;
  auto first = cell.calculate([&] {
    ++runs;
    return value(1);
  });
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, 1);
  // The cell is already calculated, so this callable must not run: `runs` stays 1 and the value 2
  // is never made.
  auto second = cell.calculate([&] {
    ++runs;
    return value(2);
  });
  EXPECT_EQ(*second, *first); // the same shared value
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(*cell.get(), *first);
  EXPECT_EQ(calculation_detail::depth(), 0u);
}

TEST(Calculation, SelfCycleGetsNothing) {
  Cell cell;
  bool inner_empty = false;
  auto result = cell.calculate([&] {
    // The status alone can't tell a cycle from another thread's work. The inner call finds this
    // cell on its own thread's stack, so it returns nothing without running its callable, and 99
    // is never stored.
    inner_empty = !cell.calculate([] { return value(99); }).has_value();
    return value(7);
  });
  EXPECT_TRUE(inner_empty);
  EXPECT_EQ(**result, 7);
  EXPECT_EQ(calculation_detail::depth(), 0u);
}

TEST(Calculation, MutualCycleBothEndCalculated) {
  Cell a, b;
  std::function<std::shared_ptr<const int>()> compute_a, compute_b;
  compute_a = [&] {
    auto from_b = b.calculate(compute_b);
    return value(1 + (from_b ? **from_b : 0));
  };
  compute_b = [&] {
    auto from_a = a.calculate(compute_a);
    return value(10 + (from_a ? **from_a : 100)); // a is in progress: empty
  };
  // The calls nest as a, b, a. The innermost finds a on the stack and gets nothing, so b records
  // 10 + 100 = 110, and a then records 1 + 110 = 111.
  auto result = a.calculate(compute_a);
  EXPECT_EQ(**b.get(), 110);
  EXPECT_EQ(**result, 111);
  EXPECT_TRUE(a.get());
}

TEST(Calculation, ConcurrentCallersGetTheFirstRecorded) {
  for (int round = 0; round < 20; ++round) {
    Cell cell;
    std::atomic<int> arrived{0};
    std::vector<std::shared_ptr<const int>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // Each thread spins until all four have arrived, which makes it likely that several
        // compute at once. Each offers a different number, but whichever is recorded first must
        // reach every caller.
        ++arrived;
        while (arrived.load() < 4) std::this_thread::yield();
        seen[t] = *cell.calculate([t] { return value(t); });
      });
    }
    for (auto &th : threads) th.join();
    for (const auto &s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(*cell.get(), seen[0]);
  }
}

TEST(Calculation, RecordValue) {
  Cell done;
  done.calculate([] { return value(1); });
  // A late record is dropped: the stored 1 comes back instead of 2.
  EXPECT_EQ(*done.record_value(value(2)), 1);
  Cell fresh;
  EXPECT_DEATH(fresh.record_value(value(1)),
               "internal error: entered unreachable code: Should not record a result before "
               "calculating");
  Cell broken;
  broken.set_status_for_testing(7);
  EXPECT_DEATH(broken.get(),
               "internal error: entered unreachable code: invalid calculation status: 7");
}

TEST(CalculationDeathTest, GuardsOutOfOrderAreFatal) {
  auto drop_outer_first = [] {
    int outer_cell = 0;
    int inner_cell = 0;
    calculation_detail::push(&outer_cell);
    auto outer = std::make_unique<CalculationGuard>(&outer_cell);
    calculation_detail::push(&inner_cell);
    auto inner = std::make_unique<CalculationGuard>(&inner_cell);
    // The inner cell is still the newest entry, so popping the outer one finds the wrong address
    // and is fatal.
    outer.reset();
  };
  EXPECT_DEATH(drop_outer_first(), "calculation guards must be dropped in LIFO order");
}

} // namespace
} // namespace torvane
