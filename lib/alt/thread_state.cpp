// File: lib/alt/thread_state.cpp

#include "lib/alt/thread_state.h"

namespace torvane::alt {

// A handler passed without a limit is ignored. A limit of 0 is stored but leaves the handler
// unset, while a limit of 50 with no handler selects `BreakWithPlaceholder`.
ThreadState::ThreadState(std::optional<uint32_t> recursion_depth_limit,
                         std::optional<RecursionOverflowHandler> recursion_overflow_handler) {
  if (recursion_depth_limit) depth_limit_ = *recursion_depth_limit;
  if (recursion_depth_limit && *recursion_depth_limit != 0) {
    overflow_handler_ =
        recursion_overflow_handler.value_or(RecursionOverflowHandler::BreakWithPlaceholder);
  }
}

void ThreadState::install_trace_sink() {
  std::optional<TraceSideEffects> current =
      std::exchange(*trace_sink_.borrow_mut(), TraceSideEffects{});
  // The previous state is pushed even when it is empty, so each install is matched by exactly one
  // `take_trace_sink`.
  outer_trace_sinks_.borrow_mut()->push_back(std::move(current));
}

// Returns the traces of the innermost sink and puts the one outside it back; with nothing stacked,
// recording is switched off. The inner traces are not merged into the outer sink, which needs
// `replay_traces`.
std::optional<TraceSideEffects> ThreadState::take_trace_sink() {
  std::optional<TraceSideEffects> outer;
  {
    auto outers = outer_trace_sinks_.borrow_mut();
    if (!outers->empty()) {
      outer = std::move(outers->back());
      outers->pop_back();
    }
  }
  return std::exchange(*trace_sink_.borrow_mut(), std::move(outer));
}

void ThreadState::record_type(py::TextRange range, Type type) {
  auto sink = trace_sink_.borrow_mut();
  // Without an installed sink the record is dropped, as in the other recorders below.
  if (*sink) (*sink)->types.insert(TraceRange::of(range), std::move(type));
}

void ThreadState::record_resolved_trace(py::TextRange range, OverloadedCallee callee) {
  auto sink = trace_sink_.borrow_mut();
  if (*sink) (*sink)->overloaded_callees.insert(TraceRange::of(range), std::move(callee));
}

void ThreadState::record_invoked_property(py::TextRange range, Type type) {
  auto sink = trace_sink_.borrow_mut();
  if (*sink) (*sink)->invoked_properties.insert(TraceRange::of(range), std::move(type));
}

void ThreadState::record_expected_type(py::TextRange range, Type type) {
  auto sink = trace_sink_.borrow_mut();
  if (*sink) (*sink)->expected_types.insert(TraceRange::of(range), std::move(type));
}

void ThreadState::replay_traces(const TraceSideEffects &recorded) {
  auto sink = trace_sink_.borrow_mut();
  if (*sink) (*sink)->insert_all(recorded);
}

} // namespace torvane::alt
