// The type value on its hottest paths: copying, hashing and comparing the nested type
// dict[str, list[tuple[int, ...]]]. A copy is one reference count; the hash of a built type
// is cached in its payload; equality of separately built equal types walks them.

#include "types/identity.h"
#include "types/testing/world.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace torvane {
namespace {

using testing::World;

Type nested_dict(const World &w) { return w.dict(w.str(), w.list(World::tuple_of(w.int_()))); }

void BM_CopyNested(benchmark::State &state) {
  World w;
  Type t = nested_dict(w);
  for (auto _ : state) {
    Type copy = t;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyNested);

// Copy and drop of a batch, so the count goes up and down through memory.
void BM_CopyNestedBatch(benchmark::State &state) {
  World w;
  Type t = nested_dict(w);
  std::vector<Type> out;
  out.reserve(1000);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) out.push_back(t);
    benchmark::DoNotOptimize(out.data());
    out.clear();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CopyNestedBatch);

void BM_HashNestedCached(benchmark::State &state) {
  World w;
  Type t = nested_dict(w);
  for (auto _ : state) benchmark::DoNotOptimize(t.hash());
}
BENCHMARK(BM_HashNestedCached);

// Building the type (four payloads, the standard classes' shared parameter lists) without
// hashing, then with the first (uncached) hash: the difference is the structural hash.
void BM_BuildNested(benchmark::State &state) {
  World w;
  for (auto _ : state) {
    Type t = nested_dict(w);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_BuildNested);

void BM_BuildAndHashNested(benchmark::State &state) {
  World w;
  for (auto _ : state) {
    Type t = nested_dict(w);
    benchmark::DoNotOptimize(t.hash());
  }
}
BENCHMARK(BM_BuildAndHashNested);

void BM_EqualNestedSeparatelyBuilt(benchmark::State &state) {
  World w;
  Type a = nested_dict(w);
  Type b = nested_dict(w);
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_EqualNestedSeparatelyBuilt);

void BM_EqualNestedSharedPayload(benchmark::State &state) {
  World w;
  Type a = nested_dict(w);
  Type b = a;
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_EqualNestedSharedPayload);

void BM_UnequalNested(benchmark::State &state) {
  World w;
  Type a = nested_dict(w);
  Type b = w.dict(w.str(), w.list(World::tuple_of(w.str())));
  a.hash();
  b.hash();
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_UnequalNested);

void BM_CompareNested(benchmark::State &state) {
  World w;
  Type a = nested_dict(w);
  Type b = nested_dict(w);
  for (auto _ : state) benchmark::DoNotOptimize(compare(a, b));
}
BENCHMARK(BM_CompareNested);

void BM_TypeEqNested(benchmark::State &state) {
  World w;
  Type a = nested_dict(w);
  Type b = nested_dict(w);
  for (auto _ : state) benchmark::DoNotOptimize(type_eq_fresh(a, b));
}
BENCHMARK(BM_TypeEqNested);

} // namespace
} // namespace torvane
