/*
 * Gives the slot and table templates of the header three fatal exits, each with its own message.
 */
#include "lib/alt/answers/solutions.h"

namespace torvane::alt::detail {

void solution_unpublished() { TORVANE_FATAL("solution result is unpublished"); }

void solution_pending() { TORVANE_FATAL("solution result is pending"); }

void exported_keys_not_unique() { TORVANE_FATAL("exported solution keys must be unique"); }

} // namespace torvane::alt::detail
