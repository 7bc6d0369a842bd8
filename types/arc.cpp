#include "types/arc.h"

#include <mutex>
#include <vector>

namespace torvane {

void RefCounted::make_immortal() const {
  if (is_immortal()) return;
  refs_.store(kImmortalCount, std::memory_order_relaxed);
  // Never destroyed: the records it lists live to the end of the process.
  static auto *mu = new std::mutex();
  static auto *kept = new std::vector<const RefCounted *>();
  std::lock_guard<std::mutex> lock(*mu);
  kept->push_back(this);
}

} // namespace torvane
