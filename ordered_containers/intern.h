// The global interners: each keeps exactly one immutable copy of every distinct value of its
// kind for the life of the process and hands out `Intern<T>`, one pointer to that copy. Equal
// values yield the same handle, so handles compare by address and hash by the value's stored
// 64-bit hash without touching the value.
//
//   MODULE_NAME_INTERNER   texts (module names; wrapped by ModuleName)
//   TARGET_INTERNER        texts (build-system target names); distinct from module names
//   PATH_INTERNER          file paths, compared by components (ordered_containers/path_intern.h)
//   SYS_INFO_INTERNER<T>   version-and-platform records; the record type belongs to the Python
//                          source model, which specializes `InternTraits` for it
//
// The 64-bit hash of a value is the same in every run: for a text, XXH3 over its bytes
// (ordered_containers/text_hash.h); module and target names and the other records keep
// SipHash-1-3 with zero keys over their hash stream (a text: its bytes, then 0xFF), which the
// module-name wrapper documents as its stored hash. It picks the shard (top 6 bits) and the
// first probed slot (low bits) of the table (ordered_containers/lock_free_table.h).
//
// Interning a value that is already there costs one hash and one lock-free probe and
// allocates nothing; a borrowed value (a string_view) is copied only when a new record is
// made, an owned one (`std::string &&`) is moved in or dropped. Any thread may intern at any
// time; concurrent interning of one new value stores it once and gives everyone its handle.
//
// NOTE: the process-wide interners are `GlobalInterner`s: constant-initialized statics that are
// never destroyed, so their handles stay valid until the process ends (also on threads still
// running at exit). A local `Interner` (tests, tools) frees its records when destroyed.

#pragma once

#include "ordered_containers/hash.h"
#include "ordered_containers/lock_free_table.h"
#include "ordered_containers/relocatable.h"
#include "ordered_containers/sip_hash.h"
#include "ordered_containers/text_hash.h"

#include <fmt/format.h>

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace torvane {

// The record that holds one interned value; allocated once, never moved, never freed.
// PERFORMANCE: a record starts a cache line, so a lookup that reads its hash and value (a
// short text lives inside the string object) touches one line, not two.
template <typename T> struct alignas(64) InternedData {
  T data;
  uint64_t hash;

  template <typename Formatter> void debug_fmt(Formatter &f) const {
    f.debug_struct("InternedData").field("data", data).field("hash", hash).finish();
  }
};

template <typename T, typename Traits> class Interner;

// A handle to an interned value: one pointer, never null, valid until the process ends.
template <typename T> class Intern {
public:
  const T &get() const { return pointer_->data; }
  const T &operator*() const { return pointer_->data; }
  const T *operator->() const { return &pointer_->data; }
  // The value's 64-bit hash, stored once when it was interned.
  uint64_t stored_hash() const { return pointer_->hash; }
  const InternedData<T> *pointer() const { return pointer_; }

  // Identity: equal handles hold the same address, which for interned values is equality.
  friend bool operator==(Intern a, Intern b) { return a.pointer_ == b.pointer_; }

  // Feeds only the stored 64-bit hash; the value is not read.
  void hash_into(VantorHasher &h) const { h.write_u64(pointer_->hash); }

  // Intern { pointer: InternedData { data: ..., hash: ... } }
  template <typename Formatter> void debug_fmt(Formatter &f) const {
    f.debug_struct("Intern").field("pointer", *pointer_).finish();
  }

private:
  template <typename, typename> friend class Interner;
  explicit Intern(const InternedData<T> *pointer) : pointer_(pointer) {}

  const InternedData<T> *pointer_;
};

template <typename T> struct is_trivially_relocatable<Intern<T>> : std::true_type {};

// How an interner hashes and compares its values. A specialization provides:
//   using Key = ...;                        a borrowed form (std::string_view for texts)
//   static Key key(const T &value);
//   static uint64_t hash(Key key);          a fixed-seed 64-bit hash of the value
//   static bool equal(Key stored, Key key);
//   static T to_owned(Key key);             the copy stored when a borrowed value is new
template <typename T> struct InternTraits;

// Texts by default (the identifier interner): XXH3 of the bytes.
template <> struct InternTraits<std::string> {
  using Key = std::string_view;
  static Key key(const std::string &value) { return value; }
  static uint64_t hash(Key key) { return text_hash64(key); }
  static bool equal(Key stored, Key key) { return stored == key; }
  static std::string to_owned(Key key) { return std::string(key); }
};

// Texts hashed with SipHash-1-3 (zero keys) over their bytes and 0xFF: module and target names.
struct SipTextInternTraits : InternTraits<std::string> {
  static uint64_t hash(Key key) { return sip_hash13_str(key); }
};

template <typename T, typename Traits = InternTraits<T>> class Interner {
  using Record = InternedData<T>;
  using Key = typename Traits::Key;

public:
  constexpr Interner() noexcept = default;
  Interner(const Interner &) = delete;
  Interner &operator=(const Interner &) = delete;

  // The handle of the value equal to `key`, interning a copy of it when there is none.
  Intern<T> intern(Key key) {
    uint64_t hash = Traits::hash(key);
    if (const Record *found = lookup_hashed(key, hash)) return Intern<T>(found);
    return intern_slow(hash, [&key] { return Traits::to_owned(key); });
  }
  // The same for a value of the stored type: an rvalue is moved into a new record (or dropped
  // when one exists); an lvalue is borrowed.
  template <typename U>
  requires std::same_as<std::remove_cvref_t<U>, T> Intern<T> intern(U &&value) {
    if constexpr (std::is_const_v<std::remove_reference_t<U>> || std::is_lvalue_reference_v<U>) {
      return intern(Traits::key(value));
    } else {
      Key key = Traits::key(value);
      uint64_t hash = Traits::hash(key);
      if (const Record *found = lookup_hashed(key, hash)) return Intern<T>(found);
      return intern_slow(hash, [&value] { return std::move(value); });
    }
  }

  // The handle of an interned value equal to `key`, if any; takes no lock and never interns.
  // It may miss a value interned by another thread at this very moment.
  std::optional<Intern<T>> lookup(Key key) const {
    if (const Record *found = lookup_hashed(key, Traits::hash(key))) return Intern<T>(found);
    return std::nullopt;
  }

  // The locked path, after a lock-free lookup missed: builds the candidate record (calling
  // make_owned() for its value), inserts it under the shard's shared lock, and returns the
  // handle of the record that ends up stored (another thread's equal one, if it was first;
  // the candidate is then freed).
  template <typename MakeOwned> Intern<T> intern_slow(uint64_t hash, MakeOwned &&make_owned) {
    auto candidate = std::unique_ptr<Record>(new Record{make_owned(), hash});
    const Record *mine = candidate.get();
    auto result = table().insert(hash, std::move(candidate), [&](const Record &stored) {
      return stored.hash == hash &&
             Traits::equal(Traits::key(stored.data), Traits::key(mine->data));
    });
    return Intern<T>(result.entry);
  }

  // The number of interned values.
  size_t len() const { return table().len(); }
  // Every interned value's handle, in table order (shards, then slots): NOT insertion order.
  template <typename F> void for_each(F &&f) const {
    table().for_each([&f](const Record &record) { f(Intern<T>(&record)); });
  }
  const ShardedLockFreeRawTable<Record> &raw_table() const { return table_; }

private:
  const Record *lookup_hashed(Key key, uint64_t hash) const {
    return table().lookup(hash, [&](const Record &stored) {
      return stored.hash == hash && Traits::equal(Traits::key(stored.data), key);
    });
  }
  ShardedLockFreeRawTable<Record> &table() { return table_; }
  const ShardedLockFreeRawTable<Record> &table() const { return table_; }

  ShardedLockFreeRawTable<Record> table_;
};

namespace intern_detail {
// Under LeakSanitizer, tells it that a record of a process-wide interner is meant to live until
// the end (the table holds it through a tagged pointer, which the checker cannot follow). The
// sanitizer's entry point is looked up at link time, so the records are kept whichever
// libraries were compiled with the sanitizer: only the program's link decides.
extern "C" void __lsan_ignore_object(const void *record) __attribute__((weak));
inline void keep_for_leak_checker(const void *record) {
  if (__lsan_ignore_object != nullptr) __lsan_ignore_object(record);
}
} // namespace intern_detail

// A process-wide interner: an Interner that is never destroyed.
template <typename T, typename Traits = InternTraits<T>> class GlobalInterner {
public:
  constexpr GlobalInterner() noexcept : inner_() {}
  GlobalInterner(const GlobalInterner &) = delete;
  GlobalInterner &operator=(const GlobalInterner &) = delete;
  // Leaves every record allocated, on purpose.
  ~GlobalInterner() {}

  template <typename Q> Intern<T> intern(Q &&value) {
    Intern<T> handle = inner_.intern(std::forward<Q>(value));
    intern_detail::keep_for_leak_checker(handle.pointer());
    return handle;
  }
  std::optional<Intern<T>> lookup(typename Traits::Key key) const { return inner_.lookup(key); }
  size_t len() const { return inner_.len(); }
  template <typename F> void for_each(F &&f) const { inner_.for_each(std::forward<F>(f)); }
  const Interner<T, Traits> &get() const { return inner_; }

private:
  union {
    Interner<T, Traits> inner_;
  };
};

// Module names (the ModuleName wrapper of the Python source model interns here).
inline constinit GlobalInterner<std::string, SipTextInternTraits> MODULE_NAME_INTERNER;
// Build-system target names; the same text as a module name is a separate record.
inline constinit GlobalInterner<std::string, SipTextInternTraits> TARGET_INTERNER;
// Python version-and-platform records: one interner per record type T, which must have an
// `InternTraits<T>` (its hash stream: the three version numbers as 32-bit integers, the
// platform's stream, then the type-checking flag as one byte).
template <typename T, typename Traits = InternTraits<T>>
inline constinit GlobalInterner<T, Traits> SYS_INFO_INTERNER;

} // namespace torvane

template <typename T> struct std::hash<torvane::Intern<T>> {
  size_t operator()(torvane::Intern<T> handle) const { return handle.stored_hash(); }
};

// An interned text displays as the text, with a plain string's width, fill, alignment and
// precision.
template <> struct fmt::formatter<torvane::Intern<std::string>> : fmt::formatter<std::string_view> {
  auto format(torvane::Intern<std::string> handle, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(*handle, ctx);
  }
};
