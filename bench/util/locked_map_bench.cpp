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

struct Shared {
  LockedMap<std::string, int> map;
  std::vector<std::string> keys;
  Shared() {
    keys.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      keys.push_back("module.path.number_" + std::to_string(i));
      map.insert(keys.back(), i);
    }
  }
};

Shared &shared() {
  static Shared *s = new Shared();
  return *s;
}

void BM_LockedMapLookup(benchmark::State &state) {
  Shared &s = shared();
  // Each thread walks the keys from its own starting point.
  size_t i = static_cast<size_t>(state.thread_index()) * 7919;
  int64_t found = 0;
  for (auto _ : state) {
    for (int k = 0; k < 1000; ++k) {
      const int *v = s.map.get(s.keys[i % kEntries]);
      found += v != nullptr;
      i += 13;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LockedMapLookup)->ThreadRange(1, 8)->UseRealTime();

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
