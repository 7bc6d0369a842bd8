// The variable store under concurrent use, and snapshots that restore the store exactly.
// Also built with ThreadSanitizer by lib/solver/tsan/run.sh.

#include "lib/solver/solver.h"

#include "lib/solver/shared_protocol_answers.h"
#include "lib/solver/subset.h"
#include "lib/solver/testing/bundled_classes.h"
#include "lib/solver/testing/fake_answers.h"
#include "types/stdlib.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace torvane {
namespace {

using testing::SubsetFixture;

constexpr int kThreads = 8;

// Eight threads mix work on private and shared variables. Which types the shared ones end with
// depends on the interleaving, so the verdicts are ignored and only the structure of the store is
// checked at the end.
TEST(SolverConcurrency, ThreadsShareOneStore) {
  SubsetFixture f;
  Solver &solver = f.solver;
  const Type int_t = f.world.int_(), float_t = f.world.float_(), str_t = f.world.str();
  Quantified t = f.world.tparam("T");
  std::vector<Quantified> params(64, t);
  // Variables every thread works on.
  std::vector<Var> shared = solver.fresh_quantified_vars(params, solver.uniques());
  Class proto = f.answers.define_protocol("P", {}, {{"x", int_t}});
  Class impl = f.answers.define("Impl");
  // bool is assignable to the protocol's int, so Impl satisfies P and the pair has a result to
  // cache.
  f.answers.set_attribute(impl, "x", f.world.bool_());
  const Type impl_t = f.world.instance(impl), proto_t = f.world.instance(proto);

  std::vector<std::vector<Var>> created(kThreads);
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      // A fixed seed per thread repeats its choices from run to run; the interleaving still
      // varies.
      std::mt19937 rng(static_cast<unsigned>(id));
      for (int round = 0; round < 200; ++round) {
        Subset s = f.subset();
        std::vector<Var> mine =
            solver.fresh_quantified_vars(std::vector<Quantified>{t, t}, solver.uniques());
        // The outer vector was sized before the threads started and each thread touches only its
        // own slot, so no lock is needed.
        created[id].insert(created[id].end(), mine.begin(), mine.end());
        (void)s.is_subset_eq(int_t, Type::var(mine[0]));
        (void)s.is_subset_eq(Type::var(mine[0]), float_t);
        // Both picks may be the same variable, or one that another thread is bounding or unifying
        // at this moment.
        Var a = shared[rng() % shared.size()];
        Var b = shared[rng() % shared.size()];
        (void)s.is_subset_eq(Type::var(a), Type::var(b));
        (void)s.is_subset_eq(round % 2 ? str_t : int_t, Type::var(a));
        (void)s.is_subset_eq(impl_t, proto_t);
        // The snapshot covers only this thread's variables. Restoring shared ones would undo what
        // other threads did in between.
        Var pair[] = {mine[0], mine[1]};
        VarSnapshot snap = solver.snapshot_exact_vars(pair);
        (void)s.is_subset_eq(Type::var(mine[1]), Type::var(mine[0]));
        solver.restore_vars(std::move(snap));
        Type shown = solver.for_display(f.world.list(Type::var(b)));
        (void)shown;
        // Rounds 0, 50, 100 and 150 do this, so shared variables are left open to the other
        // operations for most of the run.
        if (round % 50 == 0) (void)solver.sanitize_vars({a});
        (void)solver.finish_quantified(QuantifiedHandle{{mine[0], mine[1]}}, false);
      }
    });
  }
  for (auto &th : threads) th.join();

  // Every variable got its own number, and every one is still reachable through its root.
  std::vector<uint64_t> ids;
  // 64 shared variables and 8 * 200 * 2 private ones make 3264 numbers.
  for (Var v : shared) ids.push_back(v.id.get());
  for (const auto &list : created) {
    for (Var v : list) ids.push_back(v.id.get());
  }
  std::sort(ids.begin(), ids.end());
  // Sorted numbers without neighbours that are equal, starting at 1 and ending at their count, are
  // exactly 1 to 3264: none was lost or given twice. This holds only while nothing else in the
  // test draws from the solver's numbers.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(ids.front(), 1u);
  EXPECT_EQ(ids.back(), ids.size());
  auto vars = solver.lock_variables();
  for (uint64_t id : ids) {
    Var v{Unique(id)};
    // Following the links from any variable has to end at a root, even after concurrent unions and
    // restores.
    EXPECT_TRUE(vars->get_node(vars->get_root(v)).is_root());
  }
  EXPECT_TRUE(solver.protocol_cache_get(impl_t, proto_t).has_value());
}

// All 16 pairs are assignable, so each of the 8 * 100 * 16 checks must succeed, whether it
// computes the result or finds it cached.
TEST(SolverConcurrency, CachesAreSharedBetweenThreads) {
  SubsetFixture f;
  std::vector<Class> protocols, impls;
  for (int i = 0; i < 16; ++i) {
    protocols.push_back(f.answers.define_protocol(fmt::format("P{}", i), {},
                                                  {{"x", f.world.int_()}, {"y", f.world.str()}}));
    Class c = f.answers.define(fmt::format("C{}", i));
    f.answers.set_attribute(c, "x", f.world.bool_());
    f.answers.set_attribute(c, "y", f.world.str());
    impls.push_back(c);
  }
  std::vector<std::thread> threads;
  // Counted by all threads, hence atomic; the expectation runs once, after the join.
  std::atomic<int> failures{0};
  for (int id = 0; id < kThreads; ++id) {
    threads.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        for (size_t i = 0; i < protocols.size(); ++i) {
          // A new subset for each check, so reuse between checks has to come through what the
          // subsets share.
          Subset s = f.subset();
          if (s.is_subset_eq(f.world.instance(impls[i]), f.world.instance(protocols[i])).is_err()) {
            ++failures;
          }
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// Many modules, each with its own solver, solved on eight threads that share one table of
// protocol results: every verdict is right, and each pair is stored once.
TEST(SolverConcurrency, ModulesOnManyThreadsShareProtocolResults) {
  SubsetFixture f;
  testing::BundledClasses bundled(f.answers);
  constexpr size_t kPairs = 16;
  std::vector<Type> protocols, impls;
  for (size_t i = 0; i < kPairs; ++i) {
    protocols.push_back(f.world.instance(bundled.define_protocol(
        fmt::format("P{}", i), {{"x", f.world.int_()}, {"y", f.world.str()}})));
    Class c = bundled.define(fmt::format("C{}", i));
    // Odd classes lack `y`.
    f.answers.set_attribute(c, "x", f.world.bool_());
    if (i % 2 == 0) f.answers.set_attribute(c, "y", f.world.str());
    impls.push_back(f.world.instance(c));
  }
  // Declared before the threads and outlives them: they are joined before it goes out of scope.
  SharedProtocolAnswers table;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      // Opened once per thread, around all its modules, so that every solver made below works with
      // the same table.
      const SharedProtocolAnswersScope scope(&table);
      for (int round = 0; round < 20; ++round) {
        // A new solver each round starts without results of its own; what earlier rounds found can
        // reach it only through the table.
        Solver module;
        for (size_t k = 0; k < kPairs; ++k) {
          // Each thread starts at another pair, so first computations meet hits.
          size_t i = (k + static_cast<size_t>(id) * 3) % kPairs;
          Subset s(module, TypeOrder(f.answers));
          // Even pairs must pass and odd ones fail, so a stored failure is tested as well as a
          // stored success.
          if (s.is_subset_eq(impls[i], protocols[i]).is_ok() != (i % 2 == 0)) ++wrong;
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  SharedProtocolCounts counts = table.counts();
  // 8 * 20 * 16 = 2560 checks leave 16 entries, also when threads compute the same pair at once.
  // The number of hits depends on timing, so it is only required not to be zero.
  EXPECT_EQ(counts.inserts, kPairs);
  EXPECT_GT(counts.hits, 0u);
}

// --- Snapshots restore exactly ---------------------------------------------------------------

TEST(SolverSnapshots, RestoreRoundTripsExactly) {
  SubsetFixture f;
  Solver &solver = f.solver;
  // One thread and a fixed seed: a failing trial can be repeated exactly.
  std::mt19937 rng(7);
  Quantified t = f.world.tparam("T");
  // With float as the bound, int and bool fit while str and the list do not, so the steps below
  // meet both successes and errors.
  t.restriction = Restriction::bound(f.world.float_());
  std::vector<Var> vars =
      solver.fresh_quantified_vars(std::vector<Quantified>(24, t), solver.uniques());
  const std::vector<Type> types = {f.world.int_(), f.world.bool_(), f.world.str(),
                                   f.world.list(f.world.int_()), Type::any_explicit()};
  // Applies random steps to the 24 variables: unions, lower and upper bounds, forcing, recorded
  // errors and finishing. The variables are reused across trials, so later trials start from an
  // already worked store.
  auto mutate = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      Var a = vars[rng() % vars.size()];
      Var b = vars[rng() % vars.size()];
      const Type &ty = types[rng() % types.size()];
      Subset s = f.subset();
      switch (rng() % 6) {
      case 0:
        (void)s.is_subset_eq(Type::var(a), Type::var(b));
        break;
      case 1:
        (void)s.is_subset_eq(ty, Type::var(a));
        break;
      case 2:
        (void)s.is_subset_eq(Type::var(a), ty);
        break;
      case 3:
        (void)solver.force_var(a);
        break;
      case 4:
        solver.record_instantiation_error(
            a, TypeVarSpecializationError::bound(ty, f.world.float_(), Name("T")));
        break;
      case 5:
        (void)solver.finish_quantified(QuantifiedHandle{{a}}, false);
        break;
      }
    }
  };
  auto state = [&] {
    std::vector<std::tuple<VariableNode, Variable, std::optional<TypeVarSpecializationError>>> out;
    auto guard = solver.lock_variables();
    // The node is read for the variable itself and the state for its root. A restore that got the
    // types right but linked the variables differently would still be noticed.
    for (Var v : vars) {
      out.emplace_back(guard->get_node(v), guard->root_variable(v), std::nullopt);
    }
    // Released before the errors are asked for: a solver method that locks the store would wait
    // forever on a guard held by its own thread.
    guard.unlock();
    for (size_t i = 0; i < vars.size(); ++i)
      std::get<2>(out[i]) = solver.instantiation_error(vars[i]);
    return out;
  };
  for (int trial = 0; trial < 20; ++trial) {
    mutate(10);
    auto before = state();
    // Covers every variable that `mutate` can pick, so the 30 steps that follow must leave no
    // trace once it is restored.
    VarSnapshot snap = solver.snapshot_exact_vars(vars);
    mutate(30);
    solver.restore_vars(std::move(snap));
    EXPECT_TRUE(state() == before) << "trial " << trial;
  }
}

} // namespace
} // namespace torvane
