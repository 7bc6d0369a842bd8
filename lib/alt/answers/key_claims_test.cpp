// The run-wide table of keys being calculated: claims, waits for another state's calculation,
// and waits that would close a chain (with the driven groups' waits too). Also run under
// ThreadSanitizer (scripts/tsan_test).

#include "lib/alt/answers/key_claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace torvane::alt {
namespace {

using Outcome = KeyClaims::Outcome;

// Stand-ins for solving states and modules: only their addresses are used.
struct StandIn {
  char byte = 0;
};

DrivenGroups::Member key(const StandIn &module, uint32_t k) { return {&module, AnyIdx{0, k}}; }

template <class P> bool comes_true(P done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(KeyClaimsTest, AKeyIsClaimedOnceAndReleasedWithItsHold) {
  DrivenGroups waits;
  KeyClaims claims(waits);
  StandIn module, other_module, a, b;
  {
    KeyClaims::Hold first;
    EXPECT_EQ(claims.claim(&a, key(module, 1), first), Outcome::Claimed);
    EXPECT_TRUE(first.held());
    // The same state again (a cycle on its own stack): nothing more to hold.
    KeyClaims::Hold again;
    EXPECT_EQ(claims.claim(&a, key(module, 1), again), Outcome::Mine);
    EXPECT_FALSE(again.held());
    // The same key of another module, and another key, are apart.
    KeyClaims::Hold elsewhere, next;
    EXPECT_EQ(claims.claim(&b, key(other_module, 1), elsewhere), Outcome::Claimed);
    EXPECT_EQ(claims.claim(&b, key(module, 2), next), Outcome::Claimed);
    EXPECT_EQ(claims.claimed_count(), 3u);
    KeyClaims::Hold moved = std::move(next);
    EXPECT_TRUE(moved.held() && !next.held());
    EXPECT_EQ(claims.claimed_count(), 3u);
  }
  EXPECT_EQ(claims.claimed_count(), 0u);
}

TEST(KeyClaimsTest, AnotherStateWaitsForTheCalculationToEnd) {
  DrivenGroups waits;
  KeyClaims claims(waits);
  StandIn module, a, b;
  std::optional<KeyClaims::Hold> held(std::in_place);
  ASSERT_EQ(claims.claim(&a, key(module, 7), *held), Outcome::Claimed);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    KeyClaims::Hold hold;
    EXPECT_EQ(claims.claim(&b, key(module, 7), hold), Outcome::Waited);
    EXPECT_FALSE(hold.held());
    // Nothing was published: asked again, the key is free.
    EXPECT_EQ(claims.claim(&b, key(module, 7), hold), Outcome::Claimed);
    done = true;
  });
  ASSERT_TRUE(comes_true([&] { return waits.is_waiting(&b); }));
  EXPECT_FALSE(done.load());
  held.reset();
  waiter.join();
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(waits.is_waiting(&b));
  EXPECT_EQ(claims.claimed_count(), 0u);
}

// Two states that each hold a key the other needs: the second to ask does not wait (it would
// never end) and calculates the key itself; the same when the first waits for a driven group.
TEST(KeyClaimsTest, AWaitThatWouldCloseAChainIsRefused) {
  for (bool group_wait : {false, true}) {
    SCOPED_TRACE(group_wait);
    DrivenGroups waits;
    KeyClaims claims(waits);
    StandIn module, a, b;
    std::vector<DrivenGroups::Member> group;
    for (uint32_t k = 100; k < 100 + DrivenGroups::kMinClaimedMembers; ++k) {
      group.push_back(key(module, k));
    }
    std::optional<KeyClaims::Hold> a_key(std::in_place), b_key(std::in_place);
    ASSERT_EQ(claims.claim(&a, key(module, 1), *a_key), Outcome::Claimed);
    ASSERT_EQ(claims.claim(&b, key(module, 2), *b_key), Outcome::Claimed);
    std::optional<DrivenGroups::Claim> b_group;
    if (group_wait) b_group.emplace(waits.claim(&b, group));
    std::thread ta([&] {
      if (group_wait) {
        DrivenGroups::Claim c = waits.claim(&a, group);
        EXPECT_TRUE(c.waited());
      } else {
        KeyClaims::Hold hold;
        EXPECT_EQ(claims.claim(&a, key(module, 2), hold), Outcome::Waited);
      }
      a_key.reset();
    });
    ASSERT_TRUE(comes_true([&] { return waits.is_waiting(&a); }));
    KeyClaims::Hold hold;
    EXPECT_EQ(claims.claim(&b, key(module, 1), hold), Outcome::Busy);
    EXPECT_FALSE(hold.held());
    EXPECT_FALSE(waits.is_waiting(&b));
    b_group.reset();
    b_key.reset();
    ta.join();
    EXPECT_EQ(claims.claimed_count(), 0u);
  }
}

// Many states after one key: every one gets it in turn, none is left waiting.
TEST(KeyClaimsTest, ManyWaitersAllGoOn) {
  DrivenGroups waits;
  KeyClaims claims(waits);
  StandIn module;
  constexpr int kThreads = 8;
  std::vector<StandIn> states(kThreads);
  std::atomic<int> calculated{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (uint32_t k = 0; k < 200; ++k) {
        KeyClaims::Hold hold;
        Outcome o;
        do {
          o = claims.claim(&states[i], key(module, k % 5), hold);
        } while (o == Outcome::Waited);
        if (o == Outcome::Claimed) calculated.fetch_add(1);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(calculated.load(), kThreads * 200);
  EXPECT_EQ(claims.claimed_count(), 0u);
}

} // namespace
} // namespace torvane::alt
