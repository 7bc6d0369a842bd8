// A debug dump of a large group's make-up: its members by family and binding kind and by
// module, the reads that tie them together, and how large the biggest strongly connected part
// would be without each kind of read. Off unless `TORVANE_GROUP_DUMP` gives a member count;
// then every group committed with at least that many members is described on standard error.
// For finding which reads hold a big cycle together, never for timing.

#pragma once

#include "lib/alt/answers/scc.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace torvane::alt {

// The member count from which groups are described, or 0 (read once per process).
size_t group_dump_threshold();
// Replaces what the environment says (0: off).
void set_group_dump_threshold_for_testing(size_t threshold);

// The description of a group that ended its passes (see above), whose driver began at
// `drive_start`.
std::string describe_group(const Scc &scc, std::chrono::steady_clock::time_point drive_start);

} // namespace torvane::alt
