// The names of a flow with their merge marks and the undo logs of journaled forks (scope.h).

#include "lib/binding/scope.h"

#include "util/check.h"

#include <algorithm>
#include <utility>

namespace torvane::binding {

// A journal holds a raw pointer to the names it undoes. Once the chain hangs off this object,
// pointers that still name `from` must follow; null ones and those to other owners stay.
void FlowNames::relink(const FlowNames *from) noexcept {
  for (FlowJournal *j = journal_; j != nullptr; j = j->parent) {
    if (j->live == from) j->live = this;
  }
}

void FlowNames::mark_dirty(size_t position) {
  // A small map is merged whole: it keeps no marks.
  if (map_.len() <= kUnmarkedLen) {
    all_dirty_ = true;
    return;
  }
  Marks &m = marks();
  // Truncation cuts `mark` but leaves `dirty` alone, so a position can be listed twice: mark it,
  // truncate below it, regrow and mark it again. Readers of `dirty` therefore filter stale entries
  // and drop repeats.
  if (position >= m.mark.size()) m.mark.resize(map_.len(), 0);
  if (m.mark[position] != 0) return;
  m.mark[position] = 1;
  m.dirty.push_back(static_cast<uint32_t>(position));
}

void FlowNames::truncate_map(Map &map, size_t n) {
  while (map.len() > n) map.shift_remove(map.key_at(map.len() - 1));
}

void FlowNames::truncate(size_t n) {
  truncate_map(map_, n);
  if (marks_ && marks_->mark.size() > n) marks_->mark.resize(n);
}

std::vector<uint32_t> FlowNames::dirty_below(size_t limit) {
  std::vector<uint32_t> out;
  if (all_dirty_) {
    // From now on the marks say which positions a merge visits.
    all_dirty_ = false;
    Marks &m = marks();
    m.mark.assign(map_.len(), 1);
    m.dirty.resize(map_.len());
    for (size_t i = 0; i < m.dirty.size(); ++i) m.dirty[i] = static_cast<uint32_t>(i);
  }
  const Marks &m = *marks_;
  for (uint32_t p : m.dirty) {
    if (p < limit && p < m.mark.size() && m.mark[p] != 0) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void FlowNames::compact_marks() {
  if (!marks_) return;
  Marks &m = *marks_;
  // `kept` never passes the read position, so the list is compacted in place. With marks for five
  // positions, {3, 9, 3} becomes {3}: 9 lies past the marks and the second 3 already reads 2.
  size_t kept = 0;
  for (uint32_t p : m.dirty) {
    if (p >= m.mark.size() || m.mark[p] != 1) continue;
    // 2 marks a position kept already, so repeats drop.
    m.mark[p] = 2;
    m.dirty[kept++] = p;
  }
  m.dirty.resize(kept);
  for (uint32_t p : m.dirty) m.mark[p] = 1;
}

void FlowNames::log(size_t position) {
  FlowJournal &j = *journal_;
  // Call this before the value is overwritten, since the present one is copied. Positions from
  // `base_len` up need no entry, as undoing cuts them off; a stamp equal to the epoch means this
  // branch has logged the position.
  if (position >= j.base_len) return;
  std::vector<uint64_t> &stamp = marks().stamp;
  if (stamp.size() <= position) stamp.resize(map_.len(), 0);
  if (stamp[position] == j.epoch) return;
  stamp[position] = j.epoch;
  j.log.emplace_back(static_cast<uint32_t>(position), map_.value_at_index(position));
}

void FlowNames::attach(FlowJournal *j) {
  j->parent = journal_;
  j->live = this;
  j->base_len = map_.len();
  j->branch_start_len = map_.len();
  journal_ = j;
}

void FlowNames::detach(FlowJournal *j) {
  TORVANE_CHECK(journal_ == j, "a journal closes innermost first");
  journal_ = j->parent;
  j->live = nullptr;
}

void FlowNames::break_journals() {
  Map work = map_;
  for (FlowJournal *j = journal_; j != nullptr; j = j->parent) {
    // Newest entry first, so that the oldest value wins: an outer journal can hold a position
    // twice, because an inner one overwrites its stamp in between. `work` then carries on to the
    // parent, which is rolled back from the inner journal's base.
    for (auto it = j->log.rbegin(); it != j->log.rend(); ++it)
      work.value_at_index_mut(it->first) = it->second;
    truncate_map(work, j->base_len);
    j->materialized = work;
    j->live = nullptr;
  }
  journal_ = nullptr;
}

void FlowNames::undo_journal() {
  FlowJournal &j = *journal_;
  for (auto it = j.log.rbegin(); it != j.log.rend(); ++it) {
    map_.value_at_index_mut(it->first) = it->second;
    if (!all_dirty_) mark_dirty(it->first);
  }
  j.log.clear();
  truncate(j.base_len);
}

void FlowNames::absorb_into_base() {
  // Makes the names a branch added part of the base. With `base_len` 4 and 6 names, positions 4
  // and 5 are logged with their present values, so undoing restores them instead of cutting them
  // off.
  FlowJournal &j = *journal_;
  std::vector<uint64_t> &stamp = marks().stamp;
  if (stamp.size() < map_.len()) stamp.resize(map_.len(), 0);
  for (size_t i = j.base_len; i < map_.len(); ++i) {
    stamp[i] = j.epoch;
    j.log.emplace_back(static_cast<uint32_t>(i), map_.value_at_index(i));
  }
  j.base_len = map_.len();
}

void FlowJournal::new_branch() {
  // Zero never names a branch: the stamps start at it.
  thread_local uint64_t next_epoch = 0;
  // A fresh epoch makes earlier stamps stale at once, with no need to clear them.
  epoch = ++next_epoch;
  log.clear();
  branch_start_len = base_len;
}

const FlowInfo *BranchDelta::entry(const FlowNames &base, NameId name, size_t position) const {
  if (position < start_len) {
    // The search needs `changed` sorted by position. From `start_len` up the name is the key
    // instead, and the result may be null.
    auto at = std::lower_bound(changed.begin(), changed.end(), position,
                               [](const auto &c, size_t p) { return c.first < p; });
    if (at != changed.end() && at->first == position) return &at->second;
    return &base.value_at_index(position);
  }
  return added.get(name);
}

// ---- Flow facts

Flow Flow::facts_only() const {
  // `take_facts` and `assign_facts` list the same eight fields, so a new fact has to go into all
  // three functions. The names in `info` are left out.
  Flow out;
  out.excluded_none_pairs = excluded_none_pairs;
  out.initialization = initialization;
  out.last_function_def = last_function_def;
  out.termination_key = termination_key;
  out.has_terminated = has_terminated;
  out.terminated_by_raise = terminated_by_raise;
  out.is_unreachable = is_unreachable;
  out.definitions_stamp = definitions_stamp;
  return out;
}

Flow Flow::take_facts() {
  Flow out;
  out.excluded_none_pairs = std::exchange(excluded_none_pairs, ExcludedNonePairs());
  out.initialization = std::exchange(initialization, SmallMap<NameId, InitializationStatus>());
  out.last_function_def = std::exchange(last_function_def, std::nullopt);
  out.termination_key = std::exchange(termination_key, OptIdx<Key>());
  out.has_terminated = std::exchange(has_terminated, false);
  out.terminated_by_raise = std::exchange(terminated_by_raise, false);
  out.is_unreachable = std::exchange(is_unreachable, false);
  out.definitions_stamp = std::exchange(definitions_stamp, 0);
  return out;
}

void Flow::assign_facts(Flow other) {
  excluded_none_pairs = std::move(other.excluded_none_pairs);
  initialization = std::move(other.initialization);
  last_function_def = other.last_function_def;
  termination_key = other.termination_key;
  has_terminated = other.has_terminated;
  terminated_by_raise = other.terminated_by_raise;
  is_unreachable = other.is_unreachable;
  definitions_stamp = other.definitions_stamp;
}

} // namespace torvane::binding
