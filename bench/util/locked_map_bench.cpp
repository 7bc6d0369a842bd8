// LockedMap lookups never lock, so reads scale with threads: compare items_per_second of the
// 1-thread and 8-thread runs (the target is at least 5x).

#include "graph/locked_map.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace torvane {
namespace {

constexpr int kEntries = 100'000;

// A map of module-like names (10,000: a large project's module table; 100,000: beyond the
// caches).
struct Shared {
  LockedMap<std::string, int> map;
  std::vector<std::string> keys;
  explicit Shared(int entries) {
    keys.reserve(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
      keys.push_back("module.path.number_" + std::to_string(i));
      map.insert(keys.back(), i);
    }
  }
};

Shared &shared(int entries) {
  static Shared *small = new Shared(10'000);
  static Shared *large = new Shared(100'000);
  return entries == 10'000 ? *small : *large;
}

void BM_LockedMapLookup(benchmark::State &state) {
  const int entries = static_cast<int>(state.range(0));
  Shared &s = shared(entries);
  // Each thread walks the keys from its own starting point.
  size_t i = static_cast<size_t>(state.thread_index()) * 7919;
  int64_t found = 0;
  for (auto _ : state) {
    for (int k = 0; k < 1000; ++k) {
      const int *v = s.map.get(s.keys[i % static_cast<size_t>(entries)]);
      found += v != nullptr;
      i += 13;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LockedMapLookup)->Arg(10'000)->Arg(100'000)->ThreadRange(1, 8)->UseRealTime();

void BM_LockedMapInsert(benchmark::State &state) {
  for (auto _ : state) {
    LockedMap<int, int> map;
    for (int i = 0; i < kEntries; ++i) map.insert(i, i);
    benchmark::DoNotOptimize(map.len());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_LockedMapInsert)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane
