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

  // --- Claims kept for groups.
  // A slot claim this state took for a key that became a member of a group on its stack. It
  // is kept until no group is left on the stack, so that another state needing the member
  // waits for the group's commit (which replaces the claim with the answer) instead of
  // entering the group and finding all of it again; one left unpublished is then released.
  // The claim keeps its module's answers alive: once the group is committed the module may
  // finish on another thread and drop them while this state still has a group on its stack.
  struct MemberClaim {
    const void *slot;
    void (*release)(const void *slot, const void *state);
    std::shared_ptr<const void> answers;
  };
  void keep_member_claim(MemberClaim claim) { member_claims_.push_back(std::move(claim)); }
  bool has_member_claims() const { return !member_claims_.empty(); }
  // Ends every kept claim still held (a published slot is left as it is).
  void release_member_claims();

  // --- Editor trace sinks.
  // Sets the current sink aside and makes a new empty one current, recording what the one set
  // aside records (everything, at depth 0).
  void install_trace_sink();
  // As above, for a calculation of a module whose traces are kept at `level`.
  // Inline: every calculation of a module that keeps traces installs one.
  [[gnu::always_inline]] void install_trace_sink(TraceLevel level) {
    if (sink_depth_ == sink_flags_.size()) [[unlikely]]
      grow_sink_flags();
    sink_flags_[sink_depth_++] =
        level == TraceLevel::TypesOnly ? kSinkRecording | kSinkTypesOnly : kSinkRecording;
  }
  // Takes the current sink off the thread and makes the one set aside last current again
  // (none when nothing was set aside).
  std::optional<TraceSideEffects> take_trace_sink();
  // As `take_trace_sink`, but none also when the sink holds nothing: a calculation that
  // recorded nothing then carries no record to its publication.
  std::optional<TraceSideEffects> take_recorded_traces();
  // Takes the current sink off the thread, as `take_recorded_traces` would, when it holds
  // nothing (true); leaves a sink that holds records current (false). Most calculations record
  // nothing, and this saves them building and dropping an empty record.
  bool drop_trace_sink_if_empty();
  // Takes the current sink off the thread, as `take_recorded_traces` would, and gives what it
  // recorded in the thread's held record, whose room is kept from one calculation to the next
  // (a record allocated and freed per calculation cost as much as the rest of taking it); null
  // when it recorded nothing. Only while the held record is not out (`traces_held`); the
  // publication that takes it ends with `release_held_traces`.
  [[gnu::always_inline]] TraceSideEffects *finish_trace_sink() {
    // A sink that made no record (most do not) ends here. The innermost record is never deeper
    // than the current sink, so a sink is current.
    if (recorded_depth_ != sink_depth_) [[likely]] {
      --sink_depth_;
      return nullptr;
    }
    if (sink_depth_ == 0) return nullptr;
    return finish_recorded_trace_sink();
  }
  bool traces_held() const { return traces_held_; }
  void release_held_traces();
  [[gnu::always_inline]] bool has_trace_sink() const {
    return sink_depth_ != 0 && (sink_flags_[sink_depth_ - 1] & kSinkRecording) != 0;
  }
  // Whether the current sink takes callee, property and expected-type records: a caller
  // builds a callee record only then.
  bool has_full_trace_sink() const {
    return sink_depth_ != 0 && sink_flags_[sink_depth_ - 1] == kSinkRecording;
  }
  // Whether the current sink records types only: the trace of the module report, which reads
  // only the expressions its walk visits, so solving may leave out others it knows unread.
  bool has_types_only_trace_sink() const {
    return sink_depth_ != 0 && sink_flags_[sink_depth_ - 1] == (kSinkRecording | kSinkTypesOnly);
  }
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
    const bool saved = set_sink_recording(false);
    struct Restore {
      ThreadState *self;
      bool saved;
      ~Restore() { self->set_sink_recording(saved); }
    } restore{this, saved};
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
  // The proxy members (class, member name) whose target is being tested on this thread: a
  // target that leads back to one of them does not resolve.
  BorrowCell<SmallSet<std::pair<Class, Name>>> &proxy_targets_resolving() {
    return proxy_targets_resolving_;
  }
  bool protocol_check_recursed() const { return protocol_check_recursed_; }
  // Whether a check's recursion guard holds anything: a key calculated now may come out
  // differently than when calculated on its own.
  bool guards_active() const {
    return !self_type_filter_pairs_.peek([](const auto &pairs) { return pairs.empty(); }) ||
           !protocol_attribute_checks_.peek([](const auto &checks) { return checks.empty(); }) ||
           !proxy_targets_resolving_.peek([](const auto &proxies) { return proxies.empty(); });
  }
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
  // The nested sinks of the calculations under way, innermost last. Most calculations record
  // nothing, so a sink is only counted when set up, with its flags (`sink_flags_`), and its
  // record is made on its first entry: finishing one that recorded nothing is a comparison.
  // `sink_flags_` and the records stay allocated past the current depth and are reused.
  static constexpr uint8_t kSinkRecording = 1;
  static constexpr uint8_t kSinkTypesOnly = 2;
  // Per depth: recording (false while `without_tracing` runs at that depth), and the level.
  std::vector<uint8_t> sink_flags_;
  uint32_t sink_depth_ = 0;
  // The depth whose sink holds the innermost record made (0: none).
  uint32_t recorded_depth_ = 0;
  struct TraceSinks {
    struct Record {
      TraceSideEffects tables;
      uint32_t depth = 0;
    };
    // The records made, innermost last; those past `used` keep their room for the next.
    std::vector<Record> records;
    size_t used = 0;
  };
  // Sets whether the current depth records and returns what it was (false at depth 0).
  bool set_sink_recording(bool on) {
    if (sink_depth_ == 0) return false;
    uint8_t &flags = sink_flags_[sink_depth_ - 1];
    const bool was = (flags & kSinkRecording) != 0;
    flags = static_cast<uint8_t>(on ? flags | kSinkRecording : flags & ~kSinkRecording);
    return was;
  }
  [[gnu::noinline]] void grow_sink_flags();
  // `finish_trace_sink` for a sink that made a record.
  TraceSideEffects *finish_recorded_trace_sink();
  // The current sink's record, made on its first entry (`sink_depth_` must not be 0).
  TraceSideEffects &current_record(TraceSinks &sinks);
  // Ends the current sink (`sink_depth_` must not be 0) and gives its record, to be emptied by
  // the caller; null when it made none. A sink left while `without_tracing` runs gives none:
  // its record is dropped.
  TraceSideEffects *end_trace_sink(TraceSinks &sinks);
  BorrowCell<TraceSinks> trace_sinks_;
  // The record `finish_trace_sink` hands out, and whether it is out.
  TraceSideEffects held_traces_;
  bool traces_held_ = false;
  BorrowCell<SmallSet<std::pair<Type, Type>>> self_type_filter_pairs_;
  BorrowCell<SmallSet<std::tuple<Type, ClassType, Name>>> protocol_attribute_checks_;
  BorrowCell<SmallSet<std::pair<Class, Name>>> proxy_targets_resolving_;
  bool protocol_check_recursed_ = false;
  bool depends_on_assumption_ = false;
  // Taken and released on the state's own stack only (a fresh stack segment runs while the
  // thread that started it waits).
  std::vector<MemberClaim> member_claims_;
};

} // namespace torvane::alt
