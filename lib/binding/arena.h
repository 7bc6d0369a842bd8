// Where a module's out-of-line binding payloads live. `BindingArena` is a bump allocator
// owned by the module's `Bindings`: payloads are built in it once and freed with it, so no
// binding costs a heap allocation of its own. Payloads that own heap memory (a narrowing
// fact, a shared context) register their destructor; trivially destructible ones cost
// nothing at teardown. `List<T>` is an immutable array in the arena held by one pointer.

#pragma once

#include "python_parser/arena.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane::binding {

class BindingArena {
public:
  // `chunk` is the size of each block the arena takes from the heap; an allocation larger
  // than a quarter of it gets a block of its own. Equal blocks bound the unused tail of a
  // module's arena by one block, where doubling blocks would leave up to half unused.
  explicit BindingArena(size_t chunk = 4096) : chunk_(chunk) {}
  BindingArena(const BindingArena &) = delete;
  BindingArena &operator=(const BindingArena &) = delete;
  BindingArena(BindingArena &&other) noexcept;
  BindingArena &operator=(BindingArena &&other) noexcept;
  ~BindingArena() { release(); }

  void *allocate(size_t bytes, size_t align) {
    auto cur = reinterpret_cast<uintptr_t>(cur_);
    uintptr_t aligned = (cur + (align - 1)) & ~(uintptr_t(align) - 1);
    if (cur_ == nullptr || aligned + bytes > reinterpret_cast<uintptr_t>(end_)) [[unlikely]] {
      return allocate_slow(bytes, align);
    }
    cur_ = reinterpret_cast<char *>(aligned + bytes);
    return reinterpret_cast<void *>(aligned);
  }
  template <class T, class... Args> T *make(Args &&...args) {
    void *at = allocate(sizeof(T), alignof(T));
    T *p;
    // Aggregates are built with braces: not every supported compiler accepts parentheses.
    if constexpr (std::is_aggregate_v<T>) {
      p = new (at) T{std::forward<Args>(args)...};
    } else {
      p = new (at) T(std::forward<Args>(args)...);
    }
    on_destroy(p);
    return p;
  }
  template <class T> void on_destroy(T *p) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      cleanups_.push_back({p, [](void *object) { static_cast<T *>(object)->~T(); }});
    }
  }
  std::string_view copy_string(std::string_view text) {
    if (text.empty()) return {};
    char *p = static_cast<char *>(allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

  // An arena for the syntax-tree nodes the binder makes (parsed string annotations and a few
  // synthesized literals), created on first use.
  py::Arena &py_arena();

  // Bytes taken from the heap: the blocks, the cleanup list and the syntax-node arena.
  size_t reserved_bytes() const;
  // Bytes handed out, padding included.
  size_t used_bytes() const;

private:
  struct Block {
    Block *prev;
    size_t size;
  };
  struct Cleanup {
    void *object;
    void (*fn)(void *);
  };
  void *allocate_slow(size_t bytes, size_t align);
  void release();

  char *cur_ = nullptr;
  char *end_ = nullptr;
  Block *last_ = nullptr;
  size_t chunk_;
  size_t reserved_ = 0;
  size_t used_in_closed_ = 0;
  std::vector<Cleanup> cleanups_;
  std::unique_ptr<py::Arena> py_;
};

// An immutable array in a BindingArena, held by one pointer; the empty list holds none.
template <class T> class List {
public:
  List() = default;

  static List make(BindingArena &arena, std::span<const T> items) {
    if (items.empty()) return List();
    Header *h = allocate(arena, items.size());
    for (size_t i = 0; i < items.size(); ++i) new (&h->items()[i]) T(items[i]);
    register_items(arena, h);
    return List(h);
  }
  static List make(BindingArena &arena, std::vector<T> &&items) {
    if (items.empty()) return List();
    Header *h = allocate(arena, items.size());
    for (size_t i = 0; i < items.size(); ++i) new (&h->items()[i]) T(std::move(items[i]));
    register_items(arena, h);
    return List(h);
  }
  static List make(BindingArena &arena, std::initializer_list<T> items) {
    return make(arena, std::span<const T>(items.begin(), items.size()));
  }

  uint32_t size() const { return h_ ? h_->size : 0; }
  bool empty() const { return size() == 0; }
  const T *begin() const { return h_ ? h_->items() : nullptr; }
  const T *end() const { return h_ ? h_->items() + h_->size : nullptr; }
  const T &operator[](size_t i) const { return h_->items()[i]; }
  const T &back() const { return h_->items()[h_->size - 1]; }
  std::span<const T> span() const { return {begin(), size()}; }
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
  // The list as one pointer, and back (for records that keep it in a generic slot).
  const void *raw() const { return h_; }
  static List from_raw(const void *p) { return List(static_cast<Header *>(const_cast<void *>(p))); }

  friend bool operator==(const List &a, const List &b) {
    if (a.size() != b.size()) return false;
    for (uint32_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

private:
  struct Header {
    uint32_t size;
    T *items() {
      auto p = reinterpret_cast<uintptr_t>(this) + sizeof(Header);
      p = (p + alignof(T) - 1) & ~(uintptr_t(alignof(T)) - 1);
      return reinterpret_cast<T *>(p);
    }
    const T *items() const { return const_cast<Header *>(this)->items(); }
  };
  static Header *allocate(BindingArena &arena, size_t n) {
    size_t align = alignof(T) > alignof(Header) ? alignof(T) : alignof(Header);
    size_t bytes = sizeof(Header) + alignof(T) + n * sizeof(T);
    auto *h = static_cast<Header *>(arena.allocate(bytes, align));
    h->size = static_cast<uint32_t>(n);
    return h;
  }
  static void register_items(BindingArena &arena, Header *h) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (uint32_t i = 0; i < h->size; ++i) arena.on_destroy(&h->items()[i]);
    }
  }
  explicit List(Header *h) : h_(h) {}
  Header *h_ = nullptr;
};

} // namespace torvane::binding
