// The run-wide table of driven groups: claims, waits for another state's driver, and the chains
// of waits that must not close, and claims of keys met inside a group. Also run under
// ThreadSanitizer (scripts/tsan_test).

#include "lib/alt/answers/driven_groups.h"
#include "lib/alt/answers/solve_counts.h"

#include "lib/alt/answers/demand.h"
#include "lib/alt/answers/idle_work.h"
#include "lib/alt/testing/synthetic.h"
#include "util/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace torvane::alt {
namespace {

using testing::SynthAnswers;
using testing::SynthRun;
using testing::SynthSolver;
using testing::SynthWorld;
using Member = DrivenGroups::Member;

// Stand-ins for solving states and modules: only their addresses are used.
struct Fake {
  char byte = 0;
};

// Members first..last (inclusive) of the fake module.
std::vector<Member> members(const Fake &module, uint32_t first, uint32_t last) {
  std::vector<Member> out;
  for (uint32_t k = first; k <= last; ++k) out.push_back({&module, AnyIdx{0, k}});
  return out;
}

// Waits (bounded) until `done` holds; false when it never did.
template <class P> bool eventually(P done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Holds the calculation of key 1 until let go, so a second state can be seen asking for it.
struct HeldKey {
  std::atomic<bool> inside{false};
  std::atomic<bool> let_go{false};
  void hold() {
    inside = true;
    while (!let_go) std::this_thread::yield();
  }
};

// Calculations made on this thread, and whether this thread is the first driver.
thread_local uint32_t calculations = 0;
thread_local bool first_driver = false;

struct Race {
  bool first_inside = false;
  bool second_waited = false;
  int64_t first_value = 0;
  int64_t second_value = 0;
  uint32_t first_calculations = 0;
  uint32_t second_calculations = 0;
};

// One state (the first driver) asks key 1 (held); once it is inside, a second state asks
// `second_key`; key 1 is let go once the second state waits in the run-wide table.
Race race(SynthWorld &world, const std::shared_ptr<SynthAnswers> &m, HeldKey &held,
          uint32_t second_key) {
  Race out;
  std::thread first([&] {
    first_driver = true;
    SynthRun run(world, m);
    out.first_value = run.value(1);
    out.first_calculations = calculations;
  });
  std::atomic<const void *> second_state{nullptr};
  out.first_inside = eventually([&] { return held.inside.load(); });
  std::thread second([&] {
    SynthRun run(world, m);
    second_state = &run.ts;
    out.second_value = run.value(second_key);
    out.second_calculations = calculations;
  });
  out.second_waited = eventually([&] {
    const void *state = second_state.load();
    return state != nullptr && DrivenGroups::run_wide().is_waiting(state);
  });
  held.let_go = true;
  first.join();
  second.join();
  return out;
}

TEST(DrivenGroupsTest, ClaimsOfOneStateNestAndDisjointGroupsNeverWait) {
  DrivenGroups groups;
  Fake module, other_module, a, b;
  {
    DrivenGroups::Claim outer = groups.claim(&a, members(module, 1, 10));
    // The same state again (a nested driver), overlapping: counted, no wait.
    DrivenGroups::Claim nested = groups.claim(&a, members(module, 5, 14));
    // Another state, disjoint members (same keys of another module included): no wait.
    DrivenGroups::Claim apart = groups.claim(&b, members(other_module, 1, 10));
    EXPECT_TRUE(outer.held() && nested.held() && apart.held());
    EXPECT_FALSE(outer.waited() || nested.waited() || apart.waited());
    EXPECT_EQ(groups.claimed_count(), 24u);
    {
      DrivenGroups::Claim moved = std::move(nested);
      EXPECT_TRUE(moved.held());
      EXPECT_FALSE(nested.held());
    }
    // The nested claim's members stay claimed by the outer one where they overlap.
    EXPECT_EQ(groups.claimed_count(), 20u);
  }
  EXPECT_EQ(groups.claimed_count(), 0u);
  EXPECT_FALSE(DrivenGroups::Claim().held());
}

// Members added to a held claim (its group grew during the drive) are waited for by another
// state like the first ones and end with the claim; one that another state holds stays that
// state's, and a claim that is not held takes none.
TEST(DrivenGroupsTest, MembersAddedToAClaimAreWaitedForAndEndWithIt) {
  DrivenGroups groups;
  Fake module, a, b;
  std::optional<DrivenGroups::Claim> a_claim(groups.claim(&a, members(module, 1, 10)));
  std::optional<DrivenGroups::Claim> b_claim(groups.claim(&b, members(module, 30, 35)));
  // 11..29 are new; 5..10 are a's already and 30..35 b's.
  groups.extend(*a_claim, members(module, 5, 35));
  EXPECT_EQ(groups.claimed_count(), 35u);
  b_claim.reset();
  EXPECT_EQ(groups.claimed_count(), 29u);
  std::atomic<bool> granted{false};
  std::thread tb([&] {
    DrivenGroups::Claim claim = groups.claim(&b, members(module, 20, 40));
    EXPECT_TRUE(claim.waited());
    granted = true;
  });
  ASSERT_TRUE(eventually([&] { return groups.is_waiting(&b); }));
  EXPECT_FALSE(granted);
  a_claim.reset();
  tb.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(groups.claimed_count(), 0u);
  DrivenGroups::Claim none;
  groups.extend(none, members(module, 1, 3));
  EXPECT_EQ(groups.claimed_count(), 0u);
}

// States 0..n-1 each claim a group; state i then claims one overlapping state i+1's group and
// waits for it, and the last claims one overlapping state 0's: the chain of waits from state 0
// leads back to it, so it drives on its own. Its end lets each waiter go in turn.
TEST(DrivenGroupsTest, AClaimClosingAChainOfWaitsDrivesOnItsOwn) {
  for (size_t n : {2, 3, 5}) {
    SCOPED_TRACE(n);
    DrivenGroups groups;
    Fake module;
    std::vector<Fake> states(n);
    auto group_of = [&](size_t i) {
      return members(module, static_cast<uint32_t>(i * 100), static_cast<uint32_t>(i * 100 + 9));
    };
    std::vector<std::optional<DrivenGroups::Claim>> own(n);
    for (size_t i = 0; i < n; ++i) own[i].emplace(groups.claim(&states[i], group_of(i)));

    std::vector<std::thread> waiters;
    std::vector<std::atomic<bool>> waited(n);
    std::vector<std::atomic<bool>> granted(n);
    for (size_t i = 0; i + 1 < n; ++i) {
      waiters.emplace_back([&, i] {
        // Half of the next group plus members of its own.
        auto overlap = members(module, static_cast<uint32_t>((i + 1) * 100 + 5),
                               static_cast<uint32_t>((i + 1) * 100 + 9));
        auto mine = group_of(i);
        overlap.insert(overlap.end(), mine.begin(), mine.end());
        DrivenGroups::Claim nested = groups.claim(&states[i], overlap);
        waited[i] = nested.waited();
        granted[i] = true;
        // The driver call ends: the nested claim, then the state's own group.
        own[i].reset();
      });
      // Chains are built in order, so each waiter waits for the next state, none of which
      // waits yet.
      ASSERT_TRUE(eventually([&] { return groups.is_waiting(&states[i]); })) << i;
    }
    for (size_t i = 0; i + 1 < n; ++i) EXPECT_FALSE(granted[i]) << i;

    DrivenGroups::Claim closing = groups.claim(&states[n - 1], members(module, 0, 4));
    EXPECT_FALSE(closing.waited());
    EXPECT_FALSE(groups.is_waiting(&states[n - 1]));
    // Driving on, nobody is let go yet.
    for (size_t i = 0; i + 1 < n; ++i) EXPECT_FALSE(granted[i]) << i;
    { DrivenGroups::Claim ending = std::move(closing); }
    own[n - 1].reset();
    for (std::thread &t : waiters) t.join();
    for (size_t i = 0; i + 1 < n; ++i) {
      EXPECT_TRUE(granted[i]) << i;
      EXPECT_TRUE(waited[i]) << i;
    }
    EXPECT_EQ(groups.claimed_count(), 0u);
  }
}

// A state waiting behind another is not waited for by a third whose chain does not reach it:
// the third waits for the waiter, and all go once the first driver ends.
TEST(DrivenGroupsTest, AWaiterCanBeWaitedFor) {
  DrivenGroups groups;
  Fake module, a, b, c;
  std::optional<DrivenGroups::Claim> a_claim(groups.claim(&a, members(module, 1, 10)));
  std::atomic<int> done{0};
  std::thread tb([&] {
    DrivenGroups::Claim claim = groups.claim(&b, members(module, 5, 20));
    EXPECT_TRUE(claim.waited());
    done.fetch_add(1);
  });
  ASSERT_TRUE(eventually([&] { return groups.is_waiting(&b); }));
  std::thread tc([&] {
    // Members 15..20 are claimed by b, which waits for a; c's chain does not reach c.
    DrivenGroups::Claim claim = groups.claim(&c, members(module, 15, 30));
    EXPECT_TRUE(claim.waited());
    done.fetch_add(1);
  });
  ASSERT_TRUE(eventually([&] { return groups.is_waiting(&c); }));
  EXPECT_EQ(done.load(), 0);
  a_claim.reset();
  tb.join();
  tc.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(groups.claimed_count(), 0u);
}

// A ring of keys big enough to be claimed: key k reads key k+1 (the last reads the first) and
// every key settles at the ring's largest index.
constexpr uint32_t kRing = 2 * DrivenGroups::kMinClaimedMembers;

TEST(DrivenGroupsTest, ASecondDriverOfTheSameGroupWaitsThenFindsTheAnswers) {
  SynthWorld world;
  auto m = world.add_module("m", kRing);
  HeldKey held;
  for (uint32_t k = 1; k <= kRing; ++k) {
    m->set_value(k, [&, k](SynthSolver &s, auto &) {
      ++calculations;
      // The first thread's second calculation of key 1 is in its first driven pass: hold it
      // there until the other thread is waiting.
      if (first_driver && k == 1 && calculations > kRing) {
        held.hold();
      }
      return std::max<int64_t>(s.value(k % kRing + 1), k);
    });
  }
  const Race r = race(world, m, held, kRing / 2);
  ASSERT_TRUE(r.first_inside) << "the first thread never drove the ring";
  EXPECT_TRUE(r.second_waited);
  EXPECT_EQ(r.first_value, kRing);
  EXPECT_EQ(r.second_value, kRing);
  for (uint32_t k = 1; k <= kRing; ++k) {
    ASSERT_NE(m->value_slots[k - 1].get(), nullptr) << k;
    EXPECT_EQ(*m->value_slots[k - 1].get(), kRing) << k;
  }
  // The second thread calculated nothing: the key it asked for is a member of the group the
  // first one drives, which keeps its members claimed until it commits them; the first drove
  // the group through its passes.
  EXPECT_EQ(r.second_calculations, 0u);
  EXPECT_GT(r.first_calculations, 2 * kRing);
  EXPECT_TRUE(m->errors().is_empty());
  EXPECT_EQ(DrivenGroups::run_wide().claimed_count(), 0u);
}

// A ring of `kRing` keys whose last key also reads key `kRing + 1` once the first key's answer
// it sees has gone round the ring (from the driver's second pass on), and that key reads the
// first: the group grows during its drive. `hold_late` runs in each calculation of the late
// member.
void grow_during_drive(SynthAnswers &m, std::function<void()> hold_late) {
  const uint32_t late = kRing + 1;
  for (uint32_t k = 1; k < kRing; ++k) {
    m.set_value(k, [k](SynthSolver &s, auto &) {
      ++calculations;
      return std::max<int64_t>(s.value(k + 1), k);
    });
  }
  m.set_value(kRing, [late = late](SynthSolver &s, auto &) {
    ++calculations;
    const int64_t first = s.value(1);
    if (first < int64_t{kRing}) return std::max<int64_t>(first, kRing);
    return std::max<int64_t>(first, s.value(late));
  });
  m.set_value(late, [late = late, hold_late = std::move(hold_late)](SynthSolver &s, auto &) {
    ++calculations;
    hold_late();
    return std::max<int64_t>(s.value(1), late);
  });
}

// A member found after the group's drive started is claimed for the driver as well: a second
// state asking for it waits for the commit and calculates nothing, where it used to enter the
// group through it and find the whole group again. The answers are those of one thread alone.
TEST(DrivenGroupsTest, AMemberFoundDuringADriveIsWaitedForNotEnteredAgain) {
  const uint32_t late = kRing + 1;
  std::vector<int64_t> alone;
  {
    SynthWorld world;
    auto m = world.add_module("m", late);
    grow_during_drive(*m, [] {});
    SynthRun run(world, m);
    (void)run.value(1);
    for (uint32_t k = 1; k <= late; ++k) alone.push_back(*m->value_slots[k - 1].get());
  }
  SynthWorld world;
  auto m = world.add_module("m", late);
  HeldKey held;
  // The late member's second calculation on the first thread is in a pass after the one that
  // found it: hold it there until the other thread waits.
  grow_during_drive(*m, [&] {
    if (first_driver && m->calls(late) >= 2) held.hold();
  });
  const Race r = race(world, m, held, late);
  ASSERT_TRUE(r.first_inside) << "the first thread never reached the late member in a later pass";
  EXPECT_TRUE(r.second_waited);
  EXPECT_EQ(r.second_calculations, 0u);
  for (uint32_t k = 1; k <= late; ++k) {
    ASSERT_NE(m->value_slots[k - 1].get(), nullptr) << k;
    EXPECT_EQ(*m->value_slots[k - 1].get(), alone[k - 1]) << k;
    EXPECT_FALSE(m->value_slots[k - 1].is_claimed()) << k;
  }
  EXPECT_TRUE(m->errors().is_empty());
  EXPECT_EQ(DrivenGroups::run_wide().claimed_count(), 0u);
}

// A key another state is calculating is waited for, not calculated again: the second state
// takes the first one's answer.
TEST(DrivenGroupsTest, AKeyBeingCalculatedElsewhereIsWaitedForNotRepeated) {
  SynthWorld world;
  auto m = world.add_module("m", 2);
  HeldKey held;
  m->set_value(1, [&](SynthSolver &s, auto &) {
    held.hold();
    return s.value(2) + 1;
  });
  m->set_value(2, [](SynthSolver &, auto &) { return int64_t{41}; });
  SolveCounts::reset();
  SolveCounts::set_for_testing(true);
  const Race r = race(world, m, held, 1);
  const SolveCounts::Totals counts = SolveCounts::totals();
  SolveCounts::set_for_testing(false);
  SolveCounts::reset();
  EXPECT_TRUE(r.first_inside);
  EXPECT_TRUE(r.second_waited);
  EXPECT_EQ(r.first_value, 42);
  EXPECT_EQ(r.second_value, 42);
  EXPECT_EQ(m->calls(1), 1u);
  EXPECT_FALSE(m->value_slots[0].is_claimed());
  // The second state's wait is tallied with the time it took.
  EXPECT_EQ(counts.claim_waits, 1u);
  EXPECT_GT(counts.claim_wait_nanos, 0u);
}

// Idle work of a state waiting for a key another state calculates: run while the claim lasts,
// polled for while more may come, off the thread while a piece of it runs; the key is still
// waited for, not calculated again.
struct CountingIdleWork final : IdleWork {
  std::atomic<uint32_t> runs{0};
  mutable std::atomic<uint32_t> polls{0};
  std::atomic<bool> nested_hook{false};
  uint32_t pieces = 3;
  bool run_one() override {
    IdleWork *during = exchange_idle_work(nullptr);
    if (during != nullptr) nested_hook = true;
    exchange_idle_work(during);
    if (runs >= pieces) return false;
    ++runs;
    return true;
  }
  bool may_come() const override {
    ++polls;
    return true;
  }
};

TEST(DrivenGroupsTest, AWaitingStateDoesItsIdleWorkUntilTheClaimEnds) {
  SynthWorld world;
  auto m = world.add_module("m", 2);
  HeldKey held;
  m->set_value(1, [&](SynthSolver &s, auto &) {
    held.hold();
    return s.value(2) + 1;
  });
  m->set_value(2, [](SynthSolver &, auto &) { return int64_t{41}; });
  CountingIdleWork work;
  int64_t first_value = 0;
  int64_t second_value = 0;
  IdleWork *hook_after = nullptr;
  std::thread first([&] {
    SynthRun run(world, m);
    first_value = run.value(1);
  });
  ASSERT_TRUE(eventually([&] { return held.inside.load(); }));
  std::thread second([&] {
    exchange_idle_work(&work);
    {
      SynthRun run(world, m);
      second_value = run.value(1);
    }
    hook_after = exchange_idle_work(nullptr);
  });
  // Every piece done and the state looking for more: then the claim ends.
  EXPECT_TRUE(eventually([&] { return work.runs.load() == work.pieces && work.polls > 1; }));
  held.let_go = true;
  first.join();
  second.join();
  EXPECT_EQ(first_value, 42);
  EXPECT_EQ(second_value, 42);
  EXPECT_EQ(m->calls(1), 1u);
  EXPECT_FALSE(work.nested_hook);
  EXPECT_EQ(hook_after, &work);
}

// With no more to come, the waiting state sleeps until the claim ends.
TEST(DrivenGroupsTest, IdleWorkWithNothingToComeLeavesTheWaitToTheClaim) {
  struct NoWork final : IdleWork {
    std::atomic<uint32_t> asked{0};
    bool run_one() override {
      ++asked;
      return false;
    }
    bool may_come() const override { return false; }
  } none;
  std::atomic<uintptr_t> word{0x1000 | 3};
  exchange_idle_work(&none);
  detail::idle_while_claimed(word, word.load());
  EXPECT_EQ(exchange_idle_work(nullptr), &none);
  EXPECT_EQ(none.asked, 1u);
  // A claim that already ended: no work is asked for.
  word = 0;
  exchange_idle_work(&none);
  detail::idle_while_claimed(word, 0x1000 | 3);
  exchange_idle_work(nullptr);
  EXPECT_EQ(none.asked, 1u);
}

// The same from inside a group being found: a key that a member's calculation reads and that
// is not a member itself is claimed like any other, so the group's state waits for the state
// calculating it instead of calculating it too.
TEST(DrivenGroupsTest, AKeyBeingCalculatedElsewhereIsWaitedForFromInsideAGroup) {
  SynthWorld world;
  auto m = world.add_module("m", 3);
  HeldKey held;
  m->set_value(1, [&](SynthSolver &, auto &) {
    held.hold();
    return int64_t{41};
  });
  // 2 <-> 3, and 3 reads 1 once the cycle is found.
  m->set_value(2, [](SynthSolver &s, auto &) { return s.value(3); });
  m->set_value(
      3, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(2), s.value(1) + 1); });
  const Race r = race(world, m, held, 2);
  EXPECT_TRUE(r.first_inside);
  EXPECT_TRUE(r.second_waited);
  EXPECT_EQ(r.first_value, 41);
  EXPECT_EQ(r.second_value, 42);
  EXPECT_EQ(m->calls(1), 1u);
  for (uint32_t k = 1; k <= 3; ++k) EXPECT_FALSE(m->value_slots[k - 1].is_claimed()) << k;
  ASSERT_NE(m->value_slots[2].get(), nullptr);
  EXPECT_EQ(*m->value_slots[2].get(), 42);
  EXPECT_TRUE(m->errors().is_empty());
}

// Two states that each hold a key the other needs do not wait for each other: the second to
// ask calculates the key itself, and both end with the answers one thread gives.
TEST(DrivenGroupsTest, StatesHoldingKeysTheOtherNeedsDoNotWaitInACircle) {
  for (int round = 0; round < 20; ++round) {
    SynthWorld world;
    auto m = world.add_module("m", 2);
    std::atomic<bool> in_one{false}, in_two{false};
    m->set_value(1, [&](SynthSolver &s, auto &) {
      in_one = true;
      while (!in_two) std::this_thread::yield();
      return std::max<int64_t>(s.value(2), 1);
    });
    m->set_value(2, [&](SynthSolver &s, auto &) {
      in_two = true;
      while (!in_one) std::this_thread::yield();
      return std::max<int64_t>(s.value(1), 2);
    });
    int64_t one = 0, two = 0;
    std::thread a([&] {
      SynthRun run(world, m);
      one = run.value(1);
    });
    std::thread b([&] {
      SynthRun run(world, m);
      two = run.value(2);
    });
    a.join();
    b.join();
    EXPECT_EQ(one, 2);
    EXPECT_EQ(two, 2);
    for (uint32_t k = 1; k <= 2; ++k) {
      ASSERT_NE(m->value_slots[k - 1].get(), nullptr);
      EXPECT_EQ(*m->value_slots[k - 1].get(), 2);
    }
    EXPECT_TRUE(m->errors().is_empty());
  }
}

} // namespace
} // namespace torvane::alt
