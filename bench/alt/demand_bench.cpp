// The demand machinery over synthetic keys (lib/alt/testing/synthetic.h):
//   DemandAndPublish/<threads>/<shared>: one million keys on 1, 2, 4 and 8 threads, each
//     computed once and published; every sixteenth key starts a run, the others read the key before
//     them (one published read per calculation). With shared = 0 the threads split the keys; with
//     shared = 1 every thread demands every key (in its own order), so most demands find a
//     published answer or lose a race. Reported: ns per key (wall time / keys) in the "ns_per_key"
//     counter.
//   CycleGroupToFixpoint: a ring of 100 keys, one strongly connected group, detected, solved
//     to its fixpoint (two passes) and committed.

#include "lib/alt/testing/synthetic.h"
#include "util/thread_pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <random>

namespace torvane::alt {
namespace {

using testing::SynthAnswers;
using testing::SynthRun;
using testing::SynthSolver;
using testing::SynthWorld;

constexpr uint32_t kKeys = 1'000'000;

std::shared_ptr<SynthAnswers> million_keys(SynthWorld &world) {
  auto m = world.add_module("m", kKeys);
  testing::ValueFn first = [](SynthSolver &, auto &) { return int64_t{1}; };
  for (uint32_t k = 1; k <= kKeys; ++k) {
    if (k % 16 == 1) {
      m->set_value(k, first);
    } else {
      m->set_value(k, [k](SynthSolver &s, auto &) { return s.value(k - 1) + 1; });
    }
  }
  return m;
}

void DemandAndPublish(benchmark::State &state) {
  const size_t threads = static_cast<size_t>(state.range(0));
  const bool shared = state.range(1) != 0;
  ThreadPool pool(threads == 1 ? std::nullopt : std::optional(ThreadCount::fixed(threads)));
  double total_ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SynthWorld world;
    auto m = million_keys(world);
    // Orders are made before timing: each thread walks blocks of 4096 keys in its own order.
    std::vector<std::vector<uint32_t>> orders(threads);
    const uint32_t block = 4096;
    const uint32_t blocks = (kKeys + block - 1) / block;
    for (size_t t = 0; t < threads; ++t) {
      std::vector<uint32_t> ids(blocks);
      std::iota(ids.begin(), ids.end(), 0);
      std::mt19937 rng(static_cast<uint32_t>(t + 1));
      std::shuffle(ids.begin(), ids.end(), rng);
      for (uint32_t b : ids) {
        if (!shared && b % threads != t) continue;
        for (uint32_t k = b * block + 1; k <= std::min(kKeys, (b + 1) * block); ++k) {
          orders[t].push_back(k);
        }
      }
    }
    std::atomic<size_t> next{0};
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    pool.spawn_many([&] {
      size_t t = next.fetch_add(1);
      SynthRun run(world, m);
      int64_t sum = 0;
      for (uint32_t k : orders[t]) sum += run.value(k);
      benchmark::DoNotOptimize(sum);
    });
    total_ns +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_key"] = total_ns / static_cast<double>(state.iterations()) / kKeys;
}
BENCHMARK(DemandAndPublish)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void CycleGroupToFixpoint(benchmark::State &state) {
  const uint32_t n = 100;
  for (auto _ : state) {
    state.PauseTiming();
    SynthWorld world;
    auto m = world.add_module("ring", n);
    for (uint32_t k = 1; k <= n; ++k) {
      m->set_value(
          k, [k, n](SynthSolver &s, auto &) { return std::max<int64_t>(s.value(k % n + 1), k); });
    }
    state.ResumeTiming();
    SynthRun run(world, m);
    benchmark::DoNotOptimize(run.value(1));
  }
}
BENCHMARK(CycleGroupToFixpoint)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace torvane::alt
