// One thread's stack of calculations in progress, and cycle detection over it.
//
// Every calculation of a key is bracketed by `push` and a pop through the returned guard. A
// key pushed while it already stands on the stack (its own calculation is still running)
// closes a cycle: the entries from its earlier occurrence up to the top form a strongly
// connected group (`Scc`). Groups live on a second stack; a cycle reaching below existing
// groups, or back into an older group, merges the groups in between. A group is complete when
// the calculation at its anchor (its lowest entry) finishes; the pop of that calculation
// hands the group to the fixpoint driver.
//
// `push` tells the caller what to do with the key (`BindingAction`): calculate it; use the
// answer its group already holds for it (a placeholder, its previous-pass answer, or its
// finished answer); or unwind the cycle from here (give it a placeholder).
//
// Algorithm notes:
// - Whether a key is already on the stack is one hash lookup: `positions_` maps a key to its
//   topmost stack index and every entry links to the key's next lower occurrence, which is the
//   list of positions of the key without allocating one. The table holds stack indices only
//   (keys and their hashes are read from the entries), so a pop finds its slot by the index
//   it pops and never compares keys.
// - A group that takes in the calculations above its anchor (a back-edge into it from a
//   calculation outside it) adds only the entries pushed since it last did. Every entry
//   carries the number of pushes before it, so serials grow from the bottom of the stack up,
//   and an entry whose serial is at most the top's serial at the group's last intake stood
//   there then and was taken in: the walk down from the top stops at the first such entry.
//   Without this a group that grows by one back-edge per member costs the square of its size.
// - Nearly every key is pushed just after its caller claimed it in its slot, with no group on
//   the stack and every calculation in progress holding its own key's claim: then the key is
//   not on the stack (it would be claimed already), and the push files nothing in
//   `positions_`. Only the entries below `indexed_` are filed; the first push that must look a
//   key up files the ones above first, so the table holds what it would have held had every
//   push filed its entry. A push without a fresh claim (a key claimed already, a wait that
//   would have closed a chain of waits, a member of a group) leaves its key open to another
//   claim while it stands on the stack, so the pushes above it file theirs as before.
// - Every cell is borrowed only for the steps that touch it and released before any other
//   operation of the stack is called; a nested borrow of the same cell is a fatal error. The
//   entries and their position table are no cells: only the stack's own operations reach
//   them, and those call nothing that could come back to the stack while they do.

#pragma once

#include "lib/alt/answers/calc_id.h"
#include "lib/alt/answers/internal/borrow_cell.h"
#include "lib/alt/answers/scc.h"
#include "util/check.h"

#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane::alt {

enum class BindingActionKind : uint8_t { Calculate, SccLocalAnswer, CycleDetected };

struct BindingAction {
  BindingActionKind kind = BindingActionKind::Calculate;
  // SccLocalAnswer: the answer to use, kept alive by the caller's scope.
  const AnyAnswer *answer = nullptr;
  // Calculate: the key is a member of the top group (found in the same search), so its answer
  // goes to the group.
  bool top_member = false;
};

// A key's state in the top group as the calculation path sees it.
enum class IterationNodeState : uint8_t {
  Fresh,
  InProgressWithPreviousAnswer,
  InProgressWithPlaceholder,
  InProgressWithoutAnswer,
  Done,
};

class CalcStack;

// Pops the entry pushed with it; consumed by `pop_and_take_completed_scc` (or
// `pop_completing_scc`), or on destruction (an early return or an unwinding failure), which
// drops any completed group.
class [[nodiscard]] CalcStackGuard {
public:
  explicit CalcStackGuard(CalcStack &stack) : stack_(&stack) {}
  CalcStackGuard(CalcStackGuard &&o) noexcept : stack_(std::exchange(o.stack_, nullptr)) {}
  CalcStackGuard(const CalcStackGuard &) = delete;
  ~CalcStackGuard();

  // Ends the top calculation; returns the group it completed, if any.
  [[gnu::always_inline]] std::optional<Scc> pop_and_take_completed_scc();
  // The same in two steps: ends the top calculation and tells whether it completed a group,
  // which the caller then takes (`CalcStack::take_completed_scc`). A demand's frame then has no
  // room for a group, which nearly no pop completes.
  [[gnu::always_inline]] bool pop_completing_scc();

private:
  // The pop of a guard destroyed before it was consumed.
  [[gnu::noinline]] void pop_unconsumed();

  CalcStack *stack_;
};

class CalcStack {
public:
  CalcStack() = default;
  CalcStack(const CalcStack &) = delete;
  CalcStack &operator=(const CalcStack &) = delete;

  struct Pushed {
    BindingAction action;
    CalcStackGuard guard;
  };
  // Pushes the key and decides what its caller does with it. Inline in every demand: nearly
  // every push finds the key off the stack and no group, and then costs a probe, not a call.
  [[gnu::always_inline]] Pushed push(const CalcId &key, AnswerScope &scope) {
    const bool grouped = has_scc();
    return push(key, scope, grouped ? lowest_scc_with(key) : kNoGroup, grouped);
  }
  // The same, for a caller that has just asked `has_scc()` (`grouped`) and, with a group on the
  // stack, `lowest_scc_with(key)` (the stack unchanged since). `claimed`: the caller has just
  // taken the key's claim in its slot for this calculation, and keeps it until the pop.
  [[gnu::always_inline]] inline Pushed push(const CalcId &key, AnswerScope &scope,
                                            uint32_t lowest_group, bool grouped,
                                            bool claimed = false);
  // Removes the top entry (if any) and hands over the completed group waiting, if any.
  [[gnu::always_inline]] std::optional<Scc> pop_and_take_completed_scc() {
    // Nearly every pop completes no group.
    if (!pop_completing_scc()) [[likely]]
      return std::nullopt;
    return take_completed_scc();
  }
  // Removes the top entry (if any); whether a completed group waits to be taken.
  [[gnu::always_inline]] bool pop_completing_scc() {
    pop_top();
    return pending_completed_scc_.peek([](const auto &scc) { return scc.has_value(); });
  }
  // The completed group waiting, if any, handed over.
  std::optional<Scc> take_completed_scc();

  // The number of calculations in progress.
  size_t len() const { return stack_.size(); }
  bool empty() const { return len() == 0; }
  // A copy of the stack, bottom first.
  std::vector<CalcId> into_vec() const;
  // The top calculation, if any.
  std::optional<CalcId> top() const;

  // --- The groups.
  // Asked on every demand and every memo access: a peek, inline.
  [[gnu::always_inline]] bool has_scc() const {
    return !scc_stack_.peek([](const auto &sccs) { return sccs.empty(); });
  }
  size_t scc_count() const { return scc_stack_.borrow()->size(); }
  // Asked after every calculation, nearly always with no group on the stack: that costs no call.
  [[gnu::always_inline]] bool is_top_scc_member(const CalcId &key) const {
    return has_scc() && top_scc_has(key);
  }
  // Whether the key is a member of any group on the stack.
  bool is_scc_member(const CalcId &key) const;
  // The position, from the bottom, of the lowest group that has the key as a member; kNoGroup
  // when none does.
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  uint32_t lowest_scc_with(const CalcId &key) const;
  std::optional<IterationNodeState> get_iteration_node_state(const CalcId &key) const;
  // The iteration of the top group; none without a group.
  std::optional<uint32_t> top_scc_iteration() const;
  // Whether the top group's pass only looks for members (its results are thrown away).
  bool top_scc_discovering() const;
  // The placeholder variable of a HasPlaceholder member of the top group.
  std::optional<Var> get_iteration_placeholder(const CalcId &key) const;
  // Records the placeholder as the key's current answer (see the .cpp for where it goes);
  // returns the answer that stands for the key now.
  const AnyAnswer &set_iteration_placeholder(AnswerScope &scope, const CalcId &key, Var var,
                                             AnyAnswer placeholder);
  const AnyAnswer *get_iteration_answer(AnswerScope &scope, const CalcId &key) const;
  const AnyAnswer *get_previous_answer(AnswerScope &scope, const CalcId &key) const;
  // Records the answer of a member calculated in a driven pass (always the newest answer).
  // `same_as_previous`: the answer is the same value as the member's answer of the pass
  // before (identities included), so that it keeps that answer's version.
  const AnyAnswer &set_iteration_node_done(AnswerScope &scope, const CalcId &key, AnyAnswer answer,
                                           std::optional<error::ErrorCollector> errors,
                                           std::optional<TraceSideEffects> traces,
                                           bool same_as_previous = false);
  // Records the answer of a calculation that became a member while it ran (the first result
  // recorded for a member wins).
  const AnyAnswer &on_calculation_finished(AnswerScope &scope, const CalcId &key, AnyAnswer answer,
                                           std::optional<error::ErrorCollector> errors,
                                           std::optional<TraceSideEffects> traces);
  void mark_iteration_changed();
  // Records that the top group's current pass widened a loop's type, and how the top
  // calculation (the loop's head) was widened; nothing outside a group.
  void mark_iteration_widened(HeadWidening how = HeadWidening::DepthCut);
  // How the top calculation, a loop's head, was widened in the earlier passes of the top group.
  HeadWidening top_head_widening();

  // --- Answers kept from the pass before. In a counted pass of a driven group, every member
  // notes the reads of its calculation (`SccMemberHistory`). When a member's calculation is
  // about to start and each read its calculation made in the pass before would give the same
  // value again, the calculation would make the same reads and give the same answer, errors and
  // traces: the caller makes the reads again, in their order (so that the members they
  // calculate are calculated now, as the calculation would), checks each one's version, and
  // then keeps the answer of the pass before.
  // The reads to make again for the key, an In progress member of the top group; none when its
  // answer cannot be kept (no counted pass before, or a calculation that met something its
  // reads do not show).
  std::optional<std::vector<SccMemberRead>> keepable_reads(const CalcId &key) const;
  // The version of the answer the read gave in the pass before (0: none).
  uint32_t version_read_before(const SccMemberRead &read) const;
  // The version of the answer the reader's read number `position` of this pass gave, when it
  // was of `key` and the reader's last read; 0 otherwise.
  uint32_t version_read_now(const CalcId &reader, size_t position, const CalcId &key) const;
  // Drops the reads noted for the key in this pass (its calculation starts over).
  void forget_reads(const CalcId &key);
  // Records `answer` (a copy of the key's answer of the pass before) as the key's answer, with
  // the errors and traces of the pass before; null (nothing recorded) when the key's answer
  // can no longer be kept.
  const AnyAnswer *keep_previous_answer(AnswerScope &scope, const CalcId &key, AnyAnswer answer);
  // The top calculation met something its reads do not show: its answer is not kept in the
  // next pass.
  void taint_top_calculation();
  // The key's answer of the pass before and the number of errors its calculation kept then
  // (for checking a kept answer against the calculation); none without both.
  std::optional<std::pair<const AnyAnswer *, size_t>>
  previous_answer_and_error_count(AnswerScope &scope, const CalcId &key);

  // For the fixpoint driver and the overflow report: the group stack itself. Borrow it only
  // for one step at a time.
  BorrowCell<std::vector<Scc>> &scc_stack() { return scc_stack_; }
  const BorrowCell<std::vector<Scc>> &scc_stack() const { return scc_stack_; }
  BorrowCell<std::optional<Scc>> &pending_completed_scc() { return pending_completed_scc_; }
  uint64_t next_ownership_token() const { return next_ownership_token_; }

private:
  struct Entry {
    CalcId id;
    // The index of the key's next lower occurrence on the stack, or kNone.
    uint32_t previous_occurrence;
    // The key's hash in `positions_`.
    uint32_t hash;
    // The number of pushes before this one: tells a re-pushed position from the entry that
    // stood there before.
    uint64_t serial;
  };
  static constexpr uint32_t kNone = UINT32_MAX;
  static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);

  // The entries, bottom first, in an array that doubles when full: one push per demand is then
  // a bound check and a store inline, where a vector's push is a call.
  class Entries {
  public:
    Entries() = default;
    Entries(const Entries &) = delete;
    Entries &operator=(const Entries &) = delete;
    ~Entries() { ::operator delete(data_); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Entry &operator[](size_t i) const { return data_[i]; }
    Entry &operator[](size_t i) { return data_[i]; }
    const Entry &back() const { return data_[size_ - 1]; }
    const Entry *begin() const { return data_; }
    const Entry *end() const { return data_ + size_; }
    [[gnu::always_inline]] void push_back(const Entry &entry) {
      if (size_ == capacity_) [[unlikely]]
        grow();
      new (data_ + size_) Entry(entry);
      ++size_;
    }
    void pop_back() { --size_; }

  private:
    void grow();

    Entry *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };

  // The topmost stack index of every key on the stack: open addressing with linear probing
  // over slots that hold a stack index (kNone when empty), at most half full. Removal shifts
  // the following run back, so there are no tombstones.
  class PositionTable {
  public:
    // The topmost index of `key` (hash `hash`) on `stack`, replaced by `position`; kNone when
    // the key is not on the stack (then `position` is filed for it).
    // Inlined into every push (defined with it, below).
    [[gnu::always_inline]] inline uint32_t exchange(const Entries &stack, const CalcId &key,
                                                    uint32_t hash, uint32_t position);
    // The pop of the top entry `top` at `position`: its slot takes the key's next lower
    // occurrence, or is emptied. Inlined into every pop (defined with `pop_top`, below).
    [[gnu::always_inline]] inline void pop(const Entries &stack, const Entry &top,
                                           uint32_t position);

  private:
    void grow(const Entries &stack);

    std::vector<uint32_t> slots_;
    size_t filled_ = 0;
  };

  // A key's hash in `positions_`: equal keys share their module's name, so its stored hash
  // stands for the module.
  static uint32_t position_hash(const CalcId &key) {
    uint64_t h =
        ((uint64_t{key.family()} << 32) | key.idx()) ^ key.module().module_name().stored_hash();
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
  }

  [[gnu::always_inline]] inline void pop_top();
  // The push of a key that may stand on the stack already: files the entries not filed yet,
  // then the key's, and asks cycle detection when it stood there or a group is on the stack.
  BindingAction push_filed(const CalcId &key, AnswerScope &scope, uint32_t lowest_group,
                           bool grouped, bool claimed);
  // Files the entries from `indexed_` up in `positions_`, in stack order.
  void file_entries();
  // The pop of a filed entry at `position`, the top.
  void pop_filed(uint32_t position);
  bool top_scc_has(const CalcId &key) const;

  // Adds every entry from the group's anchor to the top as an InProgress member (members
  // untouched), skipping the entries it took in before that are still on the stack.
  void absorb_stack_into(Scc &group);
  // After the group grew: the calculations in progress read keys that were no members when
  // they read them, which their reads do not show.
  void taint_in_flight(Scc &group) const;

  BindingAction detect_cycle(const CalcId &key, uint32_t position, uint32_t previous,
                             uint32_t lowest_group, AnswerScope &scope);
  BindingAction binding_action_for_top_scc_member(AnswerScope &scope, const CalcId &key);
  void set_iteration_node_in_progress(const CalcId &key);
  void check_scc_completion();
  const AnyAnswer &record_member_done(AnswerScope &scope, const CalcId &key, AnyAnswer answer,
                                      SccNodeState done, bool same_as_previous);

  Entries stack_;
  BorrowCell<std::vector<Scc>> scc_stack_;
  PositionTable positions_;
  // The entries below this position are filed in `positions_`; the ones above were pushed
  // with a fresh claim and no group, and are filed when a push first needs them.
  uint32_t indexed_ = 0;
  // The positions of the entries pushed without a fresh claim of their key, bottom first, and
  // the topmost of them (kNone when there is none).
  std::vector<uint32_t> unclaimed_;
  uint32_t top_unclaimed_ = kNone;
  BorrowCell<std::optional<Scc>> pending_completed_scc_;
  uint64_t next_ownership_token_ = 0;
  uint64_t pushes_ = 0;
  // The next version of a group member's answer (see `SccMemberHistory`); 0 stands for none.
  uint32_t next_version_ = 1;
};

inline uint32_t CalcStack::PositionTable::exchange(const Entries &stack, const CalcId &key,
                                                   uint32_t hash, uint32_t position) {
  if ((filled_ + 1) * 2 > slots_.size()) [[unlikely]]
    grow(stack);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t &slot = slots_[i];
    if (slot == kNone) {
      slot = position;
      ++filled_;
      return kNone;
    }
    const Entry &held = stack[slot];
    if (held.hash == hash && held.id == key) return std::exchange(slot, position);
  }
}

inline CalcStack::Pushed CalcStack::push(const CalcId &key, AnswerScope &scope,
                                         uint32_t lowest_group, bool grouped, bool claimed) {
  if (claimed && !grouped && top_unclaimed_ == kNone) [[likely]] {
    // Not on the stack: calculated, and filed only when a later push needs it.
    stack_.push_back(Entry{key, kNone, 0, pushes_++});
    return Pushed{BindingAction{}, CalcStackGuard(*this)};
  }
  return Pushed{push_filed(key, scope, lowest_group, grouped, claimed), CalcStackGuard(*this)};
}

inline void CalcStack::PositionTable::pop(const Entries &stack, const Entry &top,
                                          uint32_t position) {
  const size_t mask = slots_.size() - 1;
  size_t i = top.hash & mask;
  while (slots_[i] != position) i = (i + 1) & mask;
  if (top.previous_occurrence != kNone) {
    slots_[i] = top.previous_occurrence;
    return;
  }
  // Shift back every later slot of the run that may live at i, so that no probe meets a gap
  // before its key.
  --filled_;
  size_t hole = i;
  for (size_t j = (i + 1) & mask; slots_[j] != kNone; j = (j + 1) & mask) {
    const size_t home = stack[slots_[j]].hash & mask;
    // The slot stays when its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = kNone;
}

inline void CalcStack::pop_top() {
  if (stack_.empty()) return;
  const auto position = static_cast<uint32_t>(stack_.size() - 1);
  if (position < indexed_) [[unlikely]]
    pop_filed(position);
  stack_.pop_back();
}

// Small enough to inline, so that a consumed guard's destruction costs nothing.
inline CalcStackGuard::~CalcStackGuard() {
  if (stack_ != nullptr) [[unlikely]]
    pop_unconsumed();
}

inline std::optional<Scc> CalcStackGuard::pop_and_take_completed_scc() {
  CalcStack *stack = std::exchange(stack_, nullptr);
  TORVANE_CHECK(stack != nullptr, "a calculation is popped once");
  return stack->pop_and_take_completed_scc();
}

inline bool CalcStackGuard::pop_completing_scc() {
  CalcStack *stack = std::exchange(stack_, nullptr);
  TORVANE_CHECK(stack != nullptr, "a calculation is popped once");
  return stack->pop_completing_scc();
}

} // namespace torvane::alt
