// Interning 1,000,000 short strings of which 90% repeat an earlier one (100,000 distinct
// texts, each appearing ten times in a shuffled order), from 1, 2, 4 and 8 threads that share
// one fresh interner and take contiguous slices of the sequence; and the same when every text
// is interned already (lookups alone). Real time is measured; freeing the interner is not.

#include "ordered_containers/intern.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

// The 1,000,000 texts to intern: views into one buffer holding each of the 100,000 distinct
// texts ten times, in a shuffled order (so that repeats are equal texts at other addresses,
// as names read from many files are).
struct Texts {
  std::string buffer;
  std::vector<std::string_view> all;
};

const Texts &texts() {
  static const Texts built = [] {
    constexpr size_t kDistinct = 100'000;
    constexpr size_t kTotal = 1'000'000;
    std::vector<std::string> order;
    order.reserve(kTotal);
    for (size_t i = 0; i < kTotal; ++i) order.push_back("pkg.mod_" + std::to_string(i % kDistinct));
    std::mt19937_64 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    Texts out;
    for (const auto &text : order) out.buffer += text;
    size_t at = 0;
    for (const auto &text : order) {
      out.all.emplace_back(out.buffer.data() + at, text.size());
      at += text.size();
    }
    return out;
  }();
  return built;
}

// Interns every text of `all` once, split into `threads` equal slices run in parallel.
void intern_split(Interner<std::string> &interner, const std::vector<std::string_view> &all,
                  size_t threads) {
  std::vector<std::thread> workers;
  size_t slice = (all.size() + threads - 1) / threads;
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      size_t end = std::min(all.size(), (t + 1) * slice);
      for (size_t i = t * slice; i < end; ++i) {
        benchmark::DoNotOptimize(interner.intern(all[i]));
      }
    });
  }
  for (auto &worker : workers) worker.join();
}

void BM_Intern(benchmark::State &state) {
  const auto &all = texts().all;
  const size_t threads = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto owned = std::make_unique<Interner<std::string>>();
    Interner<std::string> &interner = *owned;
    intern_split(interner, all, threads);
    // Checking and freeing the records is not part of the measurement.
    state.PauseTiming();
    if (interner.len() != 100'000) state.SkipWithError("wrong number of records");
    owned.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_Intern)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same sequence from 1 to 8 threads when every text is already interned: lookups alone,
// which take no lock and write nothing shared.
void BM_InternHitThreads(benchmark::State &state) {
  const auto &all = texts().all;
  const size_t threads = static_cast<size_t>(state.range(0));
  Interner<std::string> interner;
  for (std::string_view text : all) interner.intern(text);
  for (auto _ : state) {
    intern_split(interner, all, threads);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_InternHitThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The common case alone: every text already interned.
void BM_InternHit(benchmark::State &state) {
  const auto &all = texts().all;
  Interner<std::string> interner;
  for (size_t i = 0; i < 100'000; ++i) interner.intern(all[i]);
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(interner.intern(all[at]));
    at = at + 1 == 100'000 ? 0 : at + 1;
  }
}
BENCHMARK(BM_InternHit);

} // namespace
} // namespace torvane
