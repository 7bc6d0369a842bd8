// The demand protocol, cycle resolution and the depth guard on one thread, over the synthetic
// key families of lib/alt/testing/synthetic.h.

#include "lib/alt/answers/demand.h"

#include "lib/alt/testing/synthetic.h"
#include "util/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

namespace torvane::alt {
namespace {

using testing::SynthAnswers;
using testing::SynthErrors;
using testing::SynthResult;
using testing::SynthRun;
using testing::SynthSolver;
using testing::SynthWorld;

void emit(SynthErrors &errors, uint32_t at, ErrorKind kind, std::string message) {
  errors.builder(py::TextRange{at, at + 1}, kind, std::move(message)).emit();
}

std::vector<std::string> headers(error::ErrorCollector &c) {
  std::vector<std::string> out;
  for (const error::Error &e : c.take_errors()) out.push_back(e.msg_header());
  return out;
}

TEST(DemandTest, PublishedAnswerIsReturnedAtOnce) {
  SynthWorld world;
  auto m = world.add_module("m", 2);
  m->set_value(1, [](SynthSolver &s, auto &) { return s.value(2) + 1; });
  m->set_value(2, [](SynthSolver &, auto &) { return 41; });
  SynthRun run(world, m);
  EXPECT_EQ(run.value(1), 42);
  auto again = run.force_value(1);
  EXPECT_TRUE(again.published);
  EXPECT_EQ(*again, 42);
  EXPECT_EQ(m->calls(1), 1u);
  EXPECT_TRUE(run.ts.calc_stack().empty());
}

TEST(DemandTest, ErrorsArePublishedWithTheAnswer) {
  SynthWorld world;
  auto m = world.add_module("m", 1, 1);
  m->set_value(1, [](SynthSolver &, SynthErrors &e) {
    emit(e, 3, ErrorKind::BadAssignment, "value error");
    return 1;
  });
  m->set_check(1, [](SynthSolver &s, SynthErrors &e) {
    s.value(1);
    emit(e, 4, ErrorKind::BadReturn, "check error");
  });
  SynthRun run(world, m);
  run.check(1);
  run.check(1);
  EXPECT_EQ(headers(m->errors()), (std::vector<std::string>{"value error", "check error"}));
}

TEST(DemandTest, ErrorsInsideAnnotatedMetadataAreFilteredToNameErrors) {
  for (bool inside : {true, false}) {
    SynthWorld world;
    auto m = world.add_module("m", 1);
    // Key 1's range is 10..15.
    m->metadata_ranges = {py::TextRange{0, 2}, inside ? py::TextRange{8, 20} : py::TextRange{8, 12},
                          py::TextRange{30, 40}};
    m->set_value(1, [](SynthSolver &, SynthErrors &e) {
      emit(e, 11, ErrorKind::BadArgumentType, "bad argument");
      emit(e, 12, ErrorKind::UnknownName, "unknown name");
      return 0;
    });
    SynthRun run(world, m);
    run.value(1);
    std::vector<std::string> expected = {"bad argument", "unknown name"};
    if (inside) expected = {"unknown name"};
    EXPECT_EQ(headers(m->errors()), expected) << inside;
  }
}

TEST(DemandTest, ForwardIsPublishedAsAnAliasOfItsTarget) {
  SynthWorld world;
  auto m = world.add_module("m", 2);
  m->set_value(1, [](SynthSolver &s, auto &) {
    s.value(2);
    return SynthResult::forward_to(2);
  });
  m->set_value(2, [](SynthSolver &, auto &) { return 7; });
  SynthRun run(world, m);
  auto one = run.force_value(1);
  EXPECT_TRUE(one.published);
  EXPECT_EQ(one.answer, run.force_value(2).answer);
  EXPECT_EQ(m->value_slots[0].load(), m->value_slots[1].load() | detail::kAliasBit);
}

TEST(DemandTest, TracesAreCapturedPerCalculation) {
  SynthWorld world;
  auto m = world.add_module("m", 2, 0, /*traces=*/true);
  m->set_value(1, [](SynthSolver &s, auto &) {
    s.thread_state().record_type(py::TextRange{1, 2}, Type::any_explicit());
    s.value(2);
    s.thread_state().record_type(py::TextRange{3, 4}, Type::any_explicit());
    return 1;
  });
  m->set_value(2, [](SynthSolver &s, auto &) {
    s.thread_state().record_type(py::TextRange{2, 3}, Type::any_implicit());
    // Inside `without_tracing` nothing is recorded by the operation itself.
    s.thread_state().without_tracing([&] {
      s.thread_state().record_type(py::TextRange{9, 9}, Type::any_error());
    });
    return 2;
  });
  SynthRun run(world, m);
  run.value(1);
  Traces traces = m->traces();
  EXPECT_EQ(traces.types.len(), 3u);
  EXPECT_NE(traces.types.get(TraceRange{1, 2}), nullptr);
  EXPECT_NE(traces.types.get(TraceRange{2, 3}), nullptr);
  EXPECT_NE(traces.types.get(TraceRange{3, 4}), nullptr);
  EXPECT_FALSE(run.ts.has_trace_sink());
}

TEST(DemandTest, TraceSinksNestAndReplay) {
  ThreadState ts;
  EXPECT_FALSE(ts.take_trace_sink().has_value());
  ts.install_trace_sink();
  ts.record_type(py::TextRange{0, 1}, Type::any_explicit());
  ts.record_type(py::TextRange{0, 1}, Type::any_implicit()); // the later value wins
  ts.record_type(py::TextRange{7, 7}, Type::any_implicit()); // an empty range: nothing
  ts.install_trace_sink();
  ts.record_expected_type(py::TextRange{5, 6}, Type::any_explicit());
  std::optional<TraceSideEffects> inner = ts.take_trace_sink();
  ASSERT_TRUE(inner.has_value());
  ts.replay_traces(*inner);
  ts.replay_traces(*inner);
  std::optional<TraceSideEffects> outer = ts.take_trace_sink();
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(outer->types.len(), 1u);
  EXPECT_EQ(*outer->types.get(TraceRange{0, 1}), Type::any_implicit());
  EXPECT_EQ(outer->expected_types.len(), 1u);
  EXPECT_EQ(inner->expected_types.len(), 1u);
  EXPECT_FALSE(ts.has_trace_sink());
}

TEST(DemandTest, EmptyTraceSinksAndSinksUnderWithoutTracing) {
  ThreadState ts;
  // An empty sink is an empty record for `take_trace_sink` and none for `take_recorded_traces`.
  ts.install_trace_sink();
  std::optional<TraceSideEffects> empty = ts.take_trace_sink();
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  ts.install_trace_sink();
  EXPECT_FALSE(ts.take_recorded_traces().has_value());

  // A sink reused at the same depth starts empty; one installed under `without_tracing`
  // records, and the outer one records again afterwards.
  ts.install_trace_sink();
  ts.record_type(py::TextRange{0, 1}, Type::any_explicit());
  ts.without_tracing([&] {
    EXPECT_FALSE(ts.has_trace_sink());
    ts.record_type(py::TextRange{1, 2}, Type::any_explicit());
    ts.install_trace_sink();
    ts.record_type(py::TextRange{2, 3}, Type::any_explicit());
    std::optional<TraceSideEffects> inner = ts.take_recorded_traces();
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->types.len(), 1u);
    EXPECT_FALSE(ts.has_trace_sink());
  });
  ts.record_type(py::TextRange{3, 4}, Type::any_explicit());
  std::optional<TraceSideEffects> outer = ts.take_recorded_traces();
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(outer->types.len(), 2u);
  EXPECT_EQ(outer->types.get(TraceRange{1, 2}), nullptr);
  ts.install_trace_sink();
  EXPECT_FALSE(ts.take_recorded_traces().has_value());
  EXPECT_FALSE(ts.has_trace_sink());
}

TEST(DemandTest, AnEmptySinkIsDroppedAndOneWithRecordsStays) {
  ThreadState ts;
  EXPECT_TRUE(ts.drop_trace_sink_if_empty());
  ts.install_trace_sink();
  ts.record_type(py::TextRange{0, 1}, Type::any_explicit());
  // An inner sink that recorded nothing goes; the outer one is current again and keeps its own.
  ts.install_trace_sink();
  EXPECT_TRUE(ts.drop_trace_sink_if_empty());
  ASSERT_TRUE(ts.has_trace_sink());
  ts.record_type(py::TextRange{1, 2}, Type::any_explicit());
  // One that holds records stays for `take_recorded_traces`.
  EXPECT_FALSE(ts.drop_trace_sink_if_empty());
  std::optional<TraceSideEffects> outer = ts.take_recorded_traces();
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(outer->types.len(), 2u);
  EXPECT_FALSE(ts.has_trace_sink());
  // A sink left under `without_tracing` goes whatever it was given, and the next one at its
  // depth starts empty.
  ts.install_trace_sink();
  ts.without_tracing([&] {
    ts.record_type(py::TextRange{2, 3}, Type::any_explicit());
    EXPECT_TRUE(ts.drop_trace_sink_if_empty());
  });
  ts.install_trace_sink();
  EXPECT_TRUE(ts.drop_trace_sink_if_empty());
  EXPECT_FALSE(ts.has_trace_sink());
}

TEST(DemandTest, SinksAtOneDepthRoundAfterRoundHoldOnlyTheirOwnEntries) {
  ThreadState ts;
  Traces module;
  // Each round records in the sink an earlier round's record was taken from and merged; the
  // record holds only this round's entries and the module keeps every round's.
  for (uint32_t round = 0; round < 40; ++round) {
    ts.install_trace_sink();
    for (uint32_t k = 0; k < 3; ++k) {
      ts.record_type(py::TextRange{round * 10 + k, round * 10 + k + 1}, Type::any_explicit());
    }
    if (round % 2 == 0)
      ts.record_invoked_property(py::TextRange{round, round + 1}, Type::any_implicit());
    std::optional<TraceSideEffects> recorded = ts.take_recorded_traces();
    ASSERT_TRUE(recorded.has_value());
    ASSERT_EQ(recorded->types.len(), 3u);
    EXPECT_EQ(recorded->types.key_at(0), (TraceRange{round * 10, round * 10 + 1}));
    EXPECT_EQ(recorded->invoked_properties.len(), round % 2 == 0 ? 1u : 0u);
    EXPECT_TRUE(recorded->expected_types.empty());
    module.merge(std::move(*recorded), round);
  }
  EXPECT_EQ(module.types.len(), 120u);
  EXPECT_NE(module.types.get(TraceRange{391, 392}), nullptr);
  // A sink after the rounds starts empty.
  ts.install_trace_sink();
  EXPECT_FALSE(ts.take_recorded_traces().has_value());
}

// --- Cycles

TEST(DemandTest, SelfCycleGetsItsPlaceholderThenTheCommittedAnswer) {
  SynthWorld world;
  auto m = world.add_module("m", 1);
  m->set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(1), 3); });
  SynthRun run(world, m);
  auto r = run.force_value(1);
  EXPECT_TRUE(r.published);
  EXPECT_EQ(*r, 3);
  EXPECT_FALSE(run.ts.calc_stack().has_scc());
  EXPECT_TRUE(m->errors().is_empty());
}

// a = max(b, 5), b = max(c, 3), c = a: converges to 5 everywhere.
void three_cycle(SynthAnswers &m) {
  m.set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(2), 5); });
  m.set_value(2, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(3), 3); });
  m.set_value(3, [](SynthSolver &s, auto &) { return s.value(1); });
}

// Two cycles that share key 2: 1 <-> 2 and 2 <-> 3, plus 4 outside reading 3.
void interlocked_cycles(SynthAnswers &m) {
  m.set_value(1, [](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(2) + 1, 9); });
  m.set_value(2, [](SynthSolver &s, auto &) { return std::max(s.value(1), s.value(3)) / 2 + 1; });
  m.set_value(3, [](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(2) * 2, 7); });
  m.set_value(4, [](SynthSolver &s, auto &) { return s.value(3) + 100; });
}

std::map<uint32_t, int64_t> solve_from(void (*define)(SynthAnswers &), uint32_t keys,
                                       uint32_t entry) {
  SynthWorld world;
  auto m = world.add_module("m", keys);
  define(*m);
  SynthRun run(world, m);
  run.value(entry);
  std::map<uint32_t, int64_t> out;
  for (uint32_t k = 1; k <= keys; ++k) {
    auto r = run.force_value(k);
    EXPECT_TRUE(r.published);
    out[k] = *r;
  }
  EXPECT_TRUE(m->errors().is_empty());
  return out;
}

TEST(DemandTest, ThreeCycleGivesTheSameAnswersFromEveryEntry) {
  auto expected = solve_from(three_cycle, 3, 1);
  EXPECT_EQ(expected, (std::map<uint32_t, int64_t>{{1, 5}, {2, 5}, {3, 5}}));
  for (uint32_t entry : {2u, 3u}) EXPECT_EQ(solve_from(three_cycle, 3, entry), expected) << entry;
}

TEST(DemandTest, InterlockedCyclesGiveTheSameAnswersFromEveryEntry) {
  auto expected = solve_from(interlocked_cycles, 4, 1);
  for (uint32_t entry : {2u, 3u, 4u}) {
    EXPECT_EQ(solve_from(interlocked_cycles, 4, entry), expected) << entry;
  }
}

TEST(DemandTest, GroupThatSettlesStopsAfterTwoPasses) {
  SynthWorld world;
  auto m = world.add_module("m", 2);
  // 1 -> 2 -> 1, both constant once the cycle is seen: pass 2 equals pass 1.
  m->set_value(1, [](SynthSolver &s, auto &) {
    s.value(2);
    return 1;
  });
  m->set_value(2, [](SynthSolver &s, auto &) {
    s.value(1);
    return 2;
  });
  SynthRun run(world, m);
  EXPECT_EQ(run.value(1), 1);
  EXPECT_EQ(run.value(2), 2);
  // Detection pass, then passes 1 and 2.
  EXPECT_EQ(m->calls(1), 3u);
  EXPECT_EQ(m->calls(2), 3u);
}

TEST(DemandTest, GroupThatNeverSettlesIsReportedAfterFivePasses) {
  SynthWorld world;
  auto m = world.add_module("m", 3);
  // The driver starts at 1, which reads 2 and is constant. 2 reads 1 (cut there: 1 is being
  // calculated) and 3; 3 reads 2 (cut there) and grows 2 by one per pass. Cut members: 1
  // (unchanged, not reported) and 2 (still changing, reported); 3 changes but is no cut.
  m->set_value(1, [](SynthSolver &s, auto &) {
    s.value(2);
    return 7;
  });
  m->set_value(2, [](SynthSolver &s, auto &) { return s.value(1) + s.value(3); });
  m->set_value(3, [](SynthSolver &s, auto &) { return s.value(2) + 1; });
  SynthRun run(world, m);
  run.value(1);
  // The detection pass, then five passes.
  EXPECT_EQ(m->calls(1), 6u);
  std::vector<error::Error> errors = m->errors().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error_kind(), ErrorKind::NonConvergentRecursion);
  EXPECT_EQ(errors[0].range(), (py::TextRange{20, 25}));
  EXPECT_EQ(errors[0].msg_header(), fmt::format("Fixpoint iteration did not converge. Inferred "
                                                "result `{}`. Adding annotations may help.",
                                                run.value(2)));
  EXPECT_FALSE(errors[0].msg_details().has_value());
}

// A group whose pass widened a loop's type goes on past pass 5 while it still changes, up to
// pass 9; 3 marks every pass as widened and grows by one per calculation up to `cap`.
TEST(DemandTest, GroupThatWidensGetsPassesToSettle) {
  struct Case {
    int64_t cap;
    uint32_t calls;
    size_t errors;
  };
  // Settles in pass 3 (stops as any group does), in pass 6 or 8 (past the usual last pass), or
  // never (stops after pass 9 and is reported).
  for (const Case c : {Case{3, 4u, 0u}, Case{6, 7u, 0u}, Case{8, 9u, 0u}, Case{1000, 10u, 1u}}) {
    SCOPED_TRACE(c.cap);
    SynthWorld world;
    auto m = world.add_module("m", 3);
    m->set_value(1, [](SynthSolver &s, auto &) {
      s.value(2);
      return 7;
    });
    m->set_value(2, [](SynthSolver &s, auto &) { return s.value(1) + s.value(3); });
    m->set_value(3, [cap = c.cap, calls = std::make_shared<int64_t>(0)](SynthSolver &s, auto &) {
      s.value(2);
      s.thread_state().calc_stack().mark_iteration_widened();
      return std::min(++*calls, cap);
    });
    SynthRun run(world, m);
    run.value(1);
    EXPECT_EQ(m->calls(1), c.calls);
    EXPECT_EQ(m->errors().take_errors().size(), c.errors);
  }
}

// How a member was widened is kept from pass to pass of its group and seen by that member
// alone: 3 answers what it saw and then records a widening; 2 only reads.
TEST(DemandTest, LoopHeadWideningIsKeptAcrossPasses) {
  SynthWorld world;
  auto m = world.add_module("m", 3);
  auto seen = [](SynthSolver &s) {
    return static_cast<int64_t>(s.thread_state().calc_stack().top_head_widening());
  };
  m->set_value(1, [](SynthSolver &s, auto &) { return s.value(2) + s.value(3); });
  m->set_value(2, [seen](SynthSolver &s, auto &) {
    s.value(1);
    return 10 * seen(s);
  });
  m->set_value(3, [seen](SynthSolver &s, auto &) {
    s.value(1);
    int64_t before = seen(s);
    s.thread_state().calc_stack().mark_iteration_widened(HeadWidening::ClassForm);
    return before;
  });
  SynthRun run(world, m);
  run.value(1);
  EXPECT_EQ(run.value(2), 0);
  EXPECT_EQ(run.value(3), static_cast<int64_t>(HeadWidening::ClassForm));
  // Outside a group nothing is recorded or seen.
  EXPECT_EQ(run.solver.thread_state().calc_stack().top_head_widening(), HeadWidening::None);
}

TEST(DemandTest, NonConvergenceDetailsFollowTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run_group = [] {
    SynthWorld world;
    auto m = world.add_module("m", 2);
    m->set_value(1, [](SynthSolver &s, auto &) { return s.value(2) + 1; });
    m->set_value(2, [](SynthSolver &s, auto &) { return s.value(1) + 1; });
    SynthRun run(world, m);
    run.value(1);
    std::vector<error::Error> errors = m->errors().take_errors();
    std::string details = errors.empty() ? "" : errors[0].msg_details().value_or("");
    fprintf(stderr, "DETAILS<%s>\n", details.c_str());
    std::exit(0);
  };
  EXPECT_EXIT(
      {
        setenv("TORVANE_FIXPOINT_DETAILS", "00", 1);
        run_group();
      },
      ::testing::ExitedWithCode(0),
      "DETAILS< *\\[TORVANE_FIXPOINT_DETAILS\\] key=SynthKey\\(Idx \\{ idx: 1 \\}\\) "
      "key_idx=Idx \\{ idx: 1 \\}\n *\\[TORVANE_FIXPOINT_DETAILS\\] module=m path=in-memory "
      "/synthetic/m.py\n *\\[TORVANE_FIXPOINT_DETAILS\\] binding=SynthBinding\\(1\\)\n *"
      "\\[TORVANE_FIXPOINT_DETAILS\\] answer_type=i64\n *\\[TORVANE_FIXPOINT_DETAILS\\] "
      "previous=[0-9]+\n *\\[TORVANE_FIXPOINT_DETAILS\\] current=[0-9]+>");
  EXPECT_EXIT(
      {
        setenv("TORVANE_FIXPOINT_DETAILS", "0", 1);
        run_group();
      },
      ::testing::ExitedWithCode(0), "DETAILS<>");
}

TEST(DemandTest, CycleThroughTwoModulesIsSolvedAndPublishedInBoth) {
  SynthWorld world;
  auto a = world.add_module("a", 1);
  auto b = world.add_module("b", 1);
  a->set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value_in("b", 1), 2); });
  b->set_value(1, [](SynthSolver &s, auto &) { return s.value_in("a", 1) + 0; });
  SynthRun run(world, a);
  EXPECT_EQ(run.value(1), 2);
  EXPECT_NE(b->value_slots[0].get(), nullptr);
  EXPECT_EQ(*b->value_slots[0].get(), 2);
}

// A reservation dropped unpublished is rolled back in the answers it was made in: this
// module's own table, or the other module's answers that the commit retained. A reservation of
// another module's key without them cannot be rolled back anywhere, which is a broken
// invariant.
TEST(DemandTest, DroppedReservationsRollBackInTheirOwnModule) {
  SynthWorld world;
  auto a = world.add_module("a", 1);
  auto b = world.add_module("b", 1);
  SynthRun run(world, a);
  const CalcId own(a.get(), AnyIdx{testing::ValueFamily::kFamily, 1});
  const CalcId foreign(b.get(), AnyIdx{testing::ValueFamily::kFamily, 1});
  ASSERT_TRUE(a->value_slots[0].reserve(AnswerBox<int64_t>::new_(1)));
  ASSERT_TRUE(b->value_slots[0].reserve(AnswerBox<int64_t>::new_(2)));
  { ReservedSlot<SynthSolver> dropped(run.solver, own, nullptr, std::nullopt, std::nullopt); }
  { ReservedSlot<SynthSolver> dropped(run.solver, foreign, b, std::nullopt, std::nullopt); }
  EXPECT_EQ(a->value_slots[0].load(), 0u);
  EXPECT_EQ(b->value_slots[0].load(), 0u);
  EXPECT_DEATH(
      { ReservedSlot<SynthSolver> lost(run.solver, foreign, nullptr, std::nullopt, std::nullopt); },
      "cross-module reservation must retain its Answers");
}

// a.1 <-> b.1, with module b marked finished while the group is solved (on b.1's second
// calculation, counted in `calls`).
void finish_b_within_the_group(SynthWorld &world, SynthAnswers &a, SynthAnswers &b,
                               const std::shared_ptr<int> &calls) {
  a.set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value_in("b", 1), 2); });
  b.set_value(1, [&world, calls](SynthSolver &s, auto &) {
    if (++*calls == 2) world.mark_solved("b");
    return s.value_in("a", 1) + 0;
  });
}

// A group member of a module that was finished elsewhere while the group was being solved is
// not published by the commit (that module's answers are final without it); the members of
// live modules are.
TEST(DemandTest, MemberOfAModuleFinishedBeforeTheCommitIsNotPublished) {
  SynthWorld world;
  auto a = world.add_module("a", 1);
  auto b = world.add_module("b", 1);
  auto calls = std::make_shared<int>(0);
  finish_b_within_the_group(world, *a, *b, calls);
  SynthRun run(world, a);
  EXPECT_EQ(run.value(1), 2);
  ASSERT_NE(a->value_slots[0].get(), nullptr);
  EXPECT_EQ(*a->value_slots[0].get(), 2);
  EXPECT_EQ(b->value_slots[0].load(), 0u);
  EXPECT_GE(*calls, 2);
}

// A claim kept for a group holds the answers its slot lives in: a group of m committed while a
// group of x is on the stack leaves m free to finish on another thread and let go of its
// answers before x's group ends the claims it kept.
TEST(DemandTest, ClaimsKeptForAGroupKeepTheirModuleAlive) {
  SynthWorld world;
  auto x = world.add_module("x", 2);
  std::weak_ptr<const SynthAnswers> m_answers;
  {
    auto m = world.add_module("m", 2);
    m->set_value(1, [](SynthSolver &s, auto &) { return s.value(2) + 0; });
    m->set_value(2, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(1), 1); });
    m_answers = m;
  }
  bool read_m = false;
  bool alive_after_forget = false;
  x->set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(2), 3); });
  x->set_value(2, [&](SynthSolver &s, auto &) {
    const int64_t v = s.value(1);
    if (!read_m) {
      // m.1 <-> m.2 is a group of its own, committed before this calculation goes on.
      EXPECT_EQ(s.value_in("m", 1), 1);
      read_m = true;
      world.forget("m");
      alive_after_forget = !m_answers.expired();
    }
    return v;
  });
  SynthRun run(world, x);
  EXPECT_EQ(run.value(1), 3);
  EXPECT_TRUE(read_m);
  EXPECT_TRUE(alive_after_forget);
  EXPECT_TRUE(m_answers.expired());
}

TEST(DemandTest, GroupThatGrowsWithinThePassRestartsCold) {
  SynthWorld world;
  auto m = world.add_module("m", 3);
  // 1 <-> 2; once 2 has seen a real answer of 1 it also reads 3, which reads 1: the group
  // grows in pass 2 and starts again with 3 as a member from the start.
  m->set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(2), 4); });
  m->set_value(2, [](SynthSolver &s, auto &) {
    int64_t a = s.value(1);
    if (a == 0) return int64_t{1};
    return std::max(a, s.value(3));
  });
  m->set_value(3, [](SynthSolver &s, auto &) { return s.value(1); });
  SynthRun run(world, m);
  EXPECT_EQ(run.value(1), 4);
  EXPECT_EQ(run.value(2), 4);
  EXPECT_EQ(run.value(3), 4);
  EXPECT_TRUE(m->errors().is_empty());
}

TEST(DemandTest, GroupThatReachesBelowItsDriverIsHandedBack) {
  SynthWorld world;
  auto m = world.add_module("m", 3);
  // 3 -> 1 <-> 2. Once 2 sees a real answer of 1 it also reads 3, which is still being
  // calculated below the driver of {1, 2}: the group is handed back and driven when 3
  // finishes.
  m->set_value(3, [](SynthSolver &s, auto &) { return s.value(1) + 10; });
  m->set_value(1, [](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(2), 4); });
  m->set_value(2, [](SynthSolver &s, auto &) {
    int64_t a = s.value(1);
    if (a == 0) return int64_t{1};
    return std::min<int64_t>(s.value(3), 4);
  });
  SynthRun run(world, m);
  auto three = run.force_value(3);
  EXPECT_TRUE(three.published);
  EXPECT_EQ(*three, 14);
  EXPECT_EQ(run.value(1), 4);
  EXPECT_EQ(run.value(2), 4);
  EXPECT_FALSE(run.ts.calc_stack().has_scc());
  EXPECT_TRUE(run.ts.calc_stack().empty());
}

// --- Depth

// Keeps the solve tallies on, from empty, for one test.
struct SolveCountsOn {
  SolveCountsOn() {
    SolveCounts::reset();
    SolveCounts::set_for_testing(true);
  }
  ~SolveCountsOn() {
    SolveCounts::set_for_testing(false);
    SolveCounts::reset();
  }
};

// 1 <-> 2, where 2 reads 3 only once it has seen 1 at 2 or more and 3 reads 4 only once it has
// seen 1 at 3 or more: the group grows by one member in a pass, and once more in a later
// pass. With `whole`, 2 and 3 read their keys from the first calculation on (using them under
// the same conditions), so the group is found whole before its first pass.
void growing_chain(SynthAnswers &m, bool whole) {
  m.set_value(1, [](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(2) + 1, 4); });
  m.set_value(2, [whole](SynthSolver &s, auto &) {
    const int64_t a = s.value(1);
    if (whole) {
      const int64_t c = s.value(3);
      return a >= 2 ? std::max(a, c) : a;
    }
    return a >= 2 ? std::max(a, s.value(3)) : a;
  });
  m.set_value(3, [whole](SynthSolver &s, auto &) {
    const int64_t a = s.value(1);
    if (whole) {
      const int64_t d = s.value(4);
      return a >= 3 ? std::max(a, d) : a;
    }
    return a >= 3 ? std::max(a, s.value(4)) : a;
  });
  m.set_value(4, [](SynthSolver &s, auto &) { return s.value(1); });
}

struct GrowingChainRun {
  std::map<uint32_t, int64_t> answers;
  // Calculations of key 1 and the longest drive's record.
  uint64_t calls = 0;
  SolveCounts::GroupDrive drive;
};

GrowingChainRun solve_growing_chain(bool whole, uint32_t entry) {
  SolveCounts::reset();
  SynthWorld world;
  auto m = world.add_module("m", 4);
  growing_chain(*m, whole);
  SynthRun run(world, m);
  run.value(entry);
  GrowingChainRun out;
  for (uint32_t k = 1; k <= 4; ++k) {
    auto r = run.force_value(k);
    EXPECT_TRUE(r.published) << k;
    out.answers[k] = *r;
  }
  EXPECT_TRUE(m->errors().is_empty());
  out.calls = m->calls(1);
  const SolveCounts::Totals t = SolveCounts::totals();
  if (!t.longest_drives.empty()) out.drive = t.longest_drives.front();
  return out;
}

// A group that grows in its passes finishes finding its members before the counted passes
// start: those run once, from a cold start over the whole group, and give the answers (and
// take the passes) of the same group found whole at once.
TEST(DemandTest, GroupThatGrowsFindsItsMembersBeforeTheCountedPasses) {
  SolveCountsOn on;
  const GrowingChainRun known = solve_growing_chain(true, 1);
  EXPECT_EQ(known.answers, (std::map<uint32_t, int64_t>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(known.drive.cold_restarts, 0u);
  EXPECT_EQ(known.drive.discovery_passes, 0u);
  EXPECT_EQ(known.drive.passes_driven, known.drive.passes);
  const GrowingChainRun grown = solve_growing_chain(false, 1);
  EXPECT_EQ(grown.answers, known.answers);
  EXPECT_EQ(grown.drive.members, 4u);
  // One cold start after the discovery, and the counted passes of the whole group after it.
  EXPECT_EQ(grown.drive.cold_restarts, 1u);
  EXPECT_EQ(grown.drive.passes, known.drive.passes);
  // Before them: three cold passes (1 reaches 2 in the third, where 2 first reads 3), then a
  // discovery pass that finds 4 (3 sees 1 at 3 at once) and one that finds nobody. Restarting
  // cold at each growth would find 4 only in the fourth pass of the second start.
  EXPECT_EQ(grown.drive.discovery_passes, 2u);
  EXPECT_EQ(grown.drive.passes_driven, 3 + 2 + grown.drive.passes);
  // Key 1 is calculated once in the detection pass and once in every pass.
  EXPECT_EQ(known.calls, 1 + known.drive.passes_driven);
  EXPECT_EQ(grown.calls, 1 + grown.drive.passes_driven);
  for (uint32_t entry : {2u, 3u, 4u}) {
    EXPECT_EQ(solve_growing_chain(false, entry).answers, known.answers) << entry;
  }
}

// A pass whose cut reads all got back the answer they read is repeated exactly by the next
// one, so the driver stops before it: the answers and errors committed are the ones the next
// pass would have made. Detection pass included in the calls of 1.
TEST(DemandTest, GroupStopsBeforeAPassThatWouldRepeatTheLastOne) {
  struct Case {
    const char *name;
    void (*define)(SynthAnswers &);
    uint32_t keys;
    uint32_t calls;
    std::map<uint32_t, int64_t> answers;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      // Pass 2 changes 2 and 3, but the cut at 1 reads 5 in both passes.
      {"settled at the cut in pass 2", three_cycle, 3, 3, {{1, 5}, {2, 5}, {3, 5}}, {}},
      // 1 = min(2 + 1, 3), 2 = 1 (cut there): the cut reads 0, 1, 2, 3 in passes 1 to 4; pass 4
      // still changes 2, but reads at the cut what pass 3 made there.
      {"settled at the cut in pass 4",
       [](SynthAnswers &m) {
         m.set_value(1,
                     [](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(2) + 1, 3); });
         m.set_value(2, [](SynthSolver &s, SynthErrors &e) {
           const int64_t seen = s.value(1);
           emit(e, 2, ErrorKind::BadAssignment, fmt::format("saw {}", seen));
           return seen;
         });
       },
       2,
       5,
       {{1, 3}, {2, 3}},
       {"saw 3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SolveCountsOn on;
    SynthWorld world;
    auto m = world.add_module("m", c.keys);
    c.define(*m);
    SynthRun run(world, m);
    run.value(1);
    EXPECT_EQ(m->calls(1), c.calls);
    std::map<uint32_t, int64_t> answers;
    for (uint32_t k = 1; k <= c.keys; ++k) answers[k] = run.value(k);
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(headers(m->errors()), c.errors);
    const SolveCounts::Totals t = SolveCounts::totals();
    ASSERT_EQ(t.longest_drives.size(), 1u);
    EXPECT_TRUE(t.longest_drives[0].repeat_skipped);
    EXPECT_EQ(t.longest_drives[0].passes, c.calls - 1);
  }
}

// --- Answers kept from the pass before

// 1 reads 2, then 4, and is 7; 2 = 1 + 3 and 3 = 2 + 1 grow in every pass (2 is reported after
// pass 5); 4 reads 1 (cut there: 1 is being calculated), whose answer is 7 in every pass, and
// reports what it saw. From pass 3 on, 4's read of 1 gives what it gave in the pass before, so
// 4 keeps its answer and its error without being calculated. With `guarded`, 4 reads 1 under a
// recursion guard of a check, which its reads do not show: it is calculated in every pass.
void growing_pair_with_constant_reader(SynthAnswers &m, bool guarded) {
  m.set_value(1, [](SynthSolver &s, auto &) {
    s.value(2);
    s.value(4);
    return 7;
  });
  m.set_value(2, [](SynthSolver &s, auto &) { return s.value(1) + s.value(3); });
  m.set_value(3, [](SynthSolver &s, auto &) { return s.value(2) + 1; });
  m.set_value(4, [guarded](SynthSolver &s, SynthErrors &e) {
    const auto pair = std::make_pair(Type::any_implicit(), Type::any_implicit());
    if (guarded) s.thread_state().self_type_filter_pairs().borrow_mut()->insert(pair);
    const int64_t seen = s.value(1);
    if (guarded) s.thread_state().self_type_filter_pairs().borrow_mut()->shift_remove(pair);
    emit(e, 40, ErrorKind::BadAssignment, fmt::format("four saw {}", seen));
    return 10;
  });
}

TEST(DemandTest, MemberWhoseReadsRepeatKeepsItsAnswerAndErrors) {
  struct Case {
    const char *name;
    bool keeping;
    bool guarded;
    uint64_t calls_of_4;
  };
  // The detection pass and five passes; a kept answer saves the calculations of passes 3 to 5.
  const Case cases[] = {
      {"kept", true, false, 3},
      {"not kept when answers are only alike", false, false, 6},
      {"not kept after a read under a guard", true, true, 6},
  };
  std::optional<std::pair<std::map<uint32_t, int64_t>, std::vector<std::string>>> reference;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::KeptAnswers keeping(c.keeping);
    SolveCountsOn on;
    SynthWorld world;
    auto m = world.add_module("m", 4);
    growing_pair_with_constant_reader(*m, c.guarded);
    SynthRun run(world, m);
    run.value(1);
    EXPECT_EQ(m->calls(4), c.calls_of_4);
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(m->calls(k), 6u) << k;
    std::map<uint32_t, int64_t> answers;
    for (uint32_t k = 1; k <= 4; ++k) answers[k] = run.value(k);
    std::vector<std::string> errors = headers(m->errors());
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "four saw 7"), errors.end());
    // Keeping changes nothing but the calculations made.
    if (!reference) reference.emplace(answers, errors);
    EXPECT_EQ(answers, reference->first);
    EXPECT_EQ(errors, reference->second);
    const SolveCounts::Totals t = SolveCounts::totals();
    EXPECT_EQ(t.members_kept, 6 - c.calls_of_4);
  }
}

// With a depth limit of 2: 1 reads itself (its answer of the pass before) and goes round 1, 2.
// When it saw 1 it reads 2, which reads 3, whose read of 1 is then cut by the depth limit (a
// placeholder, 0); otherwise it reads 3 at once, and 3 reads 1's answer of the pass before. A
// read cut by the depth is no read 3 notes, so its answer of such a pass must not be kept in the
// next, where it reads 1 for real.
TEST(DemandTest, MemberCutByTheDepthLimitIsCalculatedAgain) {
  auto define = [](SynthAnswers &m) {
    m.set_value(1, [](SynthSolver &s, auto &) {
      const int64_t before = s.value(1);
      s.value(before == 1 ? 2 : 3);
      return before == 1 ? 2 : 1;
    });
    m.set_value(2, [](SynthSolver &s, auto &) { return s.value(3); });
    m.set_value(3, [](SynthSolver &s, auto &) { return 2 * s.value(1) + 10; });
  };
  std::map<uint32_t, int64_t> answers[2];
  for (bool keeping : {false, true}) {
    testing::KeptAnswers keep(keeping);
    SynthWorld world;
    auto m = world.add_module("m", 3);
    define(*m);
    SynthRun run(world, m, 2);
    run.value(1);
    for (uint32_t k = 1; k <= 3; ++k) answers[keeping][k] = run.value(k);
  }
  EXPECT_EQ(answers[1], answers[0]);
}

// 1 reads 2 and 3 and is 2's answer + 1; 2 reads 1 and is 5 whatever it saw; 3 reads 2 and
// reports what it saw. In the detection pass and the first counted pass 2's read of 1 is cut
// with a placeholder, and 1 is finished against it (the mark, 100, is added). From the second
// counted pass on 2 reads 1's answer of the pass before and 1 has no placeholder: 1 is 6. 1's
// reads give the same in every pass, but its answer of the first counted pass came from its
// placeholder, not only from them: it must not be kept. 3 is kept from the first counted pass
// on, with its error.
TEST(DemandTest, MemberFinishedAgainstItsPlaceholderIsCalculatedAgain) {
  std::map<uint32_t, int64_t> answers[2];
  std::vector<std::string> errors[2];
  for (bool keeping : {false, true}) {
    SCOPED_TRACE(keeping);
    testing::KeptAnswers keep(keeping);
    testing::CutMark mark(100);
    SolveCountsOn on;
    SynthWorld world;
    auto m = world.add_module("m", 3);
    m->set_value(1, [](SynthSolver &s, auto &) {
      const int64_t two = s.value(2);
      s.value(3);
      return two + 1;
    });
    m->set_value(2, [](SynthSolver &s, auto &) {
      s.value(1);
      return 5;
    });
    m->set_value(3, [](SynthSolver &s, SynthErrors &e) {
      emit(e, 30, ErrorKind::BadAssignment, fmt::format("three saw {}", s.value(2)));
      return 7;
    });
    SynthRun run(world, m);
    run.value(1);
    for (uint32_t k = 1; k <= 3; ++k) answers[keeping][k] = run.value(k);
    errors[keeping] = headers(m->errors());
    if (keeping) {
      EXPECT_GT(SolveCounts::totals().members_kept, 0u);
    }
  }
  EXPECT_EQ(answers[0], (std::map<uint32_t, int64_t>{{1, 6}, {2, 5}, {3, 7}}));
  EXPECT_EQ(errors[0], std::vector<std::string>{"three saw 5"});
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(errors[1], errors[0]);
}

// Groups of pseudo-random shape over two modules, some settling and some not, some growing in
// their passes (a read made only once the sum so far has reached a bound), with errors, reads
// under a guard here and there, and some with a depth limit that cuts the recursion: keeping
// answers changes no answer and no error, only the number of calculations.
TEST(DemandTest, KeptAnswersChangeNoResultOfRandomGroups) {
  struct Read {
    bool other_module;
    uint32_t key;
    bool guarded;
    // Made only once the sum of the reads before has reached this.
    int64_t from_sum;
  };
  struct KeyShape {
    std::vector<Read> reads;
    int64_t add;
    int64_t modulus;
    bool reports;
  };
  constexpr uint32_t kKeys = 6;
  struct Outcome {
    std::map<std::pair<int, uint32_t>, int64_t> answers;
    std::vector<std::string> errors;
    uint64_t calls = 0;
  };
  auto solve = [](const std::vector<KeyShape> &shapes, bool keeping,
                  std::optional<uint32_t> depth_limit) {
    testing::KeptAnswers keep(keeping);
    SynthWorld world;
    std::shared_ptr<SynthAnswers> modules[] = {world.add_module("a", kKeys),
                                               world.add_module("b", kKeys)};
    for (int mi = 0; mi < 2; ++mi) {
      for (uint32_t k = 1; k <= kKeys; ++k) {
        const KeyShape &shape = shapes[static_cast<size_t>(mi) * kKeys + k - 1];
        const char *other = mi == 0 ? "b" : "a";
        modules[mi]->set_value(k, [shape, other, k](SynthSolver &s, SynthErrors &e) {
          int64_t sum = 0;
          for (const Read &r : shape.reads) {
            if (sum < r.from_sum) continue;
            const auto pair = std::make_pair(Type::any_implicit(), Type::any_implicit());
            if (r.guarded) s.thread_state().self_type_filter_pairs().borrow_mut()->insert(pair);
            sum += r.other_module ? s.value_in(other, r.key) : s.value(r.key);
            if (r.guarded)
              s.thread_state().self_type_filter_pairs().borrow_mut()->shift_remove(pair);
          }
          const int64_t v = (sum + shape.add) % shape.modulus;
          if (shape.reports) emit(e, k * 10, ErrorKind::BadAssignment, fmt::format("saw {}", v));
          return v;
        });
      }
    }
    SynthRun run(world, modules[0], depth_limit);
    run.value(1);
    Outcome out;
    for (int mi = 0; mi < 2; ++mi) {
      SynthSolver on = run.solver.for_module(modules[mi], run.scope);
      for (uint32_t k = 1; k <= kKeys; ++k) {
        out.answers[{mi, k}] = on.value(k);
        out.calls += modules[mi]->calls(k);
      }
      for (std::string &h : headers(modules[mi]->errors())) out.errors.push_back(std::move(h));
    }
    for (std::string &h : headers(run.context_errors)) out.errors.push_back(std::move(h));
    return out;
  };
  uint64_t with_keeping = 0;
  uint64_t without = 0;
  // Drives of groups that grew in their passes, and answers kept.
  uint64_t grew = 0;
  uint64_t kept = 0;
  SolveCountsOn counting;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<KeyShape> shapes(2 * kKeys);
    for (KeyShape &shape : shapes) {
      const uint32_t reads = 1 + below(3);
      for (uint32_t i = 0; i < reads; ++i)
        shape.reads.push_back(Read{below(4) == 0, 1 + below(kKeys), below(8) == 0,
                                   below(3) == 0 ? int64_t{1} + below(4) : 0});
      shape.add = below(3);
      // Values that settle (a large modulus caps nothing a few passes reach) and values that go
      // round.
      shape.modulus = below(2) == 0 ? 2 + below(4) : 1000;
      shape.reports = below(2) == 0;
    }
    std::optional<uint32_t> depth_limit;
    if (seed % 4 == 0) depth_limit = 3 + below(5);
    const Outcome off = solve(shapes, false, depth_limit);
    SolveCounts::reset();
    const Outcome on = solve(shapes, true, depth_limit);
    const SolveCounts::Totals t = SolveCounts::totals();
    kept += t.members_kept;
    for (const SolveCounts::GroupDrive &d : t.longest_drives)
      grew += d.discovery_passes + d.cold_restarts != 0;
    EXPECT_EQ(on.answers, off.answers);
    EXPECT_EQ(on.errors, off.errors);
    EXPECT_LE(on.calls, off.calls);
    with_keeping += on.calls;
    without += off.calls;
  }
  // Some answers were kept, and some groups grew.
  EXPECT_EQ(without - with_keeping, kept);
  EXPECT_GT(kept, 100u);
  EXPECT_GT(grew, 10u);
}

// The tallies of one thread's demands: every calculation counted by kind, every key solved
// once, and nothing counted as repeated or discarded.
TEST(DemandTest, SolveCountsTallyEachCalculationAndPublication) {
  struct Case {
    const char *name;
    void (*define)(SynthAnswers &);
    uint32_t keys;
    uint64_t plain, detection, group_pass, won, commits;
  };
  const Case cases[] = {
      {"chain",
       [](SynthAnswers &m) {
         m.set_value(1, [](SynthSolver &s, auto &) { return s.value(2) + 1; });
         m.set_value(2, [](SynthSolver &, auto &) { return 41; });
       },
       2, 2, 0, 0, 2, 0},
      // Found once, then two passes of the driver: pass 2 still moves off the placeholders,
      // but not where the recursion is cut, so a third pass would only repeat it.
      {"three cycle", three_cycle, 3, 0, 3, 6, 0, 1},
      // Key 4 reads the group from outside it.
      {"interlocked", interlocked_cycles, 4, 1, 3, 0, 1, 1},
  };
  for (const Case &c : cases) {
    SolveCountsOn on;
    SynthWorld world;
    auto m = world.add_module("m", c.keys);
    c.define(*m);
    SynthRun run(world, m);
    run.value(c.keys == 4 ? 4 : 1);
    for (uint32_t k = 1; k <= c.keys; ++k) EXPECT_TRUE(run.force_value(k).published) << c.name;
    const SolveCounts::Totals t = SolveCounts::totals();
    EXPECT_EQ(t.plain_calculations, c.plain) << c.name;
    EXPECT_EQ(t.detection_calculations, c.detection) << c.name;
    if (c.group_pass != 0) {
      EXPECT_EQ(t.group_pass_calculations, c.group_pass) << c.name;
    }
    uint64_t calls = 0;
    for (uint32_t k = 1; k <= c.keys; ++k) calls += m->calls(k);
    EXPECT_EQ(t.plain_calculations + t.detection_calculations + t.group_pass_calculations, calls)
        << c.name;
    EXPECT_EQ(t.publications_won, c.won) << c.name;
    EXPECT_EQ(t.group_commits, c.commits) << c.name;
    EXPECT_EQ(t.group_members_kept + t.publications_won, c.keys) << c.name;
    EXPECT_EQ(t.keys_solved, c.keys) << c.name;
    EXPECT_EQ(t.keys_solved_again, 0u) << c.name;
    EXPECT_EQ(t.groups_solved_again, 0u) << c.name;
    EXPECT_EQ(t.publications_lost + t.group_members_dropped + t.reserved_lost, 0u) << c.name;
    EXPECT_EQ(t.claim_waits, 0u) << c.name;
    // Every commit here comes from one driver call, which grew no group.
    EXPECT_EQ(t.group_drives, c.commits) << c.name;
    ASSERT_EQ(t.longest_drives.size(), c.commits) << c.name;
    if (c.commits != 0) {
      const SolveCounts::GroupDrive &d = t.longest_drives[0];
      EXPECT_EQ(d.members, 3u) << c.name;
      if (c.group_pass != 0) {
        EXPECT_EQ(d.passes, c.group_pass / 3) << c.name;
      }
      EXPECT_EQ(d.passes_driven, d.passes) << c.name;
      EXPECT_EQ(d.cold_restarts, 0u) << c.name;
      EXPECT_NE(d.at.find("m"), std::string::npos) << c.name;
      EXPECT_NE(
          SolveCounts::summary().find(fmt::format("3 members, {0} passes ({0} driven), 0 cold "
                                                  "restarts, 0 discovery passes, {1} repeat "
                                                  "skipped, found at {2}",
                                                  d.passes, d.repeat_skipped ? 1 : 0, d.at)),
          std::string::npos)
          << c.name;
    }
  }
}

// The longest driver calls are kept longest first, at most a few of them; all are counted.
TEST(DemandTest, SolveCountsKeepTheLongestGroupDrives) {
  SolveCountsOn on;
  const uint64_t nanos[] = {5, 9, 1, 7, 9, 3, 8, 2};
  for (size_t i = 0; i < std::size(nanos); ++i) {
    SolveCounts::note_group_drive({fmt::format("g{}", i), i + 1, 2, 2, 0, 0, nanos[i]});
  }
  const SolveCounts::Totals t = SolveCounts::totals();
  EXPECT_EQ(t.group_drives, std::size(nanos));
  std::vector<std::string> kept;
  for (const SolveCounts::GroupDrive &d : t.longest_drives) kept.push_back(d.at);
  // Equal times keep the earlier first.
  EXPECT_EQ(kept, (std::vector<std::string>{"g1", "g4", "g6", "g3", "g0"}));
  SolveCounts::note_claim_wait(1'500'000'000);
  SolveCounts::note_claim_wait(250'000'000);
  EXPECT_NE(SolveCounts::summary().find("claim waits 2 (1.75 s waiting), group drives 8"),
            std::string::npos)
      << SolveCounts::summary();
}

// A drive shows how long it waited for its claim and each of its passes, those that looked for
// members and those that found some marked; a drive without pass times shows none.
TEST(DemandTest, SolveCountsShowTheClaimWaitAndPassesOfADrive) {
  SolveCountsOn on;
  SolveCounts::GroupDrive drive{"big", 40, 3, 5, 1, 2, 900'000'000};
  drive.claim_nanos = 250'000'000;
  drive.pass_times = {{70'000'000, false, true},
                      {56'400'000, true, true},
                      {33'000'000, true, false},
                      {65'000'000, false, false},
                      {75'240'000, false, false}};
  SolveCounts::note_group_drive(drive);
  SolveCounts::note_group_drive({"small", 3, 2, 2, 0, 0, 1'000});
  const std::string summary = SolveCounts::summary();
  EXPECT_NE(summary.find("group drive 0.90 s (0.25 s claiming), 40 members, 3 passes (5 driven), "
                         "1 cold restarts, 2 discovery passes, 0 repeat skipped, found at big\n"
                         "solve counts:   its passes in ms (d: looking for members, +: found "
                         "some): 70.0+ d56.4+ d33.0 65.0 75.2\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("found at small\n"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("its passes", summary.find("found at small")), std::string::npos)
      << summary;
}

// A group member whose module was finished meanwhile is dropped from the commit and counted.
TEST(DemandTest, SolveCountsCountAGroupMemberDroppedAtTheCommit) {
  SolveCountsOn on;
  SynthWorld world;
  auto a = world.add_module("a", 1);
  auto b = world.add_module("b", 1);
  auto calls = std::make_shared<int>(0);
  finish_b_within_the_group(world, *a, *b, calls);
  SynthRun run(world, a);
  EXPECT_EQ(run.value(1), 2);
  const SolveCounts::Totals t = SolveCounts::totals();
  EXPECT_EQ(t.group_commits, 1u);
  EXPECT_EQ(t.group_members_kept, 1u);
  EXPECT_EQ(t.group_members_dropped, 1u);
  EXPECT_EQ(t.keys_solved_again, 0u);
}

// Solving a key twice, in a plain publication and then in a group, is counted per key, per
// group, per family and per module; a key of another module with the same index is another key.
TEST(DemandTest, SolveCountsFindKeysAndGroupsSolvedAgain) {
  SolveCountsOn on;
  SynthWorld world;
  auto a = world.add_module("a", 2);
  auto b = world.add_module("b", 2);
  const AnyIdx k1{0, 1};
  const AnyIdx k2{0, 2};
  SolveCounts::note_published(*a, k1, "Value", true);
  SolveCounts::note_published(*b, k1, "Value", true);
  SolveCounts::note_published(*a, k1, "Value", false);
  const SolveCounts::GroupMember first[] = {{a.get(), k2, "Value", true},
                                            {b.get(), k2, "Value", true}};
  SolveCounts::note_group_commit(first);
  const SolveCounts::GroupMember again[] = {{a.get(), k1, "Value", false},
                                            {a.get(), k2, "Value", false}};
  SolveCounts::note_group_commit(again);
  const SolveCounts::Totals t = SolveCounts::totals();
  EXPECT_EQ(t.keys_solved, 4u);
  EXPECT_EQ(t.keys_solved_again, 2u);
  EXPECT_EQ(t.groups_solved_again, 1u);
  EXPECT_EQ(t.publications_lost, 1u);
  EXPECT_EQ(t.group_members_dropped, 2u);
  ASSERT_EQ(t.again_by_family.size(), 1u);
  EXPECT_EQ(t.again_by_family[0].name, "Value");
  EXPECT_EQ(t.again_by_family[0].keys, 2u);
  ASSERT_EQ(t.again_by_module.size(), 1u);
  EXPECT_EQ(t.again_by_module[0].name, "a");
  const std::string text = SolveCounts::summary();
  EXPECT_NE(text.find("keys solved 4, solved more than once 2, groups solved more than once 1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("answers discarded 3"), std::string::npos) << text;
  EXPECT_NE(text.find("solved again by module: a 2"), std::string::npos) << text;
}

TEST(DemandTest, DepthGuardReportsAndUsesAPlaceholder) {
  SynthWorld world;
  auto m = world.add_module("m", 5);
  for (uint32_t k = 1; k < 5; ++k) {
    m->set_value(k, [k](SynthSolver &s, auto &) { return s.value(k + 1) + 1; });
  }
  m->set_value(5, [](SynthSolver &, auto &) { return 100; });
  SynthRun run(world, m, 3);
  // Keys 1 to 4 are calculated; the fifth key is demanded with four calculations in progress.
  EXPECT_EQ(run.value(1), 4);
  EXPECT_EQ(m->calls(5), 0u);
  std::vector<error::Error> errors = run.context_errors.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error_kind(), ErrorKind::InternalError);
  EXPECT_EQ(errors[0].msg_header(),
            "Recursion depth limit (3) exceeded; possible stack overflow prevented");
  EXPECT_EQ(errors[0].range(), (py::TextRange{50, 55}));
  // Key 5 itself stays unsolved until someone demands it from a shallower place.
  EXPECT_EQ(m->value_slots[4].get(), nullptr);
}

TEST(DemandTest, DepthGuardIsOffWithoutALimit) {
  EXPECT_EQ(ThreadState(0, RecursionOverflowHandler::PanicWithDebugInfo).overflow_handler(),
            std::nullopt);
  EXPECT_EQ(
      ThreadState(std::nullopt, RecursionOverflowHandler::PanicWithDebugInfo).overflow_handler(),
      std::nullopt);
  EXPECT_EQ(ThreadState(5, std::nullopt).overflow_handler(),
            RecursionOverflowHandler::BreakWithPlaceholder);
}

// The identifier of an undecorated function is read from its binding; unwinding one is a broken
// invariant, named by the key type alone.
TEST(DemandTest, UnwindingANeverRecursiveFamilyNamesItsKeyType) {
  EXPECT_DEATH(
      detail::never_recursive_unwound("torvane::binding::binding::KeyUndecoratedFunctionRange"),
      "internal error: entered unreachable code: KeyUndecoratedFunctionRange should "
      "never be recursive");
}

TEST(DemandTest, OverflowReportDescribesTheStack) {
  SynthWorld world;
  auto m = world.add_module("m", 5);
  m->set_value(1, [](SynthSolver &s, auto &) { return s.value(2); });
  m->set_value(2, [](SynthSolver &s, auto &) { return s.value(1) + s.value(3); });
  m->set_value(3, [](SynthSolver &s, auto &) { return s.value(4); });
  m->set_value(4, [](SynthSolver &s, auto &) { return s.value(5); });
  m->set_value(5, [](SynthSolver &, auto &) { return 1; });
  EXPECT_DEATH(
      {
        SynthRun run(world, m, 3, RecursionOverflowHandler::PanicWithDebugInfo);
        run.value(1);
      },
      "=== RECURSION DEPTH OVERFLOW DEBUG ===\nDepth limit: 3\nCurrent depth: 4\n\n--- "
      "CalcStack ---\n  \\[0\\] CalcId\\(m, in-memory /synthetic/m.py, Value\\(4\\)\\)\n  "
      "\\[1\\] CalcId\\(m, in-memory /synthetic/m.py, Value\\(3\\)\\)\n  \\[2\\] CalcId\\(m, "
      "in-memory /synthetic/m.py, Value\\(2\\)\\)\n  \\[3\\] CalcId\\(m, in-memory "
      "/synthetic/m.py, Value\\(1\\)\\)\n\n--- Scc Stack ---\n  Scc\\{node_state: \\[.*\\], "
      "detected_at: CalcId\\(m, in-memory /synthetic/m.py, Value\\(1\\)\\)\\}\n\n--- Triggering "
      "Idx Details ---\n  Module: m\n  Range: 1:51-56\n  Key: Value\\(5\\)\n.*Recursion depth "
      "limit exceeded - stack overflow prevented");
}

// A chain demanded from its far end: key i reads key i - 1. Each calculation keeps
// `FrameBytes` of stack busy across its demand, standing for what a real calculation uses.
template <size_t FrameBytes> void run_chain(uint32_t keys) {
  SynthWorld world;
  auto m = world.add_module("m", keys);
  m->set_value(1, [](SynthSolver &, auto &) { return 0; });
  for (uint32_t k = 2; k <= keys; ++k) {
    m->set_value(k, [k](SynthSolver &s, auto &) {
      volatile char frame[FrameBytes];
      frame[0] = 1;
      int64_t below = s.value(k - 1);
      return below + frame[0];
    });
  }
  ThreadPool pool(ThreadCount::fixed(1));
  int64_t result = -1;
  pool.spawn_many([&] {
    SynthRun run(world, m);
    result = run.value(keys);
  });
  EXPECT_EQ(result, keys - 1);
}

TEST(DemandTest, FiftyThousandChainedKeysEndWithAnAnswer) { run_chain<64>(50'000); }

// 2,000 levels of 8 KiB overflow a 10 MiB stack without the stack segments.
TEST(DemandTest, TwoThousandHeavyLevelsEndWithAnAnswer) { run_chain<8192>(2'000); }

} // namespace
} // namespace torvane::alt
