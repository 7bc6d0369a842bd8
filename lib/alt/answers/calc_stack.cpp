/*
 * Tracks running calculations on a stack, notices when one is demanded again, and gathers those
 * involved into groups that are solved in passes. A push is filed in a position table; a repeated
 * key, or a group already on the stack, leads to detect_cycle, which creates, merges or consults
 * groups. Results go into the top group, and check_scc_completion moves that group to a pending
 * slot once the stack is down to its anchor. The slot must be emptied by take_completed_scc before
 * another group completes. In passes with histories, members also record reads and answer
 * versions, which show whether an earlier answer can be kept.
 */
#include "lib/alt/answers/calc_stack.h"

#include "util/check.h"

#include <algorithm>
#include <cstring>

namespace torvane::alt {

namespace {

// What a member's node state means for a demand of it in the group's current pass.
IterationNodeState iteration_node_state_of(const Scc &group, const CalcId &key,
                                           const SccNodeState &state) {
  // Only InProgress needs the answers as well: it splits by whether the pass before left one that
  // a recursive demand can read.
  switch (state.kind) {
  case SccNodeStateKind::Fresh:
    return IterationNodeState::Fresh;
  case SccNodeStateKind::InProgress:
    return group.iteration_state.answers.place_previous(key)
               ? IterationNodeState::InProgressWithPreviousAnswer
               : IterationNodeState::InProgressWithoutAnswer;
  case SccNodeStateKind::HasPlaceholder:
    return IterationNodeState::InProgressWithPlaceholder;
  case SccNodeStateKind::Done:
    return IterationNodeState::Done;
  }
  TORVANE_UNREACHABLE("node state kind");
}

} // namespace

// --- The position table

void CalcStack::PositionTable::grow(const Entries &stack) {
  // The table uses linear probing, so a new size means placing every position again. An empty
  // table gets 64 slots and one of 64 gets 128; the size has to be a power of two for the mask to
  // work as a modulo. Hash 130 with mask 63 starts at slot 2 and moves to slot 3 if that is taken.
  // Hashes are read from the stack entries, so a filed position must still have its entry.
  std::vector<uint32_t> old =
      std::exchange(slots_, std::vector<uint32_t>(std::max<size_t>(slots_.size() * 2, 64), kNone));
  const size_t mask = slots_.size() - 1;
  for (uint32_t position : old) {
    if (position == kNone) continue;
    size_t i = stack[position].hash & mask;
    while (slots_[i] != kNone) i = (i + 1) & mask;
    slots_[i] = position;
  }
}

// --- Push and pop

void CalcStack::Entries::grow() {
  // Capacity goes from 0 to 64 and then doubles. Entries move as raw bytes and no destructor runs
  // on the old block, so Entry has to stay trivially copyable.
  const size_t capacity = std::max<size_t>(capacity_ * 2, 64);
  auto *data = static_cast<Entry *>(::operator new(capacity * sizeof(Entry)));
  if (size_ != 0) std::memcpy(static_cast<void *>(data), data_, size_ * sizeof(Entry));
  ::operator delete(data_);
  data_ = data;
  capacity_ = capacity;
}

// Catches up on entries pushed without being put in the table. It works upwards, so that
// previous_occurrence links each entry to the nearest lower position with the same key, or is
// kNone.
void CalcStack::file_entries() {
  for (auto position = indexed_; position < stack_.size(); ++position) {
    Entry &entry = stack_[position];
    entry.hash = position_hash(entry.id);
    entry.previous_occurrence = positions_.exchange(stack_, entry.id, entry.hash, position);
  }
  indexed_ = static_cast<uint32_t>(stack_.size());
}

BindingAction CalcStack::push_filed(const CalcId &key, AnswerScope &scope, uint32_t lowest_group,
                                    bool grouped, bool claimed) {
  // Waiting entries have to be in the table before the key is looked up, or a repeat of one would
  // pass for a first occurrence. With A and B waiting at positions 0 and 1, a push of A gets
  // previous 0 only once they are filed.
  if (indexed_ != stack_.size()) file_entries();
  const auto position = static_cast<uint32_t>(stack_.size());
  const uint32_t hash = position_hash(key);
  const uint32_t previous = positions_.exchange(stack_, key, hash, position);
  // The last field is a serial from a counter that pop_filed does not wind back. It tells apart
  // two calculations that held the same position at different times, which absorb_stack_into
  // relies on.
  stack_.push_back(Entry{key, previous, hash, pushes_++});
  indexed_ = position + 1;
  // top_unclaimed_ mirrors the last element of unclaimed_, or is kNone when that is empty, so push
  // and pop update both together.
  if (!claimed) {
    unclaimed_.push_back(position);
    top_unclaimed_ = position;
  }
  // A key already on the stack, or any group on it, is cycle detection's to decide.
  if (previous != kNone || grouped)
    return detect_cycle(key, position, previous, lowest_group, scope);
  return BindingAction{BindingActionKind::Calculate};
}

// Takes the top entry out of the table. The entry must still be on the stack, because it is handed
// to the table here, and position must be its index. Shrinking the stack is left to the caller.
void CalcStack::pop_filed(uint32_t position) {
  positions_.pop(stack_, stack_.back(), position);
  indexed_ = position;
  if (position == top_unclaimed_) {
    unclaimed_.pop_back();
    top_unclaimed_ = unclaimed_.empty() ? kNone : unclaimed_.back();
  }
}

void CalcStackGuard::pop_unconsumed() { stack_->pop_and_take_completed_scc(); }

// Leaves the slot empty, which check_scc_completion requires when the next group completes.
std::optional<Scc> CalcStack::take_completed_scc() {
  auto pending = pending_completed_scc_.borrow_mut();
  return std::exchange(*pending, std::nullopt);
}

// Runs from the bottom of the stack to the top, repeats included.
std::vector<CalcId> CalcStack::into_vec() const {
  const Entries *stack = &stack_;
  std::vector<CalcId> out;
  out.reserve(stack->size());
  for (const Entry &e : *stack) out.push_back(e.id);
  return out;
}

std::optional<CalcId> CalcStack::top() const {
  const Entries *stack = &stack_;
  if (stack->empty()) return std::nullopt;
  return stack->back().id;
}

// --- Cycle detection

BindingAction CalcStack::detect_cycle(const CalcId &key, uint32_t position, uint32_t previous,
                                      uint32_t lowest_group, AnswerScope &scope) {
  // 1. The first group, from the bottom, that has the key as a member (the caller found it).
  std::optional<size_t> found;
  if (lowest_group != kNoGroup) found = lowest_group;
  const size_t group_count = scc_stack_.borrow()->size();
  if (found) {
    if (*found + 1 < group_count) {
      // 3. A back-edge into a lower group: that group and every group above it become one,
      // and the calculations above its anchor join it.
      Scc merged = [&] {
        // This borrow ends with the lambda, before the merged group is pushed back through a new
        // one. Groups come off from the top down to and including index found: with four groups
        // and found 1, groups 3, 2 and 1 are taken.
        auto groups = scc_stack_.borrow_mut();
        std::vector<Scc> removed;
        while (groups->size() > *found) {
          removed.push_back(std::move(groups->back()));
          groups->pop_back();
        }
        TORVANE_CHECK(!removed.empty(),
                      "membership back-edge: at least the found SCC must be present");
        // The list was filled from the top down, so its front is the former top group, and that
        // group's detected_at is the one passed on.
        CalcId d = removed.front().detected_at;
        return Scc::merge_many(std::move(removed), d);
      }();
      // Absorbing comes before tainting because taint_in_flight touches only members, and the
      // calculations that join here have to be tainted too.
      absorb_stack_into(merged);
      taint_in_flight(merged);
      scc_stack_.borrow_mut()->push_back(std::move(merged));
    }
    // 2. (and 3.) A member of the top group.
    return binding_action_for_top_scc_member(scope, key);
  }

  // 4. Not a member of any group: a cycle only if the key stood on the stack already.
  if (previous == kNone) return BindingAction{BindingActionKind::Calculate};

  // previous is the nearest earlier occurrence of the key; the loop below follows the links down
  // to the lowest one, which becomes the anchor.
  size_t anchor = previous;
  TORVANE_CHECK(next_ownership_token_ != UINT64_MAX, "SCC ownership token overflow");
  std::optional<Scc> made;
  {
    const Entries *stack = &stack_;
    while ((*stack)[anchor].previous_occurrence != kNone)
      anchor = (*stack)[anchor].previous_occurrence;
    made.emplace(next_ownership_token_++, key, anchor);
    std::vector<CalcId> members;
    members.reserve(position - previous);
    // The range starts after previous, so that occurrence of the key is left out and the new one
    // is taken. For the stack A, B, C, A, previous is 0 and position is 3, which gives the members
    // B, C and A.
    for (size_t i = previous + 1; i <= position; ++i) members.push_back((*stack)[i].id);
    made->add_in_progress_members(std::move(members));
  }
  Scc group = std::move(*made);

  // 6. Groups anchored above the new one are part of it.
  auto groups = scc_stack_.borrow_mut();
  // Everything from the first match up is taken, which relies on the groups being ordered by
  // anchor. With groups anchored at 0, 4 and 6 and a new anchor of 2, those at 4 and 6 merge with
  // the new group and the one at 0 stays below. The test is strict, so a group with an equal
  // anchor is not merged.
  auto first_above = std::find_if(groups->begin(), groups->end(), [&](const Scc &g) {
    return g.anchor_position > group.anchor_position;
  });
  if (first_above == groups->end()) {
    groups->push_back(std::move(group));
  } else {
    std::vector<Scc> to_merge;
    for (auto it = first_above; it != groups->end(); ++it) to_merge.push_back(std::move(*it));
    groups->erase(first_above, groups->end());
    to_merge.push_back(std::move(group));
    groups->push_back(Scc::merge_many(std::move(to_merge), key));
    taint_in_flight(groups->back());
  }
  return BindingAction{BindingActionKind::CycleDetected};
}

// Expects a group on the stack and the key already pushed, which puts the demanding calculation
// one entry below the top. With a single entry there is no caller, so nothing is absorbed and no
// read is noted.
BindingAction CalcStack::binding_action_for_top_scc_member(AnswerScope &scope, const CalcId &key) {
  // 1. Demanded by a calculation outside the group: the group takes in the chain of callers
  // above its anchor.
  // The caller's state, found once: it also serves the note of the read below unless the group
  // changes first.
  SccNodeState *caller_state = nullptr;
  bool caller_outside = false;
  if (stack_.size() >= 2) {
    auto groups = scc_stack_.borrow_mut();
    auto caller = groups->back().node_state.find(stack_[stack_.size() - 2].id);
    caller_outside = caller == groups->back().node_state.end();
    if (!caller_outside) caller_state = &caller->second;
  }
  if (caller_outside) {
    // The group is off the group stack while it changes and goes back on top afterwards.
    Scc merged = [&] {
      auto groups = scc_stack_.borrow_mut();
      CalcId target = groups->back().detected_at;
      std::vector<Scc> removed;
      for (;;) {
        TORVANE_CHECK(!groups->empty(),
                      "Target SCC not found during merge - this indicates a bug in SCC tracking");
        removed.push_back(std::move(groups->back()));
        groups->pop_back();
        if (removed.back().detected_at == target) break;
      }
      return Scc::merge_many(std::move(removed), target);
    }();
    absorb_stack_into(merged);
    taint_in_flight(merged);
    scc_stack_.borrow_mut()->push_back(std::move(merged));
  }

  // 2. By the key's state in the group, found in one search: a Fresh member starts its
  // calculation (it becomes In progress); any other is answered from the group, or cut.
  auto groups = scc_stack_.borrow_mut();
  Scc *top = groups->empty() ? nullptr : &groups->back();
  auto it = top != nullptr ? top->node_state.find(key) : SccMembers::iterator{};
  if (top == nullptr || it == top->node_state.end()) {
    TORVANE_UNREACHABLE("membership back-edge: target {} was in iterating SCC but not found in "
                        "merged SCC's iteration state",
                        key.display());
  }
  const SccAnswers &answers = top->iteration_state.answers;
  auto local_answer = [&](const SccAnswers::Place &at) {
    return BindingAction{BindingActionKind::SccLocalAnswer,
                         &scope.retain_answer(*at.first, at.second)};
  };
  // In a counted pass, the demanding member notes what it read (or that it met a placeholder).
  SccMemberHistory *reader = nullptr;
  // Without histories or a caller, reader stays null and both notes below do nothing.
  if (top->keeps_histories() && stack_.size() >= 2) {
    if (caller_outside) {
      // The merge took the caller in with a state of its own.
      auto caller = top->node_state.find(stack_[stack_.size() - 2].id);
      if (caller != top->node_state.end()) caller_state = &caller->second;
    }
    if (caller_state != nullptr) reader = &caller_state->history();
  }
  auto note_read = [&](bool previous) {
    if (reader != nullptr) reader->reads.push_back(SccMemberRead{key, previous});
  };
  auto note_cut = [&] {
    if (reader != nullptr) reader->tainted = true;
  };
  switch (it->second.kind) {
  // The read is noted before the member has an answer. That works because the note holds the key
  // and not a version; version_read_now looks the version up when it is called.
  case SccNodeStateKind::Fresh:
    it->second.become(SccNodeState::in_progress());
    note_read(false);
    return BindingAction{BindingActionKind::Calculate, nullptr, true};
  case SccNodeStateKind::InProgress: {
    // A member that is still running can only be answered from the pass before. If that left
    // nothing, the demand is cut and the reader tainted, so keepable_reads will refuse it.
    std::optional<SccAnswers::Place> previous = answers.place_previous(key);
    if (!previous) {
      note_cut();
      return BindingAction{BindingActionKind::CycleDetected};
    }
    top->iteration_state.previous_reads.insert(key);
    note_read(true);
    return local_answer(*previous);
  }
  case SccNodeStateKind::HasPlaceholder: {
    // The reader gets the placeholder but is tainted instead of noting a read, since the value is
    // not the member's finished answer.
    std::optional<SccAnswers::Place> current = answers.place_current(key);
    if (!current) TORVANE_FATAL("InProgressWithPlaceholder but no placeholder answer found");
    note_cut();
    return local_answer(*current);
  }
  case SccNodeStateKind::Done: {
    std::optional<SccAnswers::Place> current = answers.place_current(key);
    if (!current) TORVANE_FATAL("Done iteration node state but no answer found");
    note_read(false);
    return local_answer(*current);
  }
  }
  TORVANE_UNREACHABLE("node state kind");
}

// Adds the calculations from the anchor up that are not yet covered. The walk goes down from the
// top and stops at the anchor or at the first entry already on the stack at the last absorb. With
// anchor 2, absorbed_serial 40 and serials 38, 40, 47 and 48 at positions 2 to 5, it stops with
// from at 4, so positions 4 and 5 join. Comparing positions instead would miss a new calculation
// standing where an absorbed one was popped.
void CalcStack::absorb_stack_into(Scc &group) {
  const Entries *stack = &stack_;
  size_t from = stack->size();
  while (from > group.anchor_position &&
         (!group.absorbed || (*stack)[from - 1].serial > group.absorbed_serial)) {
    --from;
  }
  bool added = false;
  if (from + 1 == stack->size()) {
    // Mostly one new calculation: no list to sort.
    added = group.add_member(stack->back().id, SccNodeState::in_progress());
  } else if (from < stack->size()) {
    std::vector<CalcId> taken;
    taken.reserve(stack->size() - from);
    for (size_t i = from; i < stack->size(); ++i) taken.push_back((*stack)[i].id);
    added = group.add_in_progress_members(std::move(taken));
  }
  // Remembers the newest entry covered, which is where the next walk stops.
  if (!stack->empty()) {
    group.absorbed = true;
    group.absorbed_serial = stack->back().serial;
  }
  // The answers switch to their merged form only if a member was really added, and only once.
  if (added && !group.iteration_state.answers.merged) group.iteration_state.answers.make_merged();
}

// Marks the group's members that stand on the stack from its anchor up, because the group changed
// while they were running. Stack entries that are not members are skipped.
void CalcStack::taint_in_flight(Scc &group) const {
  if (!group.keeps_histories()) return;
  const Entries *stack = &stack_;
  for (size_t i = group.anchor_position; i < stack->size(); ++i) {
    auto it = group.node_state.find((*stack)[i].id);
    if (it != group.node_state.end()) it->second.history().tainted = true;
  }
}

// Accepts only a Fresh member of the top group. A missing group, a key that is no member or a
// state other than Fresh stops the program.
void CalcStack::set_iteration_node_in_progress(const CalcId &key) {
  auto groups = scc_stack_.borrow_mut();
  if (groups->empty()) TORVANE_FATAL("no SCC on the stack");
  auto it = groups->back().node_state.find(key);
  if (it == groups->back().node_state.end())
    TORVANE_FATAL("target is not a member of the iterating SCC");
  if (it->second.kind != SccNodeStateKind::Fresh) {
    TORVANE_FATAL("set_iteration_node_in_progress called on non-Fresh node: {}", key.debug());
  }
  it->second.become(SccNodeState::in_progress());
}

// Completes the top group once nothing is left above its anchor. With anchor 2, a depth of 4 is
// too early and a depth of 3 completes it, even though the anchor's own entry is still on the
// stack. A group with an active driver never completes here, whatever the depth.
void CalcStack::check_scc_completion() {
  auto groups = scc_stack_.borrow_mut();
  if (groups->empty()) return;
  const Scc &top = groups->back();
  if (top.driver_active) return;
  size_t depth = stack_.size();
  if (top.anchor_position + 1 < depth) return;
  auto pending = pending_completed_scc_.borrow_mut();
  if (pending->has_value())
    TORVANE_FATAL("pending_completed_scc was not taken before a new SCC completed");
  *pending = std::move(groups->back());
  // The reference top must not be used after this pop.
  groups->pop_back();
}

// --- The top group's states and answers

bool CalcStack::top_scc_has(const CalcId &key) const {
  auto groups = scc_stack_.borrow();
  return !groups->empty() && groups->back().is_member(key);
}

// Searches from the bottom because detect_cycle merges every group from the returned index up; a
// higher match would leave a lower group with the same member out of the merge.
uint32_t CalcStack::lowest_scc_with(const CalcId &key) const {
  auto groups = scc_stack_.borrow();
  for (size_t i = 0; i < groups->size(); ++i) {
    if ((*groups)[i].is_member(key)) return static_cast<uint32_t>(i);
  }
  return kNoGroup;
}

// Looks through all groups, whereas top_scc_has asks only the top one.
bool CalcStack::is_scc_member(const CalcId &key) const {
  auto groups = scc_stack_.borrow();
  return std::any_of(groups->rbegin(), groups->rend(),
                     [&](const Scc &g) { return g.is_member(key); });
}

std::optional<IterationNodeState> CalcStack::get_iteration_node_state(const CalcId &key) const {
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return std::nullopt;
  const Scc &top = groups->back();
  auto it = top.node_state.find(key);
  if (it == top.node_state.end()) return std::nullopt;
  return iteration_node_state_of(top, key, it->second);
}

std::optional<uint32_t> CalcStack::top_scc_iteration() const {
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return std::nullopt;
  return groups->back().iteration_state.iteration;
}

bool CalcStack::top_scc_discovering() const {
  auto groups = scc_stack_.borrow();
  return !groups->empty() && groups->back().iteration_state.discovering;
}

// Gives the variable only while the member is in the HasPlaceholder state; after it is Done, the
// result is empty again.
std::optional<Var> CalcStack::get_iteration_placeholder(const CalcId &key) const {
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return std::nullopt;
  auto it = groups->back().node_state.find(key);
  if (it == groups->back().node_state.end()) return std::nullopt;
  if (it->second.kind != SccNodeStateKind::HasPlaceholder) return std::nullopt;
  return it->second.placeholder;
}

// Without a group, or for a key that is no member of the top one, the placeholder becomes a
// detached answer of the scope and no state changes.
const AnyAnswer &CalcStack::set_iteration_placeholder(AnswerScope &scope, const CalcId &key,
                                                      Var var, AnyAnswer placeholder) {
  auto groups = scc_stack_.borrow_mut();
  if (!groups->empty()) {
    Scc &top = groups->back();
    auto it = top.node_state.find(key);
    if (it != top.node_state.end()) {
      switch (it->second.kind) {
      case SccNodeStateKind::Fresh:
      case SccNodeStateKind::InProgress: {
        auto [generation, slot] =
            top.iteration_state.answers.insert_current(key, std::move(placeholder));
        // The answer has to be stored along with this state change:
        // binding_action_for_top_scc_member stops the program if a member in this state has no
        // current answer.
        it->second.become(SccNodeState::has_placeholder(var));
        top.iteration_state.placeholder_cuts = true;
        return scope.retain_answer(generation, slot);
      }
      case SccNodeStateKind::HasPlaceholder:
      case SccNodeStateKind::Done: {
        // The member has advanced: its current answer stands, the new placeholder is dropped.
        auto current = top.iteration_state.answers.find_current(key);
        if (!current) TORVANE_FATAL("advanced SCC node must have a current answer");
        return scope.retain_answer(current->first, current->second);
      }
      }
    }
  }
  return scope.add_detached(std::move(placeholder));
}

// Returns whatever current answer the member has, so a placeholder comes back as well as a
// finished result. Null means no group, no member or no answer yet.
const AnyAnswer *CalcStack::get_iteration_answer(AnswerScope &scope, const CalcId &key) const {
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return nullptr;
  const Scc &top = groups->back();
  auto it = top.node_state.find(key);
  if (it == top.node_state.end()) return nullptr;
  auto current = top.iteration_state.answers.place_current(key);
  if (!current) {
    if (it->second.kind == SccNodeStateKind::Done)
      TORVANE_FATAL("Done SCC node must have a current answer");
    return nullptr;
  }
  return &scope.retain_answer(*current->first, current->second);
}

const AnyAnswer *CalcStack::get_previous_answer(AnswerScope &scope, const CalcId &key) const {
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return nullptr;
  auto previous = groups->back().iteration_state.answers.place_previous(key);
  if (!previous) return nullptr;
  return &scope.retain_answer(*previous->first, previous->second);
}

const AnyAnswer &CalcStack::set_iteration_node_done(AnswerScope &scope, const CalcId &key,
                                                    AnyAnswer answer,
                                                    std::optional<error::ErrorCollector> errors,
                                                    std::optional<TraceSideEffects> traces,
                                                    bool same_as_previous) {
  return record_member_done(scope, key, std::move(answer),
                            SccNodeState::done(std::move(errors), std::move(traces)),
                            same_as_previous);
}

// Stores the answer in the top group and marks the member Done, adding the key if it was no
// member. Without a group the answer is only kept by the scope, and the errors and traces in done
// are dropped.
const AnyAnswer &CalcStack::record_member_done(AnswerScope &scope, const CalcId &key,
                                               AnyAnswer answer, SccNodeState done,
                                               bool same_as_previous) {
  const AnyAnswer *out;
  bool driver_active;
  {
    auto groups = scc_stack_.borrow_mut();
    if (groups->empty()) return scope.add_detached(std::move(answer));
    Scc &top = groups->back();
    // Copied out because the group is read again only after this borrow has ended.
    driver_active = top.driver_active;
    auto [generation, slot] = top.iteration_state.answers.insert_current(key, std::move(answer));
    auto it = top.node_state.find(key);
    if (it == top.node_state.end()) {
      top.add_member(key, std::move(done));
    } else {
      it->second.become(std::move(done));
      if (top.keeps_histories()) {
        SccMemberHistory &history = it->second.history();
        // An unchanged answer keeps its version, so readers can see that nothing moved. With
        // previous_version 7 and next_version_ 12, an unchanged answer gets 7 and a changed one
        // gets 12. Version 0 stands for no version and is never carried over.
        if (same_as_previous && history.previous_version != 0) {
          history.version = history.previous_version;
        } else {
          TORVANE_CHECK(next_version_ != UINT32_MAX, "answer versions of one solving run overflow");
          history.version = next_version_++;
        }
      }
    }
    out = &scope.retain_answer(generation, slot);
  }
  // Runs after the borrow has ended, since completing a group borrows the group stack again and
  // takes the group off it. The answer was retained in the scope before that.
  if (!driver_active) check_scc_completion();
  return *out;
}

// --- Answers kept from the pass before

std::optional<std::vector<SccMemberRead>> CalcStack::keepable_reads(const CalcId &key) const {
  // Returns the reads of the pass before if the member's old answer may be considered for reuse.
  // The member must be InProgress with nothing read so far, untainted in both passes, and have
  // finished with a version before. An empty list is a valid result and differs from nullopt,
  // which means the member must be calculated.
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return std::nullopt;
  const Scc &top = groups->back();
  // In a counted pass the pass before must have kept its errors and traces: one after the cold
  // start (a pass that looks for members keeps none).
  const SccIterationState &state = top.iteration_state;
  if (!top.keeps_histories() || (!state.discovering && state.iteration < 2)) {
    return std::nullopt;
  }
  auto it = top.node_state.find(key);
  if (it == top.node_state.end() || it->second.kind != SccNodeStateKind::InProgress)
    return std::nullopt;
  const SccMemberHistory *history = it->second.history_if_any();
  if (history == nullptr || history->tainted || history->previous_tainted ||
      !history->previous_done || history->previous_version == 0 || !history->reads.empty()) {
    return std::nullopt;
  }
  return history->previous_reads;
}

// Gives the version that the reader saw in the pass before, or 0 if unknown. In pass 3, a plain
// read made in pass 2 saw the version of pass 2, now previous_version; a read marked previous saw
// that of pass 1, now earlier_version.
uint32_t CalcStack::version_read_before(const SccMemberRead &read) const {
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return 0;
  auto it = groups->back().node_state.find(read.key);
  if (it == groups->back().node_state.end()) return 0;
  const SccMemberHistory *history = it->second.history_if_any();
  if (history == nullptr) return 0;
  return read.previous ? history->earlier_version : history->previous_version;
}

// The counterpart of version_read_before for a demand just made in this pass; 0 means that no
// version can be given.
uint32_t CalcStack::version_read_now(const CalcId &reader, size_t position,
                                     const CalcId &key) const {
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return 0;
  const Scc &top = groups->back();
  if (!top.keeps_histories()) return 0;
  auto at = top.node_state.find(reader);
  if (at == top.node_state.end()) return 0;
  const SccMemberHistory *history = at->second.history_if_any();
  // The demand must be the reader's latest note: for position 2 there have to be exactly three
  // reads. A demand that was cut adds no note and taints the reader, so it ends here too.
  if (history == nullptr || history->tainted || history->reads.size() != position + 1) return 0;
  const SccMemberRead &read = history->reads.back();
  if (!(read.key == key)) return 0;
  auto it = top.node_state.find(key);
  if (it == top.node_state.end()) return 0;
  const SccMemberHistory *read_history = it->second.history_if_any();
  if (read_history == nullptr) return 0;
  return read.previous ? read_history->previous_version : read_history->version;
}

// Clears the reads noted so far, so that the next one counts as position 0 again. A taint stays.
void CalcStack::forget_reads(const CalcId &key) {
  auto groups = scc_stack_.borrow_mut();
  if (groups->empty()) return;
  auto it = groups->back().node_state.find(key);
  if (it == groups->back().node_state.end()) return;
  if (SccMemberHistory *history = it->second.history_if_any()) history->reads.clear();
}

// Finishes a running member with its old answer and the errors and traces recorded with it. Null
// means that it was refused and no state changed.
const AnyAnswer *CalcStack::keep_previous_answer(AnswerScope &scope, const CalcId &key,
                                                 AnyAnswer answer) {
  std::unique_ptr<SccDoneRecord> record;
  {
    auto groups = scc_stack_.borrow_mut();
    if (groups->empty() || !groups->back().keeps_histories()) return nullptr;
    auto it = groups->back().node_state.find(key);
    if (it == groups->back().node_state.end() || it->second.kind != SccNodeStateKind::InProgress) {
      return nullptr;
    }
    SccMemberHistory *history = it->second.history_if_any();
    if (history == nullptr || history->tainted) return nullptr;
    // The record is moved out, so previous_answer_and_error_count finds nothing for this member
    // afterwards.
    record = std::move(history->previous_record);
  }
  return &record_member_done(scope, key, std::move(answer),
                             SccNodeState::done_with(std::move(record)), true);
}

// Needs both the old answer and its recorded errors; if either is missing, the result is empty.
// The inner scope ends its borrow before get_previous_answer takes another.
std::optional<std::pair<const AnyAnswer *, size_t>>
CalcStack::previous_answer_and_error_count(AnswerScope &scope, const CalcId &key) {
  size_t errors = 0;
  {
    auto groups = scc_stack_.borrow_mut();
    if (groups->empty()) return std::nullopt;
    auto it = groups->back().node_state.find(key);
    if (it == groups->back().node_state.end()) return std::nullopt;
    SccMemberHistory *history = it->second.history_if_any();
    if (history == nullptr || !history->previous_record || !history->previous_record->errors)
      return std::nullopt;
    errors = history->previous_record->errors->len();
  }
  const AnyAnswer *previous = get_previous_answer(scope, key);
  if (previous == nullptr) return std::nullopt;
  return std::make_pair(previous, errors);
}

// Has an effect only if the calculation on top of the stack is a member of the top group and that
// group keeps histories.
void CalcStack::taint_top_calculation() {
  if (stack_.empty()) return;
  auto groups = scc_stack_.borrow_mut();
  if (groups->empty() || !groups->back().keeps_histories()) return;
  auto it = groups->back().node_state.find(stack_.back().id);
  if (it != groups->back().node_state.end()) it->second.history().tainted = true;
}

// Stricter than record_member_done: a missing group or a key that is no member stops the program.
// If the member is already Done, the new answer, errors and traces are dropped and the stored
// answer is returned. No version is assigned here.
const AnyAnswer &CalcStack::on_calculation_finished(AnswerScope &scope, const CalcId &key,
                                                    AnyAnswer answer,
                                                    std::optional<error::ErrorCollector> errors,
                                                    std::optional<TraceSideEffects> traces) {
  const AnyAnswer *out;
  {
    auto groups = scc_stack_.borrow_mut();
    if (groups->empty()) TORVANE_FATAL("SCC participant must have an active SCC");
    Scc &top = groups->back();
    auto it = top.node_state.find(key);
    if (it == top.node_state.end())
      TORVANE_FATAL("completed calculation must be an SCC participant");
    std::pair<GenerationRef, size_t> where;
    if (it->second.kind != SccNodeStateKind::Done) {
      where = top.iteration_state.answers.insert_current(key, std::move(answer));
      it->second.become(SccNodeState::done(std::move(errors), std::move(traces)));
    } else {
      // The first result recorded for a member wins.
      auto current = top.iteration_state.answers.find_current(key);
      if (!current) TORVANE_FATAL("Done SCC node must have a current answer");
      where = *current;
    }
    out = &scope.retain_answer(where.first, where.second);
  }
  check_scc_completion();
  return *out;
}

void CalcStack::mark_iteration_changed() {
  auto groups = scc_stack_.borrow_mut();
  if (groups->empty()) TORVANE_FATAL("mark_iteration_changed: no iterating SCC on the stack");
  groups->back().iteration_state.changed = true;
}

// The group is marked as widened even if the calculation on top of the stack is no member; the
// kind of widening is stored only for a member. A second call for the same head replaces the first
// kind.
void CalcStack::mark_iteration_widened(HeadWidening how) {
  std::optional<CalcId> head = top();
  auto groups = scc_stack_.borrow_mut();
  if (groups->empty()) return;
  Scc &group = groups->back();
  group.iteration_state.widened = true;
  if (!head) return;
  auto it = group.node_state.find(*head);
  if (it == group.node_state.end()) return;
  group.iteration_state.widened_heads[*head] = how;
  // What a head's widening gives depends on the pass, not only on its reads.
  if (group.keeps_histories()) it->second.history().tainted = true;
}

// Taints the calculation even when the result is None, because that result depends on the earlier
// passes just as much. The taint comes before the borrow below because it borrows the group stack
// for writing.
HeadWidening CalcStack::top_head_widening() {
  std::optional<CalcId> head = top();
  if (!head) return HeadWidening::None;
  // A loop's head reads how it was widened in the passes before.
  taint_top_calculation();
  auto groups = scc_stack_.borrow();
  if (groups->empty()) return HeadWidening::None;
  const auto &heads = groups->back().iteration_state.widened_heads;
  auto it = heads.find(*head);
  return it == heads.end() ? HeadWidening::None : it->second;
}

} // namespace torvane::alt
