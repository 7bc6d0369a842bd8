#include "util/lock.h"

namespace torvane::detail {

void poisoned_lock_failure() { TORVANE_FATAL("called `Result::unwrap()` on an `Err` value"); }

} // namespace torvane::detail
