// `ThreadState`: what every solving context on one thread shares during one solving run (the
// solutions step of a module, or one query of the editor or of a report), across modules: the
// calculation stack with its groups, the recursion-depth limit, the editor trace sinks and the
// recursion guards of inference operations. A cycle through several modules is seen because
// the contexts made for those modules on this thread share this state.
//
// It is used by one thread only and takes no lock; its cells are borrowed for the few steps
// that touch them, and a conflicting borrow is a fatal error.

#pragma once

#include "config/config_base.h"
#include "lib/alt/answers/calc_stack.h"
#include "lib/alt/answers/internal/borrow_cell.h"
#include "lib/alt/answers/lambda_frames.h"
#include "lib/alt/answers/trace.h"
#include "ordered_containers/small_set.h"
#include "python_parser/name.h"
#include "types/all.h"
#include "types/type_info.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace torvane::alt {

// What a solving context copied for the arguments of an intersection-typed call remembers of
// the thread's calculation stack: its depth and its top calculation.
class StackSnapshot {
public:
  static StackSnapshot take(const CalcStack &stack);
  // Whether the stack still looks as it did: the same depth and the same top calculation (no
  // calculation pushed or popped since).
  bool preserved_in(const CalcStack &stack) const;

private:
  size_t depth_ = 0;
  std::optional<CalcId> top_;
  // Keeps the top calculation's module alive as long as the snapshot.
  std::shared_ptr<const AnswersBase> module_;
};

class ThreadState {
public:
  ThreadState() = default;
  // The limit fields from a module's settings: a limit that is absent or 0 turns the depth
  // guard off (whatever the handler says); otherwise the handler defaults to
  // break-with-placeholder.
  ThreadState(std::optional<uint32_t> recursion_depth_limit,
              std::optional<RecursionOverflowHandler> recursion_overflow_handler);
  ThreadState(const ThreadState &) = delete;
  ThreadState &operator=(const ThreadState &) = delete;

  uint32_t depth_limit() const { return depth_limit_; }
  // None: the guard is off.
  std::optional<RecursionOverflowHandler> overflow_handler() const { return overflow_handler_; }

  CalcStack &calc_stack() { return calc_stack_; }
  const CalcStack &calc_stack() const { return calc_stack_; }

  // --- Editor trace sinks.
  // Sets the current sink aside and makes a new empty one current.
  void install_trace_sink();
  // Takes the current sink off the thread and makes the one set aside last current again
  // (none when nothing was set aside).
  std::optional<TraceSideEffects> take_trace_sink();
  bool has_trace_sink() const { return trace_sink_.borrow()->has_value(); }
  // Records into the current sink's `types`; nothing without a sink.
  void record_type(py::TextRange range, Type type);
  // Records what the call at `range` resolved to; nothing without a sink.
  void record_resolved_trace(py::TextRange range, OverloadedCallee callee);
  void record_invoked_property(py::TextRange range, Type type);
  void record_expected_type(py::TextRange range, Type type);
  // Copies a recorded record into the current sink; nothing without a sink.
  void replay_traces(const TraceSideEffects &recorded);
  // Runs `f` with no current sink; the sink that was current before is current again after.
  template <class F> decltype(auto) without_tracing(F &&f) {
    std::optional<TraceSideEffects> saved = std::exchange(*trace_sink_.borrow_mut(), std::nullopt);
    struct Restore {
      ThreadState *self;
      std::optional<TraceSideEffects> saved;
      ~Restore() { *self->trace_sink_.borrow_mut() = std::move(saved); }
    } restore{this, std::move(saved)};
    return f();
  }

  // --- Names whose type is pinned by their first use: the partial answer of a name's key,
  // recorded at the calculation-stack depth its pinning runs at.
  void record_partial_answer(uint32_t key_idx, std::shared_ptr<const TypeInfo> answer);
  // The partial answer recorded for the key at the current depth, if any.
  std::shared_ptr<const TypeInfo> check_partial_answer(uint32_t key_idx) const;
  // The types of every partial answer recorded at the current depth.
  std::vector<Type> active_first_use_types() const;

  // --- Lambda parameter inference frames.
  LambdaFrames &lambda_frames() { return lambda_frames_; }

  // --- Recursion guards of inference operations.
  BorrowCell<SmallSet<std::pair<Type, Type>>> &self_type_filter_pairs() {
    return self_type_filter_pairs_;
  }
  BorrowCell<SmallSet<std::tuple<Type, ClassType, Name>>> &protocol_attribute_checks() {
    return protocol_attribute_checks_;
  }
  bool protocol_check_recursed() const { return protocol_check_recursed_; }
  // Whether a result of the running check rested on a comparison still under way.
  bool depends_on_assumption() const { return depends_on_assumption_; }
  void set_depends_on_assumption(bool v) { depends_on_assumption_ = v; }
  void set_protocol_check_recursed(bool v) { protocol_check_recursed_ = v; }

private:
  uint32_t depth_limit_ = 0;
  std::optional<RecursionOverflowHandler> overflow_handler_;
  CalcStack calc_stack_;
  // (key index, stack depth) -> the name's partial answer.
  BorrowCell<SmallMap<std::pair<uint32_t, uint32_t>, std::shared_ptr<const TypeInfo>>>
      partial_answers_;
  LambdaFrames lambda_frames_;
  BorrowCell<std::optional<TraceSideEffects>> trace_sink_;
  BorrowCell<std::vector<std::optional<TraceSideEffects>>> outer_trace_sinks_;
  BorrowCell<SmallSet<std::pair<Type, Type>>> self_type_filter_pairs_;
  BorrowCell<SmallSet<std::tuple<Type, ClassType, Name>>> protocol_attribute_checks_;
  bool protocol_check_recursed_ = false;
  bool depends_on_assumption_ = false;
};

} // namespace torvane::alt
