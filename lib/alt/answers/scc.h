// The state of one strongly connected group of keys (`Scc`) while its cycle is detected and
// iterated, and the storage of its provisional answers.
//
// A group's answers cannot go into the module answer slots before the group is solved: an
// answer may still change in a later pass. They live in `AnswerGeneration`s instead (one per
// pass, append-only, so a reference handed out stays valid while more answers are added),
// and readers get references that an `AnswerScope` keeps valid: the scope retains every
// generation it handed an answer out of, and every other module's answers it read from.
//
// Everything here belongs to one thread's solving state and takes no lock.

#pragma once

#include "lib/alt/answers/answer_slot.h"
#include "lib/alt/answers/calc_id.h"
#include "lib/alt/answers/internal/borrow_cell.h"
#include "lib/alt/answers/internal/dense_calc_index.h"
#include "lib/alt/answers/internal/small_calc_table.h"
#include "lib/alt/answers/trace.h"
#include "lib/error/collector.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/type.h"
#include "util/check.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torvane::alt {

// The dummy solver variable that stands for no placeholder variable; never looked up.
inline constexpr Var kVarZero{};

enum class SccNodeStateKind : uint8_t { Fresh, InProgress, HasPlaceholder, Done };

// What a Done member's last calculation kept: its errors and traces (each absent when not
// kept).
struct SccDoneRecord {
  SccDoneRecord(std::optional<error::ErrorCollector> errors, std::optional<TraceSideEffects> traces)
      : errors(std::move(errors)), traces(std::move(traces)) {}
  std::optional<error::ErrorCollector> errors;
  std::optional<TraceSideEffects> traces;
};

// One read a member's calculation made of a member of its group: that member's answer of the
// same pass, or, when that member was itself being calculated, its answer of the pass before.
struct SccMemberRead {
  CalcId key;
  bool previous = false;
};

// What a member's calculations in the counted passes of a driven group read and gave, so that
// a pass can keep the member's answer of the pass before when every read its calculation then
// made comes out the same now (see `CalcStack::keepable_reads`). Answers are told apart by
// version: a member's new answer keeps the version of the pass before when it is the same
// value (identities included), and takes a new one otherwise; 0 stands for no answer. Versions
// are numbered per calculation stack, so that those of groups merged into one never collide.
struct SccMemberHistory {
  // This pass (once the member is Done), the pass before, and the one before that.
  uint32_t version = 0;
  uint32_t previous_version = 0;
  uint32_t earlier_version = 0;
  // The calculation of this pass (of the pass before) met something its reads do not show: a
  // placeholder (its own too, handed out where its recursion was cut), a widening that depends
  // on the pass, an answer of a fast path (lambda
  // parameters, a first use), a demand under a recursion guard of a check or past the depth
  // limit.
  bool tainted = false;
  bool previous_tainted = true;
  // The reads of this pass and of the pass before, in the order they were made.
  std::vector<SccMemberRead> reads;
  std::vector<SccMemberRead> previous_reads;
  // The errors and traces the calculation of the pass before kept (none kept: null).
  std::unique_ptr<SccDoneRecord> previous_record;
  bool previous_done = false;

  // The pass is over: this pass's record becomes the pass before's.
  void advance(std::unique_ptr<SccDoneRecord> record, bool done);
};

// The state of one member of a group. A group may hold thousands of members, found by search
// at every demand, so the state is small: the errors and traces of a Done member sit in a box
// of their own, made only when the calculation kept one of them, and so does its history in
// the driven passes.
struct SccNodeState {
  SccNodeStateKind kind = SccNodeStateKind::Fresh;
  // HasPlaceholder: the placeholder's solver variable, or kVarZero when it has none.
  Var placeholder = kVarZero;

  SccNodeState() = default;
  explicit SccNodeState(SccNodeStateKind kind, Var placeholder = Var{})
      : kind(kind), placeholder(placeholder) {}
  SccNodeState(SccNodeState &&) = default;
  SccNodeState &operator=(SccNodeState &&) = default;

  static SccNodeState fresh() { return SccNodeState{}; }
  static SccNodeState in_progress() { return SccNodeState{SccNodeStateKind::InProgress}; }
  static SccNodeState has_placeholder(Var v) {
    return SccNodeState{SccNodeStateKind::HasPlaceholder, v};
  }
  static SccNodeState done(std::optional<error::ErrorCollector> errors,
                           std::optional<TraceSideEffects> traces) {
    SccNodeState out{SccNodeStateKind::Done, kVarZero};
    if (errors || traces)
      out.record_ = std::make_unique<SccDoneRecord>(std::move(errors), std::move(traces));
    return out;
  }

  // Done: the errors and traces kept, or null.
  error::ErrorCollector *errors() const {
    return record_ && record_->errors ? &*record_->errors : nullptr;
  }
  const TraceSideEffects *traces() const {
    return record_ && record_->traces ? &*record_->traces : nullptr;
  }
  // Done: moves the errors and traces out (the state keeps neither afterwards).
  std::optional<error::ErrorCollector> take_errors() {
    std::optional<error::ErrorCollector> out;
    if (record_ && record_->errors) {
      out.emplace(std::move(*record_->errors));
      record_->errors.reset();
    }
    return out;
  }
  std::optional<TraceSideEffects> take_traces() {
    return record_ ? std::exchange(record_->traces, std::nullopt) : std::nullopt;
  }

  // Moves the errors and traces out with their box (the state keeps neither afterwards).
  std::unique_ptr<SccDoneRecord> take_record() { return std::move(record_); }
  // Done with a record taken from an earlier state (null: nothing kept).
  static SccNodeState done_with(std::unique_ptr<SccDoneRecord> record) {
    SccNodeState out{SccNodeStateKind::Done, kVarZero};
    out.record_ = std::move(record);
    return out;
  }
  // Changes the state to `next`; the member's history stays.
  void become(SccNodeState next) {
    kind = next.kind;
    placeholder = next.placeholder;
    record_ = std::move(next.record_);
  }
  // The member's history in the driven passes, made on first use.
  SccMemberHistory &history() {
    if (!history_) history_ = std::make_unique<SccMemberHistory>();
    return *history_;
  }
  SccMemberHistory *history_if_any() { return history_.get(); }
  const SccMemberHistory *history_if_any() const { return history_.get(); }
  void forget_history() { history_.reset(); }

  // Fresh 0, InProgress 1, HasPlaceholder 2, Done 3: merges keep the most advanced state.
  int progress() const { return static_cast<int>(kind); }
  // Fresh, InProgress, HasPlaceholder(Var(3)), Done { errors: None, traces: None }
  std::string debug() const;

private:
  std::unique_ptr<SccDoneRecord> record_;
  std::unique_ptr<SccMemberHistory> history_;
};

// The members of a group with their states, walked in `CalcId` order. Every demand made while
// a group is on the stack looks its key up here, and a group may hold thousands of members. The
// states sit in slots in the order the members joined, which never move; a small group is
// searched in a short list of its members, and once it grows past `kDenseFrom` members a member
// is found through a dense index by module, family and key index (a key's index is small and
// dense within its family), so a search costs two array reads rather than a hash of the key or
// a walk of a tree, and a join costs no search at all. The walk in `CalcId` order goes through
// a sorted list of the slots, brought up to date when a walk starts: the members that joined
// since are sorted apart (by family and index a byte at a time, then by module where those
// agree) and merged in, so a group that grows by one member per demand compares no keys at a
// join, and a walk steps through an array, not a tree. Members leave from anywhere in the group
// (another worker published their answers); a member that left only stops being found, and its
// slot is dropped from the sorted list at its next update.
//
// A walk must not run while the same group's sorted list is brought up to date (a walk started
// inside another); members may join during a walk, which then does not reach them.
class SccMembers {
  struct Slot;

public:
  using value_type = std::pair<const CalcId, SccNodeState>;

  // A member's place: from `find`, only read or compared (with `end()`); from `begin()`, also
  // walked in `CalcId` order.
  template <bool Const> class Iter {
  public:
    using Owner = std::conditional_t<Const, const SccMembers, SccMembers>;
    using Value = std::conditional_t<Const, const value_type, value_type>;

    Iter() = default;
    Iter(Owner *owner, size_t at, Value *entry) : owner_(owner), at_(at), entry_(entry) {}
    operator Iter<true>() const { return Iter<true>(owner_, at_, entry_); }

    Value &operator*() const { return *entry_; }
    Value *operator->() const { return entry_; }
    Iter &operator++() {
      TORVANE_CHECK(at_ != kNotWalked, "only a walk from begin() steps to the next member");
      at_ = owner_->next_live(at_ + 1);
      entry_ = owner_->entry_in_order(at_);
      return *this;
    }
    friend bool operator==(const Iter &a, const Iter &b) { return a.entry_ == b.entry_; }

  private:
    Owner *owner_ = nullptr;
    // The position in the sorted list, or kNotWalked for a place `find` gave.
    size_t at_ = kNotWalked;
    Value *entry_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  // The size from which members are found through the dense index.
  static constexpr size_t kDenseFrom = 32;

  SccMembers() = default;
  // Moving keeps the list's elements where they are, so the index and the sorted list stay true.
  SccMembers(SccMembers &&) = default;
  SccMembers &operator=(SccMembers &&) = default;

  iterator find(const CalcId &k) {
    Slot *at = slot_of(k);
    return at == nullptr ? end() : iterator(this, kNotWalked, &at->value);
  }
  const_iterator find(const CalcId &k) const {
    const Slot *at = slot_of(k);
    return at == nullptr ? end() : const_iterator(this, kNotWalked, &at->value);
  }
  bool contains(const CalcId &k) const { return slot_of(k) != nullptr; }
  SccNodeState &at(const CalcId &k);
  const SccNodeState &at(const CalcId &k) const;
  // Like a map's: `state` is moved from only when `k` was not a member.
  std::pair<iterator, bool> try_emplace(const CalcId &k, SccNodeState &&state);
  size_t erase(const CalcId &k);
  // The first Fresh member not below `from` (from the first member without it), in `CalcId`
  // order. A scan that resumes from the member the last one returned, with no member joined or
  // left meanwhile, starts where that one stopped, without a search.
  std::optional<CalcId> first_fresh_from(const std::optional<CalcId> &from) const;

  iterator begin() {
    ensure_order();
    const size_t at = next_live(0);
    return iterator(this, at, entry_in_order(at));
  }
  iterator end() { return iterator(this, order_.size(), nullptr); }
  const_iterator begin() const {
    ensure_order();
    const size_t at = next_live(0);
    return const_iterator(this, at, entry_in_order(at));
  }
  const_iterator end() const { return const_iterator(this, order_.size(), nullptr); }
  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // Whether members are found through the dense index (for tests).
  bool dense() const { return indexed_; }

  friend void swap(SccMembers &a, SccMembers &b) noexcept {
    a.slots_.swap(b.slots_);
    a.listed_.swap(b.listed_);
    std::swap(a.small_, b.small_);
    std::swap(a.index_, b.index_);
    std::swap(a.indexed_, b.indexed_);
    std::swap(a.live_, b.live_);
    a.order_.swap(b.order_);
    std::swap(a.sorted_, b.sorted_);
    std::swap(a.left_in_order_, b.left_in_order_);
    std::swap(a.fresh_unsorted_, b.fresh_unsorted_);
    std::swap(a.order_version_, b.order_version_);
    std::swap(a.scan_, b.scan_);
  }

private:
  static constexpr size_t kNotWalked = SIZE_MAX;

  // One member that joined: its key and state, its position in `slots_`, and whether it is a
  // member still.
  struct Slot {
    template <class... Args>
    Slot(uint32_t at, Args &&...args) : value(std::forward<Args>(args)...), at(at) {}
    value_type value;
    uint32_t at;
    bool alive = true;
  };

  [[gnu::always_inline]] Slot *slot_of(const CalcId &k) const {
    if (indexed_) {
      Slot *const *at = index_.find(k);
      return at == nullptr ? nullptr : *at;
    }
    const uint32_t at =
        small_.find(k, [&](uint32_t i) -> const CalcId & { return listed_[i].key; });
    return at == internal::SmallCalcTable::kNone ? nullptr : listed_[at].slot;
  }
  // Files a new member in the dense index, building the index once the group is big enough.
  void index_inserted(Slot &slot);
  // Brings the sorted list up to date with the members that joined or left since.
  void ensure_order() const;
  // A member that joined since the sorted list was last brought up to date: its family and index
  // as one integer, and its slot.
  struct Joined {
    uint64_t key;
    Slot *slot;
  };
  // Sorts the members that joined since by `CalcId`.
  static void sort_joined(std::vector<Joined> &joined);
  static void radix_sort_by_key(std::vector<Joined> &joined);
  // The first position of the sorted list from `at` on that holds a member (the list's size
  // when none does).
  size_t next_live(size_t at) const {
    while (at < order_.size() && !order_[at]->alive) ++at;
    return at;
  }
  value_type *entry_in_order(size_t at) {
    return at < order_.size() ? &order_[at]->value : nullptr;
  }
  const value_type *entry_in_order(size_t at) const {
    return at < order_.size() ? &order_[at]->value : nullptr;
  }

  // Every member that joined, in the order they joined; a deque never moves its elements.
  std::deque<Slot> slots_;
  // Below `kDenseFrom` members: each member's slot, found through `small_`; this is what the
  // demands made while a small group is on the stack ask.
  struct Listed {
    CalcId key;
    Slot *slot;
  };
  std::vector<Listed> listed_;
  // The positions in `listed_` by key.
  internal::SmallCalcTable small_;
  static_assert(kDenseFrom <= internal::SmallCalcTable::kCapacity);
  // Member slots by module, family and key index.
  internal::DenseCalcIndex<Slot *> index_;
  bool indexed_ = false;
  size_t live_ = 0;
  // The slots before position `sorted_`, in `CalcId` order; `left_in_order_` of them are of
  // members that left. Brought up to date by the walks, which a const group also makes.
  mutable std::vector<Slot *> order_;
  mutable size_t sorted_ = 0;
  mutable size_t left_in_order_ = 0;
  // Whether a member joined Fresh since the last update of `order_`. Members join a driven
  // group In progress or Done, and none becomes Fresh again but in a walk of them all, so a
  // scan for the first Fresh member reads only the sorted list unless this is set, and many
  // members joining during a pass cost no merge of the list at every scan.
  mutable bool fresh_unsorted_ = false;
  // Counts the changes of `order_`, so that a scan knows its resumption point still stands.
  mutable uint64_t order_version_ = 0;
  // Where the last `first_fresh_from` stopped: the position in `order_` of the member it
  // returned, for that version of the list.
  struct Scan {
    uint64_t version = UINT64_MAX;
    size_t at = 0;
  };
  mutable Scan scan_;
};

// The slot of each key's newest answer in a generation, listed in the order the keys were first
// recorded. A pass records one answer per member and every demand on a member looks its answer
// up, so a large generation finds a key through a dense index rather than a hash of the key; a
// small one through a small table over its short list.
class GenerationSlots {
public:
  using Entry = std::pair<CalcId, size_t>;
  // The number of keys from which they are found through the dense index.
  static constexpr size_t kDenseFrom = 32;

  GenerationSlots() = default;
  static GenerationSlots with_capacity(size_t expected) {
    GenerationSlots out;
    out.entries_.reserve(expected);
    return out;
  }
  GenerationSlots(GenerationSlots &&) = default;
  GenerationSlots &operator=(GenerationSlots &&) = default;

  // The key's slot, or null.
  const size_t *get(const CalcId &k) const {
    const size_t at = position_of(k);
    return at == kNone ? nullptr : &entries_[at].second;
  }
  // Maps the key to `slot`; a key recorded before keeps its place in the list.
  void insert(const CalcId &k, size_t slot);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  // Whether keys are found through the dense index (for tests).
  bool dense() const { return indexed_; }

private:
  static constexpr size_t kNone = SIZE_MAX;
  size_t position_of(const CalcId &k) const {
    if (indexed_) {
      const uint32_t *at = index_.find(k);
      return at == nullptr ? kNone : *at;
    }
    const uint32_t at =
        small_.find(k, [&](uint32_t i) -> const CalcId & { return entries_[i].first; });
    return at == internal::SmallCalcTable::kNone ? kNone : at;
  }

  std::vector<Entry> entries_;
  // Each key's position in `entries_`, once there are `kDenseFrom` of them.
  internal::DenseCalcIndex<uint32_t> index_;
  // Below `kDenseFrom` keys: each key's position in `entries_`.
  internal::SmallCalcTable small_;
  static_assert(kDenseFrom <= internal::SmallCalcTable::kCapacity);
  bool indexed_ = false;
};

// One generation of provisional answers of a group.
class AnswerGeneration {
public:
  using SlotMap = GenerationSlots;
  AnswerGeneration() = default;
  // Room for `expected` keys: a pass over a known group records one answer per member, and
  // growing the map step by step rehashes it many times over.
  explicit AnswerGeneration(size_t expected) : slot_of_(SlotMap::with_capacity(expected)) {}
  AnswerGeneration(const AnswerGeneration &) = delete;

  // The slot of the key's newest answer here, or none.
  std::optional<size_t> index(const CalcId &key) const;
  // Appends the answer and maps the key to it (an older answer of the key stays where it is,
  // no longer found through the map). Returns the new slot.
  size_t insert(const CalcId &key, AnyAnswer answer);
  AnyAnswer &answer_at(size_t slot);
  size_t answer_count() const { return answers_.size(); }
  // Each key's slot, in the order the keys were first recorded.
  const BorrowCell<SlotMap> &slot_of() const { return slot_of_; }
  // Takes the map and the answers out (for the commit of the final pass).
  std::pair<SlotMap, std::deque<AnyAnswer>> take_all();

private:
  // Every record and lookup of a member's answer goes through it.
  BorrowCell<SlotMap> slot_of_;
  // Append-only: a deque never moves its elements when it grows at the end.
  std::deque<AnyAnswer> answers_;
};

using GenerationRef = std::shared_ptr<AnswerGeneration>;

// The generations of one group: `Single` (one current generation, at most one previous) or
// `Merged` (lists of both, after the group's membership grew). A merged group also keeps, for
// each key, the first generation of each list that maps it and the slot there, so that a lookup
// is one search however many groups were folded in; the lists of a merged group change only
// through the functions below.
struct SccAnswers {
  using Located = std::pair<GenerationRef, size_t>;
  using LocatedMap = SmallMap<CalcId, Located>;

  bool merged = false;
  std::vector<GenerationRef> current;
  std::vector<GenerationRef> previous;
  // Merged only: where `find_current` and `find_previous` find each key. A lookup's reference
  // into these maps lasts only until the next insert.
  LocatedMap current_slots;
  LocatedMap previous_slots;

  // `expected`: the number of answers the generation will likely receive.
  static SccAnswers single_fresh(size_t expected = 0) {
    SccAnswers out;
    out.current.push_back(std::make_shared<AnswerGeneration>(expected));
    return out;
  }

  // The generation that receives the key's answer and its slot there.
  Located insert_current(const CalcId &key, AnyAnswer answer);
  // The first current generation (in order) that maps the key, and the slot there.
  std::optional<Located> find_current(const CalcId &key) const;
  std::optional<Located> find_previous(const CalcId &key) const;
  // The same without a count taken on the generation: the reference stays valid until the
  // lists change. For the lookups of every demand, which mostly only test or retain it.
  using Place = std::pair<const GenerationRef *, size_t>;
  std::optional<Place> place_current(const CalcId &key) const;
  std::optional<Place> place_previous(const CalcId &key) const;
  // The accumulator's generations followed by the incoming group's, in `Merged` form.
  static SccAnswers merge(SccAnswers accumulator, SccAnswers incoming);
  // One generation holding each member's newest current answer, moved out of the current
  // generations, which are dropped with the previous ones. None when another holder still
  // reads a current generation: then the lists are left half taken apart, fit only for a cold
  // start.
  std::optional<GenerationRef> take_newest(const SccMembers &members);
  // The same generations in `Merged` form.
  void make_merged();
};

// How a loop's head was widened in an earlier pass of its group: cut at a depth, or, once the
// cut type did not settle, taken to its classes with `Unknown` arguments.
enum class HeadWidening : uint8_t { None, DepthCut, ClassForm };

// The last pass in which a loop head's cut type may still move; a head cut before whose type
// still moves in this pass or later is taken to its classes, which settles in two passes more.
inline constexpr uint32_t kLastDepthCutPass = 7;

struct SccIterationState {
  SccAnswers answers;
  // Members whose previous-pass answer was handed out while they were being calculated in
  // the current pass: where the recursion was cut.
  SmallSet<CalcId> previous_reads;
  uint32_t iteration = 0;
  bool changed = false;
  // Set when the pass widened a type at a loop's head.
  bool widened = false;
  // Set when the pass cut the recursion at a member with no previous answer (a placeholder).
  bool placeholder_cuts = false;
  // The loop heads widened in the passes since the group's cold start, and how; kept from pass
  // to pass, so a head widened once stays widened and its type can settle.
  std::map<CalcId, HeadWidening> widened_heads;
  // A pass that only looks for the members the group still lacks: it runs from the answers of
  // the pass before, keeps no errors or traces, and is not one of the passes counted from the
  // cold start.
  bool discovering = false;
};

class Scc {
public:
  Scc(uint64_t ownership_token, CalcId detected_at, size_t anchor_position)
      : ownership_token(ownership_token), detected_at(detected_at),
        anchor_position(anchor_position) {
    iteration_state.answers = SccAnswers::single_fresh();
  }
  Scc(Scc &&) = default;
  Scc &operator=(Scc &&) = default;

  bool driver_active = false;
  uint64_t ownership_token;
  SccIterationState iteration_state;
  CalcId detected_at;
  SccMembers node_state;
  size_t anchor_position;

  bool is_member(const CalcId &k) const { return node_state.contains(k); }
  // Adds a member in the given state unless it is one already; keeps its module alive.
  bool add_member(const CalcId &k, SccNodeState state);
  // Adds each key that is not a member yet as InProgress; whether any was added.
  bool add_in_progress_members(std::vector<CalcId> keys);
  // Removes a member (one whose answer needed no calculation after all).
  void remove_member(const CalcId &k) { node_state.erase(k); }
  // The first Fresh member in `CalcId` order, if any. A driven pass asks once per member, so
  // the scan resumes where the last one stopped: members before that point were not Fresh then,
  // and only a Fresh member joining (directly or by a merge) or a reset of every state makes one
  // Fresh again. Members join a group In progress or Done while its driver runs (the groups
  // found inside a pass hold no Fresh member), so a merge keeps the driven group's point.
  // Without the resumption a pass over N members costs N^2 steps.
  std::optional<CalcId> first_fresh_member();
  // Every member Fresh again for the next pass (answers and pass number untouched), with no
  // history.
  void reset_states();
  // The same between two passes: each member's record of this pass becomes the one of the
  // pass before in its history.
  void advance_states();
  // Whether the passes record the members' reads and versions: those of a driven group.
  bool keeps_histories() const { return driver_active; }
  // Keeps a member's module alive for the life of the group (idempotent).
  void retain_module(const CalcId &k);

  // Folds `groups` (non-empty, accumulator first) into one group; `detected_at` becomes the
  // smallest involved, `d` included.
  static Scc merge_many(std::vector<Scc> groups, const CalcId &d);
  // Adds every entry of `stack` from `start` on as InProgress (existing members untouched).
  void absorb_calc_stack_members(const std::vector<CalcId> &stack, size_t start);
  // The group's last intake of the calculation stack (see CalcStack::absorb_stack_into):
  // whether there was one, and the push serial of the top entry then. Every entry still on
  // the stack from the anchor up whose serial is at most that was taken in.
  bool absorbed = false;
  uint64_t absorbed_serial = 0;
  // Every member Fresh, answers Single with one empty current generation, pass 1.
  void reset_for_cold_start();
  // After a pass in which the group grew: every member Fresh, the pass's newest answers as the
  // previous ones, and a discovery pass numbered `iteration` next. False when the pass's answers
  // are still read elsewhere: the group then needs a cold start.
  bool start_discovery_pass(uint32_t iteration);

  // Scc{node_state: [(member, state), ...], detected_at: CalcId(...)}
  std::string display() const;

private:
  // The modules of the members: `CalcId`s do not own their module.
  std::vector<std::shared_ptr<const AnswersBase>> modules_;
  // Where `first_fresh_member` resumes: no member before `fresh_scan_from_` is Fresh (none: the
  // scan starts at the first member), and none at all when `no_fresh_`.
  std::optional<CalcId> fresh_scan_from_;
  bool no_fresh_ = true;

  // Lowers the resumption point so that the scan reaches `k`, a member that is Fresh now.
  void note_fresh_member(const CalcId &k);
  // The resumption point of a group holding the members of this group and of `other`.
  void combine_fresh_scan(const Scc &other);
};

// What another module's answers are read from: its live answers (still being solved) or its
// finished solutions. Holding it keeps them alive.
struct AnswerProvider {
  enum class Kind : uint8_t { Answers, Solutions };
  Kind kind = Kind::Answers;
  std::shared_ptr<const void> holder;
  const void *identity() const { return holder.get(); }
};

// Keeps alive everything whose answers were handed out by reference in one solving entry (or
// one fixpoint pass): the generations answers were read from, the other modules read, and
// answers that belong to no group.
class AnswerScope {
public:
  AnswerScope() = default;
  AnswerScope(const AnswerScope &) = delete;
  AnswerScope &operator=(const AnswerScope &) = delete;

  // A reference to the answer at `slot` of the generation, valid while this scope lives.
  const AnyAnswer &retain_answer(const GenerationRef &generation, size_t slot);
  const AnyAnswer &add_detached(AnyAnswer answer) {
    if (!detached_answers_) detached_answers_.emplace();
    detached_answers_->push_back(std::move(answer));
    return detached_answers_->back();
  }
  // The provider of another module in this scope. `module` is the module's identity as the
  // engine keeps it for the whole run; on its first lookup in the scope `choose` picks the
  // provider (live answers, else solutions), which then serves every later lookup of the module
  // in the scope, even after the module has finished and dropped its answers: answers handed
  // out by reference stay where they were read. The registry is taken for exclusive use; a
  // nested use is a broken invariant.
  template <class Choose>
  const AnswerProvider &module_provider(const void *module, Choose &&choose) {
    // Runs of reads go to one module, or two in turn: the last two are answered without a
    // search.
    if (module == recent_[0].module && recent_[0].provider != nullptr) {
      return *recent_[0].provider;
    }
    if (module == recent_[1].module && recent_[1].provider != nullptr) {
      std::swap(recent_[0], recent_[1]);
      return *recent_[0].provider;
    }
    auto registry = provider_by_module_.borrow_mut();
    const AnswerProvider *provider;
    if (std::optional<size_t> at = registry->find(module)) {
      provider = &provider_at(*at);
    } else {
      const size_t position = provider_count();
      provider = &append_provider(choose());
      registry->add(module, position);
    }
    recent_[1] = recent_[0];
    recent_[0] = Recent{module, provider};
    return *provider;
  }
  size_t provider_count() const {
    return first_provider_count_ + (more_providers_ ? more_providers_->size() : 0);
  }

  size_t retained_generation_count() const { return retained_generations_.size(); }
  // Drops everything the scope keeps alive and forgets every provider: the scope is then as a
  // fresh one. A loop over top-level keys reuses one scope this way instead of making one per
  // key; most keys keep nothing alive, and then this costs no call.
  void release_all() {
    // A provider is recorded with every module read, and every retained generation with its
    // slot entry, so the counts tell what there is to drop.
    if (first_provider_count_ == 0 && !detached_answers_ && retained_generations_.empty()) return;
    release_held();
  }
  size_t detached_count() const { return detached_answers_ ? detached_answers_->size() : 0; }

private:
  void release_held();

  // Answers are read through the generation, so this list may move.
  std::vector<GenerationRef> retained_generations_;
  // The position of the generation retained last: runs of reads go to one generation.
  size_t last_retained_ = 0;
  BorrowCell<std::map<const void *, size_t>> generation_slots_;
  const AnswerProvider &provider_at(size_t idx) const;

  // NOTE: a scope is made for every top-level key and most hand nothing out, so the
  // append-only lists are made on first use: an empty deque already allocates.
  // Append-only: positions in `provider_by_module_` stay valid, and so do the providers'
  // addresses (a scope never moves). A scope reads few modules: the first providers live in
  // the scope itself, the rest in a deque.
  static constexpr size_t kFirstProviders = 4;
  const AnswerProvider &append_provider(AnswerProvider provider) {
    if (first_provider_count_ < kFirstProviders) {
      AnswerProvider &slot = first_providers_[first_provider_count_++];
      slot = std::move(provider);
      return slot;
    }
    if (!more_providers_) more_providers_.emplace();
    more_providers_->push_back(std::move(provider));
    return more_providers_->back();
  }
  std::array<AnswerProvider, kFirstProviders> first_providers_{};
  uint32_t first_provider_count_ = 0;
  std::optional<std::deque<AnswerProvider>> more_providers_;
  // The position among the providers of each module's provider. The first modules sit in a
  // list searched in order (kept in the scope: no allocation); a scope that reads many keeps
  // the rest in a map, so that no search walks a long list.
  class ProviderRegistry {
  public:
    // Leaves the list uninitialised: only its first `listed_` entries are ever read.
    ProviderRegistry() {}
    void clear() {
      listed_ = 0;
      rest_.clear();
    }
    std::optional<size_t> find(const void *module) const {
      for (size_t i = 0; i < listed_; ++i) {
        if (first_[i] == module) return i;
      }
      if (rest_.empty()) return std::nullopt;
      auto it = rest_.find(module);
      if (it == rest_.end()) return std::nullopt;
      return it->second;
    }
    // `position` is the number of modules added before.
    void add(const void *module, size_t position) {
      if (listed_ < kListed) {
        first_[listed_++] = module;
      } else {
        rest_.emplace(module, position);
      }
    }

  private:
    static constexpr size_t kListed = 16;
    // The modules of positions 0, 1, ..., `listed_` - 1 (the rest of the array is unused).
    std::array<const void *, kListed> first_;
    size_t listed_ = 0;
    std::map<const void *, size_t> rest_;
  };
  BorrowCell<ProviderRegistry> provider_by_module_;
  std::optional<std::deque<AnyAnswer>> detached_answers_;
  // The modules of the latest two `module_provider` calls, newest first, and their providers
  // (deque elements, which appending never moves).
  struct Recent {
    const void *module = nullptr;
    const AnswerProvider *provider = nullptr;
  };
  std::array<Recent, 2> recent_{};
};

// The optional error collector in the structural debug form.
std::string debug_collector(const error::ErrorCollector *errors);

} // namespace torvane::alt
