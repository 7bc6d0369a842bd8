/*
 * Keeps a separate set of cell addresses for each thread, so the cycle check needs no lock and one
 * thread's work never looks like a cycle to another. `pop` looks at the newest entry, which makes
 * the set act as a stack, and ends in a fatal error when that entry is not the cell it was given.
 */
#include "graph/calculation.h"

#include "ordered_containers/small_set.h"

#include <fmt/format.h>

namespace torvane::calculation_detail {

namespace {
// The cells this thread is computing, outermost first.
SmallSet<uintptr_t> &stack() {
  thread_local SmallSet<uintptr_t> cells;
  return cells;
}
} // namespace

bool push(const void *cell) { return !stack().insert(reinterpret_cast<uintptr_t>(cell)); }

void pop(const void *cell) {
  SmallSet<uintptr_t> &cells = stack();
  uintptr_t expected = reinterpret_cast<uintptr_t>(cell);
  // An empty set has no last entry to compare, so it is reported first, with `None` on the left.
  if (cells.empty()) {
    TORVANE_FATAL("assertion `left == right` failed: calculation guards must be dropped in LIFO "
                  "order\n  left: None\n right: Some({:#x})",
                  expected);
  }
  uintptr_t last = cells[cells.len() - 1];
  cells.shift_remove(last);
  if (last != expected) {
    TORVANE_FATAL("assertion `left == right` failed: calculation guards must be dropped in LIFO "
                  "order\n  left: Some({:#x})\n right: Some({:#x})",
                  last, expected);
  }
}

size_t depth() { return stack().len(); }

void invalid_status(uint8_t status) {
  // fmt prints a `uint8_t` as a number, so 7 ends the message with `status: 7`.
  TORVANE_FATAL("internal error: entered unreachable code: invalid calculation status: {}", status);
}

void record_before_calculate() {
  TORVANE_FATAL(
      "internal error: entered unreachable code: Should not record a result before calculating");
}

} // namespace torvane::calculation_detail
