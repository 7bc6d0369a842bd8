/*
 * Holds each thread's idle work and runs it piece by piece, rechecking the claim word between
 * pieces.
 */
#include "lib/alt/answers/idle_work.h"

#include "lib/alt/answers/answer_slot.h"

#include <chrono>
#include <thread>
#include <utility>

namespace torvane::alt {

namespace {

thread_local IdleWork *t_idle_work = nullptr;

} // namespace

IdleWork *exchange_idle_work(IdleWork *work) { return std::exchange(t_idle_work, work); }

namespace detail {

void idle_while_claimed(const std::atomic<uintptr_t> &word, uintptr_t claim) {
  IdleWork *work = t_idle_work;
  if (work == nullptr) return;
  struct Restore {
    IdleWork *work;
    ~Restore() { t_idle_work = work; }
  } restore{std::exchange(t_idle_work, nullptr)};
  // Masked on both sides, so a waited bit set meanwhile does not look like the claim's end.
  const uintptr_t held = claim & ~kClaimWaitedBit;
  auto still_claimed = [&] {
    return (word.load(std::memory_order_acquire) & ~kClaimWaitedBit) == held;
  };
  while (still_claimed()) {
    if (work->run_one()) continue;
    // The claim may still be held here, so returning does not tell the caller that it ended.
    if (!work->may_come()) return;
    // Short enough that a claim ending meanwhile costs its waiter little.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

} // namespace detail

} // namespace torvane::alt
