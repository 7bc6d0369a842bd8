// The process's peak resident memory, for benchmarks that report it as a counter. Each size
// of such a benchmark runs in a process of its own, so the peak is that size's.

#pragma once

#include <sys/resource.h>

namespace torvane::bench {

// Peak resident memory of this process so far, in MB.
inline double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace torvane::bench
