// Interning 1,000,000 short strings of which 90% repeat an earlier one (100,000 distinct
// texts, each appearing ten times in a shuffled order), from 1 thread and from 8 threads that
// share one fresh interner and take contiguous slices of the sequence. Real time is measured.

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

const std::vector<std::string> &texts() {
  static const std::vector<std::string> all = [] {
    constexpr size_t kDistinct = 100'000;
    constexpr size_t kTotal = 1'000'000;
    std::vector<std::string> out;
    out.reserve(kTotal);
    for (size_t i = 0; i < kTotal; ++i) out.push_back("pkg.mod_" + std::to_string(i % kDistinct));
    std::mt19937_64 rng(7);
    std::shuffle(out.begin(), out.end(), rng);
    return out;
  }();
  return all;
}

void BM_Intern(benchmark::State &state) {
  const auto &all = texts();
  const size_t threads = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto owned = std::make_unique<Interner<std::string>>();
    Interner<std::string> &interner = *owned;
    std::vector<std::thread> workers;
    size_t slice = (all.size() + threads - 1) / threads;
    for (size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        size_t end = std::min(all.size(), (t + 1) * slice);
        for (size_t i = t * slice; i < end; ++i) {
          benchmark::DoNotOptimize(interner.intern(std::string_view(all[i])));
        }
      });
    }
    for (auto &worker : workers) worker.join();
    // Checking and freeing the records is not part of the measurement.
    state.PauseTiming();
    if (interner.len() != 100'000) state.SkipWithError("wrong number of records");
    owned.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_Intern)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The common case alone: every text already interned.
void BM_InternHit(benchmark::State &state) {
  const auto &all = texts();
  Interner<std::string> interner;
  for (size_t i = 0; i < 100'000; ++i) interner.intern(std::string_view(all[i]));
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(interner.intern(std::string_view(all[at])));
    at = at + 1 == 100'000 ? 0 : at + 1;
  }
}
BENCHMARK(BM_InternHit);

} // namespace
} // namespace torvane
