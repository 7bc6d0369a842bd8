// Per-item overhead of the worker pool and task heap: spawn_many over a heap of 100,000
// tiny items. The figure to read is the time per item (items_per_second inverted).

#include "util/task_heap.h"
#include "util/thread_pool.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace torvane {
namespace {

constexpr int kItems = 100'000;

void BM_SpawnManyTaskHeap(benchmark::State &state) {
  ThreadPool pool(ThreadCount::fixed(static_cast<size_t>(state.range(0))));
  std::atomic<uint64_t> sum{0};
  for (auto _ : state) {
    TaskHeap<int, int> heap;
    state.PauseTiming();
    for (int i = 0; i < kItems; ++i) heap.push(i % 5, i, i % 2 == 0);
    state.ResumeTiming();
    pool.spawn_many([&] {
      uint64_t local = 0;
      heap.work([&](int, int v) { local += static_cast<uint64_t>(v); });
      sum.fetch_add(local, std::memory_order_relaxed);
    });
  }
  benchmark::DoNotOptimize(sum.load());
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SpawnManyTaskHeap)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same with the pushes inside the timed region (producer then workers).
void BM_PushAndDrain(benchmark::State &state) {
  ThreadPool pool(ThreadCount::fixed(8));
  for (auto _ : state) {
    TaskHeap<int, int> heap;
    for (int i = 0; i < kItems; ++i) heap.push(0, i, false);
    pool.spawn_many([&] { heap.work([](int, int v) { benchmark::DoNotOptimize(v); }); });
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PushAndDrain)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SpawnManyEmpty(benchmark::State &state) {
  ThreadPool pool(ThreadCount::fixed(8));
  for (auto _ : state) pool.spawn_many([] {});
}
BENCHMARK(BM_SpawnManyEmpty)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace torvane
