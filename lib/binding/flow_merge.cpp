// Merges that close forks and loops; loop heads with their placeholders. Opening forks and
// branches and the try-body state are the scope stack's (scope_stack.cpp).
//
// A merge joins the flows of the branches of a construct into one flow. Per name it keeps the
// one index every branch agrees on, or makes a merge binding (`Phi`, or `LoopPhi` at a loop
// head) under `Key::Phi(name, range)`; it merges narrowing apart from assignment, tracks
// names that some branches leave unset (so that a later read may report them), and merges the
// per-flow termination, reachability and initialization facts.

#include "lib/binding/builder.h"

#include "util/check.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace torvane::binding {

namespace {

bool is_loop_style(MergeStyle s) {
  return s == MergeStyle::LoopMayBeSkipped || s == MergeStyle::LoopDefinitelyRuns;
}

std::vector<UnsetNodeId> union_ids(List<UnsetNodeId> a, List<UnsetNodeId> b) {
  std::vector<UnsetNodeId> ids(a.begin(), a.end());
  ids.insert(ids.end(), b.begin(), b.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool uninitialized_like(const FlowStyle &s) {
  return s.kind == FlowStyle::Kind::PossiblyUninitialized ||
         s.kind == FlowStyle::Kind::Uninitialized;
}

// One step of the style merge; returns false when the whole merge ends at
// PossiblyUninitialized (written into `a`).
bool fold_style(FlowStyle &a, const FlowStyle &n, MergeStyle style, BindingArena &arena) {
  if (a == n) return true;
  if (uninitialized_like(a) || uninitialized_like(n)) {
    if (style == MergeStyle::BoolOp) {
      a = FlowStyle::other();
      return true;
    }
    a = FlowStyle::of(FlowStyle::Kind::PossiblyUninitialized);
    return false;
  }
  if (a.kind == FlowStyle::Kind::MaybeInitialized && n.kind == FlowStyle::Kind::MaybeInitialized) {
    a = FlowStyle::maybe_initialized(List<UnsetNodeId>::make(arena, union_ids(a.ids(), n.ids())));
    return true;
  }
  if (a.kind == FlowStyle::Kind::ClassDef && n.kind == FlowStyle::Kind::ClassDef && a.a == n.a) {
    a.flag1 = a.flag1 && n.flag1;
    return true;
  }
  if (a.kind == FlowStyle::Kind::MaybeInitialized) return true;
  if (n.kind == FlowStyle::Kind::MaybeInitialized) {
    a = n;
    return true;
  }
  a = FlowStyle::other();
  return true;
}

// The distinct keys a merge sees, in order of first appearance: a merge has a few branches, so
// a scan of a short inline list beats hashing (the set is made once per merged name).
//
// PERFORMANCE: the inline room is a plain array with its own length: the growable list's
// append is a call per key, and the list nearly never outgrows the room.
class MergeKeyList {
public:
  // Inline: asked once or twice per branch of every name merged on the slow path.
  [[gnu::always_inline]] void insert(Idx<Key> k) {
    const Idx<Key> *at = begin();
    if (std::find(at, at + len_, k) != at + len_) return;
    if (len_ < kRoom) [[likely]] {
      room_[len_++] = k;
      return;
    }
    spill(k);
  }
  size_t len() const { return len_; }
  const Idx<Key> *begin() const { return len_ <= kRoom ? room_.data() : spilled_.data(); }
  const Idx<Key> *end() const { return begin() + len_; }
  std::span<const Idx<Key>> span() const { return {begin(), len_}; }

private:
  static constexpr size_t kRoom = 8;
  // Keys have no empty value: the room starts filled with one that is never read.
  template <size_t... I>
  static constexpr std::array<Idx<Key>, kRoom> unread(std::index_sequence<I...>) {
    return {(static_cast<void>(I), Idx<Key>::new_(1))...};
  }
  [[gnu::noinline]] void spill(Idx<Key> k) {
    if (spilled_.empty()) spilled_.assign(begin(), begin() + len_);
    spilled_.push_back(k);
    ++len_;
  }

  std::array<Idx<Key>, kRoom> room_ = unread(std::make_index_sequence<kRoom>{});
  size_t len_ = 0;
  std::vector<Idx<Key>> spilled_;
};

// The items of an inline list, as a span.
template <class T, size_t N>
std::span<const T> items_of(const boost::container::small_vector<T, N> &v) {
  return {v.data(), v.size()};
}

// The flows a merge joins: a few branches, so kept inline.
using FlowPointers = boost::container::small_vector<Flow *, 8>;

// A branch starts as a copy of the base and names are only ever added to a flow, so a name
// of the base usually sits at the same position in every branch: look there before hashing.
const FlowInfo *entry_in(const Flow &f, NameId n, size_t position) {
  if (position < f.info.len()) {
    const auto *at = f.info.get_index(position);
    if (at->key == n) return &at->value;
  }
  return f.info.get(n);
}

// The entry of `n` when every merged flow holds the same bits for it at `position`, its base
// position, and the entry is a defined value: what a branch that never touched the name
// leaves. Null otherwise (the merge then looks the name up by hash).
//
// PERFORMANCE: most names of a merge are untouched by every branch; this test reads each
// flow's entry at the position without hashing, and is inline in the merge's loop.
[[gnu::always_inline]] inline const FlowInfo *untouched_at(std::span<Flow *const> flows, NameId n,
                                                           size_t position) {
  const auto *first = flows.front()->info.get_index(position);
  if (first == nullptr || !(first->key == n)) return nullptr;
  const FlowInfo &f = first->value;
  if (!f.value || f.style.kind == FlowStyle::Kind::Uninitialized ||
      f.style.kind == FlowStyle::Kind::PossiblyUninitialized) {
    return nullptr;
  }
  for (size_t i = 1; i < flows.size(); ++i) {
    const auto *at = flows[i]->info.get_index(position);
    if (at == nullptr || !(at->key == n) || std::memcmp(&at->value, &f, sizeof(FlowInfo)) != 0)
      return nullptr;
  }
  return &f;
}

// The merge of a name every merged flow holds as the same defined value `f`.
FlowInfo kept_entry(const FlowInfo &f) {
  FlowInfo out;
  Idx<Key> idx = f.idx();
  out.style = f.style;
  out.value = f.value;
  out.narrow = idx;
  out.narrow_depth = 1;
  out.loop_default = idx;
  return out;
}

FlowStyle merged_style(std::span<const FlowStyle> styles, bool all_initialized, MergeStyle style,
                       BindingArena &arena) {
  FlowStyle a = styles.empty() ? FlowStyle::other() : styles.front();
  for (size_t i = 1; i < styles.size(); ++i) {
    if (!fold_style(a, styles[i], style, arena)) return a;
  }
  if (all_initialized) return a;
  if (a.kind == FlowStyle::Kind::Uninitialized) return a;
  if (style == MergeStyle::BoolOp) return FlowStyle::other();
  return FlowStyle::of(FlowStyle::Kind::PossiblyUninitialized);
}

} // namespace

// ---- The fork protocol

void BindingsBuilder::finish_fork_impl(std::optional<NarrowOps> narrowing, bool is_bool_op,
                                       OptIdx<Key> termination_key) {
  Scope &s = current();
  TORVANE_CHECK(!s.forks.empty(), "a fork is open");
  TORVANE_CHECK(!s.forks.back().branch_started,
                "A branch is started - did you forget to call `finish_branch`?");
  scopes_.settle_broken_fork();
  if (s.forks.back().journal) {
    Fork &fork = s.forks.back();
    MergeStyle style = is_bool_op ? MergeStyle::BoolOp : MergeStyle::Exclusive;
    if (narrowing) {
      // The flow past the tests that all failed is one more branch: the base narrowed by the
      // negation of every test.
      style = MergeStyle::Inclusive;
      fork.journal->new_branch();
      fork.branch_started = true;
      current().flow.assign_facts(fork.base.facts_only());
      bind_narrow_ops(std::move(*narrowing), NarrowUseLocation::end(fork.range));
      if (termination_key) current().flow.termination_key = termination_key;
      scopes_.finish_branch();
    }
    if (s.forks.back().journal) {
      Fork journaled = std::move(s.forks.back());
      s.forks.pop_back();
      merge_journaled(journaled, journaled.range, style);
      return;
    }
    // The journal broke in the last branch: the fork is a plain one now, its last branch the
    // flow past the tests.
    Fork fork_now = std::move(s.forks.back());
    s.forks.pop_back();
    if (narrowing) {
      current().flow = std::move(fork_now.branches.back());
      fork_now.branches.pop_back();
    }
    merge_flow(std::move(fork_now.base), std::move(fork_now.branches), fork_now.range, style);
    return;
  }
  Fork fork = std::move(s.forks.back());
  s.forks.pop_back();
  if (narrowing) {
    current().flow = fork.base;
    bind_narrow_ops(std::move(*narrowing), NarrowUseLocation::end(fork.range));
    if (termination_key) current().flow.termination_key = termination_key;
    merge_flow(std::move(fork.base), std::move(fork.branches), fork.range, MergeStyle::Inclusive);
  } else {
    merge_flow(std::move(fork.base), std::move(fork.branches), fork.range,
               is_bool_op ? MergeStyle::BoolOp : MergeStyle::Exclusive);
  }
}

// ---- The merge

void BindingsBuilder::merge_flow(Flow base, std::vector<Flow> branches, TextRange range,
                                 MergeStyle style) {
  bool loop = is_loop_style(style);
  if (loop || style == MergeStyle::Inclusive) {
    branches.push_back(std::move(current().flow));
    current().flow = Flow();
  }
  if (!loop && branches.size() == 1) {
    current().flow = std::move(branches.front());
    return;
  }
  // The flows that reach the join, else (when none does) all of them.
  FlowPointers merge_set;
  for (Flow &b : branches) {
    if (!b.has_terminated) merge_set.push_back(&b);
  }
  bool all_terminated = false;
  if (!loop && merge_set.empty()) {
    all_terminated = true;
    for (Flow &b : branches) merge_set.push_back(&b);
  }

  Flow result = merged_flow_facts(base, items_of(merge_set), all_terminated, range, style);
  // A name whose entry is the same defined value in every merged flow keeps that value; no
  // key is made (the general merge below gives the same entry).
  bool quick = !loop && !merge_set.empty() && !keys_.has_phi_at(range);
  // The merged entry of `n` (found at `position` in the flow that holds it), given its entry
  // in the base.
  auto merged_entry = [&](NameId n, size_t position, const FlowInfo *before) {
    if (quick) {
      const FlowInfo *f = entry_in(*merge_set.front(), n, position);
      bool same = f != nullptr && f->value && f->style.kind != FlowStyle::Kind::Uninitialized &&
                  f->style.kind != FlowStyle::Kind::PossiblyUninitialized;
      for (size_t i = 1; same && i < merge_set.size(); ++i) {
        const FlowInfo *g = entry_in(*merge_set[i], n, position);
        // Most names are untouched by every branch, so their entries are bit copies of each
        // other: one compare of the bytes settles those before the field by field test.
        same = g != nullptr &&
               (std::memcmp(g, f, sizeof(FlowInfo)) == 0 ||
                (g->value == f->value && g->idx() == f->idx() && g->style == f->style));
      }
      if (same) return kept_entry(*f);
    }
    MergeBranchEntries entries;
    for (Flow *b : merge_set)
      entries.push_back(MergeBranchEntry{entry_in(*b, n, position), b->termination_key});
    return merged_flow_info(n, before, std::move(entries), range, style, merge_set.size());
  };
  // The names: the base's first, then those new in the merge set, in order of appearance. The
  // base's table is taken over and each of its entries replaced by its merge in place, so its
  // names are not hashed and filed again.
  const size_t base_len = base.info.len();
  result.info = std::move(base.info);
  for (size_t i = 0; i < base_len; ++i) {
    if (quick) {
      if (const FlowInfo *f = untouched_at(items_of(merge_set), result.info.key_at(i), i)) {
        result.info.set_at(i, kept_entry(*f));
        continue;
      }
    }
    const FlowInfo before = result.info.value_at_index(i);
    FlowInfo merged = merged_entry(result.info.key_at(i), i, &before);
    result.info.set_at(i, merged);
  }
  for (Flow *b : merge_set) {
    for (size_t i = 0; i < b->info.len(); ++i) {
      NameId n = b->info.key_at(i);
      // A base name at its base position is merged already.
      if (i < base_len && result.info.key_at(i) == n) continue;
      // A name the base lacks has no entry before the fork.
      if (!result.info.contains_key(n)) result.info.insert(n, merged_entry(n, i, nullptr));
    }
  }
  current().flow = std::move(result);
}

void BindingsBuilder::merge_journaled(Fork &fork, TextRange range, MergeStyle style) {
  FlowJournal &journal = *fork.journal;
  FlowNames &live = current().flow.info;
  const size_t base_len = journal.base_len;
  live.detach(&journal);
  std::vector<BranchDelta> &branches = fork.deltas;
  // The flows that reach the join, else (when none does) all of them.
  boost::container::small_vector<BranchDelta *, 8> merge_set;
  for (BranchDelta &b : branches) {
    if (!b.facts.has_terminated) merge_set.push_back(&b);
  }
  bool all_terminated = false;
  if (merge_set.empty()) {
    all_terminated = true;
    for (BranchDelta &b : branches) merge_set.push_back(&b);
  }
  if (branches.size() == 1) {
    // The one branch is the flow: its changes go back in.
    BranchDelta &b = branches.front();
    for (const auto &[position, entry] : b.changed) live.set_at(position, entry);
    for (const auto &[name, entry] : b.added) live.insert(name, entry);
    current().flow.assign_facts(std::move(b.facts));
    return;
  }
  if (merge_set.empty() || keys_.has_phi_at(range)) {
    // The merge that visits every name, over whole flows.
    Flow base = fork.base.facts_only();
    base.info = std::move(live);
    std::vector<Flow> whole;
    whole.reserve(branches.size());
    for (const BranchDelta &b : branches) whole.push_back(ScopeStack::expand_branch(b, base.info));
    current().flow = Flow();
    if (style == MergeStyle::Inclusive) {
      current().flow = std::move(whole.back());
      whole.pop_back();
    }
    merge_flow(std::move(base), std::move(whole), range, style);
    return;
  }
  FlowPointers facts;
  for (BranchDelta *b : merge_set) facts.push_back(&b->facts);
  Flow result = merged_flow_facts(fork.base, items_of(facts), all_terminated, range, style);
  // As `merge_flow`'s merged entry, with each branch's entry read from its delta.
  auto merged_entry = [&](NameId n, size_t position, const FlowInfo *before) {
    MergeBranchEntries entries;
    for (const BranchDelta *b : merge_set)
      entries.push_back(MergeBranchEntry{b->entry(live, n, position), b->facts.termination_key});
    const FlowInfo *f = entries.front().flow_info;
    bool same = f != nullptr && f->value && f->style.kind != FlowStyle::Kind::Uninitialized &&
                f->style.kind != FlowStyle::Kind::PossiblyUninitialized;
    for (size_t i = 1; same && i < entries.size(); ++i) {
      const FlowInfo *g = entries[i].flow_info;
      same =
          g != nullptr && (std::memcmp(g, f, sizeof(FlowInfo)) == 0 ||
                           (g->value == f->value && g->idx() == f->idx() && g->style == f->style));
    }
    if (same) return kept_entry(*f);
    return merged_flow_info(n, before, std::move(entries), range, style, merge_set.size());
  };
  // An entry a merge leaves as it is when no branch touches it, with no key made.
  auto settled = [](const FlowInfo &e) {
    if (!e.value || e.style.kind == FlowStyle::Kind::Uninitialized ||
        e.style.kind == FlowStyle::Kind::PossiblyUninitialized) {
      return false;
    }
    FlowInfo kept = kept_entry(e);
    return std::memcmp(&kept, &e, sizeof(FlowInfo)) == 0;
  };
  // The base's names in order, then those new in the merge set in order of appearance, as the
  // whole merge makes their keys; a base name no branch touched and the last merge settled
  // merges to itself.
  // The positions to visit: those marked, and those a branch changed (a merge inside a later
  // branch may have settled the base's entry there, which clears its mark).
  std::vector<uint32_t> visit = live.dirty_below(base_len);
  for (const BranchDelta &b : branches) {
    for (const auto &[position, entry] : b.changed) visit.push_back(position);
  }
  std::sort(visit.begin(), visit.end());
  visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
  for (uint32_t position : visit) {
    const FlowInfo before = live.value_at_index(position);
    FlowInfo merged = merged_entry(live.key_at(position), position, &before);
    live.set_at(position, merged);
    if (settled(merged)) live.mark_clean(position);
  }
  for (const BranchDelta *b : merge_set) {
    for (const auto &[n, entry] : b->added) {
      if (live.contains_key(n)) continue;
      FlowInfo merged = merged_entry(n, SIZE_MAX, nullptr);
      live.insert_hashed_unique_unchecked(Hashed<NameId>(n), merged);
      if (settled(merged)) live.mark_clean(live.len() - 1);
    }
  }
  live.compact_marks();
  current().flow.assign_facts(std::move(result));
}

void BindingsBuilder::merge_loop(Loop &loop, LoopKeep &keep, std::vector<Flow> branches,
                                 TextRange range, MergeStyle style) {
  branches.push_back(std::move(current().flow));
  current().flow = Flow();
  FlowPointers merge_set;
  for (Flow &b : branches) {
    if (!b.has_terminated) merge_set.push_back(&b);
  }
  Flow result = merged_flow_facts(loop.base, items_of(merge_set), false, range, style);
  const size_t base_len = keep.base_len;
  // The flow at the end of the body holds every name of the base, in the base's order.
  Flow &carrier = branches.back();
  TORVANE_CHECK(carrier.info.len() >= base_len, "a loop body's flow keeps the names before it");
  auto entries_of = [&](NameId n, size_t position) {
    MergeBranchEntries entries;
    for (Flow *b : merge_set)
      entries.push_back(MergeBranchEntry{entry_in(*b, n, position), b->termination_key});
    return entries;
  };
  // The kept names in the base's order, then those new in the merge set in order of
  // appearance: the order in which merges make their keys.
  std::vector<FlowInfo> merged_kept;
  merged_kept.reserve(keep.entries.len());
  for (size_t k = 0; k < keep.entries.len(); ++k) {
    NameId n = keep.entries.key_at(k);
    merged_kept.push_back(merged_flow_info(n, &keep.entries.value_at_index(k),
                                           entries_of(n, keep.positions[k]), range, style,
                                           merge_set.size()));
  }
  std::vector<std::pair<NameId, FlowInfo>> added;
  SmallSet<NameId> seen;
  for (Flow *b : merge_set) {
    for (size_t i = base_len; i < b->info.len(); ++i) {
      NameId n = b->info.key_at(i);
      // Merged already when met in an earlier flow.
      if (seen.insert(n)) continue;
      added.emplace_back(
          n, merged_flow_info(n, nullptr, entries_of(n, i), range, style, merge_set.size()));
    }
  }
  FlowNames info;
  info.swap(carrier.info);
  if (info.len() > base_len) info.truncate(base_len);
  size_t k = 0;
  for (size_t i = 0; i < base_len; ++i) {
    if (k < keep.positions.size() && keep.positions[k] == i) {
      info.set_at(i, merged_kept[k++]);
      continue;
    }
    // A name the loop leaves alone: every flow holds its value from before the loop, whose
    // loop default is that value too (else the loop keeps it), so the merge reads it as is.
    FlowInfo e = info.value_at_index(i);
    Idx<Key> idx = e.idx();
    e.narrow = idx;
    e.narrow_depth = 1;
    e.loop_default = idx;
    info.set_at(i, e);
  }
  for (auto &[n, merged] : added) info.insert(n, merged);
  result.info = std::move(info);
  current().flow = std::move(result);
}

Flow BindingsBuilder::full_loop_base(const Loop &loop, const LoopKeep &keep, const Flow &carrier) {
  Flow out = loop.base;
  out.info = FlowNames::with_capacity(keep.base_len);
  size_t k = 0;
  for (size_t i = 0; i < keep.base_len; ++i) {
    if (k < keep.positions.size() && keep.positions[k] == i) {
      out.info.insert(keep.entries.key_at(k), keep.entries.value_at_index(k));
      ++k;
    } else {
      out.info.insert(carrier.info.key_at(i), carrier.info.value_at_index(i));
    }
  }
  return out;
}

Flow BindingsBuilder::merged_flow_facts(const Flow &base, std::span<Flow *const> merge_set,
                                        bool all_terminated, TextRange range, MergeStyle style) {
  bool loop = is_loop_style(style);
  Flow result;
  result.note_definitions_changed();
  result.has_terminated = all_terminated;
  if (all_terminated) {
    for (Flow *b : merge_set)
      result.terminated_by_raise = result.terminated_by_raise || b->terminated_by_raise;
  }
  result.is_unreachable = true;
  for (Flow *b : merge_set) result.is_unreachable = result.is_unreachable && b->is_unreachable;
  if (style == MergeStyle::LoopMayBeSkipped)
    result.is_unreachable = result.is_unreachable && base.is_unreachable;
  if (!merge_set.empty()) {
    result.last_function_def = merge_set.front()->last_function_def;
    for (Flow *b : merge_set) {
      if (b->last_function_def != result.last_function_def) {
        result.last_function_def = std::nullopt;
        break;
      }
    }
  }
  // The lists below hold about one entry per merged flow and are made once per merge: inline
  // storage keeps the common merge of a few branches free of allocations.
  if (!loop && !all_terminated) {
    boost::container::small_vector<Idx<Key>, 4> keys;
    bool missing = false;
    for (Flow *b : merge_set) {
      if (!b->termination_key) {
        missing = true;
        break;
      }
      if (std::find(keys.begin(), keys.end(), *b->termination_key) == keys.end()) {
        keys.push_back(*b->termination_key);
      }
    }
    if (!missing && keys.size() == 1) {
      result.termination_key = keys.front();
    } else if (!missing && keys.size() > 1) {
      Idx<Key> idx = keys_.key_idx(Key::range_key(KeyKind::FlowTermination, range));
      std::vector<BranchInfo> infos;
      for (Idx<Key> k : keys) infos.push_back(BranchInfo{k, k});
      keys_.insert_idx(idx,
                       Binding::phi(JoinStyleKind::SimpleMerge, {}, keys_.list(std::move(infos))));
      result.termination_key = idx;
    }
  }
  {
    boost::container::small_vector<const ExcludedNonePairs *, 8> lists;
    for (Flow *b : merge_set) lists.push_back(&b->excluded_none_pairs);
    if (style == MergeStyle::LoopMayBeSkipped) lists.push_back(&base.excluded_none_pairs);
    if (!lists.empty())
      result.excluded_none_pairs = ExcludedNonePairs::intersection(items_of(lists));
  }
  // Initialization of attributes assigned through a method's receiver.
  {
    boost::container::small_vector<const Flow *, 8> participants;
    for (Flow *b : merge_set) {
      if (!b->is_unreachable) participants.push_back(b);
    }
    if (style == MergeStyle::LoopMayBeSkipped ||
        (style == MergeStyle::LoopDefinitelyRuns && merge_set.empty())) {
      participants.push_back(&base);
    }
    SmallSet<NameId> names;
    for (const Flow *p : participants) {
      for (const auto &[n, st] : p->initialization) names.insert(n);
    }
    for (NameId n : names) {
      boost::container::small_vector<InitializationBranch, 8> inputs;
      for (const Flow *p : participants) {
        inputs.push_back(InitializationBranch{p->initialization.get(n), p->termination_key});
      }
      result.initialization.insert(n, merge_initialization(out_.unset_nodes_, items_of(inputs)));
    }
  }
  return result;
}

FlowInfo BindingsBuilder::merged_flow_info(NameId name, const FlowInfo *base,
                                           MergeBranchEntries branches, TextRange range,
                                           MergeStyle style, size_t merge_set_size) {
  bool loop = is_loop_style(style);
  // Once one name of this merge has its key, every later name probes for its own and may then
  // make it: the key is hashed once for both.
  std::optional<Hashed<Key>> phi;
  OptIdx<Key> existing;
  if (keys_.has_phi_at(range)) {
    phi.emplace(Key::phi(name, range));
    existing = keys_.existing_phi_hashed(*phi);
  }
  OptIdx<Key> base_idx;
  OptIdx<Key> loop_prior;
  size_t base_entry = SIZE_MAX;
  if (base != nullptr) {
    base_idx = base->idx();
    if (loop) {
      base_entry = branches.size();
      branches.push_back(MergeBranchEntry{base, {}});
      loop_prior = base->loop_default;
    }
  }
  const bool base_narrowed = loop && base != nullptr && entered_narrowed(*base);
  // Each list below is made once per merged name and holds about one entry per branch: inline
  // storage keeps the merge of a name free of allocations.
  boost::container::small_vector<Idx<Key>, 4> back_narrowings;
  MergeKeyList indices;
  MergeKeyList value_indices;
  boost::container::small_vector<BranchInfo, 8> branch_infos;
  boost::container::small_vector<FlowStyle, 8> styles;
  // A value's flows are counted here; their termination keys are gathered again below only
  // for the rare value that needs them (a maybe-initialized style).
  struct Record {
    uint32_t style_position;
    uint32_t holders;
    // Every flow that holds the value has a termination key.
    bool keyed;
  };
  // By value key, in order of first appearance (a few entries: scanned, not hashed).
  boost::container::small_vector<std::pair<Idx<Key>, Record>, 8> records;
  size_t defining = 0;
  size_t pending = 0;
  size_t missing = (style == MergeStyle::LoopMayBeSkipped && base == nullptr) ? 1 : 0;
  boost::container::small_vector<Idx<Key>, 8> unset_keys;
  for (size_t i = 0; i < branches.size(); ++i) {
    const MergeBranchEntry &entry = branches[i];
    const FlowInfo *fi = entry.flow_info;
    bool is_pending = fi != nullptr && fi->value &&
                      fi->style.kind == FlowStyle::Kind::PossiblyUninitialized &&
                      entry.termination_key.has_value();
    bool defines = fi != nullptr && fi->value && fi->style.kind != FlowStyle::Kind::Uninitialized &&
                   !is_pending;
    if (is_pending) ++pending;
    if (!defines && !(i == base_entry && style == MergeStyle::LoopDefinitelyRuns)) {
      if (entry.termination_key) {
        unset_keys.push_back(*entry.termination_key);
      } else {
        ++missing;
      }
    }
    if (fi == nullptr) continue;
    Idx<Key> idx = fi->idx();
    if (!(existing && *existing == idx))
      branch_infos.push_back(BranchInfo{idx, entry.termination_key});
    if (fi->value) {
      if (defines) ++defining;
      if (existing && *existing == *fi->value) {
        // A flow that still reads the loop head's own value may have narrowed it since (an
        // attribute store, a test). When the name entered the loop narrowed, the head joins
        // that narrowing with the back edge's; else the head reads the value, whose declared
        // type takes in every store already, and an empty container keeps its first use.
        if (idx != *existing && base_narrowed) back_narrowings.push_back(idx);
        continue;
      }
      value_indices.insert(*fi->value);
      if (!is_pending) {
        auto known = std::find_if(records.begin(), records.end(),
                                  [&](const auto &r) { return r.first == *fi->value; });
        if (known != records.end()) {
          Record *r = &known->second;
          ++r->holders;
          r->keyed = r->keyed && entry.termination_key.has_value();
        } else {
          records.emplace_back(*fi->value, Record{static_cast<uint32_t>(styles.size()), 1,
                                                  entry.termination_key.has_value()});
          styles.push_back(fi->style);
        }
      }
    }
    indices.insert(idx);
  }
  // Only when no path reassigns the name: the head is then the narrowing it entered with,
  // joined with those of the back edges, and that narrowing is its value on the way round.
  if (!back_narrowings.empty() && value_indices.len() <= 1) {
    for (Idx<Key> k : back_narrowings) indices.insert(k);
    loop_prior = base->idx();
  }
  for (const auto &[value, rec] : records) {
    if (!rec.keyed) continue;
    FlowStyle &st = styles[rec.style_position];
    if (st.kind != FlowStyle::Kind::MaybeInitialized || rec.holders >= branches.size()) continue;
    // The termination keys of the flows counted for this value above, in branch order.
    boost::container::small_vector<Idx<Key>, 4> keys;
    for (const MergeBranchEntry &entry : branches) {
      const FlowInfo *fi = entry.flow_info;
      if (fi == nullptr || !fi->value || *fi->value != value) continue;
      if (existing && *existing == *fi->value) continue;
      bool is_pending = fi->style.kind == FlowStyle::Kind::PossiblyUninitialized &&
                        entry.termination_key.has_value();
      if (!is_pending) keys.push_back(*entry.termination_key);
    }
    UnsetNodeId id = out_.unset_nodes_.push(items_of(keys), st.ids().span());
    st = FlowStyle::maybe_initialized(List<UnsetNodeId>::make(keys_.arena(), {id}));
  }
  enum class Outcome { Initialized, NotInitialized, Deferred };
  Outcome outcome;
  size_t paths = merge_set_size + (style == MergeStyle::LoopMayBeSkipped ? 1 : 0);
  std::optional<UnsetNodeId> deferred_id;
  if (defining == paths) {
    outcome = Outcome::Initialized;
  } else if (style == MergeStyle::LoopDefinitelyRuns && base != nullptr && base->value) {
    outcome = Outcome::Initialized;
  } else if (missing > 0) {
    outcome = Outcome::NotInitialized;
  } else if (defining == 0 && pending == 0) {
    outcome = Outcome::NotInitialized;
  } else if (unset_keys.empty()) {
    outcome = Outcome::Initialized;
  } else {
    outcome = Outcome::Deferred;
    deferred_id = out_.unset_nodes_.push(items_of(unset_keys), {});
  }
  FlowStyle merged;
  switch (outcome) {
  case Outcome::Initialized:
    merged = merged_style(items_of(styles), true, style, keys_.arena());
    break;
  case Outcome::NotInitialized:
    merged = merged_style(items_of(styles), false, style, keys_.arena());
    break;
  case Outcome::Deferred: {
    boost::container::small_vector<FlowStyle, 8> kept;
    for (const FlowStyle &s : styles) {
      if (s.kind != FlowStyle::Kind::Uninitialized) kept.push_back(s);
    }
    kept.push_back(
        FlowStyle::maybe_initialized(List<UnsetNodeId>::make(keys_.arena(), {*deferred_id})));
    FlowStyle a = kept.front();
    for (size_t i = 1; i < kept.size(); ++i) {
      if (!fold_style(a, kept[i], style, keys_.arena())) break;
    }
    merged = a;
    break;
  }
  }
  JoinStyleKind join = JoinStyleKind::SimpleMerge;
  if (base != nullptr)
    join = value_indices.len() >= 2 ? JoinStyleKind::ReassignmentOf : JoinStyleKind::NarrowOf;
  Idx<Key> m = merge_idxs(indices.span(), name, range, existing, loop_prior, join, base_idx,
                          items_of(branch_infos), phi ? &*phi : nullptr);
  FlowInfo out;
  if (value_indices.len() >= 2) {
    out.style = merged;
    out.value = m;
    out.narrow_depth = 0;
  } else if (value_indices.len() == 1) {
    out.style = merged;
    out.value = *value_indices.begin();
    out.narrow = m;
    out.narrow_depth = 1;
  } else {
    out.narrow = m;
    out.narrow_depth = 1;
  }
  if (loop && base != nullptr && base->value && !current().loops.empty()) {
    out.loop_default = base->loop_default;
  } else {
    out.loop_default = m;
  }
  return out;
}

Idx<Key> BindingsBuilder::merge_idxs(std::span<const Idx<Key>> indices, NameId name,
                                     TextRange range, OptIdx<Key> existing, OptIdx<Key> loop_prior,
                                     JoinStyleKind join, OptIdx<Key> join_base,
                                     std::span<const BranchInfo> branch_infos,
                                     const Hashed<Key> *phi) {
  if (indices.size() == 1) {
    Idx<Key> c = indices.front();
    if (existing) keys_.insert_idx(*existing, Binding::forward(c));
    return c;
  }
  Idx<Key> target = existing ? *existing
                    : phi    ? keys_.phi_key_hashed(*phi, range)
                             : keys_.phi_key(name, range);
  if (loop_prior) {
    auto *data = keys_.arena().make<LoopPhiData>(
        LoopPhiData{*loop_prior, List<Idx<Key>>::make(keys_.arena(), indices)});
    keys_.insert_idx(target, Binding::boxed(BindingKind::LoopPhi, data));
  } else {
    OptIdx<Key> base = join == JoinStyleKind::SimpleMerge ? OptIdx<Key>() : join_base;
    keys_.insert_idx(target,
                     Binding::phi(join, base, List<BranchInfo>::make(keys_.arena(), branch_infos)));
  }
  return target;
}

void BindingsBuilder::merge_with_narrows(Flow saved, const SmallSet<NameId> &skip, TextRange range,
                                         const SuppressedExceptionData *suppressed) {
  struct Candidate {
    NameId name;
    Idx<Key> a, b, c;
  };
  std::vector<Candidate> candidates;
  auto chain_reaches = [&](Idx<Key> i, Idx<Key> c) {
    for (int step = 0; step < 100 && i != c; ++step) {
      const Binding *bi = keys_.binding_at(i);
      if (bi == nullptr || bi->kind() != BindingKind::Narrow ||
          !bi->narrow_data().op.is_plain_root()) {
        return false;
      }
      i = bi->key_idx();
    }
    return i == c;
  };
  for (const auto &[name, s_entry] : saved.info) {
    if (skip.contains(name)) continue;
    const StaticInfo *st = current().stat.get(name);
    if (st == nullptr || st->style.kind != StaticStyle::Kind::SingleDef) continue;
    const FlowInfo *c_entry = current().flow.info.get(name);
    if (c_entry == nullptr || !s_entry.value || !c_entry->value) continue;
    if (*s_entry.value != *c_entry->value || !(s_entry.style == c_entry->style)) continue;
    const FlowStyle &style = s_entry.style;
    if (style.is_uninitialized_like() ||
        (style.kind == FlowStyle::Kind::ClassField && style.p == nullptr)) {
      continue;
    }
    const Binding *vb = keys_.binding_at(*s_entry.value);
    if (vb == nullptr ||
        (vb->kind() != BindingKind::NameAssign && vb->kind() != BindingKind::FunctionParameter)) {
      continue;
    }
    Idx<Key> a = s_entry.idx();
    Idx<Key> b = c_entry->idx();
    Idx<Key> c = *s_entry.value;
    if (a == b) continue;
    if (!chain_reaches(a, c) || !chain_reaches(b, c)) continue;
    candidates.push_back(Candidate{name, a, b, c});
  }
  if (candidates.empty()) return;
  Idx<Key> s = keys_.key_idx(Key::range_key(KeyKind::SuppressionNarrow, range));
  keys_.insert_idx(s, Binding::boxed(BindingKind::SuppressedException, suppressed));
  for (const Candidate &cand : candidates) {
    MergeKeyList set;
    set.insert(cand.a);
    set.insert(cand.b);
    const BranchInfo branches[] = {BranchInfo{cand.b, {}}, BranchInfo{cand.a, s}};
    Idx<Key> n =
        merge_idxs(set.span(), cand.name, range, {}, {}, JoinStyleKind::NarrowOf, cand.c, branches);
    scopes_.narrow_in_current_flow(cand.name, n);
  }
}

// ---- Loops

void BindingsBuilder::propagate_new_flow_entries_to_loop_base() {
  TORVANE_CHECK(!current().loops.empty() && !loop_keeps_.empty(),
                "propagate_new_flow_entries_to_loop_base called outside of a loop");
  LoopKeep &keep = loop_keeps_.back();
  const FlowNames &from = current().flow.info;
  // Only a kept entry can differ from the flow's; names the flow added since join the base.
  for (size_t k = 0; k < keep.entries.len(); ++k) {
    FlowInfo &e = keep.entries.value_at_index_mut(k);
    const FlowInfo &entry = from.value_at_index(keep.positions[k]);
    bool into_uninit = e.value && e.style.reads_uninitialized();
    bool from_uninit = entry.value && entry.style.reads_uninitialized();
    if (into_uninit && !from_uninit) e = entry;
  }
  for (size_t i = keep.base_len; i < from.len(); ++i) {
    keep.entries.insert(from.key_at(i), from.value_at_index(i));
    keep.positions.push_back(static_cast<uint32_t>(i));
  }
  keep.base_len = std::max(keep.base_len, from.len());
}

bool BindingsBuilder::entered_narrowed(const FlowInfo &entry) const {
  if (!entry.value) return false;
  return entry.idx() != *entry.value || narrowed_placeholders_.contains(*entry.value);
}

void BindingsBuilder::setup_loop(py::NodeRef stmt, const SmallSet<NameId> &skip) {
  const TextRange range = stmt.range();
  const LoopNames &changed = loop_names_.of(stmt);
  Scope &s = current();
  Flow body = std::move(s.flow);
  Loop loop;
  LoopKeep keep;
  {
    FlowNames info;
    info.swap(body.info);
    loop.base = body;
    body.info = std::move(info);
  }
  body.excluded_none_pairs.clear();
  keep.base_len = body.info.len();
  const uint32_t serial = ++s.loop_serial;
  loop.serial = serial;
  for (size_t i = 0; i < body.info.len(); ++i) {
    NameId name = body.info.key_at(i);
    // A copy, written back only where the loop head changes it.
    FlowInfo entry = body.info.value_at_index(i);
    // The loop keeps what its body may change; a merge in the body may also rewrite a loop
    // default other than the value and the unset points of a name that may be unset.
    bool kept = !entry.value || changed.may_change(keys_.table().names().name(name)) ||
                entry.style.is_uninitialized_like() || entry.loop_default != entry.idx();
    if (kept) {
      keep.entries.insert(name, entry);
      keep.positions.push_back(static_cast<uint32_t>(i));
    }
    if (skip.contains(name)) continue;
    // A name the loop cannot change reads the same value at the head on every iteration: the
    // placeholder would only forward to it. One without a value still gets its placeholder,
    // which marks it as set by an earlier iteration.
    if (entry.value && !changed.may_change(keys_.table().names().name(name))) continue;
    if (entry.value && (entry.style.kind == FlowStyle::Kind::MergeableImport ||
                        entry.style.kind == FlowStyle::Kind::ImportFrom ||
                        entry.style.kind == FlowStyle::Kind::ImportAs)) {
      const StaticInfo *st = s.stat.get(name);
      if (st == nullptr) continue;
      bool before_loop = st->last_range.end <= range.start;
      bool fixed_style = st->style.kind == StaticStyle::Kind::SingleDef ||
                         st->style.kind == StaticStyle::Kind::ImplicitBuiltin ||
                         (st->style.kind == StaticStyle::Kind::Import &&
                          entry.style.kind == FlowStyle::Kind::MergeableImport);
      if (fixed_style && before_loop) continue;
    }
    Idx<Key> p = keys_.phi_key(name, range);
    LoopPlaceholder link{static_cast<uint32_t>(s.loops.size()), serial, {}};
    if (entry.value && s.loop_placeholders.get(*entry.value) != nullptr) link.outer = entry.value;
    s.loop_placeholders.insert(p, link);
    if (entry.value) {
      if (entered_narrowed(entry)) narrowed_placeholders_.insert(p);
      // A read in the body goes through the loop head, which also sees the back edges; a
      // narrowing from before the loop reaches it through the head's entry from outside.
      entry.value = p;
      entry.narrow = {};
      entry.narrow_depth = 0;
    } else {
      entry.value = p;
      entry.style = FlowStyle::of(FlowStyle::Kind::LoopRecursion);
      entry.narrow = {};
    }
    body.info.set_at(i, entry);
  }
  // A name the loop deletes may be unset at the head on a later iteration; whether a back
  // edge really arrives without it is known only once the body is bound (`teardown_loop`).
  for (const py::Name &deleted : changed.deleted) {
    std::optional<NameId> name = keys_.table().names().find(deleted);
    if (!name || skip.contains(*name)) continue;
    FlowInfo *entry = body.info.get_mut(*name);
    if (entry == nullptr || !entry->value) continue;
    const FlowStyle &was = entry->style;
    if (was.kind == FlowStyle::Kind::PossiblyUninitialized ||
        was.kind == FlowStyle::Kind::Uninitialized) {
      continue;
    }
    UnsetNodeId head = out_.unset_nodes_.push({}, {});
    std::vector<UnsetNodeId> ids{head};
    if (was.kind == FlowStyle::Kind::MaybeInitialized)
      ids.insert(ids.end(), was.ids().begin(), was.ids().end());
    std::sort(ids.begin(), ids.end());
    entry->style = FlowStyle::maybe_initialized(keys_.list(std::move(ids)));
    loop.deleted_at_head.emplace_back(*name, head);
  }
  loop.range = range;
  loop.finally_depth = s.finally_depth;
  s.flow = std::move(body);
  s.loops.push_back(std::move(loop));
  scopes_.note_loops_changed();
  loop_keeps_.push_back(std::move(keep));
}

void BindingsBuilder::settle_deleted_at_head(const Loop &loop, const std::vector<Flow> &continues) {
  if (loop.deleted_at_head.empty()) return;
  std::vector<const Flow *> back_edges;
  for (const Flow &f : continues) back_edges.push_back(&f);
  if (!current().flow.has_terminated) back_edges.push_back(&current().flow);
  UnsetNodes &nodes = out_.unset_nodes_;
  for (const auto &[name, head] : loop.deleted_at_head) {
    bool unconditional = false;
    std::vector<Idx<Key>> keys;
    for (const Flow *f : back_edges) {
      const FlowInfo *entry = f->info.get(name);
      if (entry == nullptr || !entry->value ||
          entry->style.kind == FlowStyle::Kind::Uninitialized ||
          entry->style.kind == FlowStyle::Kind::PossiblyUninitialized) {
        unconditional = true;
        break;
      }
      if (entry->style.kind != FlowStyle::Kind::MaybeInitialized) continue;
      // Points made before the head are read at the head already; a point made in the body
      // (a branch that deleted the name and then called something that may not return) is
      // unset here when its keys say so. Its predecessors are not followed: the head itself
      // or points before it.
      for (UnsetNodeId id : entry->style.ids()) {
        if (id <= head) continue;
        const UnsetNode &point = nodes.get(id);
        if (point.unconditional) unconditional = true;
        keys.insert(keys.end(), point.keys.begin(), point.keys.end());
      }
    }
    if (unconditional || !keys.empty()) nodes.settle(head, keys, unconditional);
  }
}

void BindingsBuilder::teardown_loop(TextRange range, const NarrowOps &facts,
                                    py::NodeList<py::Stmt> &orelse, const NestingContext &parent,
                                    bool infinite, MergeStyle style) {
  TORVANE_CHECK(!current().loops.empty(), "self.loop_depth() > 0");
  bool terminated_by_raise = current().flow.terminated_by_raise;
  Loop loop = std::move(current().loops.back());
  current().loops.pop_back();
  scopes_.note_loops_changed();
  TORVANE_CHECK(!loop_keeps_.empty(), "every open loop keeps its entries");
  LoopKeep keep = std::move(loop_keeps_.back());
  loop_keeps_.pop_back();
  std::vector<Flow> breaks;
  std::vector<Flow> continues;
  for (auto &[exit, flow] : loop.exits) {
    (exit == LoopExit::Break ? breaks : continues).push_back(std::move(flow));
  }
  settle_deleted_at_head(loop, continues);
  std::optional<Flow> base_copy;
  if (!breaks.empty()) base_copy = full_loop_base(loop, keep, breaks.front());
  merge_loop(loop, keep, std::move(continues), range, style);
  bind_narrow_ops(facts.negate(), NarrowUseLocation::span(TextRange::empty_at(range.start)));
  stmts(orelse, parent);
  TextRange start = TextRange::empty_at(range.start);
  if (infinite && breaks.empty()) {
    Flow &f = current().flow;
    f.has_terminated = true;
    f.is_unreachable = true;
    f.terminated_by_raise = terminated_by_raise;
  } else if (infinite) {
    Flow after = std::move(current().flow);
    (void)after;
    current().flow = Flow();
    merge_flow(std::move(*base_copy), std::move(breaks), start, MergeStyle::Exclusive);
  } else if (!breaks.empty()) {
    merge_flow(std::move(*base_copy), std::move(breaks), start, MergeStyle::Inclusive);
  }
}

} // namespace torvane::binding
