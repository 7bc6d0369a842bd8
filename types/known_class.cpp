/*
 * Maps a (module, class) name pair to its `KnownClass` tag and back, using tables built at compile
 * time from one .def list. Lookup by name is a binary search in a sorted copy, while the way back
 * indexes the unsorted tables with the tag's number. That indexing holds because the enum and both
 * tables expand the same list in the same order.
 */
#include "types/known_class.h"

#include <algorithm>
#include <array>

namespace torvane {
namespace {

struct Row {
  std::string_view module;
  std::string_view cls;
  KnownClass tag;
};

constexpr Row kRows[] = {
#define TORVANE_KNOWN_CLASS(name, module, cls) {module, cls, KnownClass::name},
#include "types/known_class.def"
#undef TORVANE_KNOWN_CLASS
};
constexpr size_t kCount = sizeof(kRows) / sizeof(kRows[0]);
// Has to be updated with the .def list. Tags run from 0 to 178, clear of the 255 that
// `OptKnownClass` reserves for none.
static_assert(kCount == 179);

constexpr std::string_view kDebugNames[] = {
#define TORVANE_KNOWN_CLASS(name, module, cls) #name,
#include "types/known_class.def"
#undef TORVANE_KNOWN_CLASS
};

// Rows sorted by (module, class), built once at compile time.
constexpr std::array<Row, kCount> sorted_rows() {
  std::array<Row, kCount> rows{};
  for (size_t i = 0; i < kCount; ++i) rows[i] = kRows[i];
  std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
    return a.module != b.module ? a.module < b.module : a.cls < b.cls;
  });
  return rows;
}
constexpr std::array<Row, kCount> kSorted = sorted_rows();

} // namespace

std::optional<KnownClass> known_class_lookup(std::string_view module, std::string_view cls) {
  // The tag in the probe row is filler that the comparator ignores. The comparator must order rows
  // exactly as `sorted_rows` does, or the search misses entries.
  auto it = std::lower_bound(kSorted.begin(), kSorted.end(), Row{module, cls, KnownClass{}},
                             [](const Row &a, const Row &b) {
                               return a.module != b.module ? a.module < b.module : a.cls < b.cls;
                             });
  // `lower_bound` gives the first row not less than the pair, which may be a different class or
  // the end.
  if (it != kSorted.end() && it->module == module && it->cls == cls) return it->tag;
  return std::nullopt;
}

std::string_view known_class_module(KnownClass k) { return kRows[static_cast<size_t>(k)].module; }
std::string_view known_class_name(KnownClass k) { return kRows[static_cast<size_t>(k)].cls; }
std::string_view debug_name(KnownClass k) { return kDebugNames[static_cast<size_t>(k)]; }

} // namespace torvane
