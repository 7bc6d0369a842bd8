/*
 * Measures the process's resident memory, keeps its peak and formats byte counts. MemoryUsageTrace
 * shares one locked state with a detached sampler thread; both fold fresh measurements into the
 * peak until the stopped flag is set under that same lock. A failed measurement is an empty
 * MemoryUsage, which folding ignores, so errors never lower or clear a peak.
 */
#include "util/memory.h"

#include "util/display.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <thread>
#include <vector>

namespace torvane {

namespace {
// An absent measurement leaves the peak alone, and the first present one sets it, even when it is
// 0.
void fold_count(std::optional<uint64_t> &peak, const std::optional<uint64_t> &measured) {
  if (measured && (!peak || *measured > *peak)) peak = measured;
}
} // namespace

MemoryUsage MemoryUsage::now() {
  MemoryUsage usage;
  // statm: total program size, then resident set size, both in pages. Read with plain system
  // calls into a stack buffer: the sampler measures every tenth of a second for the whole run,
  // and a stdio stream would allocate its buffer on each measurement.
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return usage;
  std::array<char, 160> buf;
  ssize_t n = ::read(fd, buf.data(), buf.size());
  ::close(fd);
  if (n <= 0) return usage;
  const char *at = buf.data();
  const char *end = buf.data() + n;
  uint64_t size = 0, resident = 0;
  auto first = std::from_chars(at, end, size);
  // The number must be followed by a space; otherwise the text ended early or has another form,
  // and no count is reported.
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return usage;
  auto second = std::from_chars(first.ptr + 1, end, resident);
  if (second.ec != std::errc()) return usage;
  // The page size is fixed while the process runs, so it is asked for once.
  static const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) usage.physical = resident * static_cast<uint64_t>(page);
  return usage;
}

void MemoryUsage::fold(const MemoryUsage &measured) {
  fold_count(physical, measured.physical);
  fold_count(allocated, measured.allocated);
  fold_count(active, measured.active);
}

std::string MemoryUsage::to_string() const {
  std::array<std::pair<const char *, std::optional<uint64_t>>, 3> items = {
      {{"physical", physical}, {"allocated", allocated}, {"active", active}}};
  // Tests presence, not value: a measured count of 0 is still shown, as `0 B`.
  bool any = physical || allocated || active;
  if (!any) return "unknown";
  return fmt::format("{}", intersperse_iter(", ", [&] {
                       std::vector<std::string> parts;
                       for (const auto &[label, value] : items) {
                         if (value) parts.push_back(fmt::format("{} {}", label, Bytes{*value}));
                       }
                       return parts;
                     }));
}

std::string Bytes::to_string() const {
  static constexpr const char *kUnits[] = {"B",   "KiB", "MiB", "GiB", "TiB",
                                           "PiB", "EiB", "ZiB", "YiB"};
  double x = static_cast<double>(count);
  if (x == 0) return "0 B";
  // The divisor is log10(1024), so this is the logarithm to base 1024: its whole part picks the
  // unit and its fraction gives the value. For 1536 it is about 1.585 / 10 + 1, so unit 1 and
  // 2^0.585 = 1.5, shown as `1.5 KiB`. Zero has no logarithm and has returned already.
  double base = std::log10(x) / 3.010299956639812;
  double unit = std::floor(base);
  double value = std::pow(2.0, 10.0 * (base - unit));
  // Rounding comes after the unit is chosen, so 1048575 becomes `1024 KiB` and not `1 MiB`.
  std::string number = fmt::format("{:.1f}", value);
  while (number.size() >= 2 && number.compare(number.size() - 2, 2, ".0") == 0)
    number.resize(number.size() - 2);
  return fmt::format("{} {}", number, kUnits[static_cast<int>(unit)]);
}

MemoryUsageTrace MemoryUsageTrace::start() {
  // Measuring before the thread starts lets peak() answer at once. The thread's copy of the
  // pointer keeps the state alive after the trace object is gone.
  auto state = std::make_shared<State>(Inner{false, MemoryUsage::now()});
  std::thread([state] {
    for (;;) {
      // A tenth of a second and one nanosecond; sleep_for resumes after interruptions.
      std::this_thread::sleep_for(std::chrono::nanoseconds(100'000'001));
      auto inner = state->lock();
      // Checked under the lock that stop() takes, so no sample can change the peak once stop() has
      // returned.
      if (inner->stopped) return;
      inner->peak.fold(MemoryUsage::now());
    }
  }).detach();
  return MemoryUsageTrace(std::move(state));
}

void MemoryUsageTrace::stop() const {
  auto inner = state_->lock();
  if (inner->stopped) return;
  inner->stopped = true;
  inner->peak.fold(MemoryUsage::now());
}

MemoryUsage MemoryUsageTrace::peak() const { return state_->lock()->peak; }

} // namespace torvane
