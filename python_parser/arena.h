// The bump allocator that holds every node of one syntax tree. Building a node moves a
// pointer; freeing the tree releases the chunks at once. Destructors of the objects in it
// are not run, except for the few registered with `on_destroy` (the heap blocks of long
// names), so nodes are meant to be trivially destructible.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane::py {

class Arena {
public:
  // `first_chunk` is a size hint for the first block (0 chooses a default). An arena whose
  // hint its objects outgrow adds blocks of an eighth of the hint, where one without a hint
  // doubles its blocks.
  explicit Arena(size_t first_chunk = 0)
      : next_chunk_size_(first_chunk ? first_chunk : 4096), hint_(first_chunk) {}
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  Arena(Arena &&other) noexcept { *this = std::move(other); }
  Arena &operator=(Arena &&other) noexcept;
  ~Arena() { release(); }

  // Uninitialised storage of `bytes`, aligned to `align` (at most 16).
  void *allocate(size_t bytes, size_t align = alignof(std::max_align_t)) {
    auto cur = reinterpret_cast<uintptr_t>(cur_);
    uintptr_t aligned = (cur + (align - 1)) & ~(uintptr_t(align) - 1);
    if (aligned + bytes > reinterpret_cast<uintptr_t>(end_) || cur_ == nullptr) [[unlikely]] {
      return allocate_slow(bytes, align);
    }
    cur_ = reinterpret_cast<char *>(aligned + bytes);
    return reinterpret_cast<void *>(aligned);
  }

  template <class T, class... Args> T *make(Args &&...args) {
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // `n` default-constructed elements (nullptr when n == 0).
  template <class T> T *make_array(size_t n) {
    if (n == 0) return nullptr;
    T *p = static_cast<T *>(allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T();
    return p;
  }

  // A copy of `text` in the arena (not NUL-terminated).
  std::string_view copy_string(std::string_view text) {
    if (text.empty()) return {};
    char *p = static_cast<char *>(allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

  // Runs `fn(object)` when the arena is destroyed, in reverse order of registration.
  void on_destroy(void *object, void (*fn)(void *)) { cleanups_.push_back({object, fn}); }

  // Bytes reserved from the system so far.
  size_t reserved_bytes() const { return reserved_; }
  // Bytes handed out so far, padding included.
  size_t used_bytes() const;

private:
  struct Chunk {
    Chunk *prev;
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
  Chunk *last_ = nullptr;
  size_t next_chunk_size_ = 4096;
  size_t hint_ = 0;
  size_t reserved_ = 0;
  size_t used_in_closed_chunks_ = 0;
  std::vector<Cleanup> cleanups_;
};

} // namespace torvane::py
