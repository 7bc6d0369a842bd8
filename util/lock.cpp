/*
 * Supplies the lock header's fatal poison exit and its view of the runtime's opaque per-thread
 * exception record.
 */
#include "util/lock.h"

#include <cxxabi.h>

namespace torvane::detail {

void poisoned_lock_failure() { TORVANE_FATAL("called `Result::unwrap()` on an `Err` value"); }

EhGlobals *current_eh_globals() { return reinterpret_cast<EhGlobals *>(abi::__cxa_get_globals()); }

} // namespace torvane::detail
