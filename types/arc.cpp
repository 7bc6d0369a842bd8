#include "types/arc.h"

#include "util/lock.h"

#include <vector>

namespace torvane {

void RefCounted::make_immortal() const {
  if (is_immortal()) return;
  refs_.store(kImmortalCount, std::memory_order_relaxed);
  // Never destroyed: the records it lists live to the end of the process.
  static auto *kept = new Mutex<std::vector<const RefCounted *>>();
  kept->lock()->push_back(this);
}

} // namespace torvane
