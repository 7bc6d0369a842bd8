// Keys and counters shared by the container tests (not part of the library).

#pragma once

#include "ordered_containers/debug.h"
#include "ordered_containers/small_set.h"

#include <string>
#include <vector>

namespace torvane::testing {

// A key whose hash the test chooses, so collisions can be forced; equality is by `id`.
struct CollidingKey {
  int id;
  uint32_t hash_word;
  void hash_into(VantorHasher &h) const { h.write_u32(hash_word); }
  friend bool operator==(const CollidingKey &a, const CollidingKey &b) { return a.id == b.id; }
  void debug_fmt(DebugFormatter &f) const { f.debug_tuple("CollidingKey").field(id).finish(); }
};

// A key equal by name but carrying a tag, to tell which of two equal key objects was kept.
struct TaggedKey {
  std::string name;
  int tag = 0;
  void hash_into(VantorHasher &h) const { h.write_str(name); }
  friend bool operator==(const TaggedKey &a, const TaggedKey &b) { return a.name == b.name; }
  friend bool operator==(const TaggedKey &a, std::string_view b) { return a.name == b; }
};

// Counts live objects, to see that replaced and removed values are destroyed.
struct Counted {
  static inline int live = 0;
  int value = 0;
  explicit Counted(int v) : value(v) { ++live; }
  Counted(const Counted &o) : value(o.value) { ++live; }
  Counted(Counted &&o) noexcept : value(o.value) { ++live; }
  Counted &operator=(const Counted &) = default;
  Counted &operator=(Counted &&) = default;
  ~Counted() { --live; }
  friend bool operator==(const Counted &a, const Counted &b) { return a.value == b.value; }
};

// The held positions of a map's index, sorted.
template <typename Map> std::vector<uint32_t> index_positions(const Map &map) {
  std::vector<uint32_t> out;
  if (map.index() == nullptr) return out;
  map.index()->for_each_position([&](uint32_t p) { out.push_back(p); });
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<uint32_t> iota(uint32_t n) {
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// A set's members in order.
template <typename T> std::vector<T> members(const SmallSet<T> &s) {
  return std::vector<T>(s.begin(), s.end());
}

} // namespace torvane::testing
