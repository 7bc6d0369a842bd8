#include "lib/alt/answers/scc.h"

#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace torvane::alt {

std::string debug_collector(const error::ErrorCollector *errors) {
  if (!errors) return "None";
  return fmt::format("Some(ErrorCollector {{ module_info: {}, style: {}, .. }})",
                     errors->module().name(),
                     errors->style() == error::ErrorStyle::Delayed ? "Delayed" : "Never");
}

std::string SccNodeState::debug() const {
  switch (kind) {
  case SccNodeStateKind::Fresh:
    return "Fresh";
  case SccNodeStateKind::InProgress:
    return "InProgress";
  case SccNodeStateKind::HasPlaceholder:
    return fmt::format("HasPlaceholder(Var({}))", placeholder.id.get());
  case SccNodeStateKind::Done:
    return fmt::format("Done {{ errors: {}, traces: {} }}", debug_collector(errors()),
                       traces() ? "Some(" + traces()->debug() + ")" : std::string("None"));
  }
  TORVANE_UNREACHABLE("node state kind");
}

// --- SccMembers

SccNodeState &SccMembers::at(const CalcId &k) {
  iterator it = find(k);
  TORVANE_CHECK(it != end(), "a group member's state is read only for a member");
  return it->second;
}

const SccNodeState &SccMembers::at(const CalcId &k) const {
  const_iterator it = find(k);
  TORVANE_CHECK(it != end(), "a group member's state is read only for a member");
  return it->second;
}

std::pair<SccMembers::iterator, bool> SccMembers::try_emplace(const CalcId &k,
                                                              SccNodeState &&state) {
  if (Slot *held = slot_of(k)) return {iterator(this, kNotWalked, &held->value), false};
  TORVANE_CHECK(slots_.size() < UINT32_MAX, "a group holds fewer than 2^32 members");
  if (state.kind == SccNodeStateKind::Fresh) fresh_unsorted_ = true;
  Slot &slot = slots_.emplace_back(static_cast<uint32_t>(slots_.size()), k, std::move(state));
  ++live_;
  index_inserted(slot);
  return {iterator(this, kNotWalked, &slot.value), true};
}

void SccMembers::index_inserted(Slot &slot) {
  if (indexed_) {
    index_.set(slot.value.first, &slot);
  } else if (live_ >= kDenseFrom) {
    for (Slot &s : slots_) {
      if (s.alive) index_.set(s.value.first, &s);
    }
    indexed_ = true;
    listed_ = {};
    small_.clear();
  } else {
    listed_.push_back(Listed{slot.value.first, &slot});
    small_.insert(slot.value.first, static_cast<uint32_t>(listed_.size() - 1));
  }
}

size_t SccMembers::erase(const CalcId &k) {
  Slot *slot = slot_of(k);
  if (slot == nullptr) return 0;
  if (indexed_) {
    index_.clear(k);
  } else {
    auto listed = std::find_if(listed_.begin(), listed_.end(),
                               [&](const Listed &l) { return l.slot == slot; });
    *listed = listed_.back();
    listed_.pop_back();
    // A few members at most: filed again rather than deleted from the probe sequences.
    small_.clear();
    for (size_t at = 0; at < listed_.size(); ++at)
      small_.insert(listed_[at].key, static_cast<uint32_t>(at));
  }
  slot->alive = false;
  --live_;
  if (slot->at < sorted_) ++left_in_order_;
  // What the state held goes now; the slot stays until the sorted list drops it.
  slot->value.second = SccNodeState{};
  return 1;
}

// Sorts `joined` by key, a byte at a time from the lowest (each pass stable), reading only the
// bytes a key can have (the family's and the index's four): a group of thousands of members is
// sorted in a few walks rather than a comparison sort's many steps of two keys each.
void SccMembers::radix_sort_by_key(std::vector<Joined> &joined) {
  std::vector<Joined> other(joined.size());
  for (const unsigned shift : {0u, 8u, 16u, 24u, 32u}) {
    std::array<size_t, 257> start{};
    for (const Joined &j : joined) ++start[((j.key >> shift) & 0xff) + 1];
    // Every key has this byte alike: the pass would not move anything.
    if (std::find(start.begin() + 1, start.end(), joined.size()) != start.end()) continue;
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (const Joined &j : joined) other[start[(j.key >> shift) & 0xff]++] = j;
    joined.swap(other);
  }
}

void SccMembers::sort_joined(std::vector<Joined> &joined) {
  auto by_calc = [](const Joined &a, const Joined &b) {
    return a.slot->value.first < b.slot->value.first;
  };
  if (joined.size() < 64) {
    std::sort(joined.begin(), joined.end(), [&](const Joined &a, const Joined &b) {
      return a.key != b.key ? a.key < b.key : by_calc(a, b);
    });
    return;
  }
  radix_sort_by_key(joined);
  // Keys of several modules with one family and index: in the order of their modules.
  for (auto run = joined.begin(); run != joined.end();) {
    auto next = std::find_if(run, joined.end(), [&](const Joined &j) { return j.key != run->key; });
    if (next - run > 1) std::sort(run, next, by_calc);
    run = next;
  }
}

void SccMembers::ensure_order() const {
  // Up to date, or with few enough slots of members that left that a walk skips them cheaply.
  if (sorted_ == slots_.size() && left_in_order_ * 2 <= order_.size()) return;
  if (left_in_order_ != 0) {
    std::erase_if(order_, [](const Slot *slot) { return !slot->alive; });
    left_in_order_ = 0;
  }
  // The members that joined since are sorted apart, by family and index as one integer first:
  // only keys of two modules that agree in both compare their modules.
  std::vector<Joined> joined;
  joined.reserve(slots_.size() - sorted_);
  for (auto it = slots_.begin() + static_cast<std::ptrdiff_t>(sorted_); it != slots_.end(); ++it) {
    if (!it->alive) continue;
    const CalcId &k = it->value.first;
    // A const walk still hands out the members as the group holds them.
    joined.push_back(Joined{(uint64_t{k.family()} << 32) | k.idx(), const_cast<Slot *>(&*it)});
  }
  sorted_ = slots_.size();
  fresh_unsorted_ = false;
  sort_joined(joined);
  auto by_calc = [](const Slot *a, const Slot *b) { return a->value.first < b->value.first; };
  const auto sorted_end = static_cast<std::ptrdiff_t>(order_.size());
  for (const Joined &j : joined) order_.push_back(j.slot);
  std::inplace_merge(order_.begin(), order_.begin() + sorted_end, order_.end(), by_calc);
  ++order_version_;
}

std::optional<CalcId> SccMembers::first_fresh_from(const std::optional<CalcId> &from) const {
  // The members that joined since the last update are none of them Fresh unless the flag says
  // so: then they must be in the list before it is scanned.
  if (fresh_unsorted_) ensure_order();
  size_t at = 0;
  if (from) {
    // The last scan's member, if it is `from` and the list has not changed since; else a search.
    if (scan_.version == order_version_ && scan_.at < order_.size() &&
        order_[scan_.at]->value.first == *from) {
      at = scan_.at;
    } else {
      at = static_cast<size_t>(std::lower_bound(order_.begin(), order_.end(), *from,
                                                [](const Slot *slot, const CalcId &k) {
                                                  return slot->value.first < k;
                                                }) -
                               order_.begin());
    }
  }
  for (; at < order_.size(); ++at) {
    const Slot *slot = order_[at];
    if (slot->alive && slot->value.second.kind == SccNodeStateKind::Fresh) {
      scan_ = Scan{order_version_, at};
      return slot->value.first;
    }
  }
  return std::nullopt;
}

// --- GenerationSlots

void GenerationSlots::insert(const CalcId &k, size_t slot) {
  if (const size_t at = position_of(k); at != kNone) {
    entries_[at].second = slot;
    return;
  }
  TORVANE_CHECK(entries_.size() < UINT32_MAX, "a generation holds fewer than 2^32 keys");
  entries_.emplace_back(k, slot);
  if (indexed_) {
    index_.set(k, static_cast<uint32_t>(entries_.size() - 1));
  } else if (entries_.size() >= kDenseFrom) {
    for (size_t i = 0; i < entries_.size(); ++i)
      index_.set(entries_[i].first, static_cast<uint32_t>(i));
    indexed_ = true;
    small_.clear();
  } else {
    small_.insert(k, static_cast<uint32_t>(entries_.size() - 1));
  }
}

// --- AnswerGeneration

std::optional<size_t> AnswerGeneration::index(const CalcId &key) const {
  auto map = slot_of_.borrow();
  const size_t *slot = map->get(key);
  if (slot == nullptr) return std::nullopt;
  return *slot;
}

size_t AnswerGeneration::insert(const CalcId &key, AnyAnswer answer) {
  answers_.push_back(std::move(answer));
  size_t slot = answers_.size() - 1;
  auto map = const_cast<BorrowCell<SlotMap> &>(slot_of_).borrow_mut();
  map->insert(key, slot);
  return slot;
}

AnyAnswer &AnswerGeneration::answer_at(size_t slot) {
  TORVANE_CHECK(slot < answers_.size(), "answer slot {} beyond the generation's {} answers", slot,
                answers_.size());
  return answers_[slot];
}

std::pair<AnswerGeneration::SlotMap, std::deque<AnyAnswer>> AnswerGeneration::take_all() {
  auto map = slot_of_.borrow_mut();
  return {std::exchange(*map, {}), std::exchange(answers_, {})};
}

// --- SccAnswers

namespace {

// Where each key of `generations` is found first, in list order.
SccAnswers::LocatedMap locate_all(const std::vector<GenerationRef> &generations) {
  SccAnswers::LocatedMap out;
  for (const GenerationRef &g : generations) {
    auto slots = g->slot_of().borrow();
    for (const auto &[key, slot] : *slots) out.entry(key).or_insert(SccAnswers::Located{g, slot});
  }
  return out;
}

// The lookup of `first`'s lists followed by `second`'s: a key of both is found in `first`. The
// smaller map goes into the larger, so that folding in a group one member at a time stays
// linear.
SccAnswers::LocatedMap combine_located(SccAnswers::LocatedMap first,
                                       SccAnswers::LocatedMap second) {
  if (first.size() >= second.size()) {
    for (auto &[key, where] : second) first.entry(key).or_insert(std::move(where));
    return first;
  }
  for (auto &[key, where] : first) second.insert(key, std::move(where));
  return second;
}

std::optional<SccAnswers::Place> place_in(const std::vector<GenerationRef> &generations,
                                          const SccAnswers::LocatedMap &located, bool merged,
                                          const CalcId &key) {
  if (merged) {
    const SccAnswers::Located *at = located.get(key);
    if (at == nullptr) return std::nullopt;
    return SccAnswers::Place{&at->first, at->second};
  }
  for (const GenerationRef &g : generations) {
    if (auto slot = g->index(key)) return SccAnswers::Place{&g, *slot};
  }
  return std::nullopt;
}

std::optional<SccAnswers::Located> located_at(std::optional<SccAnswers::Place> place) {
  if (!place) return std::nullopt;
  return SccAnswers::Located{*place->first, place->second};
}

} // namespace

SccAnswers::Located SccAnswers::insert_current(const CalcId &key, AnyAnswer answer) {
  TORVANE_CHECK(!current.empty(), "a group has a current generation");
  if (!merged) {
    const GenerationRef &target = current.front();
    size_t slot = target->insert(key, std::move(answer));
    return {target, slot};
  }
  Hashed<CalcId> hashed(key);
  if (Located *at = current_slots.get_mut_hashed(hashed)) {
    at->second = at->first->insert(key, std::move(answer));
    return *at;
  }
  const GenerationRef &target = current.front();
  size_t slot = target->insert(key, std::move(answer));
  current_slots.insert_hashed_unique_unchecked(std::move(hashed), Located{target, slot});
  return {target, slot};
}

std::optional<SccAnswers::Located> SccAnswers::find_current(const CalcId &key) const {
  return located_at(place_current(key));
}

std::optional<SccAnswers::Located> SccAnswers::find_previous(const CalcId &key) const {
  return located_at(place_previous(key));
}

std::optional<SccAnswers::Place> SccAnswers::place_current(const CalcId &key) const {
  return place_in(current, current_slots, merged, key);
}

std::optional<SccAnswers::Place> SccAnswers::place_previous(const CalcId &key) const {
  return place_in(previous, previous_slots, merged, key);
}

void SccAnswers::make_merged() {
  if (merged) return;
  current_slots = locate_all(current);
  previous_slots = locate_all(previous);
  merged = true;
}

SccAnswers SccAnswers::merge(SccAnswers accumulator, SccAnswers incoming) {
  accumulator.make_merged();
  incoming.make_merged();
  SccAnswers out;
  out.merged = true;
  out.current = std::move(accumulator.current);
  out.previous = std::move(accumulator.previous);
  for (GenerationRef &g : incoming.current) out.current.push_back(std::move(g));
  for (GenerationRef &g : incoming.previous) out.previous.push_back(std::move(g));
  out.current_slots =
      combine_located(std::move(accumulator.current_slots), std::move(incoming.current_slots));
  out.previous_slots =
      combine_located(std::move(accumulator.previous_slots), std::move(incoming.previous_slots));
  return out;
}

std::optional<GenerationRef> SccAnswers::take_newest(const SccMembers &members) {
  // Where each member's newest answer is, by address: the lookup maps hold generations too.
  std::vector<std::pair<AnswerGeneration *, size_t>> at;
  at.reserve(members.size());
  for (const auto &[member, state] : members) {
    std::optional<Located> found = find_current(member);
    at.emplace_back(found ? found->first.get() : nullptr, found ? found->second : 0);
  }
  current_slots = {};
  previous_slots = {};
  previous.clear();
  for (const GenerationRef &g : current) {
    if (g.use_count() != 1) return std::nullopt;
  }
  auto newest = std::make_shared<AnswerGeneration>(members.size());
  size_t i = 0;
  for (const auto &[member, state] : members) {
    auto [generation, slot] = at[i++];
    if (generation == nullptr) continue;
    AnyAnswer &answer = generation->answer_at(slot);
    if (!answer.empty()) newest->insert(member, std::move(answer));
  }
  current.clear();
  merged = false;
  return newest;
}

// --- Scc

void Scc::retain_module(const CalcId &k) {
  const AnswersBase *m = k.module_ptr();
  for (const auto &held : modules_) {
    if (held.get() == m) return;
  }
  modules_.push_back(m->shared_from_this());
}

bool Scc::add_member(const CalcId &k, SccNodeState state) {
  auto [it, inserted] = node_state.try_emplace(k, std::move(state));
  if (inserted) {
    retain_module(k);
    if (it->second.kind == SccNodeStateKind::Fresh) note_fresh_member(k);
  }
  return inserted;
}

bool Scc::add_in_progress_members(std::vector<CalcId> keys) {
  bool added = false;
  for (const CalcId &k : keys) {
    if (node_state.try_emplace(k, SccNodeState::in_progress()).second) {
      retain_module(k);
      added = true;
    }
  }
  return added;
}

void Scc::note_fresh_member(const CalcId &k) {
  if (no_fresh_) {
    no_fresh_ = false;
    fresh_scan_from_ = k;
  } else if (fresh_scan_from_ && k < *fresh_scan_from_) {
    fresh_scan_from_ = k;
  }
}

void Scc::combine_fresh_scan(const Scc &other) {
  if (other.no_fresh_) return;
  if (no_fresh_) {
    no_fresh_ = false;
    fresh_scan_from_ = other.fresh_scan_from_;
  } else if (!other.fresh_scan_from_) {
    fresh_scan_from_.reset();
  } else if (fresh_scan_from_ && *other.fresh_scan_from_ < *fresh_scan_from_) {
    fresh_scan_from_ = other.fresh_scan_from_;
  }
}

std::optional<CalcId> Scc::first_fresh_member() {
  if (no_fresh_) return std::nullopt;
  if (std::optional<CalcId> found = node_state.first_fresh_from(fresh_scan_from_)) {
    fresh_scan_from_ = *found;
    return found;
  }
  // Every member was looked at: none is Fresh until one joins or the states are reset.
  no_fresh_ = true;
  fresh_scan_from_.reset();
  return std::nullopt;
}

void Scc::reset_states() {
  for (auto &[member, state] : node_state) state = SccNodeState::fresh();
  fresh_scan_from_.reset();
  no_fresh_ = node_state.empty();
}

void SccMemberHistory::advance(std::unique_ptr<SccDoneRecord> record, bool done) {
  earlier_version = previous_version;
  previous_version = done ? version : 0;
  version = 0;
  previous_tainted = tainted || !done;
  tainted = false;
  std::swap(previous_reads, reads);
  reads.clear();
  previous_record = std::move(record);
  previous_done = done;
}

void Scc::advance_states() {
  for (auto &[member, state] : node_state) {
    const bool done = state.kind == SccNodeStateKind::Done;
    if (SccMemberHistory *history = state.history_if_any())
      history->advance(done ? state.take_record() : nullptr, done);
    state.become(SccNodeState::fresh());
  }
  fresh_scan_from_.reset();
  no_fresh_ = node_state.empty();
}

namespace {

// Moves the states of `from` into `into`; a member of both keeps the more advanced state, and
// on a tie the accumulator's (`into` when `into_is_accumulator`, else `from`).
void merge_node_states(SccMembers &into, SccMembers &from, bool into_is_accumulator) {
  for (auto &[member, state] : from) {
    auto [it, inserted] = into.try_emplace(member, std::move(state));
    if (inserted) continue;
    bool take = into_is_accumulator ? state.progress() > it->second.progress()
                                    : state.progress() >= it->second.progress();
    if (take) it->second = std::move(state);
  }
}

} // namespace

Scc Scc::merge_many(std::vector<Scc> groups, const CalcId &d) {
  TORVANE_CHECK(!groups.empty(), "a merge needs at least one group");
  Scc acc = std::move(groups.front());
  // The stack taken in above the merged anchor is known only from the group anchored there.
  bool absorbed = acc.absorbed;
  uint64_t absorbed_serial = acc.absorbed_serial;
  for (size_t i = 1; i < groups.size(); ++i) {
    Scc &g = groups[i];
    // A member Fresh after the merge was Fresh in the group it came from (a merge keeps the
    // more advanced state), so the lower of the two points finds it.
    acc.combine_fresh_scan(g);
    for (const auto &held : g.modules_) {
      bool have = std::any_of(acc.modules_.begin(), acc.modules_.end(),
                              [&](const auto &m) { return m.get() == held.get(); });
      if (!have) acc.modules_.push_back(held);
    }
    // The smaller map goes into the larger, so that folding a group that grows one member at
    // a time stays linear.
    if (g.node_state.size() > acc.node_state.size()) {
      swap(acc.node_state, g.node_state);
      merge_node_states(acc.node_state, g.node_state, false);
    } else {
      merge_node_states(acc.node_state, g.node_state, true);
    }
    if (g.detected_at < acc.detected_at) acc.detected_at = g.detected_at;
    if (g.anchor_position < acc.anchor_position) {
      absorbed = g.absorbed;
      absorbed_serial = g.absorbed_serial;
    }
    acc.anchor_position = std::min(acc.anchor_position, g.anchor_position);
    if (g.ownership_token < acc.ownership_token) {
      acc.ownership_token = g.ownership_token;
      acc.driver_active = g.driver_active;
    }
    SccIterationState &a = acc.iteration_state;
    a.iteration = std::max(a.iteration, g.iteration_state.iteration);
    a.changed = false;
    a.widened = false;
    a.placeholder_cuts = a.placeholder_cuts || g.iteration_state.placeholder_cuts;
    a.discovering = a.discovering || g.iteration_state.discovering;
    a.previous_reads = {};
    a.answers = SccAnswers::merge(std::move(a.answers), std::move(g.iteration_state.answers));
  }
  if (d < acc.detected_at) acc.detected_at = d;
  acc.absorbed = absorbed;
  acc.absorbed_serial = absorbed_serial;
  return acc;
}

void Scc::absorb_calc_stack_members(const std::vector<CalcId> &stack, size_t start) {
  const bool added =
      start < stack.size() && add_in_progress_members(std::vector<CalcId>(
                                  stack.begin() + static_cast<std::ptrdiff_t>(start), stack.end()));
  if (added && !iteration_state.answers.merged) iteration_state.answers.make_merged();
}

void Scc::reset_for_cold_start() {
  reset_states();
  iteration_state = SccIterationState{};
  iteration_state.answers = SccAnswers::single_fresh(node_state.size());
  iteration_state.iteration = 1;
}

bool Scc::start_discovery_pass(uint32_t iteration) {
  SccIterationState &it = iteration_state;
  std::optional<GenerationRef> newest = it.answers.take_newest(node_state);
  if (!newest) return false;
  std::map<CalcId, HeadWidening> widened_heads = std::move(it.widened_heads);
  // Each member's newest answer is its answer of the pass before now: its history goes on.
  advance_states();
  it = SccIterationState{};
  it.answers = SccAnswers::single_fresh(node_state.size());
  it.answers.previous.push_back(std::move(*newest));
  it.iteration = iteration;
  it.widened_heads = std::move(widened_heads);
  it.discovering = true;
  return true;
}

std::string Scc::display() const {
  std::string members = "[";
  bool first = true;
  for (const auto &[member, state] : node_state) {
    if (!first) members += ", ";
    first = false;
    members += fmt::format("({}, {})", member.debug(), state.debug());
  }
  members += "]";
  return fmt::format("Scc{{node_state: {}, detected_at: {}}}", members, detected_at.display());
}

// --- AnswerScope

const AnyAnswer &AnswerScope::retain_answer(const GenerationRef &generation, size_t slot) {
  if (last_retained_ < retained_generations_.size() &&
      retained_generations_[last_retained_].get() == generation.get()) {
    return retained_generations_[last_retained_]->answer_at(slot);
  }
  size_t index;
  {
    auto slots = generation_slots_.borrow_mut();
    auto it = slots->find(generation.get());
    if (it == slots->end()) {
      retained_generations_.push_back(generation);
      index = retained_generations_.size() - 1;
      slots->emplace(generation.get(), index);
    } else {
      index = it->second;
    }
  }
  last_retained_ = index;
  return retained_generations_[index]->answer_at(slot);
}

void AnswerScope::release_held() {
  // In the order the destructor drops them: the reverse of the members'.
  recent_ = {};
  detached_answers_.reset();
  if (first_provider_count_ != 0) {
    provider_by_module_.borrow_mut()->clear();
    more_providers_.reset();
    for (uint32_t i = 0; i < first_provider_count_; ++i) first_providers_[i] = AnswerProvider{};
    first_provider_count_ = 0;
  }
  if (!retained_generations_.empty()) {
    generation_slots_.borrow_mut()->clear();
    retained_generations_.clear();
  }
}

const AnswerProvider &AnswerScope::provider_at(size_t idx) const {
  TORVANE_CHECK(idx < provider_count(), "assertion failed: idx < self.len()");
  if (idx < kFirstProviders) return first_providers_[idx];
  return (*more_providers_)[idx - kFirstProviders];
}

} // namespace torvane::alt
