// The blocks of recorded trace maps, kept per thread between calculations: a record merged
// into its module's tables leaves moved-from entries in small blocks that the next
// calculation's sink fills again, rather than every calculation allocating and growing four
// fresh maps. A record is merged or dropped before most others start, so a thread keeps few.

#pragma once

#include "lib/alt/answers/trace.h"

namespace torvane::alt {

// An emptied record of this thread whose small maps kept their blocks, else a fresh one.
TraceTables reused_trace_tables();
// Empties `tables` and keeps it for `reused_trace_tables` when its maps are all small (a map
// that outgrew its scanned size lets its block go).
void recycle_trace_tables(TraceTables &&tables);

} // namespace torvane::alt
