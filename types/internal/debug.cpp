/*
 * Keeps a per-thread depth count and number table that nested scopes share; closing the outermost
 * scope empties the table.
 */
#include "types/internal/debug.h"

#include "ordered_containers/small_map.h"

namespace torvane {
namespace {

struct Numbering {
  int depth = 0;
  SmallMap<uint64_t, uint64_t> numbers;
};

thread_local Numbering numbering;

} // namespace

DebugNumbering::DebugNumbering() { ++numbering.depth; }

DebugNumbering::~DebugNumbering() {
  if (--numbering.depth == 0) numbering.numbers = {};
}

uint64_t DebugNumbering::number(uint64_t id) {
  if (id == 0) return 0;
  // Keeps the depth above zero during a lone call, so the entry it adds is dropped on return.
  DebugNumbering open;
  if (const uint64_t *n = numbering.numbers.get(id)) return *n;
  uint64_t n = numbering.numbers.len() + 1;
  numbering.numbers.insert(id, n);
  return n;
}

} // namespace torvane
