// One parse's table from identifier texts to interned names, in front of the process-wide
// `NAME_INTERNER`. Most identifiers of a module repeat a name the module used before (`self`,
// its own functions, its imports: about five occurrences per distinct name in the standard
// library), so an occurrence costs one cheap hash and one probe of a small table no other
// thread touches, which stays in cache; the interner's SipHash and its shared table are paid
// once per distinct name of the module.
//
// The texts it keys on are views into the parsed source, which outlives the parse.
//
// PERFORMANCE: a table shared by the parses of one thread was tried: it saves the interner's
// lookups but, grown to every name the thread met, it misses the cache on nearly every probe
// and came out slower.

#pragma once

#include "ordered_containers/hash.h"
#include "python_parser/name.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace torvane::py::internal {

class NameCache {
public:
  // The interned name of `text`, a view into the source that outlives this cache.
  Name get(std::string_view text) {
    if (text.empty()) return Name();
    VantorHasher hasher;
    hasher.write_str(text);
    const uint64_t hash = hasher.finish64();
    if (slots_.empty()) slots_.resize(kInitialSlots);
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(hash);; i = (i + 1) & mask) {
      Slot &slot = slots_[i];
      if (slot.data == nullptr) return insert(slot, text, hash);
      if (slot.hash == hash && slot.size == text.size() && same_text(slot.data, text)) {
        return slot.name;
      }
    }
  }

private:
  struct Slot {
    const char *data = nullptr;
    uint64_t hash = 0;
    uint32_t size = 0;
    Name name;
  };
  static constexpr unsigned kInitialBits = 8;
  static constexpr size_t kInitialSlots = size_t(1) << kInitialBits;

  // Compares `text` with the `text.size()` bytes at `stored`: identifiers are short, so two
  // overlapping word loads nearly always do, without a call.
  static bool same_text(const char *stored, std::string_view text) {
    const size_t n = text.size();
    const char *t = text.data();
    if (n >= 8 && n <= 16) {
      uint64_t a0, a1, b0, b1;
      std::memcpy(&a0, stored, 8);
      std::memcpy(&b0, t, 8);
      std::memcpy(&a1, stored + n - 8, 8);
      std::memcpy(&b1, t + n - 8, 8);
      return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
      uint32_t a0, a1, b0, b1;
      std::memcpy(&a0, stored, 4);
      std::memcpy(&b0, t, 4);
      std::memcpy(&a1, stored + n - 4, 4);
      std::memcpy(&b1, t + n - 4, 4);
      return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(stored, t, n) == 0;
  }

  // The top bits: the hasher's last step is a multiplication, which mixes upwards.
  size_t slot_of(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }

  [[gnu::noinline]] Name insert(Slot &slot, std::string_view text, uint64_t hash) {
    Name name(text);
    slot = Slot{text.data(), hash, static_cast<uint32_t>(text.size()), name};
    if (++count_ * 2 > slots_.size()) grow();
    return name;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    --shift_;
    const size_t mask = slots_.size() - 1;
    for (const Slot &slot : old) {
      if (slot.data == nullptr) continue;
      size_t i = slot_of(slot.hash);
      while (slots_[i].data != nullptr) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  // 64 - log2(number of slots).
  unsigned shift_ = 64 - kInitialBits;
};

} // namespace torvane::py::internal
