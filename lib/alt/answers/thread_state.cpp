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
  TraceLevel level = TraceLevel::Full;
  {
    auto sinks = trace_sinks_.borrow();
    if (sinks->depth != 0) level = sinks->layers[sinks->depth - 1].level;
  }
  install_trace_sink(level);
}

void ThreadState::install_trace_sink(TraceLevel level) {
  auto sinks = trace_sinks_.borrow_mut();
  if (sinks->depth == sinks->layers.size()) sinks->layers.emplace_back();
  TraceSinks::Layer &layer = sinks->layers[sinks->depth++];
  layer.recording = true;
  layer.level = level;
}

namespace {
constexpr size_t kFirstTypeTraces = 16;
// The room the held record keeps for the next calculation's; a larger one is freed.
constexpr size_t kKeptTraceRoom = 256;

// Pops the innermost layer; `keep_empty` decides whether a sink that recorded nothing is
// handed out (as an empty record) or dropped.
template <class Sinks>
std::optional<TraceSideEffects> pop_trace_sink(Sinks &sinks, bool keep_empty) {
  if (sinks.depth == 0) return std::nullopt;
  auto &layer = sinks.layers[--sinks.depth];
  // A layer left while `without_tracing` runs had no current sink: nothing to take.
  if (!layer.recording) {
    layer.tables = TraceSideEffects{};
    return std::nullopt;
  }
  if (layer.tables.empty()) {
    if (!keep_empty) return std::nullopt;
    return std::optional<TraceSideEffects>(std::in_place);
  }
  // Moving the maps out leaves the layer's maps empty for the next calculation at this depth.
  return std::optional<TraceSideEffects>(std::move(layer.tables));
}
} // namespace

std::optional<TraceSideEffects> ThreadState::take_trace_sink() {
  return pop_trace_sink(*trace_sinks_.borrow_mut(), true);
}

std::optional<TraceSideEffects> ThreadState::take_recorded_traces() {
  return pop_trace_sink(*trace_sinks_.borrow_mut(), false);
}

bool ThreadState::drop_trace_sink_if_empty() {
  auto sinks = trace_sinks_.borrow_mut();
  if (sinks->depth == 0) return true;
  TraceSinks::Layer &layer = sinks->layers[sinks->depth - 1];
  if (layer.recording && !layer.tables.empty()) return false;
  --sinks->depth;
  // As `pop_trace_sink`: a layer left while `without_tracing` runs is emptied for its next use.
  if (!layer.recording) layer.tables = TraceSideEffects{};
  return true;
}

TraceSideEffects *ThreadState::finish_trace_sink() {
  auto sinks = trace_sinks_.borrow_mut();
  if (sinks->depth == 0) return nullptr;
  TraceSinks::Layer &layer = sinks->layers[--sinks->depth];
  if (!layer.recording) {
    // As `pop_trace_sink`: a layer left while `without_tracing` runs is emptied for its next use.
    layer.tables = TraceSideEffects{};
    return nullptr;
  }
  if (layer.tables.empty()) return nullptr;
  TORVANE_CHECK(!traces_held_, "the held trace record is taken twice");
  // The layer takes the held record's emptied room for its next calculation.
  layer.tables.swap(held_traces_);
  traces_held_ = true;
  return &held_traces_;
}

void ThreadState::release_held_traces() {
  held_traces_.clear(kKeptTraceRoom);
  traces_held_ = false;
}

void ThreadState::record_type(py::TextRange range, Type type) {
  // An empty range names no expression the editor could point at.
  if (range.is_empty()) return;
  auto sinks = trace_sinks_.borrow_mut();
  if (TraceSideEffects *sink = sinks->current()) {
    // A calculation mostly records a handful of types: one block for them saves the
    // regrowth steps of each calculation's fresh log.
    if (sink->types.capacity() == 0) sink->types.reserve(kFirstTypeTraces);
    sink->types.insert(TraceRange::of(range), std::move(type));
  }
}

void ThreadState::record_resolved_trace(py::TextRange range, OverloadedCallee callee) {
  auto sinks = trace_sinks_.borrow_mut();
  if (TraceSideEffects *sink = sinks->current_full()) {
    sink->overloaded_callees.insert(TraceRange::of(range), std::move(callee));
  }
}

void ThreadState::record_invoked_property(py::TextRange range, Type type) {
  // A property read at no place of the text (a narrowing reading the attribute it narrows)
  // records nothing, as for types. Expected types keep theirs: the empty expression the parser
  // puts at a cursor has one, which completion reads.
  if (range.is_empty()) return;
  auto sinks = trace_sinks_.borrow_mut();
  if (TraceSideEffects *sink = sinks->current_full()) {
    sink->invoked_properties.insert(TraceRange::of(range), std::move(type));
  }
}

void ThreadState::record_expected_type(py::TextRange range, Type type) {
  auto sinks = trace_sinks_.borrow_mut();
  if (TraceSideEffects *sink = sinks->current_full()) {
    sink->expected_types.insert(TraceRange::of(range), std::move(type));
  }
}

void ThreadState::replay_traces(const TraceSideEffects &recorded) {
  auto sinks = trace_sinks_.borrow_mut();
  if (TraceSideEffects *sink = sinks->current()) sink->append(recorded);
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
