#include "graph/index.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace torvane::index_detail {

std::string demangled_name(const std::type_info &type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void none_unwrapped() { TORVANE_FATAL("called `Option::unwrap()` on a `None` value"); }

FrozenSlots::FrozenSlots(const uint32_t *hashes, size_t n, const IndexTable *index) {
  TORVANE_CHECK(n > Group::kWidth && n <= kMaxKeys, "a frozen key table of {} keys", n);
  size_t buckets = 32;
  while (buckets / 8 * 7 < n) buckets *= 2;
  mask_ = buckets - 1;
  // Positions first, then the control bytes with their mirror (two per cell).
  cells_.assign(buckets + (buckets + kMirror) / 2, 0);
  uint8_t *ctrl = reinterpret_cast<uint8_t *>(cells_.data() + buckets);
  // The set's index probes the same way under the same index hashes: at the same slot count
  // its slots are a valid frozen table, so copying them skips filing every key again.
  if (index != nullptr && index->buckets() == buckets) {
    TORVANE_CHECK(index->items() == n, "a frozen copy of an index of {} positions for {} keys",
                  index->items(), n);
    index->copy_narrowed(cells_.data(), ctrl);
    return;
  }
  std::memset(ctrl, kEmpty, buckets + kMirror);
  for (size_t p = 0; p < n; ++p) {
    const uint64_t index_hash = VantorHashValue(hashes[p]).promote();
    size_t pos = static_cast<size_t>(index_hash) & mask_;
    size_t stride = 0;
    for (;;) {
      Group::Mask empty = Group::load(ctrl + pos).match_empty();
      if (empty != 0) {
        size_t slot = (pos + Group::lowest(empty)) & mask_;
        const auto tag = static_cast<uint8_t>(index_hash >> 57);
        ctrl[slot] = tag;
        if (slot < kMirror) ctrl[buckets + slot] = tag;
        cells_[slot] = static_cast<uint16_t>(p);
        break;
      }
      stride += Group::kWidth;
      pos = (pos + stride) & mask_;
    }
  }
}

} // namespace torvane::index_detail
