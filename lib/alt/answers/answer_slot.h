// Publish-once answer slots. Every key of a module has one `AnswerSlot`: a single atomic
// word that any thread reads without a lock. The word is
//
//   0                      empty: no answer yet
//   address | 1            pending: a cell reserved by one thread, owned by the slot, not yet
//                          visible as an answer
//   address | 2            alias: the cell of another slot of the same family and module;
//                          not owned
//   state | 3              claimed: being calculated by one solving state (its address, 8-byte
//                          aligned), plus 4 once somebody waits for the claim to end
//   address                published: the answer cell, owned by the slot
//
// so a cell (`AlignedAnswer`) is aligned to at least 4 bytes. Every change away from empty
// or claimed is one compare-and-swap with acquire-release ordering, so the first writer wins
// and every later writer gets the winner's answer; readers load with acquire ordering. A claim
// is no answer: readers see it as empty, and any writer replaces it as it would an empty word
// (the claim only saves other states a calculation the owner is making; whoever publishes
// first still wins), waking the claim's waiters when there are any. The owner ends an
// unpublished claim (`release_claim`), back to empty. A pending slot is changed only by the
// thread that reserved it (publish or roll back, plain release stores); anybody else who meets
// it waits in `wait_for_publish`: spin in doubling batches, then yield, and give up with a
// fatal error after 30 seconds (a reservation is only held between the reserve and publish
// phases of a cycle's commit, which compute nothing, so a wait that long means a lost
// publication, not slow work).
//
// The errors of a calculation travel with its answer: the winner appends them to the
// module's collector while holding that collector's lock around its compare-and-swap, so
// they are added exactly once; a loser drops its answer, errors and traces.
//
// An answer that carries no data (`EmptyAnswer`) needs no allocation: one fixed sentinel
// address serves as its cell and is never freed. A small answer (at most two words) is kept in
// its slot: the slot holds room for one cell beside its word, and a calculation publishing
// there (`record_value_with_errors`) reserves the slot with its own room as the pending cell,
// moves the answer in and publishes it with a release store, so that only the winner writes
// the room and readers see it whole. Cells from boxes (group commits, reused answers) still
// come from the heap; a slot frees whichever kind its word points at.

#pragma once

#include "lib/error/collector.h"
#include "util/check.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace torvane::alt {

// The answer of the families whose whole effect is their errors.
struct EmptyAnswer {
  friend bool operator==(EmptyAnswer, EmptyAnswer) { return true; }
};

// The cell that holds one answer; immutable once built.
template <class A> struct alignas(alignof(A) > 4 ? alignof(A) : 4) AlignedAnswer { A value; };

namespace detail {
inline constexpr uintptr_t kPendingBit = 1;
inline constexpr uintptr_t kAliasBit = 2;
inline constexpr uintptr_t kTagMask = 3;
// A claim word: the tag 3, the owner's address, and a flag set once somebody waits.
inline constexpr uintptr_t kClaimTag = 3;
inline constexpr uintptr_t kClaimWaitedBit = 4;
inline constexpr uintptr_t kClaimMask = 7;

inline bool is_pending_word(uintptr_t w) { return (w & kTagMask) == kPendingBit; }
inline bool is_claim_word(uintptr_t w) { return (w & kTagMask) == kClaimTag; }
// Empty or claimed: no answer, and open to any writer.
inline bool is_open_word(uintptr_t w) { return w == 0 || is_claim_word(w); }
inline uintptr_t claim_word_of(const void *state) {
  return reinterpret_cast<uintptr_t>(state) | kClaimTag;
}
inline const void *claim_owner(uintptr_t w) {
  return reinterpret_cast<const void *>(w & ~kClaimMask);
}

template <class A> inline constexpr bool kIsEmptyAnswer = std::is_same_v<A, EmptyAnswer>;
// Answers kept in their slot rather than in a cell of their own.
template <class A>
inline constexpr bool kInSlotAnswer =
    !kIsEmptyAnswer<A> && sizeof(A) <= 2 * sizeof(void *) && alignof(A) <= alignof(void *) &&
    std::is_nothrow_move_constructible_v<A>;

// The room of a slot for its own cell: none for an answer kept apart.
template <class A, bool InSlot = kInSlotAnswer<A>> struct SlotRoom {
  static constexpr bool kHas = false;
  uintptr_t address() const { return 1; }
};
template <class A> struct SlotRoom<A, true> {
  static constexpr bool kHas = true;
  alignas(AlignedAnswer<A>) unsigned char bytes[sizeof(AlignedAnswer<A>)];
  uintptr_t address() const { return reinterpret_cast<uintptr_t>(bytes); }
};

// The one cell of every published `EmptyAnswer`.
extern const AlignedAnswer<EmptyAnswer> kEmptyAnswerCell;
inline uintptr_t empty_answer_address() { return reinterpret_cast<uintptr_t>(&kEmptyAnswerCell); }

// How long `wait_for_publish` waits for a pending slot: 30 seconds, unless a test made it
// shorter.
std::chrono::nanoseconds publish_wait_limit();
void set_publish_wait_limit_for_testing(std::chrono::nanoseconds limit);
[[noreturn]] void pending_too_long(std::chrono::nanoseconds limit);
// One spin-wait pause instruction.
void cpu_relax();
void yield_thread();

// The slot word a waiter found pending is no longer pending: 0 (rolled back), a claim (claimed
// again after a roll back) or a published or alias word. Spins, then yields; fatal once the
// limit has passed.
uintptr_t wait_for_publish_slow(const std::atomic<uintptr_t> &word);

// Wakes whoever waits in `wait_while_claimed` on the word.
void wake_claim_waiters(std::atomic<uintptr_t> &word);
// The word once it no longer holds the claim word `claim`, which another state owns; flags
// the claim as waited for first.
uintptr_t wait_while_claimed(std::atomic<uintptr_t> &word, uintptr_t claim);

// Replaces an open (empty or claimed) word by `next`, waking the waiters of a claim it
// replaces. False, with `found` set to the word met, when the word is not open. The word is
// read first so that the owner of a claim replaces it with one compare-and-swap. Inline in
// every publication: a call of its own cost more than its few instructions.
[[gnu::always_inline]] inline bool replace_open_word(std::atomic<uintptr_t> &word, uintptr_t next,
                                                     uintptr_t &found) {
  found = word.load(std::memory_order_acquire);
  while (is_open_word(found)) {
    if (word.compare_exchange_weak(found, next, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      if (found & kClaimWaitedBit) wake_claim_waiters(word);
      return true;
    }
  }
  return false;
}

// As `replace_open_word`, but the caller wakes a replaced claim's waiters (when `found` has
// `kClaimWaitedBit`) once the word it stored is final.
[[gnu::always_inline]] inline bool take_open_word(std::atomic<uintptr_t> &word, uintptr_t next,
                                                  uintptr_t &found) {
  found = word.load(std::memory_order_acquire);
  while (is_open_word(found)) {
    if (word.compare_exchange_weak(found, next, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      return true;
    }
  }
  return false;
}

// Ends the claim of `state` when the word still holds it (back to empty), waking waiters.
inline void release_claim(std::atomic<uintptr_t> &word, const void *state) {
  const uintptr_t mine = claim_word_of(state);
  uintptr_t w = word.load(std::memory_order_acquire);
  while ((w & ~kClaimWaitedBit) == mine) {
    if (word.compare_exchange_weak(w, 0, std::memory_order_acq_rel, std::memory_order_acquire)) {
      if (w & kClaimWaitedBit) wake_claim_waiters(word);
      return;
    }
  }
}

// Runs a publication step as it is; see `AnswerSlot::record_with_errors`.
struct PlainPublish {
  template <class P> bool operator()(P &&publish) const { return publish(); }
};

[[noreturn]] void alias_target_unpublished();
[[noreturn]] void reserved_result_disappeared();
} // namespace detail

// Stops the process: an index that is not inside the family's slot storage.
[[noreturn]] void missing_answer_slot(std::string_view family, size_t position);

template <class A> A *cell_at(uintptr_t word) {
  return &reinterpret_cast<AlignedAnswer<A> *>(word & ~detail::kTagMask)->value;
}

// The owner of one answer cell until a slot takes it over.
template <class A> class AnswerBox {
public:
  // Moves the answer into a new cell (for `EmptyAnswer`, the sentinel cell).
  static AnswerBox new_(A answer) {
    if constexpr (detail::kIsEmptyAnswer<A>) {
      (void)answer;
      return AnswerBox(detail::empty_answer_address());
    } else {
      return AnswerBox(reinterpret_cast<uintptr_t>(new AlignedAnswer<A>{std::move(answer)}));
    }
  }
  // Takes over a cell released by another box (or by an `AnyAnswer`).
  static AnswerBox from_address(uintptr_t address) { return AnswerBox(address); }

  AnswerBox(AnswerBox &&o) noexcept : address_(std::exchange(o.address_, 0)) {}
  AnswerBox &operator=(AnswerBox &&o) noexcept {
    if (this != &o) {
      free_cell(address_);
      address_ = std::exchange(o.address_, 0);
    }
    return *this;
  }
  AnswerBox(const AnswerBox &) = delete;
  ~AnswerBox() { free_cell(address_); }

  const A &get() const { return *cell_at<A>(address_); }
  A &get_mut() { return *cell_at<A>(address_); }
  uintptr_t address() const { return address_; }
  // Gives up ownership; the caller now owns the cell at the returned address.
  uintptr_t release() { return std::exchange(address_, 0); }

  static void free_cell(uintptr_t address) {
    if (address == 0) return;
    if constexpr (!detail::kIsEmptyAnswer<A>) {
      delete reinterpret_cast<AlignedAnswer<A> *>(address);
    }
  }

private:
  explicit AnswerBox(uintptr_t address) : address_(address) {}
  uintptr_t address_;
};

// An answer of any family, owned, with its type kept for checked reads. The cycle solver
// keeps answers of several families side by side this way.
class AnyAnswer {
public:
  AnyAnswer() = default;
  template <class A> static AnyAnswer new_(AnswerBox<A> box) {
    AnyAnswer out;
    out.ops_ = &kOps<A>;
    out.address_ = box.release();
    return out;
  }
  template <class A> static AnyAnswer from_value(A answer) {
    return new_(AnswerBox<A>::new_(std::move(answer)));
  }

  AnyAnswer(AnyAnswer &&o) noexcept
      : ops_(std::exchange(o.ops_, nullptr)), address_(std::exchange(o.address_, 0)) {}
  AnyAnswer &operator=(AnyAnswer &&o) noexcept {
    if (this != &o) {
      reset();
      ops_ = std::exchange(o.ops_, nullptr);
      address_ = std::exchange(o.address_, 0);
    }
    return *this;
  }
  AnyAnswer(const AnyAnswer &) = delete;
  ~AnyAnswer() { reset(); }

  bool empty() const { return address_ == 0; }
  template <class A> bool holds() const { return ops_ == &kOps<A>; }
  // The answer when it is of type A, else null (also when empty).
  template <class A> const A *downcast() const {
    return address_ != 0 && holds<A>() ? cell_at<A>(address_) : nullptr;
  }
  // Takes the cell over without a copy when it holds an A; none otherwise (left unchanged).
  template <class A> std::optional<AnswerBox<A>> take() {
    if (address_ == 0 || !holds<A>()) return std::nullopt;
    ops_ = nullptr;
    return AnswerBox<A>::from_address(std::exchange(address_, 0));
  }

  // Never shows the contents.
  std::string debug() const { return "AnyAnswer { .. }"; }

private:
  struct Ops {
    void (*free)(uintptr_t);
  };
  template <class A> static constexpr Ops kOps{&AnswerBox<A>::free_cell};

  void reset() {
    if (ops_ && address_) ops_->free(address_);
    ops_ = nullptr;
    address_ = 0;
  }

  const Ops *ops_ = nullptr;
  uintptr_t address_ = 0;
};

template <class A> class AnswerSlot {
public:
  AnswerSlot() = default;
  // Slots are made empty and never move once their table is built; the move exists only so
  // that containers can be filled before anyone reads them.
  // An answer in the other slot's room moves into this one's.
  AnswerSlot(AnswerSlot &&o) noexcept : word_(o.word_.exchange(0, std::memory_order_relaxed)) {
    if constexpr (Room::kHas) {
      const uintptr_t w = word_.load(std::memory_order_relaxed);
      if ((w & detail::kAliasBit) == 0 && (w & ~detail::kTagMask) == o.room_.address()) {
        auto *from = reinterpret_cast<AlignedAnswer<A> *>(o.room_.address());
        ::new (static_cast<void *>(room_.bytes)) AlignedAnswer<A>{std::move(from->value)};
        std::destroy_at(from);
        word_.store(room_.address() | (w & detail::kTagMask), std::memory_order_relaxed);
      }
    }
  }
  AnswerSlot &operator=(AnswerSlot &&) = delete;
  AnswerSlot(const AnswerSlot &) = delete;
  ~AnswerSlot() {
    uintptr_t w = word_.load(std::memory_order_acquire);
    if (w != 0 && (w & detail::kAliasBit) == 0) free_cell(w & ~detail::kTagMask);
  }

  // The answer (an alias reads as its target's), or null when the slot is empty or claimed;
  // waits while the slot is pending, and gives null when the reservation is rolled back
  // meanwhile.
  // Inline: every demand starts with it.
  [[gnu::always_inline]] const A *get() const {
    uintptr_t w = word_.load(std::memory_order_acquire);
    if (w & detail::kPendingBit) [[unlikely]] {
      if (detail::is_pending_word(w)) w = detail::wait_for_publish_slow(word_);
      if (detail::is_claim_word(w)) return nullptr;
    }
    return w == 0 ? nullptr : cell_at<A>(w);
  }
  // The answer when one stands published now (an alias reads as its target's); null when the
  // slot is empty, claimed or pending, which `get` then tells apart. Never waits.
  [[gnu::always_inline]] const A *published_now() const {
    uintptr_t w = word_.load(std::memory_order_acquire);
    return w == 0 || (w & detail::kPendingBit) != 0 ? nullptr : cell_at<A>(w);
  }
  // The word once it is no longer pending: published or alias, or empty or claimed.
  uintptr_t wait_for_publish() const {
    uintptr_t w = word_.load(std::memory_order_acquire);
    if (!detail::is_pending_word(w)) return w;
    return detail::wait_for_publish_slow(word_);
  }
  // The word as it is now (acquire).
  uintptr_t load() const { return word_.load(std::memory_order_acquire); }
  bool is_pending() const { return detail::is_pending_word(load()); }
  // Whether no answer stands in the slot now, neither published nor reserved by a commit (it is
  // empty or claimed); never waits.
  bool is_open() const { return detail::is_open_word(load()); }
  // Whether some state holds a claim on the slot now.
  bool is_claimed() const { return detail::is_claim_word(load()); }

  // Empty or claimed -> published with the cell; on a loss `found` holds the word met.
  bool try_record(uintptr_t cell, uintptr_t &found) const {
    return detail::replace_open_word(word_, cell, found);
  }

  // What `claim` found.
  enum class ClaimKind : uint8_t {
    // The slot is claimed for the caller now; it publishes or calls `release_claim`.
    Claimed,
    // The caller's state already holds the claim (the key is on its own stack).
    Mine,
    // Another state holds the claim: `word` is that claim.
    Other,
    // The slot is published (or an alias): `word` is the answer's word.
    Answered,
  };
  struct Claim {
    ClaimKind kind;
    uintptr_t word;
  };
  // Empty -> claimed by `state` (8-byte aligned). A pending slot is waited for first.
  Claim claim(const void *state) const {
    const uintptr_t mine = detail::claim_word_of(state);
    uintptr_t found = 0;
    for (;;) {
      if (word_.compare_exchange_strong(found, mine, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
        return {ClaimKind::Claimed, mine};
      }
      if (detail::is_pending_word(found)) found = detail::wait_for_publish_slow(word_);
      if (found == 0) continue;
      if (!detail::is_claim_word(found)) return {ClaimKind::Answered, found};
      if (detail::claim_owner(found) == state) return {ClaimKind::Mine, found};
      return {ClaimKind::Other, found};
    }
  }
  // The slot's word, for a waiter that watches a claim end while it does other work.
  const std::atomic<uintptr_t> &raw_word() const { return word_; }
  // Blocks while the slot holds `claim` (another state's, as `claim` gave it); returns the
  // word that replaced it.
  uintptr_t wait_while_claimed(uintptr_t claim) const {
    return detail::wait_while_claimed(word_, claim);
  }
  // Claimed by `state` -> empty; any other word is left alone.
  void release_claim(const void *state) const { detail::release_claim(word_, state); }
  // `release_claim` on a slot of this type known only by its address.
  static void release_claim_at(const void *slot, const void *state) {
    static_cast<const AnswerSlot *>(slot)->release_claim(state);
  }

  struct Recorded {
    const A *answer;
    bool won;
  };
  // Publishes `cell` with the calculation's errors unless another answer got there first.
  // The errors are appended to `module_errors` under its lock around the compare-and-swap, so
  // only the winner adds them; a loser's cell is dropped and its errors stay in `calc_errors`.
  // `guard` runs each compare-and-swap (a `bool()` callable) and gives its result: the caller's
  // hook to hold a lock of its own around it and to act on a win before anybody can act on the
  // answer. It is never running while this call waits for another thread's reservation.
  // Inline: every calculation outside a group ends in one.
  template <class Guard = detail::PlainPublish>
  [[gnu::always_inline]] Recorded
  record_with_errors(AnswerBox<A> cell, error::ErrorCollector &&calc_errors,
                     error::ErrorCollector &module_errors, Guard &&guard = {}) const {
    const bool keep = module_errors.style() == error::ErrorStyle::Delayed;
    for (;;) {
      uintptr_t found = 0;
      auto attempt = [&] { return guard([&] { return try_record(cell.address(), found); }); };
      const bool won = keep ? module_errors.append_if(calc_errors, attempt) : attempt();
      if (won) {
        const A *answer = cell_at<A>(cell.release());
        return {answer, true};
      }
      if (detail::is_pending_word(found)) {
        found = detail::wait_for_publish_slow(word_);
        // The reservation was rolled back: try again.
        if (detail::is_open_word(found)) continue;
      }
      return {cell_at<A>(found), false};
    }
  }

  // As `record_with_errors` for an answer not yet in a cell: a small one is moved into the
  // slot's own room (only by the winner, while the slot is pending to everyone else), any other
  // into a cell of its own. On a loss the answer is dropped.
  // Inline: every calculation outside a group ends in one.
  template <class Guard = detail::PlainPublish>
  [[gnu::always_inline]] Recorded
  record_value_with_errors(A &&answer, error::ErrorCollector &&calc_errors,
                           error::ErrorCollector &module_errors, Guard &&guard = {}) const {
    if constexpr (!Room::kHas) {
      return record_with_errors(AnswerBox<A>::new_(std::move(answer)), std::move(calc_errors),
                                module_errors, std::forward<Guard>(guard));
    } else {
      const bool keep = module_errors.style() == error::ErrorStyle::Delayed;
      const uintptr_t own = room_.address();
      for (;;) {
        uintptr_t found = 0;
        // Inline steps: the publication is made by nearly every calculation.
        auto take = [&]() __attribute__((always_inline)) {
          return detail::take_open_word(word_, own | detail::kPendingBit, found);
        };
        auto attempt = [&]() __attribute__((always_inline)) { return guard(take); };
        const bool won = keep ? module_errors.append_if(calc_errors, attempt) : attempt();
        if (won) {
          ::new (static_cast<void *>(room_.bytes)) AlignedAnswer<A>{std::move(answer)};
          word_.store(own, std::memory_order_release);
          if (found & detail::kClaimWaitedBit) detail::wake_claim_waiters(word_);
          return {cell_at<A>(own), true};
        }
        if (detail::is_pending_word(found)) {
          found = detail::wait_for_publish_slow(word_);
          if (detail::is_open_word(found)) continue;
        }
        return {cell_at<A>(found), false};
      }
    }
  }

  // Empty -> alias of `target` (the target slot must be published); returns the answer now in
  // this slot and whether this call stored it. Errors and `guard` as for `record_with_errors`.
  template <class Guard = detail::PlainPublish>
  Recorded record_alias_with_errors(const AnswerSlot &target, error::ErrorCollector &&calc_errors,
                                    error::ErrorCollector &module_errors,
                                    Guard &&guard = {}) const {
    const bool keep = module_errors.style() == error::ErrorStyle::Delayed;
    for (;;) {
      uintptr_t found = 0;
      uintptr_t target_word = 0;
      auto cas = [&] {
        target_word = target.word_.load(std::memory_order_acquire);
        if (detail::is_open_word(target_word) || detail::is_pending_word(target_word)) {
          detail::alias_target_unpublished();
        }
        // An alias of an alias points at the first target's cell: no chains.
        uintptr_t alias = (target_word & ~detail::kTagMask) | detail::kAliasBit;
        return detail::replace_open_word(word_, alias, found);
      };
      auto attempt = [&] { return guard(cas); };
      const bool won = keep ? module_errors.append_if(calc_errors, attempt) : attempt();
      if (won) return {cell_at<A>(target_word), true};
      if (detail::is_pending_word(found)) {
        found = detail::wait_for_publish_slow(word_);
        if (detail::is_open_word(found)) continue;
      }
      return {cell_at<A>(found), false};
    }
  }

  // Empty or claimed -> pending with `cell`. False (and the cell dropped) when the slot is
  // published or aliased, also after waiting for another thread's reservation to be
  // published; a reservation rolled back meanwhile lets this one try again.
  bool reserve(AnswerBox<A> cell) const {
    for (;;) {
      uintptr_t found = 0;
      if (detail::replace_open_word(word_, cell.address() | detail::kPendingBit, found)) {
        cell.release();
        return true;
      }
      if (detail::is_pending_word(found)) {
        if (detail::is_open_word(detail::wait_for_publish_slow(word_))) continue;
      }
      return false;
    }
  }

  // Pending -> published by the reserving thread; the errors are appended under the module
  // collector's lock in the same step. Returns whether the slot was pending (false: it was
  // already published or aliased, and the errors are dropped). An empty slot is fatal.
  // `guard` as for `record_with_errors`.
  template <class Guard = detail::PlainPublish>
  bool publish_reserved(std::optional<error::ErrorCollector> calc_errors,
                        error::ErrorCollector &module_errors, Guard &&guard = {}) const {
    const bool keep = calc_errors && module_errors.style() == error::ErrorStyle::Delayed;
    bool published = false;
    auto store = [&] {
      uintptr_t w = word_.load(std::memory_order_acquire);
      if (detail::is_open_word(w)) detail::reserved_result_disappeared();
      if (!detail::is_pending_word(w)) return false;
      word_.store(w - 1, std::memory_order_release);
      published = true;
      return true;
    };
    auto publish = [&] { return guard(store); };
    if (keep) {
      module_errors.append_if(*calc_errors, publish);
    } else {
      publish();
    }
    return published;
  }

  // Pending -> empty, freeing the reserved cell; any other word is left alone. Only the
  // reserving thread calls this.
  void rollback_reserved_if_pending() const {
    uintptr_t w = word_.load(std::memory_order_acquire);
    if (!detail::is_pending_word(w)) return;
    word_.store(0, std::memory_order_release);
    free_cell(w & ~detail::kTagMask);
  }

private:
  using Room = detail::SlotRoom<A>;

  // Frees the cell this slot owns: one in its room is destroyed in place.
  void free_cell(uintptr_t address) const {
    if constexpr (Room::kHas) {
      if (address == room_.address()) {
        std::destroy_at(reinterpret_cast<AlignedAnswer<A> *>(address));
        return;
      }
    }
    AnswerBox<A>::free_cell(address);
  }

  mutable std::atomic<uintptr_t> word_{0};
  // Written only by the thread whose reservation of the slot names it, before the release
  // store that publishes it.
  [[no_unique_address]] mutable Room room_;
};

static_assert(sizeof(AnswerSlot<EmptyAnswer>) == 8);
static_assert(sizeof(AnswerSlot<int>) == 16);

} // namespace torvane::alt
