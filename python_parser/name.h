// File: python_parser/name.h
//
// `Name`: the text of an identifier, owning its bytes. Short names (up to 23 bytes, nearly
// all of them) live inline; longer ones in a shared, reference-counted heap block, so copies
// are cheap. A name never points into the source text, because trees outlive the texts they
// were parsed from. Compared, ordered and hashed by text.

#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace torvane::py {

class Arena;

class Name {
public:
  static constexpr size_t kInlineCapacity = 23;

  Name() noexcept { clear_inline(); }
  explicit Name(std::string_view text);
  Name(const char *text) : Name(std::string_view(text)) {}

  Name(const Name &other) noexcept { copy_from(other); }
  Name(Name &&other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
    other.clear_inline();
  }
  Name &operator=(const Name &other) noexcept {
    if (this != &other) {
      release();
      copy_from(other);
    }
    return *this;
  }
  Name &operator=(Name &&other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
      other.clear_inline();
    }
    return *this;
  }
  ~Name() { release(); }

  std::string_view view() const {
    if (is_heap()) return {heap_block()->data(), heap_size()};
    return {bytes_, static_cast<size_t>(static_cast<uint8_t>(bytes_[kTagByte]))};
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }
  // True when the bytes live in a heap block (the name is longer than the inline capacity).
  bool is_heap() const { return static_cast<uint8_t>(bytes_[kTagByte]) == kHeapTag; }

  // Registers the name's heap block, if any, for release when `arena` is destroyed: a name
  // stored in an arena node is never destroyed otherwise.
  void adopt_into(Arena &arena);

  size_t hash() const { return std::hash<std::string_view>{}(view()); }
  // Feeds the text to a container hasher as a string, so a name and its text hash alike.
  template <typename Hasher> void hash_into(Hasher &h) const { h.write_str(view()); }

  friend bool operator==(const Name &a, const Name &b) { return a.view() == b.view(); }
  friend bool operator==(const Name &a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Name &a, const Name &b) {
    return a.view().compare(b.view()) <=> 0;
  }

private:
  struct Block {
    std::atomic<uint32_t> refs;
    uint32_t size;
    char *data() { return reinterpret_cast<char *>(this + 1); }
  };
  static constexpr size_t kTagByte = 23;
  static constexpr uint8_t kHeapTag = 0xFF;

  void clear_inline() { std::memset(bytes_, 0, sizeof(bytes_)); }
  Block *heap_block() const {
    Block *b;
    std::memcpy(&b, bytes_, sizeof(b));
    return b;
  }
  size_t heap_size() const { return heap_block()->size; }
  void copy_from(const Name &other) {
    std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
    if (is_heap()) heap_block()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (!is_heap()) return;
    Block *b = heap_block();
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(b);
    clear_inline();
  }

  alignas(8) char bytes_[24];
};

static_assert(sizeof(Name) == 24);

} // namespace torvane::py

template <> struct std::hash<torvane::py::Name> {
  size_t operator()(const torvane::py::Name &n) const { return n.hash(); }
};

template <> struct fmt::formatter<torvane::py::Name> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(const torvane::py::Name &n, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(n.view(), ctx);
  }
};
