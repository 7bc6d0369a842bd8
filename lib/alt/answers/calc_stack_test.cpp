// The calculation stack, cycle detection and group state, driven by hand with keys of a
// synthetic module.

#include "lib/alt/answers/calc_stack.h"

#include "lib/alt/testing/synthetic.h"

#include <fmt/format.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace torvane::alt {
namespace {

using testing::SynthWorld;

class CalcStackTest : public ::testing::Test {
protected:
  CalcId key(uint32_t n) const { return CalcId(module.get(), AnyIdx{0, n}); }
  std::vector<uint32_t> stack_keys() const {
    std::vector<uint32_t> out;
    for (const CalcId &c : stack.into_vec()) out.push_back(c.idx());
    return out;
  }
  std::vector<uint32_t> top_members() const {
    std::vector<uint32_t> out;
    auto groups = stack.scc_stack().borrow();
    for (const auto &[member, state] : groups->back().node_state) out.push_back(member.idx());
    return out;
  }
  const Scc &top() const { return stack.scc_stack().borrow()->back(); }

  // Pushes and keeps the guard (popped in reverse order by `pop`).
  BindingAction push(uint32_t n) {
    auto [action, guard] = stack.push(key(n), scope);
    guards.push_back(std::move(guard));
    return action;
  }
  std::optional<Scc> pop() {
    auto scc = guards.back().pop_and_take_completed_scc();
    guards.pop_back();
    return scc;
  }

  SynthWorld world;
  std::shared_ptr<testing::SynthAnswers> module = world.add_module("m", 10);
  CalcStack stack;
  AnswerScope scope;
  std::vector<CalcStackGuard> guards;
};

TEST_F(CalcStackTest, PushAndPopKeepPositions) {
  EXPECT_EQ(push(1).kind, BindingActionKind::Calculate);
  EXPECT_EQ(push(2).kind, BindingActionKind::Calculate);
  EXPECT_EQ(stack_keys(), (std::vector<uint32_t>{1, 2}));
  // A guard dropped while armed pops its entry.
  { auto [action, guard] = stack.push(key(3), scope); }
  EXPECT_EQ(stack_keys(), (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(pop().has_value());
  EXPECT_FALSE(pop().has_value());
  EXPECT_TRUE(stack.empty());
  // A pop on an empty stack still hands over a pending group.
  EXPECT_FALSE(stack.pop_and_take_completed_scc().has_value());
}

TEST_F(CalcStackTest, DeepStackKeepsEveryEntryAsItGrows) {
  // Deeper than the first block of entries: a back-edge to the bottom reads every entry again.
  auto deep = world.add_module("deep", 300);
  const auto at = [&](uint32_t n) { return CalcId(deep.get(), AnyIdx{0, n}); };
  std::vector<CalcStackGuard> held;
  std::vector<uint32_t> expected;
  for (uint32_t n = 1; n <= 300; ++n) {
    auto [action, guard] = stack.push(at(n), scope);
    EXPECT_EQ(action.kind, BindingActionKind::Calculate);
    held.push_back(std::move(guard));
    expected.push_back(n);
  }
  EXPECT_EQ(stack_keys(), expected);
  auto [action, guard] = stack.push(at(1), scope);
  EXPECT_EQ(action.kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(top().anchor_position, 0u);
  EXPECT_EQ(top().node_state.size(), 300u);
  for (uint32_t n = 1; n <= 300; ++n) EXPECT_TRUE(top().is_member(at(n))) << n;
  held.push_back(std::move(guard));
  while (!held.empty()) {
    (void)held.back().pop_and_take_completed_scc();
    held.pop_back();
  }
  EXPECT_TRUE(stack.empty());
}

// A push whose caller has just claimed the key (so the key is not on the stack) files nothing
// until a later push needs to look a key up; every step must decide as a stack whose pushes all
// filed their entries. Each script is a list of steps: "c<n>" pushes key n with a fresh claim,
// "u<n>" without one (a key claimed already, or one whose owner's wait was refused), "p" pops.
TEST(CalcStackClaimedPushTest, DecidesAsAStackThatFilesEveryPush) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> scripts = {
      {"back-edge to unfiled entries", {"c1", "c2", "c3", "u1"}},
      {"self cycle on an unfiled entry", {"c1", "c2", "u2"}},
      {"a re-pushed position", {"c1", "c2", "p", "c3", "u3", "p", "p", "c2", "u1"}},
      {"pushes above an unclaimed entry file theirs",
       {"c1", "u5", "c2", "c3", "p", "p", "p", "c4", "c6", "u4"}},
      {"filed and unfiled entries mixed",
       {"c1", "c2", "u7", "c3", "c4", "u3", "p", "p", "c8", "u2"}},
      {"pushes while a group is on the stack",
       {"c1", "c2", "u1", "c3", "u3", "p", "p", "c4", "u2", "p", "p", "p", "c5", "u5"}},
      {"a group completed, then fresh pushes",
       {"c1", "c2", "u2", "p", "p", "c3", "c4", "u3", "p", "p", "p", "c6", "c7", "u6"}},
      {"deep chain back to its middle", {}},
  };
  for (auto [name, steps] : scripts) {
    if (steps.empty()) {
      for (int n = 1; n <= 150; ++n) steps.push_back(fmt::format("c{}", n));
      steps.push_back("u75");
      for (int n = 0; n < 10; ++n) steps.push_back("p");
      steps.push_back("u20");
    }
    SynthWorld world;
    auto module = world.add_module("m", 200);
    AnswerScope scope;
    CalcStack lazy;
    CalcStack filed;
    std::vector<CalcStackGuard> lazy_guards;
    std::vector<CalcStackGuard> filed_guards;
    const auto push = [&](CalcStack &stack, std::vector<CalcStackGuard> &guards, CalcId key,
                          bool claimed) {
      const bool grouped = stack.has_scc();
      auto [action, guard] = stack.push(
          key, scope, grouped ? stack.lowest_scc_with(key) : CalcStack::kNoGroup, grouped, claimed);
      guards.push_back(std::move(guard));
      return action;
    };
    const auto groups = [](const CalcStack &stack) {
      std::vector<std::pair<size_t, std::vector<uint32_t>>> out;
      for (const Scc &group : *stack.scc_stack().borrow()) {
        std::vector<uint32_t> members;
        for (const auto &[member, state] : group.node_state) members.push_back(member.idx());
        std::sort(members.begin(), members.end());
        out.emplace_back(group.anchor_position, std::move(members));
      }
      return out;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
      const std::string &step = steps[i];
      const std::string at = fmt::format("{}, step {} ({})", name, i, step);
      if (step == "p") {
        std::optional<Scc> a = lazy_guards.back().pop_and_take_completed_scc();
        lazy_guards.pop_back();
        std::optional<Scc> b = filed_guards.back().pop_and_take_completed_scc();
        filed_guards.pop_back();
        ASSERT_EQ(a.has_value(), b.has_value()) << at;
        if (a) {
          EXPECT_EQ(a->node_state.size(), b->node_state.size()) << at;
        }
      } else {
        const CalcId key(module.get(),
                         AnyIdx{0, static_cast<uint32_t>(std::stoul(step.substr(1)))});
        const BindingAction a = push(lazy, lazy_guards, key, step[0] == 'c');
        const BindingAction b = push(filed, filed_guards, key, false);
        EXPECT_EQ(a.kind, b.kind) << at;
        EXPECT_EQ(a.top_member, b.top_member) << at;
      }
      EXPECT_EQ(lazy.into_vec(), filed.into_vec()) << at;
      EXPECT_EQ(groups(lazy), groups(filed)) << at;
    }
    while (!lazy_guards.empty()) {
      (void)lazy_guards.back().pop_and_take_completed_scc();
      lazy_guards.pop_back();
      (void)filed_guards.back().pop_and_take_completed_scc();
      filed_guards.pop_back();
    }
    EXPECT_TRUE(lazy.empty()) << name;
  }
}

TEST_F(CalcStackTest, SelfCycleFormsAGroupOfOne) {
  push(1);
  EXPECT_EQ(push(1).kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(top().anchor_position, 0u);
  EXPECT_EQ(top().ownership_token, 0u);
  EXPECT_EQ(stack.next_ownership_token(), 1u);
}

TEST_F(CalcStackTest, BackEdgeMakesAGroupOfTheStackAboveIt) {
  push(1);
  push(2);
  push(3);
  EXPECT_EQ(push(1).kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(top().anchor_position, 0u);
  EXPECT_EQ(top().detected_at, key(1));
  // The placeholder becomes key 1's current answer; a later demand of 1 reads it.
  const AnyAnswer &placeholder =
      stack.set_iteration_placeholder(scope, key(1), kVarZero, AnyAnswer::from_value<int64_t>(0));
  EXPECT_EQ(*placeholder.downcast<int64_t>(), 0);
  EXPECT_EQ(stack.get_iteration_node_state(key(1)), IterationNodeState::InProgressWithPlaceholder);
  EXPECT_FALSE(pop().has_value()); // the inner 1
  // Finishing 3 and 2 records them into the group; the group completes at its anchor.
  stack.on_calculation_finished(scope, key(3), AnyAnswer::from_value<int64_t>(3), std::nullopt,
                                std::nullopt);
  EXPECT_FALSE(pop().has_value());
  stack.on_calculation_finished(scope, key(2), AnyAnswer::from_value<int64_t>(2), std::nullopt,
                                std::nullopt);
  EXPECT_FALSE(pop().has_value());
  const AnyAnswer &one = stack.on_calculation_finished(
      scope, key(1), AnyAnswer::from_value<int64_t>(1), std::nullopt, std::nullopt);
  // Key 1 already had its placeholder, not Done: its finished answer is recorded.
  EXPECT_EQ(*one.downcast<int64_t>(), 1);
  std::optional<Scc> completed = pop();
  ASSERT_TRUE(completed.has_value());
  EXPECT_EQ(completed->node_state.size(), 3u);
  EXPECT_FALSE(stack.has_scc());
}

TEST_F(CalcStackTest, FirstFinishedAnswerWins) {
  push(1);
  push(1);
  const AnyAnswer &first = stack.on_calculation_finished(
      scope, key(1), AnyAnswer::from_value<int64_t>(10), std::nullopt, std::nullopt);
  EXPECT_EQ(*first.downcast<int64_t>(), 10);
  pop();
  // The outer calculation of 1 finishes too: the first answer stands, and the group completes
  // now that its anchor's calculation has finished.
  const AnyAnswer &second = stack.on_calculation_finished(
      scope, key(1), AnyAnswer::from_value<int64_t>(20), std::nullopt, std::nullopt);
  EXPECT_EQ(*second.downcast<int64_t>(), 10);
  EXPECT_TRUE(pop().has_value());
}

TEST_F(CalcStackTest, NewGroupBelowExistingGroupsMergesThem) {
  // 1 2 3 4 3: group {4, 3} anchored at 2 (the first 3); then 2 again: group {3, 4, 3, 2}
  // anchored at 1 merges the group above it.
  push(1);
  push(2);
  push(3);
  push(4);
  EXPECT_EQ(push(3).kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(stack.scc_count(), 1u);
  EXPECT_EQ(top().anchor_position, 2u);
  pop();
  EXPECT_EQ(push(2).kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(stack.scc_count(), 1u);
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(top().anchor_position, 1u);
  EXPECT_EQ(top().detected_at, key(2));
  // The merged group's answers are in merged form.
  EXPECT_TRUE(top().iteration_state.answers.merged);
}

TEST_F(CalcStackTest, GroupsWithLowerAnchorsStaySeparate) {
  // 1 2 1 forms {2, 1} at 0; then 2 3 4 3 forms {4, 3} at 3: separate, above it.
  push(1);
  push(2);
  push(1);
  ASSERT_EQ(stack.scc_count(), 1u);
  pop();
  // Key 2 is a member of the top group demanded by 2 itself (a member): calculate it again?
  // No: 2 is InProgress without an answer, so this closes the cycle at 2.
  EXPECT_EQ(push(2).kind, BindingActionKind::CycleDetected);
  pop();
  push(3);
  push(4);
  EXPECT_EQ(push(3).kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(stack.scc_count(), 2u);
}

TEST_F(CalcStackTest, BackEdgeIntoALowerGroupMergesUpward) {
  // {2, 1} anchored at 0, then 3 4 3 forms {4, 3} at 2; pushing 1 (a member of the lower
  // group) merges both and absorbs the stack above the merged anchor.
  push(1);
  push(2);
  push(1);
  pop();
  push(3);
  push(4);
  push(3);
  pop();
  ASSERT_EQ(stack.scc_count(), 2u);
  // Key 1 is InProgress in the merged group and has no answer yet: the cycle closes here.
  EXPECT_EQ(push(1).kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(stack.scc_count(), 1u);
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(top().anchor_position, 0u);
}

TEST_F(CalcStackTest, MemberDemandedFromOutsideAbsorbsTheCallers) {
  // {2, 1} at 0; 1 is finished; then 2 demands 5 (outside), 5 demands 1 (a Done member):
  // the group absorbs 5.
  push(1);
  push(2);
  push(1);
  pop();
  push(5);
  EXPECT_EQ(push(1).kind, BindingActionKind::CycleDetected); // InProgress, no answer
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{1, 2, 5}));
}

TEST_F(CalcStackTest, DoneMembersAnswerFromTheGroup) {
  push(1);
  push(2);
  push(1);
  stack.set_iteration_placeholder(scope, key(1), kVarZero, AnyAnswer::from_value<int64_t>(0));
  pop();
  stack.on_calculation_finished(scope, key(2), AnyAnswer::from_value<int64_t>(2), std::nullopt,
                                std::nullopt);
  pop();
  // 1 demands 2 again: 2 is Done in the group.
  BindingAction action = push(2);
  ASSERT_EQ(action.kind, BindingActionKind::SccLocalAnswer);
  EXPECT_EQ(*action.answer->downcast<int64_t>(), 2);
  pop();
}

TEST_F(CalcStackTest, InProgressMemberTakesItsPreviousPassAnswer) {
  // {1, 2} with both answered, then a discovery pass: the answers become the previous ones and
  // every member is Fresh again.
  push(1);
  push(2);
  push(1);
  {
    AnswerScope pass;
    stack.set_iteration_node_done(pass, key(1), AnyAnswer::from_value<int64_t>(10), std::nullopt,
                                  std::nullopt);
    stack.set_iteration_node_done(pass, key(2), AnyAnswer::from_value<int64_t>(20), std::nullopt,
                                  std::nullopt);
  }
  ASSERT_TRUE(stack.scc_stack().borrow_mut()->back().start_discovery_pass(2));
  // 2 starts its calculation; demanded again while it runs, it gets its previous answer and
  // the read is noted where the recursion was cut.
  EXPECT_EQ(push(2).kind, BindingActionKind::Calculate);
  BindingAction again = push(2);
  ASSERT_EQ(again.kind, BindingActionKind::SccLocalAnswer);
  EXPECT_EQ(*again.answer->downcast<int64_t>(), 20);
  EXPECT_EQ(top().iteration_state.previous_reads.size(), 1u);
  EXPECT_TRUE(top().iteration_state.previous_reads.contains(key(2)));
  // 1 is still Fresh: it is calculated, with nothing read from the previous pass.
  EXPECT_EQ(push(1).kind, BindingActionKind::Calculate);
  EXPECT_EQ(top().iteration_state.previous_reads.size(), 1u);
}

TEST_F(CalcStackTest, PlaceholderOnAnAdvancedMemberKeepsItsAnswer) {
  push(1);
  push(1);
  stack.on_calculation_finished(scope, key(1), AnyAnswer::from_value<int64_t>(7), std::nullopt,
                                std::nullopt);
  const AnyAnswer &a =
      stack.set_iteration_placeholder(scope, key(1), kVarZero, AnyAnswer::from_value<int64_t>(0));
  EXPECT_EQ(*a.downcast<int64_t>(), 7);
  pop();
  stack.on_calculation_finished(scope, key(1), AnyAnswer::from_value<int64_t>(8), std::nullopt,
                                std::nullopt);
  EXPECT_TRUE(pop().has_value());
  // Without a group the placeholder is detached and stays usable.
  size_t before = scope.detached_count();
  const AnyAnswer &d =
      stack.set_iteration_placeholder(scope, key(9), kVarZero, AnyAnswer::from_value<int64_t>(4));
  EXPECT_EQ(*d.downcast<int64_t>(), 4);
  EXPECT_EQ(scope.detached_count(), before + 1);
}

TEST_F(CalcStackTest, GenerationsKeepOlderAnswersReachable) {
  auto generation = std::make_shared<AnswerGeneration>();
  size_t first = generation->insert(key(1), AnyAnswer::from_value<int64_t>(1));
  const AnyAnswer &old = scope.retain_answer(generation, first);
  size_t second = generation->insert(key(1), AnyAnswer::from_value<int64_t>(2));
  EXPECT_EQ(generation->index(key(1)), second);
  EXPECT_EQ(*old.downcast<int64_t>(), 1);
  scope.retain_answer(generation, second);
  EXPECT_EQ(scope.retained_generation_count(), 1u);
}

TEST_F(CalcStackTest, InsertCurrentPrefersTheGenerationThatHasTheKey) {
  SccAnswers a = SccAnswers::single_fresh();
  SccAnswers b = SccAnswers::single_fresh();
  b.insert_current(key(2), AnyAnswer::from_value<int64_t>(2));
  SccAnswers merged = SccAnswers::merge(std::move(a), std::move(b));
  ASSERT_EQ(merged.current.size(), 2u);
  auto [generation, slot] = merged.insert_current(key(2), AnyAnswer::from_value<int64_t>(3));
  EXPECT_EQ(generation, merged.current[1]);
  auto [g1, s1] = merged.insert_current(key(1), AnyAnswer::from_value<int64_t>(1));
  EXPECT_EQ(g1, merged.current[0]);
  EXPECT_FALSE(merged.find_previous(key(2)).has_value());
}

TEST_F(CalcStackTest, GroupsCompleteAtTheirAnchorAndTakeTokensInOrder) {
  // 1 2 3 2: the group {2, 3} stands at the first 2 (position 1), not at the bottom.
  push(1);
  push(2);
  push(3);
  EXPECT_EQ(push(2).kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(top().anchor_position, 1u);
  EXPECT_EQ(top().ownership_token, 0u);
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{2, 3}));
  // A member being calculated has no answer yet, and a first pass has no previous one.
  EXPECT_EQ(stack.get_iteration_answer(scope, key(3)), nullptr);
  EXPECT_EQ(stack.get_previous_answer(scope, key(3)), nullptr);
  auto finish = [&](uint32_t n) {
    stack.on_calculation_finished(scope, key(n), AnyAnswer::from_value<int64_t>(n), std::nullopt,
                                  std::nullopt);
  };
  EXPECT_FALSE(pop().has_value()); // the inner 2
  finish(3);
  EXPECT_FALSE(pop().has_value()); // 3: not the anchor
  finish(2);
  std::optional<Scc> first = pop(); // the 2 at the anchor
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->ownership_token, 0u);
  EXPECT_FALSE(stack.has_scc());
  // The next group formed on this stack takes the next token.
  push(5);
  EXPECT_EQ(push(5).kind, BindingActionKind::CycleDetected);
  EXPECT_EQ(top().ownership_token, 1u);
  EXPECT_EQ(stack.next_ownership_token(), 2u);
  pop();
  finish(5);
  EXPECT_TRUE(pop().has_value());
  EXPECT_FALSE(pop().has_value()); // 1: no group
  EXPECT_TRUE(stack.empty());
}

TEST_F(CalcStackTest, MergedGroupsStartTheirPassAfresh) {
  // {2, 1} at 0 (2 finished), then 3 4 3 forms {4, 3}; 1 demanded again merges both.
  push(1);
  push(2);
  push(1);
  pop();
  stack.on_calculation_finished(scope, key(2), AnyAnswer::from_value<int64_t>(2), std::nullopt,
                                std::nullopt);
  pop();
  push(3);
  push(4);
  push(3);
  pop();
  ASSERT_EQ(stack.scc_count(), 2u);
  push(1);
  ASSERT_EQ(stack.scc_count(), 1u);
  const Scc &merged = top();
  // The smallest detection point of the two groups, the answers of both in merged form, no
  // change recorded and no cut read.
  EXPECT_EQ(merged.detected_at, key(1));
  EXPECT_TRUE(merged.iteration_state.answers.merged);
  EXPECT_EQ(merged.iteration_state.answers.current.size(), 2u);
  EXPECT_FALSE(merged.iteration_state.changed);
  EXPECT_TRUE(merged.iteration_state.previous_reads.empty());
  // The finished member keeps its state and its answer through the merge.
  EXPECT_EQ(merged.node_state.at(key(2)).kind, SccNodeStateKind::Done);
  const AnyAnswer *two = stack.get_iteration_answer(scope, key(2));
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(*two->downcast<int64_t>(), 2);
}

TEST_F(CalcStackTest, GroupTakesInCalculationsPushedAfterItsLastGrowth) {
  push(1);
  push(2);
  EXPECT_EQ(push(1).kind, BindingActionKind::CycleDetected);
  pop();
  push(3);
  // A back-edge from outside the group: it takes in 3.
  push(2);
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{1, 2, 3}));
  pop();
  pop();
  // The positions taken in are popped and pushed again by other calculations: the next
  // back-edge takes those in too.
  push(4);
  push(5);
  push(1);
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  push(6);
  push(2);
  EXPECT_EQ(top_members(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CalcStackTest, MembersAreFoundAfterMergesAndRemovalsAndDoneStatesKeepTheirErrors) {
  // Member k of the group made by `group(first, last, done)` is Done with a collector of its
  // own when k is `done`, else In progress.
  auto group = [&](uint64_t token, uint32_t first, uint32_t last, uint32_t done) {
    Scc g(token, key(first), first);
    for (uint32_t k = first; k <= last; ++k) {
      if (k == done) {
        g.add_member(key(k), SccNodeState::done(error::ErrorCollector::local(
                                                    module->module(), error::ErrorStyle::Delayed),
                                                std::nullopt));
      } else {
        g.add_member(key(k), SccNodeState::in_progress());
      }
    }
    return g;
  };
  for (bool large_first : {true, false}) {
    std::vector<Scc> groups;
    groups.push_back(large_first ? group(0, 1, 6, 2) : group(0, 5, 7, 7));
    groups.push_back(large_first ? group(1, 5, 7, 7) : group(1, 1, 6, 2));
    Scc merged = Scc::merge_many(std::move(groups), key(9));
    merged.remove_member(key(4));
    std::vector<uint32_t> walked;
    for (const auto &[member, state] : merged.node_state) {
      walked.push_back(member.idx());
      auto found = merged.node_state.find(member);
      ASSERT_NE(found, merged.node_state.end());
      EXPECT_EQ(&found->second, &state);
    }
    EXPECT_EQ(walked, (std::vector<uint32_t>{1, 2, 3, 5, 6, 7}));
    EXPECT_FALSE(merged.is_member(key(4)));
    EXPECT_EQ(merged.node_state.find(key(4)), merged.node_state.end());
    for (uint32_t done : {2u, 7u}) {
      const SccNodeState &state = merged.node_state.at(key(done));
      EXPECT_EQ(state.kind, SccNodeStateKind::Done);
      EXPECT_NE(state.errors(), nullptr) << done;
      EXPECT_EQ(state.traces(), nullptr);
    }
    EXPECT_EQ(merged.node_state.at(key(6)).errors(), nullptr);
  }
}

TEST_F(CalcStackTest, MergeKeepsTheMoreAdvancedStateWhicheverGroupIsLarger) {
  const Var a{Unique(5)}, b{Unique(6)};
  auto groups = [&](bool small_first) {
    Scc small(0, key(1), 0);
    small.add_member(key(1), SccNodeState::in_progress());
    small.add_member(key(2), SccNodeState::has_placeholder(a));
    small.add_member(key(3), SccNodeState::fresh());
    Scc large(1, key(4), 1);
    large.add_member(key(2), SccNodeState::has_placeholder(b));
    large.add_member(key(3), SccNodeState::done(std::nullopt, std::nullopt));
    for (uint32_t k = 4; k <= 8; ++k) large.add_member(key(k), SccNodeState::fresh());
    std::vector<Scc> out;
    out.push_back(std::move(small_first ? small : large));
    out.push_back(std::move(small_first ? large : small));
    return out;
  };
  for (bool small_first : {true, false}) {
    Scc merged = Scc::merge_many(groups(small_first), key(9));
    EXPECT_EQ(merged.node_state.size(), 8u);
    // A tie keeps the accumulator's state; otherwise the more advanced state wins.
    EXPECT_EQ(merged.node_state.at(key(2)).placeholder, small_first ? a : b);
    EXPECT_EQ(merged.node_state.at(key(3)).kind, SccNodeStateKind::Done);
    EXPECT_EQ(merged.node_state.at(key(1)).kind, SccNodeStateKind::InProgress);
    EXPECT_EQ(merged.detected_at, key(1));
  }
}

TEST_F(CalcStackTest, FirstFreshMemberResumesUntilMembershipChanges) {
  Scc g(0, key(2), 0);
  for (uint32_t k = 2; k <= 5; ++k) g.add_member(key(k), SccNodeState::fresh());
  auto take = [&] {
    std::optional<CalcId> next = g.first_fresh_member();
    if (!next) return 0u;
    g.node_state.at(*next) = SccNodeState::in_progress();
    return next->idx();
  };
  EXPECT_EQ(take(), 2u);
  EXPECT_EQ(take(), 3u);
  // A new member below the point reached is found: the scan starts again.
  g.add_member(key(1), SccNodeState::fresh());
  EXPECT_EQ(take(), 1u);
  g.remove_member(key(4));
  EXPECT_EQ(take(), 5u);
  EXPECT_EQ(take(), 0u);
  g.reset_states();
  EXPECT_EQ(take(), 1u);
  EXPECT_EQ(take(), 2u);
}

// Past a few dozen members a group finds them through its dense index by module, family and
// key index. Keys of more modules than are searched in order, of two families and on several
// pages, and a second answers object of one module, are found as the tree finds them, while
// members are added, removed and added again, and after a swap.
TEST(SccMembersTest, DenseIndexFindsWhatTheTreeHolds) {
  SynthWorld world;
  std::vector<std::shared_ptr<testing::SynthAnswers>> modules;
  for (int i = 0; i < 12; ++i) modules.push_back(world.add_module(fmt::format("m{}", i), 1));
  // The module of m0 again, answered by another object.
  auto twin = world.add_module("m0", 1);
  std::vector<CalcId> keys;
  for (const auto &m : modules) {
    for (uint8_t family : {uint8_t{0}, uint8_t{1}}) {
      for (uint32_t idx : {1u, 63u, 64u, 65u, 200u}) keys.push_back(CalcId(m.get(), {family, idx}));
    }
  }
  SccMembers members;
  auto agrees = [&](const std::vector<bool> &held) {
    for (size_t j = 0; j < keys.size(); ++j) {
      auto found = members.find(keys[j]);
      if (members.contains(keys[j]) != held[j]) return false;
      if (held[j] ? found == members.end() || !(found->first == keys[j]) : found != members.end())
        return false;
    }
    return true;
  };
  std::vector<bool> held(keys.size(), false);
  for (size_t j = 0; j < keys.size(); ++j) {
    ASSERT_TRUE(members.try_emplace(keys[j], SccNodeState::fresh()).second);
    held[j] = true;
    ASSERT_TRUE(agrees(held)) << "after adding " << j;
    EXPECT_EQ(members.dense(), j + 1 >= SccMembers::kDenseFrom);
  }

  const CalcId twin_key(twin.get(), {0, 63});
  EXPECT_TRUE(members.contains(twin_key));
  EXPECT_EQ(members.find(twin_key), members.find(keys[1]));
  EXPECT_FALSE(members.try_emplace(twin_key, SccNodeState::in_progress()).second);
  EXPECT_EQ(members.at(keys[1]).kind, SccNodeStateKind::Fresh);
  // Absent: another index of a page in use, an index beyond every page, an unused family, a
  // module with no member.
  auto other = world.add_module("other", 1);
  for (const CalcId &absent :
       {CalcId(modules[3].get(), {0, 2}), CalcId(modules[3].get(), {0, 5000}),
        CalcId(modules[3].get(), {2, 1}), CalcId(other.get(), {0, 1})}) {
    EXPECT_FALSE(members.contains(absent)) << absent.debug();
  }

  for (size_t j = 0; j < keys.size(); j += 3) {
    EXPECT_EQ(members.erase(keys[j]), 1u);
    EXPECT_EQ(members.erase(keys[j]), 0u);
    held[j] = false;
  }
  EXPECT_TRUE(agrees(held));
  ASSERT_TRUE(members.try_emplace(keys[3], SccNodeState::done(std::nullopt, std::nullopt)).second);
  held[3] = true;
  EXPECT_TRUE(agrees(held));
  EXPECT_EQ(members.at(keys[3]).kind, SccNodeStateKind::Done);

  SccMembers small;
  small.try_emplace(keys[0], SccNodeState::fresh());
  swap(members, small);
  EXPECT_FALSE(members.dense());
  EXPECT_TRUE(members.contains(keys[0]));
  EXPECT_FALSE(members.contains(keys[1]));
  std::swap(members, small);
  EXPECT_TRUE(agrees(held));
}

// Below the dense index a group finds members through a small table by family and index:
// keys of several modules alike in both (one bucket), of a second answers object of one module,
// and keys that left while the group was small (the table filed again) are found as a plain
// list of the members finds them.
TEST(SccMembersTest, SmallGroupsFindWhatTheListHolds) {
  SynthWorld world;
  std::vector<std::shared_ptr<testing::SynthAnswers>> modules;
  for (int i = 0; i < 4; ++i) modules.push_back(world.add_module(fmt::format("m{}", i), 1));
  auto twin = world.add_module("m0", 1);
  std::vector<CalcId> keys;
  for (const auto &m : modules) {
    for (uint32_t idx : {1u, 2u, 64u}) keys.push_back(CalcId(m.get(), {0, idx}));
  }
  keys.push_back(CalcId(modules[0].get(), {1, 1}));
  ASSERT_LT(keys.size(), SccMembers::kDenseFrom);
  SccMembers members;
  std::vector<bool> held(keys.size(), false);
  auto agrees = [&] {
    for (size_t j = 0; j < keys.size(); ++j) {
      auto found = members.find(keys[j]);
      if (members.contains(keys[j]) != held[j]) return false;
      if (held[j] ? found == members.end() || !(found->first == keys[j]) : found != members.end())
        return false;
    }
    return members.size() == static_cast<size_t>(std::count(held.begin(), held.end(), true));
  };
  for (size_t j = 0; j < keys.size(); ++j) {
    ASSERT_TRUE(members.try_emplace(keys[j], SccNodeState::fresh()).second);
    held[j] = true;
    ASSERT_TRUE(agrees()) << "after adding " << j;
  }
  EXPECT_FALSE(members.dense());
  EXPECT_TRUE(members.contains(CalcId(twin.get(), {0, 2})));
  EXPECT_FALSE(members.contains(CalcId(modules[1].get(), {1, 1})));
  // Leaving from the front, the middle and the end, then joining again.
  for (size_t j : {size_t{0}, size_t{4}, keys.size() - 1, size_t{7}}) {
    EXPECT_EQ(members.erase(keys[j]), 1u);
    EXPECT_EQ(members.erase(keys[j]), 0u);
    held[j] = false;
    ASSERT_TRUE(agrees()) << "after removing " << j;
  }
  ASSERT_TRUE(members.try_emplace(keys[4], SccNodeState::in_progress()).second);
  held[4] = true;
  EXPECT_TRUE(agrees());
  EXPECT_EQ(members.at(keys[4]).kind, SccNodeStateKind::InProgress);
}

// A generation's slots, below and past the size where the dense index takes over: each key is
// found with its newest slot, a key recorded again keeps its first place in the list, a key of
// a second answers object of one module is the same key, and absent keys (another index of a
// page in use, an index beyond every page, an unused family, an unknown module) are not found.
TEST(GenerationSlotsTest, FindsTheNewestSlotInFirstRecordedOrder) {
  SynthWorld world;
  std::vector<std::shared_ptr<testing::SynthAnswers>> modules;
  for (int i = 0; i < 12; ++i) modules.push_back(world.add_module(fmt::format("m{}", i), 1));
  auto twin = world.add_module("m0", 1);
  auto other = world.add_module("other", 1);
  std::vector<CalcId> keys;
  for (const auto &m : modules) {
    for (uint8_t family : {uint8_t{0}, uint8_t{1}}) {
      for (uint32_t idx : {1u, 63u, 64u, 200u}) keys.push_back(CalcId(m.get(), {family, idx}));
    }
  }
  GenerationSlots slots = GenerationSlots::with_capacity(4);
  for (size_t j = 0; j < keys.size(); ++j) {
    slots.insert(keys[j], 2 * j);
    EXPECT_EQ(slots.dense(), j + 1 >= GenerationSlots::kDenseFrom);
    // Every second key so far is recorded again with a newer slot.
    if (j % 2 == 1) slots.insert(keys[j - 1], 2 * j + 1);
    for (size_t i = 0; i <= j; ++i) {
      const size_t *slot = slots.get(keys[i]);
      ASSERT_NE(slot, nullptr) << "key " << i << " after " << j;
      const size_t newest = i % 2 == 0 && i < j ? 2 * i + 3 : 2 * i;
      EXPECT_EQ(*slot, newest) << "key " << i << " after " << j;
    }
    ASSERT_EQ(slots.size(), j + 1);
  }
  size_t position = 0;
  for (const auto &[key, slot] : slots) EXPECT_EQ(key, keys[position++]);

  const size_t *twin_slot = slots.get(CalcId(twin.get(), {0, 63}));
  ASSERT_NE(twin_slot, nullptr);
  EXPECT_EQ(twin_slot, slots.get(keys[1]));
  for (const CalcId &absent :
       {CalcId(modules[3].get(), {0, 2}), CalcId(modules[3].get(), {0, 5000}),
        CalcId(modules[3].get(), {2, 1}), CalcId(other.get(), {0, 1})}) {
    EXPECT_EQ(slots.get(absent), nullptr) << absent.debug();
  }
  GenerationSlots moved = std::move(slots);
  EXPECT_TRUE(moved.dense());
  EXPECT_NE(moved.get(keys.back()), nullptr);
}

// Runs of keys taken in at once go into the tree in ascending order from where the last one
// left off. Whether members lie between two keys of the run, the run repeats a key or names
// members already held, or the run crosses the size where the dense index takes over, the group
// ends up with each key once, in order, found through both searches, and a member held before
// keeps its state.
TEST(SccMembersTest, KeysTakenInAsARunLandAsOneByOne) {
  SynthWorld world;
  auto m = world.add_module("m", 1);
  auto other = world.add_module("n", 1);
  auto key = [&](uint32_t idx) { return CalcId(m.get(), {0, idx}); };
  struct Case {
    const char *name;
    std::vector<uint32_t> held;
    std::vector<uint32_t> run;
    bool adds;
  };
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 2 * SccMembers::kDenseFrom; ++i) many.push_back(200 - 3 * i);
  const std::vector<Case> cases = {
      {"into an empty group", {}, {5, 3, 9}, true},
      {"members between the keys", {2, 4, 6, 8, 10}, {9, 1, 5, 11}, true},
      {"only members already held", {2, 4, 6}, {6, 2}, false},
      {"a key twice", {4}, {7, 7, 3, 4}, true},
      {"crossing into the dense index", {1, 100, 199}, many, true},
  };
  for (const Case &c : cases) {
    Scc group(0, key(0), 0);
    for (uint32_t idx : c.held)
      group.add_member(key(idx), SccNodeState::done(std::nullopt, std::nullopt));
    std::vector<CalcId> run;
    for (uint32_t idx : c.run) run.push_back(key(idx));
    // A key of another module sorts apart from the rest.
    if (c.adds) run.push_back(CalcId(other.get(), {0, 1}));
    EXPECT_EQ(group.add_in_progress_members(run), c.adds) << c.name;

    std::vector<CalcId> expected;
    for (uint32_t idx : c.held) expected.push_back(key(idx));
    for (const CalcId &k : run) expected.push_back(k);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<CalcId> walked;
    for (const auto &[member, state] : group.node_state) walked.push_back(member);
    EXPECT_EQ(walked, expected) << c.name;
    EXPECT_EQ(group.node_state.dense(), expected.size() >= SccMembers::kDenseFrom) << c.name;
    for (const CalcId &k : expected) {
      auto found = group.node_state.find(k);
      ASSERT_NE(found, group.node_state.end()) << c.name << " " << k.debug();
      const bool was_held =
          k.same_module(*m) && std::find(c.held.begin(), c.held.end(), k.idx()) != c.held.end();
      EXPECT_EQ(found->second.kind,
                was_held ? SccNodeStateKind::Done : SccNodeStateKind::InProgress)
          << c.name << " " << k.debug();
    }
  }
}

// A group walks its members in `CalcId` order however they joined: in one run or one by one,
// past the size where the sorted list is put in order a byte of the key at a time, with keys
// that differ in one byte of their index only, keys of several modules that agree in family and
// index, members that left (walked no more) and came back, and members joining between walks.
// The scan for the first Fresh member agrees with the walk from any point.
TEST(SccMembersTest, WalksInKeyOrderHoweverMembersJoined) {
  SynthWorld world;
  std::vector<std::shared_ptr<testing::SynthAnswers>> modules;
  for (const char *name : {"b", "a", "c"}) modules.push_back(world.add_module(name, 1));
  std::vector<CalcId> keys;
  for (uint32_t idx :
       {1u, 2u, 3u, 255u, 256u, 257u, 511u, 512u, 65535u, 65536u, 70000u, 16777216u, 16777217u}) {
    for (uint8_t family : {uint8_t{2}, uint8_t{0}}) {
      for (const auto &m : modules) keys.push_back(CalcId(m.get(), {family, idx}));
    }
  }
  // The keys in an order far from theirs.
  std::vector<CalcId> shuffled;
  for (size_t i = 0; i < keys.size(); ++i) shuffled.push_back(keys[(i * 7 + 3) % keys.size()]);
  struct Case {
    const char *name;
    size_t first;      // how many join before the first walk
    size_t one_by_one; // of them, how many join one at a time (the rest as a run)
    bool leave;        // every third of the first leaves before the rest join, and comes back
  };
  const std::vector<Case> cases = {
      {"a few, one by one", 5, 5, false},
      {"all in one run", shuffled.size(), 0, false},
      {"half, then the rest", shuffled.size() / 2, 10, false},
      {"members leave and come back", shuffled.size() / 2, shuffled.size() / 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scc group(0, shuffled[0], 0);
    std::set<CalcId> expected;
    auto walked_agrees = [&] {
      std::vector<CalcId> walked;
      for (const auto &[member, state] : group.node_state) walked.push_back(member);
      EXPECT_EQ(walked, std::vector<CalcId>(expected.begin(), expected.end()));
      EXPECT_EQ(group.node_state.size(), expected.size());
    };
    for (size_t i = 0; i < c.one_by_one; ++i) {
      group.add_member(shuffled[i], SccNodeState::in_progress());
      expected.insert(shuffled[i]);
    }
    group.add_in_progress_members(
        std::vector<CalcId>(shuffled.begin() + static_cast<std::ptrdiff_t>(c.one_by_one),
                            shuffled.begin() + static_cast<std::ptrdiff_t>(c.first)));
    expected.insert(shuffled.begin() + static_cast<std::ptrdiff_t>(c.one_by_one),
                    shuffled.begin() + static_cast<std::ptrdiff_t>(c.first));
    walked_agrees();
    if (c.leave) {
      for (size_t i = 0; i < c.first; i += 3) {
        group.remove_member(shuffled[i]);
        expected.erase(shuffled[i]);
      }
      walked_agrees();
      for (size_t i = 0; i < c.first; i += 3) {
        group.add_member(shuffled[i], SccNodeState::in_progress());
        expected.insert(shuffled[i]);
      }
    }
    for (size_t i = c.first; i < shuffled.size(); ++i) {
      group.add_member(shuffled[i], SccNodeState::done(std::nullopt, std::nullopt));
      expected.insert(shuffled[i]);
      if (i % 11 == 0) walked_agrees();
    }
    walked_agrees();

    // Every member Fresh: the scan takes them in order, from the start or from any member.
    group.reset_states();
    std::vector<CalcId> in_order(expected.begin(), expected.end());
    for (size_t from = 0; from < in_order.size(); from += 5) {
      EXPECT_EQ(group.node_state.first_fresh_from(in_order[from]), in_order[from]);
    }
    std::vector<CalcId> scanned;
    while (std::optional<CalcId> next = group.first_fresh_member()) {
      scanned.push_back(*next);
      group.node_state.at(*next) = SccNodeState::in_progress();
    }
    EXPECT_EQ(scanned, in_order);
  }
}

// A merge in the middle of a pass keeps the driven group's point, yet finds a Fresh member
// the other group brings below it; members joining In progress leave the point alone.
TEST_F(CalcStackTest, FirstFreshMemberAfterAMergeFindsEveryFreshMember) {
  struct Case {
    const char *name;
    std::vector<uint32_t> other_fresh;   // the other group's Fresh members
    std::vector<uint32_t> other_working; // and its In progress ones
    std::vector<uint32_t> expected;      // what the driven group's scan takes from then on
  };
  const std::vector<Case> cases = {
      {"in progress only", {}, {1, 3, 9}, {6, 7, 8}},
      {"fresh below the point", {2}, {1}, {2, 6, 7, 8}},
      {"fresh above the point", {10}, {}, {6, 7, 8, 10}},
      {"a member of both stays taken", {4, 5}, {}, {6, 7, 8}},
  };
  for (const Case &c : cases) {
    for (bool driven_first : {true, false}) {
      SCOPED_TRACE(fmt::format("{} (driven group first: {})", c.name, driven_first));
      Scc driven(0, key(4), 0);
      for (uint32_t k = 4; k <= 8; ++k) driven.add_member(key(k), SccNodeState::fresh());
      for (int i = 0; i < 2; ++i) {
        std::optional<CalcId> next = driven.first_fresh_member();
        ASSERT_TRUE(next);
        driven.node_state.at(*next) = SccNodeState::in_progress();
      }
      Scc other(1, key(1), 1);
      for (uint32_t k : c.other_working) other.add_member(key(k), SccNodeState::in_progress());
      for (uint32_t k : c.other_fresh) other.add_member(key(k), SccNodeState::fresh());
      std::vector<Scc> groups;
      groups.push_back(std::move(driven_first ? driven : other));
      groups.push_back(std::move(driven_first ? other : driven));
      Scc merged = Scc::merge_many(std::move(groups), key(1));
      std::vector<uint32_t> taken;
      while (std::optional<CalcId> next = merged.first_fresh_member()) {
        taken.push_back(next->idx());
        merged.node_state.at(*next) = SccNodeState::done(std::nullopt, std::nullopt);
      }
      EXPECT_EQ(taken, c.expected);
      // Exhausted, the scan finds a member that joins Fresh afterwards, and every member again
      // after a reset.
      merged.add_member(key(0), SccNodeState::fresh());
      EXPECT_EQ(merged.first_fresh_member(), key(0));
      merged.reset_states();
      EXPECT_EQ(merged.first_fresh_member(), key(0));
    }
  }
}

TEST_F(CalcStackTest, PreviousAnswersOfAMergedGroupComeFromTheFirstGenerationHoldingThem) {
  auto with = [&](std::vector<std::pair<uint32_t, int64_t>> entries) {
    auto g = std::make_shared<AnswerGeneration>();
    for (auto [k, v] : entries) g->insert(key(k), AnyAnswer::from_value<int64_t>(v));
    return g;
  };
  SccAnswers a = SccAnswers::single_fresh();
  a.previous = {with({{1, 10}})};
  SccAnswers b = SccAnswers::single_fresh();
  b.previous = {with({{1, 20}, {2, 21}})};
  SccAnswers merged = SccAnswers::merge(std::move(a), std::move(b));
  auto read = [&](uint32_t k) -> std::optional<int64_t> {
    auto found = merged.find_previous(key(k));
    if (!found) return std::nullopt;
    return *found->first->answer_at(found->second).downcast<int64_t>();
  };
  EXPECT_EQ(read(1), 10);
  EXPECT_EQ(read(2), 21);
  EXPECT_EQ(read(3), std::nullopt);
}

TEST_F(CalcStackTest, MergedLookupsMatchAScanOfTheGenerationsInOrder) {
  // Generations of different sizes folded in both orders, so that either side's lookup can be
  // the one kept; a key held by several generations is found in the first of the list.
  using Entries = std::vector<std::pair<uint32_t, int64_t>>;
  auto single = [&](const Entries &current, const Entries &previous) {
    SccAnswers out = SccAnswers::single_fresh();
    for (auto [k, v] : current) out.insert_current(key(k), AnyAnswer::from_value<int64_t>(v));
    auto g = std::make_shared<AnswerGeneration>();
    for (auto [k, v] : previous) g->insert(key(k), AnyAnswer::from_value<int64_t>(v));
    out.previous = {g};
    return out;
  };
  auto scan = [&](const std::vector<GenerationRef> &list, uint32_t k) -> std::optional<int64_t> {
    for (const GenerationRef &g : list) {
      if (auto slot = g->index(key(k))) return *g->answer_at(*slot).downcast<int64_t>();
    }
    return std::nullopt;
  };
  auto value = [](const std::optional<SccAnswers::Located> &found) -> std::optional<int64_t> {
    if (!found) return std::nullopt;
    return *found->first->answer_at(found->second).downcast<int64_t>();
  };
  struct Case {
    const char *name;
    Entries first_current, first_previous, second_current, second_previous, third_current;
  };
  const std::vector<Case> cases = {
      {"smaller first",
       {{1, 10}},
       {{1, 11}},
       {{1, 20}, {2, 21}, {3, 22}},
       {{2, 23}, {3, 24}},
       {{3, 30}, {4, 31}}},
      {"larger first",
       {{1, 10}, {2, 11}, {3, 12}},
       {{1, 13}, {2, 14}},
       {{2, 20}},
       {{2, 21}},
       {{5, 30}}},
      {"empty sides", {}, {}, {{1, 20}}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SccAnswers merged = SccAnswers::merge(single(c.first_current, c.first_previous),
                                          single(c.second_current, c.second_previous));
    merged = SccAnswers::merge(std::move(merged), single(c.third_current, {}));
    for (uint32_t k = 0; k < 7; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(value(merged.find_current(key(k))), scan(merged.current, k));
      EXPECT_EQ(value(merged.find_previous(key(k))), scan(merged.previous, k));
    }
    // A new answer goes to the generation that already holds the key (else the first one) and
    // is the one found from then on.
    for (uint32_t k = 0; k < 7; ++k) {
      SCOPED_TRACE(k);
      merged.insert_current(key(k), AnyAnswer::from_value<int64_t>(100 + k));
      EXPECT_EQ(value(merged.find_current(key(k))), 100 + k);
      EXPECT_EQ(scan(merged.current, k), 100 + k);
    }
  }
}

TEST_F(CalcStackTest, AGroupTurnedMergedKeepsFindingItsAnswers) {
  SccAnswers answers = SccAnswers::single_fresh();
  answers.insert_current(key(1), AnyAnswer::from_value<int64_t>(1));
  auto previous = std::make_shared<AnswerGeneration>();
  previous->insert(key(2), AnyAnswer::from_value<int64_t>(2));
  answers.previous = {previous};
  answers.make_merged();
  EXPECT_TRUE(answers.merged);
  ASSERT_TRUE(answers.find_current(key(1)).has_value());
  EXPECT_EQ(answers.find_current(key(1))->first, answers.current.front());
  ASSERT_TRUE(answers.find_previous(key(2)).has_value());
  EXPECT_EQ(answers.find_previous(key(2))->first, previous);
  EXPECT_FALSE(answers.find_current(key(2)).has_value());
  EXPECT_FALSE(answers.find_previous(key(1)).has_value());
}

// Runs of pushes and pops of distinct keys from two modules whose keys share indices, deep
// enough to grow the table of stack positions several times and to empty slots in the middle
// of probe runs: a key not on the stack is always calculated, and one on the stack (at a depth
// that differs from run to run) closes a cycle.
TEST_F(CalcStackTest, KeysOnTheStackAreFoundThroughGrowthAndPops) {
  constexpr uint32_t kKeys = 300;
  std::shared_ptr<testing::SynthAnswers> other = world.add_module("other", kKeys);
  std::shared_ptr<testing::SynthAnswers> wide = world.add_module("wide", kKeys);
  auto id = [&](uint32_t n) {
    return CalcId(n % 2 == 0 ? wide.get() : other.get(), AnyIdx{0, 1 + n / 2});
  };
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (uint32_t run = 0; run < 24; ++run) {
    CalcStack calc;
    std::vector<CalcStackGuard> held;
    std::vector<uint32_t> on_stack;
    const uint32_t steps = 300 + run * 20;
    for (uint32_t step = 0; step < steps; ++step) {
      if (!on_stack.empty() && next() % 3 == 0) {
        EXPECT_FALSE(held.back().pop_and_take_completed_scc().has_value());
        held.pop_back();
        on_stack.pop_back();
        continue;
      }
      uint32_t n;
      do {
        n = next() % (2 * kKeys);
      } while (std::find(on_stack.begin(), on_stack.end(), n) != on_stack.end());
      auto [action, guard] = calc.push(id(n), scope);
      ASSERT_EQ(action.kind, BindingActionKind::Calculate) << "run " << run << " step " << step;
      held.push_back(std::move(guard));
      on_stack.push_back(n);
    }
    ASSERT_FALSE(on_stack.empty());
    EXPECT_EQ(calc.len(), on_stack.size());
    const uint32_t again = on_stack[next() % on_stack.size()];
    auto [action, guard] = calc.push(id(again), scope);
    EXPECT_EQ(action.kind, BindingActionKind::CycleDetected) << "run " << run;
    held.push_back(std::move(guard));
    // The guards pop the rest, the cycle's entry first.
    while (!held.empty()) {
      (void)held.back().pop_and_take_completed_scc();
      held.pop_back();
    }
    EXPECT_TRUE(calc.empty());
  }
}

TEST_F(CalcStackTest, BorrowConflictsAreFatal) {
  EXPECT_DEATH(
      {
        auto held = stack.scc_stack().borrow();
        stack.scc_stack().borrow_mut();
      },
      "already borrowed");
}

TEST_F(CalcStackTest, PrintedForms) {
  push(1);
  push(2);
  push(1);
  EXPECT_EQ(key(1).display(), "CalcId(m, in-memory /synthetic/m.py, Value(1))");
  EXPECT_EQ(key(1).debug(), "CalcId(m, in-memory /synthetic/m.py, SynthKey(Idx { idx: 1 }))");
  EXPECT_EQ(top().display(),
            "Scc{node_state: [(CalcId(m, in-memory /synthetic/m.py, SynthKey(Idx { idx: 1 })), "
            "InProgress), (CalcId(m, in-memory /synthetic/m.py, SynthKey(Idx { idx: 2 })), "
            "InProgress)], detected_at: CalcId(m, in-memory /synthetic/m.py, Value(1))}");
  EXPECT_EQ(SccNodeState::has_placeholder(Var{Unique(3)}).debug(), "HasPlaceholder(Var(3))");
  EXPECT_EQ(SccNodeState::done(std::nullopt, std::nullopt).debug(),
            "Done { errors: None, traces: None }");
}

} // namespace
} // namespace torvane::alt
