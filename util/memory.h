// How much memory the process holds: `MemoryUsage::now` reads the resident size,
// `MemoryUsageTrace` samples it every tenth of a second on a detached thread and keeps the
// peak for the check summary, and `Bytes` shows a byte count in units of 1024.

#pragma once

#include "util/lock.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace torvane {

// One measurement. Only `physical` (the resident size) is measured here; an absent count
// means nothing was measured.
struct MemoryUsage {
  std::optional<uint64_t> physical;
  std::optional<uint64_t> allocated;
  std::optional<uint64_t> active;

  static MemoryUsage now();
  // Raises each count to the larger of the two (an absent count is below any present one).
  void fold(const MemoryUsage &measured);
  // "unknown", or "physical 1.5 GiB" (with ", allocated ..." and ", active ..." when known).
  std::string to_string() const;

  friend bool operator==(const MemoryUsage &, const MemoryUsage &) = default;
};

// A byte count for display: "0 B", "1.5 KiB", "1024 KiB", "16 EiB".
struct Bytes {
  uint64_t count;
  std::string to_string() const;
};

// The peak-memory sampler of a check run.
class MemoryUsageTrace {
public:
  // Measures once, then starts the detached sampler thread.
  static MemoryUsageTrace start();
  // Stops sampling after one last measurement; later calls do nothing. Does not wait for the
  // thread, which ends at its next wake-up.
  void stop() const;
  MemoryUsage peak() const;

private:
  struct Inner {
    bool stopped = false;
    MemoryUsage peak;
  };
  using State = Mutex<Inner>;
  explicit MemoryUsageTrace(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

} // namespace torvane

template <> struct fmt::formatter<torvane::Bytes> : fmt::formatter<std::string_view> {
  auto format(const torvane::Bytes &b, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(b.to_string(), ctx);
  }
};
template <> struct fmt::formatter<torvane::MemoryUsage> : fmt::formatter<std::string_view> {
  auto format(const torvane::MemoryUsage &m, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(m.to_string(), ctx);
  }
};
