// Intrusive atomic reference counting for the shared records of the type model. A record that
// is shared derives from `RefCounted`; `Arc<T>` is the owning handle. The count, a cached
// structural hash and a cached summary live in one 8-byte header, so a shared record costs no
// separate control block and a `Type` can point at a record directly (a class identity, a
// type-variable declaration) without a second indirection.
//
// Records are immutable while shared. `Arc::make_mut` is the copy-on-write step: a record with
// another holder is copied first, so a rewrite never changes what someone else sees. The
// holder test is an acquire load of the count; only holders can raise it, so a count of one
// stays one while this holder works.
//
// Immortal records. A record that lives as long as the process (the standard classes every
// module names) is read by every worker at once; raising its count from eight threads makes
// them all write one cache line, which costs several times a private copy. `make_immortal`
// parks the count in the upper half of its range: holders then leave it alone (a load and a
// branch), it never reaches zero, and the record is never freed. A holder that read the count
// just before it was parked still adds or subtracts one, which leaves it in the upper half.
// An immortal record's count is never one, so copy on write always copies it.

#pragma once

#include "util/check.h"

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace torvane {

class RefCounted {
public:
  RefCounted() = default;
  // A copy is a new record: it starts with its own count and no cached hash.
  RefCounted(const RefCounted &) : refs_(1), hash_(0) {}
  RefCounted &operator=(const RefCounted &) { return *this; }

  uint32_t ref_count() const { return refs_.load(std::memory_order_acquire); }
  // Forced inline like a type's copy and drop, which call these: a load, a branch and an
  // atomic step, cheaper than the call GCC otherwise makes at the busiest sites.
  [[gnu::always_inline]] void add_ref() const {
    if (refs_.load(std::memory_order_relaxed) >= kImmortalFloor) return;
    refs_.fetch_add(1, std::memory_order_relaxed);
  }
  // True when this call dropped the last reference; the caller then destroys the record.
  [[gnu::always_inline]] bool release_ref() const {
    if (refs_.load(std::memory_order_relaxed) >= kImmortalFloor) return false;
    return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }

  // Keeps the record until the process ends and stops counting its holders. The caller holds
  // a reference. The record stays reachable from a process-wide list, so leak checkers do not
  // report it. Idempotent; safe while other threads copy and drop handles to the record.
  void make_immortal() const;
  bool is_immortal() const { return refs_.load(std::memory_order_relaxed) >= kImmortalFloor; }

  // Cached structural hash, 21 bits; 0 means not computed yet. The word's upper eleven bits
  // hold a second cache, the record's summary (types/summary.h); both are filled by OR-ing
  // into the word, so racing writers, who store the same values, never undo each other, and
  // clearing the word forgets both. `cache_hash` keeps the hash given (its upper bits dropped)
  // and returns what it kept, which is what `cached_hash` reads from then on.
  uint32_t cached_hash() const { return hash_.load(std::memory_order_relaxed) & kHashMask; }
  uint32_t cache_hash(uint32_t h) const {
    h &= kHashMask;
    if (h == 0) h = 1;
    hash_.fetch_or(h, std::memory_order_relaxed);
    return h;
  }
  void clear_cached_hash() const { hash_.store(0, std::memory_order_relaxed); }

  // Cached summary, eleven bits; 0 means not computed yet.
  uint32_t cached_summary() const { return hash_.load(std::memory_order_relaxed) >> kSummaryShift; }
  void cache_summary(uint32_t s) const {
    TORVANE_DCHECK(s != 0 && s < (uint32_t{1} << (32 - kSummaryShift)), "bad summary {}", s);
    hash_.fetch_or(s << kSummaryShift, std::memory_order_relaxed);
  }

protected:
  ~RefCounted() = default;

private:
  static constexpr uint32_t kImmortalFloor = uint32_t{1} << 31;
  static constexpr uint32_t kImmortalCount = uint32_t{3} << 30;
  static constexpr int kSummaryShift = 21;
  static constexpr uint32_t kHashMask = (uint32_t{1} << kSummaryShift) - 1;

  mutable std::atomic<uint32_t> refs_{1};
  mutable std::atomic<uint32_t> hash_{0};
};

static_assert(sizeof(RefCounted) == 8);

// Owning handle to a `RefCounted` record; may be null. Copy raises the count, move steals.
template <class T> class Arc {
public:
  Arc() = default;
  Arc(std::nullptr_t) {}
  // Adopts a fresh record (count 1) without raising the count.
  static Arc adopt(T *p) {
    Arc a;
    a.p_ = p;
    return a;
  }
  template <class... Args> static Arc make(Args &&...args) {
    return adopt(new T(std::forward<Args>(args)...));
  }
  // Shares a record another handle already owns.
  static Arc share(const T *p) {
    if (p) p->add_ref();
    return adopt(const_cast<T *>(p));
  }

  Arc(const Arc &o) : p_(o.p_) {
    if (p_) p_->add_ref();
  }
  Arc(Arc &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  Arc(const Arc<U> &o) : p_(o.get()) {
    if (p_) p_->add_ref();
  }
  Arc &operator=(const Arc &o) {
    Arc(o).swap(*this);
    return *this;
  }
  Arc &operator=(Arc &&o) noexcept {
    Arc(std::move(o)).swap(*this);
    return *this;
  }
  // Forced inline like a type's drop: the test and the count step, with the record's
  // destruction out of line.
  [[gnu::always_inline]] ~Arc() { reset(); }

  [[gnu::always_inline]] void reset() {
    if (p_ && p_->release_ref()) destroy(p_);
    p_ = nullptr;
  }
  void swap(Arc &o) noexcept { std::swap(p_, o.p_); }
  // Gives up ownership without touching the count.
  T *leak() { return std::exchange(p_, nullptr); }

  T *get() const { return p_; }
  const T &operator*() const { return *p_; }
  const T *operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool unique() const { return p_ && p_->ref_count() == 1; }

  // Copy on write: mutable access to a record no other holder sees. Clears the cached hash
  // and summary.
  T &make_mut() {
    TORVANE_DCHECK(p_ != nullptr, "make_mut on a null Arc");
    if (p_->ref_count() != 1) *this = adopt(new T(*p_));
    p_->clear_cached_hash();
    return *p_;
  }

  // Identity of the record.
  friend bool same(const Arc &a, const Arc &b) { return a.p_ == b.p_; }

private:
  // Out of line: the last release is rare, and a record's destructor inlined into `reset` made
  // every drop of a handle save and restore registers it does not use.
  [[gnu::noinline]] static void destroy(T *p) { delete p; }

  T *p_ = nullptr;
};

} // namespace torvane
