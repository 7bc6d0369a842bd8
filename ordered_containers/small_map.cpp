// The out-of-line parts of SmallMap: building and upkeep of the hash index, which depend only
// on the stored hashes and not on the key and value types.

#include "ordered_containers/small_map.h"

#include "util/check.h"

#include <cstring>

namespace torvane::small_map_detail {

void create_index(IndexTable *&index, size_t capacity, const uint32_t *hashes, size_t len) {
  IndexTable *fresh = IndexTable::create(capacity);
  // Sized for every position: filing never needs to grow while building.
  if (fresh->growth_left() < len) TORVANE_UNREACHABLE("Must have enough capacity");
  fresh->fill_fresh(hashes, len);
  IndexTable::destroy(index);
  index = fresh;
}

void after_append_slow(IndexTable *&index, const uint32_t *hashes, size_t len) {
  if (index != nullptr) {
    IndexTable::insert(index, static_cast<uint32_t>(len - 1), hashes);
  } else if (len == kScanLimit + 1) {
    create_index(index, kScanLimit + 1, hashes, len);
  }
}

void reserve_index(IndexTable *&index, size_t additional, const uint32_t *hashes, size_t len) {
  if (index != nullptr) {
    IndexTable::reserve(index, additional, hashes);
  } else if (len + additional > kScanLimit) {
    create_index(index, len + additional, hashes, len);
  }
}

bool text_equal_slow(const char *a, const char *b, size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

void misuse(const char *what) { TORVANE_FATAL("internal error: {}", what); }

} // namespace torvane::small_map_detail
