#include "lib/alt/answers/thread_state.h"

#include "util/check.h"

namespace torvane::alt {

ThreadState::ThreadState(std::optional<uint32_t> recursion_depth_limit,
                         std::optional<RecursionOverflowHandler> recursion_overflow_handler) {
  if (recursion_depth_limit) depth_limit_ = *recursion_depth_limit;
  if (recursion_depth_limit && *recursion_depth_limit != 0) {
    overflow_handler_ =
        recursion_overflow_handler.value_or(RecursionOverflowHandler::BreakWithPlaceholder);
  }
}

void ThreadState::release_member_claims() {
  for (const MemberClaim &claim : member_claims_) claim.release(claim.slot, this);
  member_claims_.clear();
}

void ThreadState::install_trace_sink() {
  const bool types_only = sink_depth_ != 0 && (sink_flags_[sink_depth_ - 1] & kSinkTypesOnly) != 0;
  install_trace_sink(types_only ? TraceLevel::TypesOnly : TraceLevel::Full);
}

void ThreadState::grow_sink_flags() { sink_flags_.push_back(0); }

TraceSideEffects &ThreadState::current_record(TraceSinks &sinks) {
  if (recorded_depth_ == sink_depth_) return sinks.records[sinks.used - 1].tables;
  if (sinks.used == sinks.records.size()) sinks.records.emplace_back();
  TraceSinks::Record &record = sinks.records[sinks.used++];
  record.depth = sink_depth_;
  recorded_depth_ = sink_depth_;
  return record.tables;
}

TraceSideEffects *ThreadState::end_trace_sink(TraceSinks &sinks) {
  const uint32_t depth = sink_depth_--;
  if (recorded_depth_ != depth) return nullptr;
  TraceSinks::Record &record = sinks.records[--sinks.used];
  recorded_depth_ = sinks.used == 0 ? 0 : sinks.records[sinks.used - 1].depth;
  if ((sink_flags_[depth - 1] & kSinkRecording) == 0) {
    record.tables = TraceSideEffects{};
    return nullptr;
  }
  return &record.tables;
}

namespace {
constexpr size_t kFirstTypeTraces = 16;
// The room the held record keeps for the next calculation's; a larger one is freed.
constexpr size_t kKeptTraceRoom = 256;
} // namespace

std::optional<TraceSideEffects> ThreadState::take_trace_sink() {
  if (sink_depth_ == 0) return std::nullopt;
  const bool recording = has_trace_sink();
  auto sinks = trace_sinks_.borrow_mut();
  TraceSideEffects *record = end_trace_sink(*sinks);
  // Moving the logs out leaves the record's room empty for the next one made.
  if (record != nullptr) return std::optional<TraceSideEffects>(std::move(*record));
  // A sink left while `without_tracing` runs had no current sink: nothing to take.
  if (!recording) return std::nullopt;
  return std::optional<TraceSideEffects>(std::in_place);
}

std::optional<TraceSideEffects> ThreadState::take_recorded_traces() {
  if (sink_depth_ == 0) return std::nullopt;
  TraceSideEffects *record = end_trace_sink(*trace_sinks_.borrow_mut());
  if (record == nullptr) return std::nullopt;
  return std::optional<TraceSideEffects>(std::move(*record));
}

bool ThreadState::drop_trace_sink_if_empty() {
  if (sink_depth_ == 0) return true;
  if (recorded_depth_ == sink_depth_ && has_trace_sink()) return false;
  (void)end_trace_sink(*trace_sinks_.borrow_mut());
  return true;
}

TraceSideEffects *ThreadState::finish_recorded_trace_sink() {
  auto sinks = trace_sinks_.borrow_mut();
  TraceSideEffects *record = end_trace_sink(*sinks);
  if (record == nullptr) return nullptr;
  TORVANE_CHECK(!traces_held_, "the held trace record is taken twice");
  // The record takes the held one's emptied room for the next one made.
  record->swap(held_traces_);
  traces_held_ = true;
  return &held_traces_;
}

void ThreadState::release_held_traces() {
  held_traces_.clear(kKeptTraceRoom);
  traces_held_ = false;
}

void ThreadState::record_type(py::TextRange range, Type type) {
  // An empty range names no expression the editor could point at.
  if (range.is_empty() || !has_trace_sink()) return;
  auto sinks = trace_sinks_.borrow_mut();
  TraceSideEffects &sink = current_record(*sinks);
  // A calculation mostly records a handful of types: one block for them saves the regrowth
  // steps of each calculation's fresh log.
  if (sink.types.capacity() == 0) sink.types.reserve(kFirstTypeTraces);
  sink.types.insert(TraceRange::of(range), std::move(type));
}

void ThreadState::record_resolved_trace(py::TextRange range, OverloadedCallee callee) {
  if (!has_full_trace_sink()) return;
  auto sinks = trace_sinks_.borrow_mut();
  current_record(*sinks).overloaded_callees.insert(TraceRange::of(range), std::move(callee));
}

void ThreadState::record_invoked_property(py::TextRange range, Type type) {
  // A property read at no place of the text (a narrowing reading the attribute it narrows)
  // records nothing, as for types. Expected types keep theirs: the empty expression the parser
  // puts at a cursor has one, which completion reads.
  if (range.is_empty() || !has_full_trace_sink()) return;
  auto sinks = trace_sinks_.borrow_mut();
  current_record(*sinks).invoked_properties.insert(TraceRange::of(range), std::move(type));
}

void ThreadState::record_expected_type(py::TextRange range, Type type) {
  if (!has_full_trace_sink()) return;
  auto sinks = trace_sinks_.borrow_mut();
  current_record(*sinks).expected_types.insert(TraceRange::of(range), std::move(type));
}

void ThreadState::replay_traces(const TraceSideEffects &recorded) {
  if (recorded.empty() || !has_trace_sink()) return;
  auto sinks = trace_sinks_.borrow_mut();
  current_record(*sinks).append(recorded);
}

void ThreadState::record_partial_answer(uint32_t key_idx, std::shared_ptr<const TypeInfo> answer) {
  auto depth = static_cast<uint32_t>(calc_stack_.len());
  // No answer ends the entry: a cleared entry left in the table would be read as a pinned type
  // (through a null answer) and would make every later look-up walk it.
  if (!answer) {
    (void)partial_answers_.borrow_mut()->shift_remove(std::make_pair(key_idx, depth));
    return;
  }
  partial_answers_.borrow_mut()->insert(std::make_pair(key_idx, depth), std::move(answer));
}

std::shared_ptr<const TypeInfo> ThreadState::check_partial_answer(uint32_t key_idx) const {
  auto depth = static_cast<uint32_t>(calc_stack_.len());
  auto answers = partial_answers_.borrow();
  const auto *found = answers->get(std::make_pair(key_idx, depth));
  return found ? *found : nullptr;
}

std::vector<Type> ThreadState::active_first_use_types() const {
  auto depth = static_cast<uint32_t>(calc_stack_.len());
  auto answers = partial_answers_.borrow();
  std::vector<Type> out;
  for (const auto &[key, answer] : *answers) {
    if (key.second == depth) out.push_back(answer->ty);
  }
  return out;
}

StackSnapshot StackSnapshot::take(const CalcStack &stack) {
  StackSnapshot s;
  s.depth_ = stack.len();
  s.top_ = stack.top();
  if (s.top_) s.module_ = s.top_->module().shared_from_this();
  return s;
}

bool StackSnapshot::preserved_in(const CalcStack &stack) const {
  if (stack.len() != depth_) return false;
  if (depth_ == 0) return true;
  std::optional<CalcId> top = stack.top();
  return top && top_ && *top == *top_;
}

} // namespace torvane::alt
