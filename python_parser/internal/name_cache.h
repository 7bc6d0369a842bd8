// One parse's table from identifier texts to interned names, in front of the process-wide
// `NAME_INTERNER`. Most identifiers of a module repeat a name the module used before (`self`,
// its own functions, its imports: about five occurrences per distinct name in the standard
// library), so an occurrence costs one cheap hash and one probe of a small table no other
// thread touches, which stays in cache; the interner's SipHash and its shared table are paid
// at most once per distinct name of the module, and only for about half of those, as the
// thread's recent names (`RecentNames`) hold the rest.
//
// The texts it keys on are views into the parsed source, which outlives the parse.
//
// PERFORMANCE: a table shared by the parses of one thread, in place of this one, was tried: it
// saves the interner's lookups but, grown to every name the thread met, it misses the cache on
// nearly every probe and came out slower. `RecentNames` is fixed in size and probed only when
// this table misses.

#pragma once

#include "ordered_containers/hash.h"
#include "python_parser/name.h"
#include "util/check.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace torvane::py::internal {

// One name per slot, by key, of those the parses of a thread interned last: a module uses
// many names the modules before it used (`self`, its package's, its imports'), and the
// interner costs a hash of the text and a probe of a table shared by every thread, some 300
// instructions, where a hit here costs a few. About half of a Django check's interning hits;
// 96 KiB stays in cache.
struct RecentNames {
  struct Entry {
    uint64_t key = 0;
    uint32_t size = 0;
    Name name;
  };
  static constexpr unsigned kBits = 12;
  std::array<Entry, size_t(1) << kBits> entries;

  // The calling thread's table.
  static RecentNames &of_this_thread();
};

class NameCache {
public:
  // For the names of `source`, the text every `get` takes a view into; `parsed_bytes` of it
  // are parsed, which sizes the table.
  NameCache(std::string_view source, size_t parsed_bytes)
      : begin_(source.data()), size_(source.size()), recent_(RecentNames::of_this_thread()) {
    // A slot per 32 bytes, rounded up to a power of two: code has a distinct name about every
    // 50 bytes (a median of 48 in Django's modules, a quarter of them 23 or fewer), and the
    // tables of Django's own modules then grow 7 times in all instead of 175.
    while (shift_ > 64 - kMaxInitialBits && (size_t(1) << (64 - shift_)) * 32 < parsed_bytes) {
      --shift_;
    }
  }

  // The interned name of `text`, a view into the source that outlives this cache.
  [[gnu::always_inline]] Name get(std::string_view text) {
    const size_t n = text.size();
    TORVANE_DCHECK(n == 0 || (text.data() >= begin_ && size_t(text.data() - begin_) + n <= size_),
                   "a name from outside the source");
    // Most occurrences: a name of one to eight bytes, found in its first slot.
    if (n - 1 < 8 && size_ - size_t(text.data() - begin_) >= 8 && !slots_.empty()) {
      const uint64_t key = load_word(text.data()) & (~uint64_t(0) >> (64 - 8 * n));
      const Slot &slot = slots_[slot_of(key)];
      // An empty slot has size 0, which no name here has.
      if (slot.key == key && slot.size == n) return slot.name;
    }
    return find_or_insert(text);
  }

private:
  // A name of up to sixteen bytes is found with no call but the insertion's, last, so its
  // probe pushes no registers; the hash and comparison of a longer one may call.
  [[gnu::noinline]] Name find_or_insert(std::string_view text) {
    const size_t n = text.size();
    if (n == 0) return Name();
    if (n > 16) [[unlikely]]
      return find_or_insert_long(text);
    // A name of up to eight bytes is its own key, so a probe compares one word; a longer
    // name's key is a hash, and a matching probe compares the text too.
    return probe(text, n <= 8 ? short_key(text) : long_key(text));
  }
  [[gnu::noinline]] Name find_or_insert_long(std::string_view text) {
    return probe(text, long_key(text));
  }
  [[gnu::always_inline]] Name probe(std::string_view text, uint64_t key) {
    if (slots_.empty()) [[unlikely]]
      return insert_first(text, key);
    const size_t n = text.size();
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(key);; i = (i + 1) & mask) {
      Slot &slot = slots_[i];
      if (slot.data == nullptr) return insert(slot, text, key);
      if (slot.key == key && slot.size == n && (n <= 8 || same_text(slot.data, text))) {
        return slot.name;
      }
    }
  }

  struct Slot {
    const char *data = nullptr;
    uint64_t key = 0;
    uint32_t size = 0;
    Name name;
  };
  // The initial table: from 256 slots (8 KiB) to 65,536 for a module of 2 MB or more.
  static constexpr unsigned kInitialBits = 8;
  static constexpr unsigned kMaxInitialBits = 16;
  static constexpr uint64_t kMix = 0x9e3779b97f4a7c15ULL;

  static uint64_t load_word(const char *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof(w));
    return w;
  }

  // The bytes of a name of one to eight bytes, as one word with zeros past its end (with the
  // size compared too, this is exact). One load where the source holds eight bytes from the
  // name on.
  uint64_t short_key(std::string_view text) const {
    const size_t n = text.size();
    if (size_ - size_t(text.data() - begin_) >= 8) {
      const uint64_t w = load_word(text.data());
      return n == 8 ? w : w & ((uint64_t(1) << (8 * n)) - 1);
    }
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t(static_cast<unsigned char>(text[i])) << (8 * i);
    return w;
  }

  // A hash of a name longer than eight bytes: its first and last eight bytes (which overlap
  // up to sixteen) and its size, or the whole text beyond that.
  [[gnu::always_inline]] static uint64_t long_key(std::string_view text) {
    const size_t n = text.size();
    if (n <= 16) {
      const uint64_t a = load_word(text.data());
      const uint64_t b = load_word(text.data() + n - 8);
      return (std::rotl(a * kMix, 31) ^ b ^ n) * kMix;
    }
    VantorHasher hasher;
    hasher.write_str(text);
    return hasher.finish64();
  }

  // Compares `text` with the `text.size()` bytes at `stored`: identifiers are short, so two
  // overlapping word loads nearly always do, without a call.
  static bool same_text(const char *stored, std::string_view text) {
    const size_t n = text.size();
    const char *t = text.data();
    if (n >= 8 && n <= 16) {
      return ((load_word(stored) ^ load_word(t)) |
              (load_word(stored + n - 8) ^ load_word(t + n - 8))) == 0;
    }
    return std::memcmp(stored, t, n) == 0;
  }

  // The top bits of the mixed key: a multiplication mixes upwards.
  size_t slot_of(uint64_t key) const { return static_cast<size_t>((key * kMix) >> shift_); }

  // The first name of the parse: the table is made then, as a parse may have no names.
  [[gnu::noinline]] Name insert_first(std::string_view text, uint64_t key) {
    slots_.resize(size_t(1) << (64 - shift_));
    return insert(slots_[slot_of(key)], text, key);
  }

  [[gnu::noinline]] Name insert(Slot &slot, std::string_view text, uint64_t key) {
    Name name = recent_name(text, key);
    slot = Slot{text.data(), key, static_cast<uint32_t>(text.size()), name};
    if (++count_ * 2 > slots_.size()) grow();
    return name;
  }

  // The interned name of `text`, whose key is `key`, through the thread's recent names.
  Name recent_name(std::string_view text, uint64_t key) {
    RecentNames::Entry &entry = recent_.entries[(key * kMix) >> (64 - RecentNames::kBits)];
    // As in the table: a key of up to eight bytes is the text, a longer one is a hash.
    const size_t n = text.size();
    if (entry.size == n && entry.key == key && (n <= 8 || entry.name.view() == text)) {
      return entry.name;
    }
    entry = RecentNames::Entry{key, static_cast<uint32_t>(n), Name(text)};
    return entry.name;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    --shift_;
    const size_t mask = slots_.size() - 1;
    for (const Slot &slot : old) {
      if (slot.data == nullptr) continue;
      size_t i = slot_of(slot.key);
      while (slots_[i].data != nullptr) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  const char *begin_;
  size_t size_;
  RecentNames &recent_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
  // 64 - log2(number of slots).
  unsigned shift_ = 64 - kInitialBits;
};

} // namespace torvane::py::internal
