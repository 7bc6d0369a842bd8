#include "lib/alt/answers/answer_slot.h"

#include "util/check.h"

#include <fmt/format.h>

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace torvane::alt {

namespace detail {

const AlignedAnswer<EmptyAnswer> kEmptyAnswerCell{};

namespace {
std::atomic<int64_t> g_publish_wait_limit_ns{
    std::chrono::nanoseconds(std::chrono::seconds(30)).count()};

// A duration as its debug form: "30s", "1.5s", "250ms".
std::string duration_debug(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns % 1'000'000'000 == 0) return fmt::format("{}s", ns / 1'000'000'000);
  if (ns >= 1'000'000'000) return fmt::format("{}s", static_cast<double>(ns) / 1e9);
  if (ns % 1'000'000 == 0) return fmt::format("{}ms", ns / 1'000'000);
  if (ns >= 1'000'000) return fmt::format("{}ms", static_cast<double>(ns) / 1e6);
  if (ns % 1'000 == 0) return fmt::format("{}µs", ns / 1'000);
  return fmt::format("{}ns", ns);
}
} // namespace

std::chrono::nanoseconds publish_wait_limit() {
  return std::chrono::nanoseconds(g_publish_wait_limit_ns.load(std::memory_order_relaxed));
}

void set_publish_wait_limit_for_testing(std::chrono::nanoseconds limit) {
  g_publish_wait_limit_ns.store(limit.count(), std::memory_order_relaxed);
}

void pending_too_long(std::chrono::nanoseconds limit) {
  TORVANE_FATAL("answer publication remained pending for {}", duration_debug(limit));
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

void yield_thread() { std::this_thread::yield(); }

uintptr_t wait_for_publish_slow(const std::atomic<uintptr_t> &word) {
  const auto limit = publish_wait_limit();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Spin in batches of 1, 2, 4, ... 64 pauses, looking at the word after each batch.
    for (int batch = 0; batch < 7; ++batch) {
      for (int i = 0; i < (1 << batch); ++i) cpu_relax();
      // An acquire load costs nothing more than a plain one on the targets we build for, and
      // unlike a relaxed load followed by a fence it is understood by ThreadSanitizer.
      uintptr_t w = word.load(std::memory_order_acquire);
      if (!is_pending_word(w)) return w;
    }
    // The clock is looked at once per spin sequence only.
    if (std::chrono::steady_clock::now() >= deadline) pending_too_long(limit);
    yield_thread();
  }
}

void wake_claim_waiters(std::atomic<uintptr_t> &word) { word.notify_all(); }

uintptr_t wait_while_claimed(std::atomic<uintptr_t> &word, uintptr_t claim) {
  const uintptr_t waited = claim | kClaimWaitedBit;
  uintptr_t w = claim;
  // Flag the claim so that whoever ends it wakes the waiters; a claim already flagged stays.
  if (!word.compare_exchange_strong(w, waited, std::memory_order_acq_rel,
                                    std::memory_order_acquire) &&
      w != waited) {
    return w;
  }
  for (;;) {
    word.wait(waited, std::memory_order_acquire);
    w = word.load(std::memory_order_acquire);
    if (w != waited) return w;
  }
}

void alias_target_unpublished() { TORVANE_FATAL("alias target must be published"); }

void reserved_result_disappeared() { TORVANE_FATAL("reserved SCC result disappeared"); }

} // namespace detail

void missing_answer_slot(std::string_view family, size_t position) {
  TORVANE_FATAL("no answer slot for {} at index {}; the index must come from these answers' "
                "bindings",
                family, position);
}

} // namespace torvane::alt
