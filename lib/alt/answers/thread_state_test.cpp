// The per-thread solving state beyond the calculation stack: lambda parameter inference
// frames, partial answers of names pinned by their first use, and the stack snapshot of a
// context copied for intersection-call arguments.

#include "lib/alt/answers/thread_state.h"

#include "lib/alt/answers/internal/borrow_cell.h"

#include "lib/alt/testing/synthetic.h"

#include <gtest/gtest.h>

namespace torvane::alt {
namespace {

QualifiedLambdaParam lambda_param(LambdaParamNumber n) {
  return QualifiedLambdaParam{ModuleName::from_str("m"), ModulePath::memory("/m.py"), n};
}
LambdaReadKey lambda_read(uint32_t k) {
  return LambdaReadKey{ModuleName::from_str("m"), ModulePath::memory("/m.py"), k};
}

TEST(LambdaFramesTest, ReadOutsideAnyFrameIsComputedInAFrameOfItsOwn) {
  LambdaFrames frames;
  int computed = 0;
  size_t frames_during = 0;
  auto compute = [&] {
    ++computed;
    frames_during = frames.frame_count();
    return TypeInfo(Type::none());
  };
  EXPECT_EQ(frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute).ty,
            Type::none());
  EXPECT_EQ(frames_during, 1u);
  EXPECT_EQ(frames.frame_count(), 0u);
  // Nothing was kept: the next read computes again.
  frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute);
  EXPECT_EQ(computed, 2);
}

TEST(LambdaFramesTest, ReadsAreCachedUntilTheParameterChanges) {
  LambdaFrames frames;
  auto frame = frames.push_frame({lambda_param(1)});
  int computed = 0;
  auto compute = [&] {
    ++computed;
    return TypeInfo(frames.get_lambda_param_type(lambda_param(1)).value_or(Type::any_implicit()));
  };
  frames.set_lambda_param_type(lambda_param(1), Type::none());
  EXPECT_EQ(frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute).ty,
            Type::none());
  frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute);
  EXPECT_EQ(computed, 1);
  // The same type without solver variables changes nothing.
  uint64_t generation = frames.generation();
  frames.set_lambda_param_type(lambda_param(1), Type::none());
  EXPECT_EQ(frames.generation(), generation);
  frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute);
  EXPECT_EQ(computed, 1);
  // Another type clears the cache.
  frames.set_lambda_param_type(lambda_param(1), Type::any_explicit());
  EXPECT_EQ(frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute).ty,
            Type::any_explicit());
  EXPECT_EQ(computed, 2);
  // A type holding a solver variable always clears it, even when equal.
  Type var = Type::var(Var{Unique(5)});
  frames.set_lambda_param_type(lambda_param(1), var);
  frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute);
  frames.set_lambda_param_type(lambda_param(1), var);
  frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute);
  EXPECT_EQ(computed, 4);
}

TEST(LambdaFramesTest, ReadThatChangesAParameterIsNotCached) {
  LambdaFrames frames;
  auto frame = frames.push_frame({lambda_param(1)});
  int computed = 0;
  auto compute = [&] {
    ++computed;
    frames.set_lambda_param_type(lambda_param(1), Type::any_explicit());
    return TypeInfo(Type::none());
  };
  frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute);
  frames.lambda_binding_answer(lambda_param(1), lambda_read(7), compute);
  EXPECT_EQ(computed, 2);
}

TEST(LambdaFramesTest, InvalidationReachesTheListingFrameAndThoseAbove) {
  LambdaFrames frames;
  int computed = 0;
  auto compute = [&] {
    ++computed;
    return TypeInfo(Type::none());
  };
  // A read is cached in the frame on top when it is computed.
  auto outer = frames.push_frame({lambda_param(1)});
  frames.lambda_binding_answer(lambda_param(1), lambda_read(1), compute);
  auto inner = frames.push_frame({lambda_param(2)});
  frames.lambda_binding_answer(lambda_param(2), lambda_read(2), compute);
  EXPECT_EQ(computed, 2);
  // A parameter no frame lists: nothing changes, not even the generation.
  uint64_t generation = frames.generation();
  frames.invalidate_lambda_binding_context(lambda_param(9));
  EXPECT_EQ(frames.generation(), generation);
  // Parameter 2 is listed by the top frame only: reads cached below survive.
  frames.invalidate_lambda_binding_context(lambda_param(2));
  EXPECT_EQ(frames.generation(), generation + 1);
  frames.lambda_binding_answer(lambda_param(1), lambda_read(1), compute);
  frames.lambda_binding_answer(lambda_param(2), lambda_read(2), compute);
  EXPECT_EQ(computed, 3);
}

TEST(LambdaFramesTest, RestoreRemovesParametersThatHadNoType) {
  LambdaFrames frames;
  frames.set_lambda_param_type(lambda_param(1), Type::none());
  frames.restore_lambda_param_type(lambda_param(1), std::nullopt);
  EXPECT_EQ(frames.get_lambda_param_type(lambda_param(1)), std::nullopt);
  frames.restore_lambda_param_type(lambda_param(1), Type::any_explicit());
  EXPECT_EQ(frames.get_lambda_param_type(lambda_param(1)), Type::any_explicit());
}

TEST(LambdaFramesTest, RestoringASnapshotUndoesEveryChangeSinceIt) {
  LambdaFrames frames;
  frames.set_lambda_param_type(lambda_param(1), Type::none());
  const SmallMap<QualifiedLambdaParam, Type> before = frames.snapshot_lambda_param_types();
  frames.set_lambda_param_type(lambda_param(1), Type::any_explicit());
  frames.set_lambda_param_type(lambda_param(2), Type::none());
  frames.restore_lambda_param_types(before);
  EXPECT_EQ(frames.get_lambda_param_type(lambda_param(1)), Type::none());
  EXPECT_EQ(frames.get_lambda_param_type(lambda_param(2)), std::nullopt);
}

TEST(ThreadStateTest, PartialAnswersAreSeenAtTheirDepthOnly) {
  testing::SynthWorld world;
  auto m = world.add_module("m", 3);
  ThreadState ts;
  AnswerScope scope;
  ts.record_partial_answer(1, std::make_shared<const TypeInfo>(Type::none()));
  EXPECT_NE(ts.check_partial_answer(1), nullptr);
  EXPECT_EQ(ts.check_partial_answer(2), nullptr);
  EXPECT_EQ(ts.active_first_use_types(), std::vector<Type>{Type::none()});
  auto pushed = ts.calc_stack().push(CalcId(m.get(), AnyIdx{0, 1}), scope);
  EXPECT_EQ(ts.check_partial_answer(1), nullptr);
  EXPECT_TRUE(ts.active_first_use_types().empty());
  pushed.guard.pop_and_take_completed_scc();
  EXPECT_NE(ts.check_partial_answer(1), nullptr);
}

TEST(ThreadStateTest, StackSnapshotHoldsUntilThePushesChange) {
  testing::SynthWorld world;
  auto m = world.add_module("m", 3);
  ThreadState ts;
  AnswerScope scope;
  StackSnapshot empty = StackSnapshot::take(ts.calc_stack());
  EXPECT_TRUE(empty.preserved_in(ts.calc_stack()));
  auto a = ts.calc_stack().push(CalcId(m.get(), AnyIdx{0, 1}), scope);
  EXPECT_FALSE(empty.preserved_in(ts.calc_stack()));
  StackSnapshot one = StackSnapshot::take(ts.calc_stack());
  EXPECT_TRUE(one.preserved_in(ts.calc_stack()));
  {
    auto b = ts.calc_stack().push(CalcId(m.get(), AnyIdx{0, 2}), scope);
    EXPECT_FALSE(one.preserved_in(ts.calc_stack()));
  }
  EXPECT_TRUE(one.preserved_in(ts.calc_stack()));
  a.guard.pop_and_take_completed_scc();
  // Same depth, another top calculation.
  auto c = ts.calc_stack().push(CalcId(m.get(), AnyIdx{0, 3}), scope);
  EXPECT_FALSE(one.preserved_in(ts.calc_stack()));
}

// The ranges a types log holds, in order, superseded entries included.
std::vector<uint32_t> logged_starts(const TraceSideEffects &t) {
  std::vector<uint32_t> out;
  for (const auto &[range, type] : t.types) out.push_back(range.start);
  return out;
}

// A finished sink's record is taken off the thread as a taken one would be: the sink set above
// it is current again, and the next sink at its depth starts empty although the held record
// gave it its room; a released record is empty and held again by the next sink that finishes.
TEST(ThreadStateTest, FinishedSinkIsHeldAndLeavesItsDepthEmpty) {
  ThreadState ts;
  EXPECT_EQ(ts.finish_trace_sink(), nullptr);
  ts.install_trace_sink(TraceLevel::TypesOnly);
  ts.record_type(py::TextRange{1, 2}, Type::none());
  ts.install_trace_sink(TraceLevel::TypesOnly);
  EXPECT_EQ(ts.finish_trace_sink(), nullptr) << "a sink that recorded nothing gives nothing";
  ts.install_trace_sink(TraceLevel::TypesOnly);
  ts.record_type(py::TextRange{3, 4}, Type::none());
  ts.record_type(py::TextRange{5, 6}, Type::none());
  TraceSideEffects *held = ts.finish_trace_sink();
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(ts.traces_held());
  EXPECT_EQ(logged_starts(*held), (std::vector<uint32_t>{3, 5}));
  // The outer sink is current: what is recorded now is its own.
  ts.record_type(py::TextRange{7, 8}, Type::none());
  ts.install_trace_sink(TraceLevel::TypesOnly);
  EXPECT_TRUE(ts.drop_trace_sink_if_empty()) << "the next sink at the held depth starts empty";
  ts.release_held_traces();
  EXPECT_FALSE(ts.traces_held());
  EXPECT_TRUE(held->empty());
  TraceSideEffects *outer = ts.finish_trace_sink();
  ASSERT_EQ(outer, held);
  EXPECT_EQ(logged_starts(*outer), (std::vector<uint32_t>{1, 7}));
  ts.release_held_traces();
}

// What is recorded while tracing is off at a sink's depth is not in the sink's held record.
TEST(ThreadStateTest, HeldRecordLeavesOutWhatWasRecordedWithoutTracing) {
  ThreadState ts;
  ts.install_trace_sink(TraceLevel::Full);
  ts.record_type(py::TextRange{1, 2}, Type::none());
  ts.without_tracing([&] {
    ts.record_type(py::TextRange{3, 4}, Type::none());
    return 0;
  });
  TraceSideEffects *held = ts.finish_trace_sink();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(logged_starts(*held), std::vector<uint32_t>{1});
  ts.release_held_traces();
}

// Only sinks that record hold a record, so the records on the thread skip depths: each entry
// goes to its own sink's record, never to that of a sink further out, whichever sinks between
// them recorded nothing or were taken already.
TEST(ThreadStateTest, SinksThatRecordedNothingLeaveTheOthersTheirOwnEntries) {
  ThreadState ts;
  auto starts = [](const std::optional<TraceSideEffects> &t) {
    return t ? logged_starts(*t) : std::vector<uint32_t>{};
  };
  ts.install_trace_sink(TraceLevel::Full);
  ts.record_type(py::TextRange{1, 2}, Type::none());
  ts.install_trace_sink(TraceLevel::Full);
  ts.install_trace_sink(TraceLevel::Full);
  ts.install_trace_sink(TraceLevel::Full);
  ts.record_type(py::TextRange{3, 4}, Type::none());
  EXPECT_EQ(starts(ts.take_recorded_traces()), std::vector<uint32_t>{3});
  EXPECT_FALSE(ts.take_recorded_traces().has_value()) << "the third sink recorded nothing";
  // The second sink's first entry makes its own record, not one added to the first sink's.
  ts.record_type(py::TextRange{5, 6}, Type::none());
  ts.install_trace_sink(TraceLevel::Full);
  EXPECT_TRUE(ts.drop_trace_sink_if_empty());
  ts.record_type(py::TextRange{7, 8}, Type::none());
  EXPECT_FALSE(ts.drop_trace_sink_if_empty());
  EXPECT_EQ(starts(ts.take_recorded_traces()), (std::vector<uint32_t>{5, 7}));
  ts.record_type(py::TextRange{9, 10}, Type::none());
  EXPECT_EQ(starts(ts.take_recorded_traces()), (std::vector<uint32_t>{1, 9}));
  EXPECT_FALSE(ts.has_trace_sink());
  // The records' room is reused: a new sink at a depth that held one starts empty.
  ts.install_trace_sink(TraceLevel::Full);
  ts.install_trace_sink(TraceLevel::Full);
  EXPECT_TRUE(ts.drop_trace_sink_if_empty());
  EXPECT_FALSE(ts.take_recorded_traces().has_value());
}

// A sink installed without a level records at the level of the sink it sets aside, and a
// types-only sink takes no callee, property or expected-type entry.
TEST(ThreadStateTest, SinkLevelsNestAndTypesOnlySinksTakeOnlyTypes) {
  ThreadState ts;
  EXPECT_FALSE(ts.has_trace_sink());
  ts.install_trace_sink();
  EXPECT_TRUE(ts.has_full_trace_sink()) << "a first sink records everything";
  ts.install_trace_sink(TraceLevel::TypesOnly);
  ts.install_trace_sink();
  EXPECT_TRUE(ts.has_types_only_trace_sink());
  EXPECT_FALSE(ts.has_full_trace_sink());
  ts.record_expected_type(py::TextRange{1, 2}, Type::none());
  ts.record_invoked_property(py::TextRange{1, 2}, Type::none());
  EXPECT_FALSE(ts.take_recorded_traces().has_value());
  ts.without_tracing([&] {
    EXPECT_FALSE(ts.has_types_only_trace_sink());
    // A sink under `without_tracing` records at its own level.
    ts.install_trace_sink(TraceLevel::Full);
    ts.record_expected_type(py::TextRange{3, 4}, Type::none());
    std::optional<TraceSideEffects> inner = ts.take_recorded_traces();
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->expected_types.len(), 1u);
  });
  EXPECT_TRUE(ts.has_types_only_trace_sink());
  ts.record_type(py::TextRange{5, 6}, Type::none());
  std::optional<TraceSideEffects> types_only = ts.take_recorded_traces();
  ASSERT_TRUE(types_only.has_value());
  EXPECT_EQ(logged_starts(*types_only), std::vector<uint32_t>{5});
  EXPECT_TRUE(ts.has_full_trace_sink());
  ts.record_expected_type(py::TextRange{7, 8}, Type::none());
  std::optional<TraceSideEffects> full = ts.take_trace_sink();
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->expected_types.len(), 1u);
  EXPECT_TRUE(full->types.empty());
}

TEST(BorrowCellTest, PeekReadsWithoutHoldingAndFailsUnderAWrite) {
  BorrowCell<std::vector<int>> cell(std::vector<int>{1, 2});
  auto size = [](const std::vector<int> &v) { return v.size(); };
  {
    auto shared = cell.borrow();
    EXPECT_EQ(cell.peek(size), 2u);
  }
  EXPECT_EQ(cell.peek(size), 2u);
  // Nothing stays held after a peek: a write may follow at once.
  EXPECT_FALSE(cell.is_borrowed());
  cell.borrow_mut()->push_back(3);
  EXPECT_EQ(cell.peek(size), 3u);
  EXPECT_DEATH(
      {
        auto write = cell.borrow_mut();
        cell.peek(size);
      },
      "already mutably borrowed");
}

} // namespace
} // namespace torvane::alt
