// Many threads demanding overlapping keys of the synthetic families at once: chains, shared
// dependencies, cycles within and across modules, keys that emit errors. Whatever the order
// and the thread, every key ends with one published answer equal to the single-threaded one,
// and the errors of each key reach its module exactly once. Also run under ThreadSanitizer
// (scripts/tsan_test).

#include "lib/alt/answers/demand.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solve_counts.h"
#include "lib/alt/testing/synthetic.h"
#include "lib/alt/testing/test_modules.h"
#include "util/thread_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using testing::SynthAnswers;
using testing::SynthRun;
using testing::SynthSolver;
using testing::SynthWorld;

constexpr size_t kThreads = 8;

// Module `a` (and `b`, reached from it) in blocks of ten keys:
//   k+1      constant, emits one error
//   k+2      chain to the previous block's k+2
//   k+3..5   a 3-cycle settling at max(previous block, 5)
//   k+6..8   two interlocked cycles (6 <-> 7, 7 <-> 8)
//   k+9      reads key k+9 of module b, which reads back here (a cycle across modules)
//   k+10     forwards to k+1 (an alias)
struct Fixture {
  SynthWorld world;
  std::shared_ptr<SynthAnswers> a;
  std::shared_ptr<SynthAnswers> b;
  uint32_t keys;

  explicit Fixture(uint32_t blocks) : keys(blocks * 10) {
    a = world.add_module("a", keys, 0, /*traces=*/true);
    b = world.add_module("b", keys);
    for (uint32_t base = 0; base < keys; base += 10) define_block(base);
  }

  void define_block(uint32_t k) {
    a->set_value(k + 1, [k](SynthSolver &, testing::SynthErrors &e) {
      e.builder(py::TextRange{k, k + 1}, ErrorKind::BadAssignment, fmt::format("key {}", k + 1))
          .emit();
      return int64_t(k);
    });
    a->set_value(k + 2, [k](SynthSolver &s, auto &) {
      s.thread_state().record_type(py::TextRange{k, k + 2}, Type::any_explicit());
      return k == 0 ? int64_t{1} : s.value(k - 8) + 1;
    });
    a->set_value(k + 3, [k](SynthSolver &s, auto &) {
      int64_t floor = k == 0 ? 5 : s.value(k - 7);
      return std::max(s.value(k + 4), floor);
    });
    a->set_value(k + 4,
                 [k](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(k + 5), 3); });
    a->set_value(k + 5, [k](SynthSolver &s, auto &) { return s.value(k + 3); });
    a->set_value(k + 6,
                 [k](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(k + 7) + 1, 9); });
    a->set_value(k + 7, [k](SynthSolver &s, auto &) {
      return std::max(s.value(k + 6), s.value(k + 8)) / 2 + 1;
    });
    a->set_value(k + 8,
                 [k](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(k + 7) * 2, 7); });
    a->set_value(k + 9, [k](SynthSolver &s, auto &) {
      return std::max<int64_t>(s.value_in("b", k + 9), 2);
    });
    b->set_value(k + 9, [k](SynthSolver &s, auto &) {
      return std::min<int64_t>(s.value_in("a", k + 9), 1) + s.value_in("a", k + 2);
    });
    a->set_value(k + 10, [k](SynthSolver &s, auto &) {
      s.value(k + 1);
      return testing::SynthResult::forward_to(k + 1);
    });
    for (uint32_t i = 1; i <= 10; ++i) {
      if (i != 9) b->set_value(k + i, [](SynthSolver &, auto &) { return int64_t{-1}; });
    }
  }

  std::map<uint32_t, int64_t> read_all() const {
    std::map<uint32_t, int64_t> out;
    for (uint32_t k = 1; k <= keys; ++k) {
      const int64_t *v = a->value_slots[k - 1].get();
      EXPECT_NE(v, nullptr) << k;
      if (v) out[k] = *v;
    }
    return out;
  }
};

std::map<uint32_t, int64_t> single_threaded(uint32_t blocks) {
  Fixture f(blocks);
  SynthRun run(f.world, f.a);
  for (uint32_t k = 1; k <= f.keys; ++k) run.value(k);
  // One error per block, and no group that fails to settle.
  EXPECT_EQ(f.a->errors().take_errors().size(), blocks);
  return f.read_all();
}

// Every thread demands every key of `a`, each in its own order, and checks what it got.
void demand_everything(Fixture &f, bool reverse_first) {
  ThreadPool pool(ThreadCount::fixed(kThreads));
  std::atomic<size_t> next_thread{0};
  std::vector<std::map<uint32_t, int64_t>> seen(kThreads);
  pool.spawn_many([&] {
    size_t t = next_thread.fetch_add(1);
    std::vector<uint32_t> order(f.keys);
    for (uint32_t i = 0; i < f.keys; ++i) order[i] = i + 1;
    if (reverse_first && t == 0) {
      std::reverse(order.begin(), order.end());
    } else {
      std::mt19937 rng(static_cast<uint32_t>(t * 7919 + 17));
      std::shuffle(order.begin(), order.end(), rng);
    }
    SynthRun run(f.world, f.a);
    for (uint32_t k : order) seen[t][k] = run.value(k);
    EXPECT_TRUE(run.ts.calc_stack().empty());
    EXPECT_FALSE(run.ts.calc_stack().has_scc());
  });
  std::map<uint32_t, int64_t> published = f.read_all();
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], published) << "thread " << t;
}

TEST(ConcurrencyTest, OverlappingDemandsAgreeWithOneThread) {
  const uint32_t blocks = 20;
  std::map<uint32_t, int64_t> expected = single_threaded(blocks);
  for (int round = 0; round < 4; ++round) {
    Fixture f(blocks);
    demand_everything(f, round % 2 == 0);
    EXPECT_EQ(f.read_all(), expected) << "round " << round;
    // One error per erroring key, added by the winning calculation only.
    EXPECT_EQ(f.a->errors().take_errors().size(), blocks) << "round " << round;
    // The winners' traces: one entry per chain key.
    EXPECT_EQ(f.a->traces().types.len(), blocks) << "round " << round;
  }
}

// Six keys in one group: 1 -> 2 -> 3 -> {1, 4}, 4 <-> 5, 5 -> 6 -> 1.
std::shared_ptr<SynthAnswers> define_group(SynthWorld &world) {
  auto m = world.add_module("m", 6);
  m->set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(2), 5); });
  m->set_value(2, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(3), 3); });
  m->set_value(3, [](SynthSolver &s, auto &) { return std::max(s.value(1), s.value(4)); });
  m->set_value(4, [](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(5) + 1, 3); });
  m->set_value(5, [](SynthSolver &s, auto &) { return s.value(4) + s.value(6) * 0; });
  m->set_value(6, [](SynthSolver &s, auto &) { return s.value(1) - 5; });
  return m;
}

std::vector<int64_t> published_values(const SynthAnswers &m) {
  std::vector<int64_t> out;
  for (const auto &slot : m.value_slots) out.push_back(slot.get() ? *slot.get() : INT64_MIN);
  return out;
}

TEST(ConcurrencyTest, EveryThreadEntersTheSameCycleAtOnce) {
  std::vector<int64_t> expected;
  {
    SynthWorld world;
    auto m = define_group(world);
    SynthRun run(world, m);
    run.value(1);
    expected = published_values(*m);
    EXPECT_TRUE(m->errors().is_empty());
  }
  // All threads start together on different members of the group; the group's commit
  // reserves before it publishes, so late threads wait on pending slots or find answers.
  for (int round = 0; round < 30; ++round) {
    SynthWorld world;
    auto m = define_group(world);
    ThreadPool pool(ThreadCount::fixed(kThreads));
    std::atomic<size_t> next{0};
    std::atomic<size_t> ready{0};
    std::vector<int64_t> first(kThreads);
    pool.spawn_many([&] {
      size_t t = next.fetch_add(1);
      ready.fetch_add(1);
      while (ready.load() < kThreads) detail::cpu_relax();
      SynthRun run(world, m);
      first[t] = run.value(static_cast<uint32_t>(t % 6) + 1);
    });
    EXPECT_EQ(published_values(*m), expected) << "round " << round;
    for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(first[t], expected[t % 6]);
    EXPECT_TRUE(m->errors().is_empty());
  }
}

// a = max(b, 5), b = max(c, 3), c = a.
void concurrent_three_cycle(SynthAnswers &m) {
  m.set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(2), 5); });
  m.set_value(2, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(3), 3); });
  m.set_value(3, [](SynthSolver &s, auto &) { return s.value(1); });
}

// Two cycles sharing key 2 (1 <-> 2, 2 <-> 3), and key 4 reading 3 from outside.
void concurrent_interlocked_cycles(SynthAnswers &m) {
  m.set_value(1, [](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(2) + 1, 9); });
  m.set_value(2, [](SynthSolver &s, auto &) { return std::max(s.value(1), s.value(3)) / 2 + 1; });
  m.set_value(3, [](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(2) * 2, 7); });
  m.set_value(4, [](SynthSolver &s, auto &) { return s.value(3) + 100; });
}

// Every entry point of each group, on every thread at once: the answers are those of one
// thread entering at the first key.
TEST(ConcurrencyTest, CyclesGiveTheSameAnswersWhicheverEntryAndThread) {
  struct Group {
    const char *name;
    void (*define)(SynthAnswers &);
    uint32_t keys;
  };
  for (const Group &g : {Group{"three-cycle", concurrent_three_cycle, 3},
                         Group{"interlocked", concurrent_interlocked_cycles, 4}}) {
    std::vector<int64_t> expected;
    {
      SynthWorld world;
      auto m = world.add_module("m", g.keys);
      g.define(*m);
      SynthRun run(world, m);
      run.value(1);
      for (uint32_t k = 1; k <= g.keys; ++k) run.value(k);
      expected = published_values(*m);
    }
    for (int round = 0; round < 20; ++round) {
      SynthWorld world;
      auto m = world.add_module("m", g.keys);
      g.define(*m);
      ThreadPool pool(ThreadCount::fixed(kThreads));
      std::atomic<size_t> next{0};
      std::atomic<size_t> ready{0};
      std::vector<std::vector<int64_t>> seen(kThreads);
      pool.spawn_many([&] {
        size_t t = next.fetch_add(1);
        ready.fetch_add(1);
        while (ready.load() < kThreads) detail::cpu_relax();
        SynthRun run(world, m);
        // Enter at key (t mod keys) + 1, then read every key.
        run.value(static_cast<uint32_t>(t % g.keys) + 1);
        for (uint32_t k = 1; k <= g.keys; ++k) seen[t].push_back(run.value(k));
      });
      EXPECT_EQ(published_values(*m), expected) << g.name << " round " << round;
      for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << g.name;
    }
  }
}

// One group of 80 keys over two modules (a ring a1 -> ... -> a60 -> b1 -> ... -> b20 -> a1),
// big enough for its drive to be claimed: every tenth key of `a` is constant, whatever it
// reads; every tenth plus three adds one to what it reads; b5 also reads itself and goes round
// modulo 11, so the group never settles. Each key reports what it read. Most keys read what they
// read in the pass before and keep their answers from the third pass on.
void ring_across_modules(SynthWorld &world, std::shared_ptr<SynthAnswers> &a,
                         std::shared_ptr<SynthAnswers> &b) {
  a = world.add_module("a", 60);
  b = world.add_module("b", 20);
  auto report = [](testing::SynthErrors &e, uint32_t k, int64_t seen) {
    e.builder(py::TextRange{k * 10, k * 10 + 1}, ErrorKind::BadAssignment,
              fmt::format("saw {}", seen))
        .emit();
  };
  for (uint32_t k = 1; k <= 60; ++k) {
    a->set_value(k, [k, report](SynthSolver &s, testing::SynthErrors &e) {
      const int64_t next = k == 60 ? s.value_in("b", 1) : s.value(k + 1);
      report(e, k, next);
      if (k % 10 == 0) return int64_t{5};
      if (k % 10 == 3) return (next + 1) % 50;
      return next;
    });
  }
  for (uint32_t k = 1; k <= 20; ++k) {
    b->set_value(k, [k, report](SynthSolver &s, testing::SynthErrors &e) {
      const int64_t next = k == 20 ? s.value_in("a", 1) : s.value(k + 1);
      report(e, k, next);
      if (k == 5) return (next + s.value(5) + 1) % 11;
      return next;
    });
  }
}

// The ring solved by every thread at once, each entering at another key, with answers kept
// from pass to pass: the answers and errors of one thread entering at a1 with none kept.
TEST(ConcurrencyTest, KeptAnswersAgreeWithOneThreadKeepingNone) {
  auto errors_of = [](SynthAnswers &m) {
    std::vector<std::string> out;
    for (const error::Error &e : m.errors().take_errors()) out.push_back(e.msg_header());
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<int64_t> expected_a, expected_b;
  std::vector<std::string> errors_a, errors_b;
  {
    testing::KeptAnswers keeping(false);
    SynthWorld world;
    std::shared_ptr<SynthAnswers> a, b;
    ring_across_modules(world, a, b);
    SynthRun run(world, a);
    run.value(1);
    expected_a = published_values(*a);
    expected_b = published_values(*b);
    errors_a = errors_of(*a);
    errors_b = errors_of(*b);
  }
  testing::KeptAnswers keeping(true);
  SolveCounts::reset();
  SolveCounts::set_for_testing(true);
  for (int round = 0; round < 10; ++round) {
    SynthWorld world;
    std::shared_ptr<SynthAnswers> a, b;
    ring_across_modules(world, a, b);
    ThreadPool pool(ThreadCount::fixed(kThreads));
    std::atomic<size_t> next{0};
    std::atomic<size_t> ready{0};
    pool.spawn_many([&] {
      const size_t t = next.fetch_add(1);
      ready.fetch_add(1);
      while (ready.load() < kThreads) detail::cpu_relax();
      SynthRun run(world, t % 2 == 0 ? a : b);
      run.value(static_cast<uint32_t>(t * 7 % 20) + 1);
    });
    EXPECT_EQ(published_values(*a), expected_a) << "round " << round;
    EXPECT_EQ(published_values(*b), expected_b) << "round " << round;
    EXPECT_EQ(errors_of(*a), errors_a) << "round " << round;
    EXPECT_EQ(errors_of(*b), errors_b) << "round " << round;
  }
  EXPECT_GT(SolveCounts::totals().members_kept, 0u);
  SolveCounts::set_for_testing(false);
  SolveCounts::reset();
}

TEST(ConcurrencyTest, RacingRecordsKeepTheFirstAnswerAndItsErrorsOnly) {
  Module module = Module::new_(ModuleName::from_str("m"), ModulePath::memory("/m.py"),
                               std::make_shared<const std::string>("x"));
  for (int round = 0; round < 50; ++round) {
    error::ErrorCollector module_errors(module, error::ErrorStyle::Delayed);
    AnswerSlot<int> slot;
    std::atomic<int> winners{0};
    std::vector<const int *> got(kThreads);
    std::vector<int> values(kThreads, -1);
    ThreadPool pool(ThreadCount::fixed(kThreads));
    std::atomic<size_t> next{0};
    pool.spawn_many([&] {
      size_t t = next.fetch_add(1);
      error::ErrorCollector mine(module, error::ErrorStyle::Delayed);
      mine.builder(py::TextRange{0, 1}, ErrorKind::BadAssignment, "e").emit();
      // A third of the threads reserve and publish, a third record a boxed cell, a third
      // record into the slot's own room.
      if (t % 3 == 0) {
        if (slot.reserve(AnswerBox<int>::new_(static_cast<int>(t)))) {
          winners.fetch_add(1);
          slot.publish_reserved(std::move(mine), module_errors);
        }
        got[t] = slot.get();
      } else if (t % 3 == 1) {
        auto r = slot.record_with_errors(AnswerBox<int>::new_(static_cast<int>(t)), std::move(mine),
                                         module_errors);
        if (r.won) winners.fetch_add(1);
        got[t] = r.answer;
      } else {
        auto r = slot.record_value_with_errors(static_cast<int>(t), std::move(mine), module_errors);
        if (r.won) winners.fetch_add(1);
        got[t] = r.answer;
      }
      // Every thread reads the answer itself, not only its address.
      values[t] = *got[t];
    });
    EXPECT_EQ(winners.load(), 1);
    for (const int *p : got) EXPECT_EQ(p, slot.get());
    for (int v : values) EXPECT_EQ(v, *slot.get());
    EXPECT_EQ(module_errors.take_errors().size(), 1u);
  }
}

// A module solved through the real families by every thread at once, each entering at another
// key: one answer per key, and the module's errors (one reveal per call) reported once.
TEST(ConcurrencyTest, RealFamiliesPublishOnceWhateverTheThread) {
  std::string text = "x0 = 1\n";
  for (int i = 1; i < 200; ++i) text += fmt::format("x{} = x{}\n", i, i - 1);
  text += "y = 'a'\nwhile c:\n  y = y\nreveal_type(x199)\nreveal_type(y)\n";
  for (int round = 0; round < 10; ++round) {
    testing::TestModules world;
    auto answers = world.add("main", text);
    const uint32_t n = static_cast<uint32_t>(answers->bindings().keys<binding::Key>().len());
    ThreadPool pool(ThreadCount::fixed(kThreads));
    std::atomic<size_t> next{0};
    std::vector<std::vector<const TypeInfo *>> seen(kThreads);
    pool.spawn_many([&] {
      size_t t = next.fetch_add(1);
      ThreadState ts;
      AnswerScope scope;
      AnswersSolver solver(world, answers, ts, scope, answers->errors(), world.stdlib());
      // Each thread walks the keys from its own starting point.
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t i = static_cast<uint32_t>((k + t * 37) % n) + 1;
        (void)solver.get_idx(Idx<binding::Key>::new_(i));
      }
      for (uint32_t i = 1; i <= n; ++i) {
        seen[t].push_back(solver.get_idx(Idx<binding::Key>::new_(i)).answer);
      }
    });
    for (size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << "round " << round;
    std::vector<std::string> errors = testing::describe_errors(answers->errors().take_errors());
    EXPECT_EQ(
        std::count(errors.begin(), errors.end(), "reveal-type 204:1: revealed type: Literal[1]"), 1)
        << "round " << round;
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string &e) {
                              return e.find("reveal-type 205:1: revealed type: Literal['a']") !=
                                     std::string::npos;
                            }),
              1)
        << "round " << round;
  }
}

// Two modules that import each other, whose inferred returns and class bases call across the
// pair (cycles through both modules' keys), solved by every thread at once from both ends in
// both orders: every key has one answer, the same on every thread, and each module's errors
// are those of a one-thread run, reported once.
TEST(ConcurrencyTest, ImportCycleOfRealModulesAgreesWithOneThread) {
  const std::string a_text = "from b import g, B\n"
                             "def f(n: int):\n    return g(n - 1) if n else 'a'\n"
                             "class A(B):\n    def m(self):\n        return f(self.x)\n"
                             "reveal_type(f(2))\nreveal_type(A().m())\n";
  const std::string b_text = "import a\n"
                             "def g(n: int):\n    return a.f(n) if n else 1\n"
                             "class B:\n    x: int = 1\n    def h(self):\n"
                             "        return a.A().m()\n"
                             "reveal_type(g(3))\nreveal_type(B().h())\n";
  using Modules = std::vector<std::shared_ptr<const Answers>>;
  auto key_count = [](const Answers &m) {
    return static_cast<uint32_t>(m.bindings().keys<binding::Key>().len());
  };
  // Every main-family key of each module in `order`, forwards or backwards.
  auto solve = [&](testing::TestModules &world, const Modules &order, bool backwards,
                   ThreadState &ts) {
    for (const auto &m : order) {
      AnswerScope scope;
      AnswersSolver solver(world, m, ts, scope, m->errors(), world.stdlib(), &world.lookup());
      const uint32_t n = key_count(*m);
      for (uint32_t k = 1; k <= n; ++k) {
        (void)solver.get_idx(Idx<binding::Key>::new_(backwards ? n + 1 - k : k));
      }
    }
  };
  auto errors_of = [](const Answers &m) {
    std::vector<std::string> e = testing::describe_errors(m.errors().take_errors());
    std::sort(e.begin(), e.end());
    return e;
  };
  std::vector<std::string> expected_a;
  std::vector<std::string> expected_b;
  {
    testing::TestModules world;
    world.use_stdlib();
    auto a = world.add("a", a_text);
    auto b = world.add("b", b_text);
    ThreadState ts;
    solve(world, {a, b}, false, ts);
    expected_a = errors_of(*a);
    expected_b = errors_of(*b);
  }
  EXPECT_THAT(expected_a, ::testing::Not(::testing::Contains(::testing::HasSubstr("internal"))));
  EXPECT_THAT(expected_b, ::testing::Contains(::testing::HasSubstr("revealed type: ")));
  for (int round = 0; round < 5; ++round) {
    testing::TestModules world;
    world.use_stdlib();
    auto a = world.add("a", a_text);
    auto b = world.add("b", b_text);
    ThreadPool pool(ThreadCount::fixed(kThreads));
    std::atomic<size_t> next{0};
    std::atomic<size_t> ready{0};
    std::vector<std::vector<const TypeInfo *>> seen(kThreads);
    pool.spawn_many([&] {
      size_t t = next.fetch_add(1);
      ready.fetch_add(1);
      while (ready.load() < kThreads) detail::cpu_relax();
      ThreadState ts;
      // Even threads start in a, odd ones in b; every other pair walks the keys backwards.
      solve(world, t % 2 == 0 ? Modules{a, b} : Modules{b, a}, (t / 2) % 2 == 1, ts);
      for (const auto &m : {a, b}) {
        AnswerScope scope;
        AnswersSolver solver(world, m, ts, scope, m->errors(), world.stdlib(), &world.lookup());
        for (uint32_t k = 1; k <= key_count(*m); ++k) {
          ForceResult<TypeInfo> r = solver.get_idx(Idx<binding::Key>::new_(k));
          EXPECT_TRUE(r.published);
          seen[t].push_back(r.answer);
        }
      }
    });
    for (size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << "round " << round;
    EXPECT_EQ(errors_of(*a), expected_a) << "round " << round;
    EXPECT_EQ(errors_of(*b), expected_b) << "round " << round;
  }
}

} // namespace
} // namespace torvane::alt
