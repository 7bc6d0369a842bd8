#include "util/lock.h"

namespace torvane::detail {

void poisoned_lock_failure() {
  TORVANE_FATAL(
      "a poisoned lock: a thread failed while holding it, so what it guards may be half-updated");
}

} // namespace torvane::detail
