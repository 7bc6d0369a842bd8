#include "lib/alt/answers/answer_slot.h"

#include "lib/alt/answers/demand.h"
#include "lib/alt/testing/synthetic.h"
#include "util/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace torvane::alt {
namespace {

using namespace std::chrono_literals;

Module test_module() {
  return Module::new_(ModuleName::from_str("m"), ModulePath::memory("/m.py"),
                      std::make_shared<const std::string>(std::string(100, ' ')));
}

// An answer that counts how many cells are alive, so that frees can be checked.
struct Counted {
  static inline std::atomic<int> alive{0};
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(Counted &&o) noexcept : value(o.value) { ++alive; }
  Counted(const Counted &o) : value(o.value) { ++alive; }
  ~Counted() { --alive; }
};

error::ErrorCollector errors_with(const Module &m, int n,
                                  error::ErrorStyle style = error::ErrorStyle::Delayed) {
  error::ErrorCollector c(m, style);
  for (int i = 0; i < n; ++i) {
    c.builder(py::TextRange{0, 1}, ErrorKind::BadAssignment, fmt::format("error {}", i)).emit();
  }
  return c;
}

class AnswerSlotTest : public ::testing::Test {
protected:
  void SetUp() override { Counted::alive = 0; }
  Module module = test_module();
  error::ErrorCollector module_errors{module, error::ErrorStyle::Delayed};
};

TEST_F(AnswerSlotTest, FirstRecordWinsAndOnlyItsErrorsAreKept) {
  {
    AnswerSlot<Counted> slot;
    EXPECT_EQ(slot.get(), nullptr);
    auto first = slot.record_with_errors(AnswerBox<Counted>::new_(Counted(1)),
                                         errors_with(module, 2), module_errors);
    EXPECT_TRUE(first.won);
    EXPECT_EQ(first.answer->value, 1);
    auto second = slot.record_with_errors(AnswerBox<Counted>::new_(Counted(2)),
                                          errors_with(module, 3), module_errors);
    EXPECT_FALSE(second.won);
    EXPECT_EQ(second.answer, first.answer);
    EXPECT_EQ(slot.get(), first.answer);
    // The loser's cell is freed at once; its errors were dropped.
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(module_errors.take_errors().size(), 2u);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST_F(AnswerSlotTest, NeverCollectorStoresTheAnswerWithoutErrors) {
  error::ErrorCollector discard(module, error::ErrorStyle::Never);
  AnswerSlot<int> slot;
  auto r = slot.record_with_errors(AnswerBox<int>::new_(7), errors_with(module, 2), discard);
  EXPECT_TRUE(r.won);
  EXPECT_EQ(*slot.get(), 7);
  EXPECT_TRUE(discard.is_empty());
}

TEST_F(AnswerSlotTest, AliasesReadAsTheirFirstTarget) {
  AnswerSlot<int> a, b, c;
  a.record_with_errors(AnswerBox<int>::new_(5), errors_with(module, 0), module_errors);
  auto rb = b.record_alias_with_errors(a, errors_with(module, 1), module_errors);
  EXPECT_TRUE(rb.won);
  auto rc = c.record_alias_with_errors(b, errors_with(module, 0), module_errors);
  EXPECT_TRUE(rc.won);
  EXPECT_EQ(c.get(), a.get());
  // An alias refers directly to the first target's cell: no chain.
  EXPECT_EQ(c.load(), a.load() | detail::kAliasBit);
  // Aliasing a published slot returns the published answer.
  AnswerSlot<int> d;
  d.record_with_errors(AnswerBox<int>::new_(9), errors_with(module, 0), module_errors);
  auto rd = d.record_alias_with_errors(a, errors_with(module, 4), module_errors);
  EXPECT_FALSE(rd.won);
  EXPECT_EQ(*rd.answer, 9);
  EXPECT_EQ(module_errors.take_errors().size(), 1u);
}

TEST_F(AnswerSlotTest, AliasOfUnpublishedTargetIsFatal) {
  AnswerSlot<int> target, slot;
  EXPECT_DEATH(slot.record_alias_with_errors(target, errors_with(module, 0), module_errors),
               "alias target must be published");
  target.reserve(AnswerBox<int>::new_(1));
  EXPECT_DEATH(slot.record_alias_with_errors(target, errors_with(module, 1), module_errors),
               "alias target must be published");
  target.rollback_reserved_if_pending();
}

TEST_F(AnswerSlotTest, ReservePublishAndRollBack) {
  {
    AnswerSlot<Counted> slot;
    EXPECT_TRUE(slot.reserve(AnswerBox<Counted>::new_(Counted(1))));
    EXPECT_TRUE(slot.is_pending());
    // Rolling back frees the reserved cell and leaves the slot empty.
    slot.rollback_reserved_if_pending();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(slot.load(), 0u);
    EXPECT_TRUE(slot.reserve(AnswerBox<Counted>::new_(Counted(2))));
    EXPECT_TRUE(slot.publish_reserved(errors_with(module, 1), module_errors));
    EXPECT_EQ(slot.get()->value, 2);
    EXPECT_EQ(module_errors.take_errors().size(), 1u);
    // Reserving a published slot fails and frees the offered cell.
    EXPECT_FALSE(slot.reserve(AnswerBox<Counted>::new_(Counted(3))));
    EXPECT_EQ(Counted::alive, 1);
    // Publishing again, or rolling back, changes nothing and drops the errors.
    EXPECT_FALSE(slot.publish_reserved(errors_with(module, 2), module_errors));
    slot.rollback_reserved_if_pending();
    EXPECT_EQ(slot.get()->value, 2);
    EXPECT_TRUE(module_errors.is_empty());
  }
  EXPECT_EQ(Counted::alive, 0);
  AnswerSlot<int> empty;
  empty.rollback_reserved_if_pending();
  EXPECT_EQ(empty.load(), 0u);
  EXPECT_DEATH(empty.publish_reserved(std::nullopt, module_errors),
               "reserved SCC result disappeared");
}

TEST_F(AnswerSlotTest, EmptyAnswersUseTheSentinelCell) {
  AnswerSlot<EmptyAnswer> slot;
  ASSERT_TRUE(slot.reserve(AnswerBox<EmptyAnswer>::new_(EmptyAnswer{})));
  EXPECT_EQ(slot.load(), detail::empty_answer_address() + 1);
  slot.rollback_reserved_if_pending(); // frees nothing
  EXPECT_EQ(slot.load(), 0u);
  slot.record_with_errors(AnswerBox<EmptyAnswer>::new_(EmptyAnswer{}), errors_with(module, 0),
                          module_errors);
  EXPECT_EQ(slot.load(), detail::empty_answer_address());
  EXPECT_NE(slot.get(), nullptr);
}

TEST_F(AnswerSlotTest, WaitersSeeThePublicationOrTheRollback) {
  // A record that meets a pending slot returns the answer published meanwhile.
  {
    AnswerSlot<int> slot;
    ASSERT_TRUE(slot.reserve(AnswerBox<int>::new_(1)));
    std::thread publisher([&] {
      std::this_thread::sleep_for(20ms);
      slot.publish_reserved(std::nullopt, module_errors);
    });
    auto r =
        slot.record_with_errors(AnswerBox<int>::new_(2), errors_with(module, 1), module_errors);
    publisher.join();
    EXPECT_FALSE(r.won);
    EXPECT_EQ(*r.answer, 1);
    EXPECT_TRUE(module_errors.is_empty());
  }
  // A record that meets a reservation that is rolled back stores its own answer.
  {
    AnswerSlot<int> slot;
    ASSERT_TRUE(slot.reserve(AnswerBox<int>::new_(1)));
    std::thread roller([&] {
      std::this_thread::sleep_for(20ms);
      slot.rollback_reserved_if_pending();
    });
    auto r =
        slot.record_with_errors(AnswerBox<int>::new_(2), errors_with(module, 1), module_errors);
    roller.join();
    EXPECT_TRUE(r.won);
    EXPECT_EQ(*slot.get(), 2);
    EXPECT_EQ(module_errors.take_errors().size(), 1u);
  }
  // A reserve that meets another reservation returns false once that one is published, and
  // true when it is rolled back.
  for (bool publish : {true, false}) {
    AnswerSlot<int> slot;
    ASSERT_TRUE(slot.reserve(AnswerBox<int>::new_(1)));
    std::thread other([&] {
      std::this_thread::sleep_for(20ms);
      if (publish) {
        slot.publish_reserved(std::nullopt, module_errors);
      } else {
        slot.rollback_reserved_if_pending();
      }
    });
    bool reserved = slot.reserve(AnswerBox<int>::new_(2));
    other.join();
    EXPECT_EQ(reserved, !publish);
    if (reserved) slot.publish_reserved(std::nullopt, module_errors);
    EXPECT_EQ(*slot.get(), publish ? 1 : 2);
  }
  // A reader of a pending slot gets none when the reservation is rolled back.
  {
    AnswerSlot<int> slot;
    ASSERT_TRUE(slot.reserve(AnswerBox<int>::new_(1)));
    std::thread roller([&] {
      std::this_thread::sleep_for(20ms);
      slot.rollback_reserved_if_pending();
    });
    EXPECT_EQ(slot.get(), nullptr);
    roller.join();
  }
}

// Two solving states, by address only.
struct alignas(8) StateMark {
  int unused = 0;
};

// A claim is no answer: readers see none, its owner and others are told apart, and every
// writer replaces it as it would an empty word (the first publisher still wins); its owner's
// release empties only its own claim.
TEST_F(AnswerSlotTest, ClaimsReadAsEmptyAndAnyWriterReplacesThem) {
  using Kind = AnswerSlot<Counted>::ClaimKind;
  StateMark owner, other;
  // A record replaces the claim whoever makes it: the slot does not know the writer.
  enum class Writer { Record, Alias, Reserve, Release };
  AnswerSlot<Counted> target;
  ASSERT_TRUE(target
                  .record_with_errors(AnswerBox<Counted>::new_(Counted(7)), errors_with(module, 0),
                                      module_errors)
                  .won);
  for (Writer writer : {Writer::Record, Writer::Alias, Writer::Reserve, Writer::Release}) {
    SCOPED_TRACE(static_cast<int>(writer));
    {
      AnswerSlot<Counted> slot;
      EXPECT_EQ(slot.claim(&owner).kind, Kind::Claimed);
      EXPECT_TRUE(slot.is_claimed());
      EXPECT_EQ(slot.get(), nullptr);
      EXPECT_EQ(slot.claim(&owner).kind, Kind::Mine);
      auto seen = slot.claim(&other);
      EXPECT_EQ(seen.kind, Kind::Other);
      EXPECT_EQ(detail::claim_owner(seen.word), &owner);
      // Another state's release leaves the claim alone.
      slot.release_claim(&other);
      EXPECT_TRUE(slot.is_claimed());
      int expected = 0;
      switch (writer) {
      case Writer::Record: {
        auto r = slot.record_with_errors(AnswerBox<Counted>::new_(Counted(1)),
                                         errors_with(module, 1), module_errors);
        EXPECT_TRUE(r.won);
        expected = 1;
        break;
      }
      case Writer::Alias:
        EXPECT_TRUE(
            slot.record_alias_with_errors(target, errors_with(module, 1), module_errors).won);
        EXPECT_EQ(slot.get(), target.get());
        expected = 7;
        break;
      case Writer::Reserve:
        ASSERT_TRUE(slot.reserve(AnswerBox<Counted>::new_(Counted(3))));
        EXPECT_FALSE(slot.is_claimed());
        EXPECT_TRUE(slot.publish_reserved(errors_with(module, 1), module_errors));
        expected = 3;
        break;
      case Writer::Release:
        break;
      }
      // The owner's release after an answer replaced its claim changes nothing.
      slot.release_claim(&owner);
      EXPECT_FALSE(slot.is_claimed());
      if (expected == 0) {
        EXPECT_EQ(slot.get(), nullptr);
        EXPECT_EQ(slot.load(), 0u);
        EXPECT_EQ(slot.claim(&other).kind, Kind::Claimed);
        slot.release_claim(&other);
        EXPECT_EQ(slot.load(), 0u);
        EXPECT_TRUE(module_errors.is_empty());
      } else {
        ASSERT_NE(slot.get(), nullptr);
        EXPECT_EQ(slot.get()->value, expected);
        auto answered = slot.claim(&other);
        EXPECT_EQ(answered.kind, Kind::Answered);
        EXPECT_EQ(cell_at<Counted>(answered.word), slot.get());
        // A later writer loses to the answer that replaced the claim.
        auto late = slot.record_with_errors(AnswerBox<Counted>::new_(Counted(9)),
                                            errors_with(module, 2), module_errors);
        EXPECT_FALSE(late.won);
        EXPECT_EQ(late.answer->value, expected);
        EXPECT_EQ(module_errors.take_errors().size(), 1u);
      }
    }
  }
  EXPECT_EQ(Counted::alive, 1); // the target's answer
}

// Whether the answer lies inside the slot object itself.
template <class A> bool in_slot(const AnswerSlot<A> &slot, const A *answer) {
  const auto *begin = reinterpret_cast<const unsigned char *>(&slot);
  const auto *at = reinterpret_cast<const unsigned char *>(answer);
  return at >= begin && at < begin + sizeof(slot);
}

// A small answer recorded as a value lives in its slot: the first record wins and only its
// answer is kept (a loser's is dropped at once), an alias reads the room of its target, a
// claim with a waiter is replaced and the waiter woken, moving an unread slot moves the answer
// with it, and the slot's end destroys the answer in place.
TEST_F(AnswerSlotTest, SmallAnswersLiveInTheirSlot) {
  static_assert(detail::kInSlotAnswer<Counted> && detail::kInSlotAnswer<int>);
  static_assert(!detail::kInSlotAnswer<EmptyAnswer>);
  struct Big {
    uintptr_t words[3];
  };
  static_assert(!detail::kInSlotAnswer<Big> && sizeof(AnswerSlot<Big>) == 8);
  enum class Case { Record, Lose, Alias, ClaimWaited, Move, BoxedInRoomySlot };
  StateMark owner, other;
  for (Case c : {Case::Record, Case::Lose, Case::Alias, Case::ClaimWaited, Case::Move,
                 Case::BoxedInRoomySlot}) {
    SCOPED_TRACE(static_cast<int>(c));
    {
      std::vector<AnswerSlot<Counted>> slots(2);
      AnswerSlot<Counted> &slot = slots[0];
      std::thread waiter;
      std::atomic<int> waited_for{0};
      if (c == Case::ClaimWaited) {
        ASSERT_EQ(slot.claim(&owner).kind, AnswerSlot<Counted>::ClaimKind::Claimed);
        const uintptr_t claim = slot.claim(&other).word;
        waiter = std::thread([&] {
          (void)slot.wait_while_claimed(claim);
          waited_for = slot.get()->value;
        });
        while ((slot.load() & detail::kClaimWaitedBit) == 0) std::this_thread::yield();
      }
      const Counted *answer = nullptr;
      if (c == Case::BoxedInRoomySlot) {
        answer = slot.record_with_errors(AnswerBox<Counted>::new_(Counted(1)),
                                         errors_with(module, 1), module_errors)
                     .answer;
        EXPECT_FALSE(in_slot(slot, answer));
      } else {
        auto r = slot.record_value_with_errors(Counted(1), errors_with(module, 1), module_errors);
        EXPECT_TRUE(r.won);
        answer = r.answer;
        EXPECT_TRUE(in_slot(slot, answer));
      }
      EXPECT_EQ(slot.get(), answer);
      EXPECT_EQ(answer->value, 1);
      EXPECT_EQ(Counted::alive, 1);
      switch (c) {
      case Case::Lose: {
        auto late =
            slot.record_value_with_errors(Counted(2), errors_with(module, 3), module_errors);
        EXPECT_FALSE(late.won);
        EXPECT_EQ(late.answer, answer);
        EXPECT_EQ(Counted::alive, 1);
        break;
      }
      case Case::Alias:
        EXPECT_TRUE(
            slots[1].record_alias_with_errors(slot, errors_with(module, 0), module_errors).won);
        EXPECT_EQ(slots[1].get(), answer);
        break;
      case Case::ClaimWaited:
        waiter.join();
        EXPECT_EQ(waited_for.load(), 1);
        break;
      case Case::Move: {
        AnswerSlot<Counted> moved(std::move(slot));
        EXPECT_EQ(slot.load(), 0u);
        ASSERT_NE(moved.get(), nullptr);
        EXPECT_TRUE(in_slot(moved, moved.get()));
        EXPECT_EQ(moved.get()->value, 1);
        EXPECT_EQ(Counted::alive, 1);
        break;
      }
      case Case::Record:
      case Case::BoxedInRoomySlot:
        break;
      }
      EXPECT_EQ(module_errors.take_errors().size(), 1u);
    }
    EXPECT_EQ(Counted::alive, 0);
  }
}

// A waiter for another state's claim wakes when the claim ends, whichever way: an answer, a
// reservation, or the owner's release.
TEST_F(AnswerSlotTest, ClaimWaitersWakeWhenTheClaimEnds) {
  using Kind = AnswerSlot<int>::ClaimKind;
  StateMark owner, other;
  enum class End { Publish, Reserve, Release };
  for (End end : {End::Publish, End::Reserve, End::Release}) {
    SCOPED_TRACE(static_cast<int>(end));
    AnswerSlot<int> slot;
    ASSERT_EQ(slot.claim(&owner).kind, Kind::Claimed);
    std::atomic<int> waiting{0};
    std::vector<std::thread> waiters;
    std::vector<uintptr_t> woke(3, 1);
    for (size_t i = 0; i < woke.size(); ++i) {
      waiters.emplace_back([&, i] {
        auto seen = slot.claim(&other);
        ASSERT_EQ(seen.kind, Kind::Other);
        ++waiting;
        woke[i] = slot.wait_while_claimed(seen.word);
      });
    }
    while (waiting.load() < 3) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
    switch (end) {
    case End::Publish:
      EXPECT_TRUE(
          slot.record_with_errors(AnswerBox<int>::new_(5), errors_with(module, 0), module_errors)
              .won);
      break;
    case End::Reserve:
      ASSERT_TRUE(slot.reserve(AnswerBox<int>::new_(5)));
      break;
    case End::Release:
      slot.release_claim(&owner);
      break;
    }
    for (std::thread &t : waiters) t.join();
    for (uintptr_t w : woke) {
      EXPECT_FALSE(detail::is_claim_word(w));
      switch (end) {
      case End::Release:
        EXPECT_EQ(w, 0u);
        break;
      case End::Publish:
        EXPECT_EQ(*cell_at<int>(w), 5);
        break;
      case End::Reserve:
        EXPECT_TRUE(detail::is_pending_word(w));
        break;
      }
    }
    if (end == End::Reserve) {
      EXPECT_TRUE(slot.publish_reserved(std::nullopt, module_errors));
    }
    slot.release_claim(&owner);
    const int *answer = slot.get();
    EXPECT_EQ(answer == nullptr, end == End::Release);
    if (answer != nullptr) {
      EXPECT_EQ(*answer, 5);
    }
  }
}

// What a publication guard sees: one call per publication step, the step's own result, and,
// on a win, the slot already holding the answer (so the guard can act before anyone reads it).
TEST_F(AnswerSlotTest, GuardRunsAroundEachPublicationStep) {
  struct Seen {
    int calls = 0;
    std::vector<bool> results;
    bool published_inside = false;
  };
  auto guard_for = [](Seen &seen, const AnswerSlot<int> &slot) {
    return [&seen, &slot](auto &&publish) {
      ++seen.calls;
      bool won = publish();
      seen.results.push_back(won);
      if (won) seen.published_inside = slot.get() != nullptr;
      return won;
    };
  };
  AnswerSlot<int> slot, alias, reserved;
  Seen first, second, aliased, late_alias, reserved_seen, reserved_again;
  slot.record_with_errors(AnswerBox<int>::new_(1), errors_with(module, 1), module_errors,
                          guard_for(first, slot));
  slot.record_with_errors(AnswerBox<int>::new_(2), errors_with(module, 1), module_errors,
                          guard_for(second, slot));
  alias.record_alias_with_errors(slot, errors_with(module, 0), module_errors,
                                 guard_for(aliased, alias));
  alias.record_alias_with_errors(slot, errors_with(module, 0), module_errors,
                                 guard_for(late_alias, alias));
  ASSERT_TRUE(reserved.reserve(AnswerBox<int>::new_(3)));
  reserved.publish_reserved(errors_with(module, 1), module_errors,
                            guard_for(reserved_seen, reserved));
  reserved.publish_reserved(std::nullopt, module_errors, guard_for(reserved_again, reserved));
  struct Row {
    const char *what;
    const Seen &seen;
    bool won;
  };
  for (const Row &row :
       {Row{"first record", first, true}, Row{"second record", second, false},
        Row{"alias", aliased, true}, Row{"second alias", late_alias, false},
        Row{"reserved", reserved_seen, true}, Row{"reserved again", reserved_again, false}}) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.seen.calls, 1);
    EXPECT_EQ(row.seen.results, std::vector<bool>{row.won});
    EXPECT_EQ(row.seen.published_inside, row.won);
  }
  // Only the winners' errors were kept.
  EXPECT_EQ(module_errors.take_errors().size(), 2u);
}

// A record that meets another thread's reservation waits outside its guard: the guard's lock is
// free for the reserving thread, which here takes it to publish.
TEST_F(AnswerSlotTest, GuardIsNotHeldWhileWaitingForAReservation) {
  AnswerSlot<int> slot;
  ASSERT_TRUE(slot.reserve(AnswerBox<int>::new_(1)));
  // The guard's lock, over how many times the guard ran.
  Mutex<int> guard_runs(0);
  auto locked = [&](auto &&publish) {
    auto runs = guard_runs.lock();
    ++*runs;
    return publish();
  };
  std::thread publisher([&] {
    while (*guard_runs.lock() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
    slot.publish_reserved(std::nullopt, module_errors, locked);
  });
  auto r = slot.record_with_errors(AnswerBox<int>::new_(2), errors_with(module, 1), module_errors,
                                   locked);
  publisher.join();
  EXPECT_FALSE(r.won);
  EXPECT_EQ(*r.answer, 1);
  EXPECT_EQ(*guard_runs.lock(), 2);
  EXPECT_TRUE(module_errors.is_empty());
}

TEST_F(AnswerSlotTest, PendingTooLongIsFatal) {
  EXPECT_DEATH(
      {
        detail::set_publish_wait_limit_for_testing(50ms);
        AnswerSlot<int> slot;
        slot.reserve(AnswerBox<int>::new_(1));
        slot.get();
      },
      "answer publication remained pending for 50ms");
  EXPECT_EQ(detail::publish_wait_limit(), std::chrono::nanoseconds(30s));
}

TEST_F(AnswerSlotTest, MissingSlotNamesTheZeroBasedPosition) {
  testing::SynthWorld world;
  auto m = world.add_module("m", 2);
  EXPECT_DEATH(testing::ValueFamily::slot(*m, Idx<testing::SynthKey>::new_(3)),
               "no answer slot for Value at index 2; the index must come from these answers' "
               "bindings");
}

TEST(AnyAnswerTest, TypedTakeAndDebug) {
  AnyAnswer a = AnyAnswer::from_value<int>(3);
  EXPECT_EQ(a.downcast<long>(), nullptr);
  EXPECT_FALSE(a.take<long>().has_value());
  ASSERT_NE(a.downcast<int>(), nullptr);
  EXPECT_EQ(*a.downcast<int>(), 3);
  EXPECT_EQ(a.debug(), "AnyAnswer { .. }");
  std::optional<AnswerBox<int>> box = a.take<int>();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->get(), 3);
  EXPECT_TRUE(a.empty());
}

} // namespace
} // namespace torvane::alt
