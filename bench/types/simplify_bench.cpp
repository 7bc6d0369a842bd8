// Union simplification: 1,000 literal members and 50 class types. Read the time per member
// (items_per_second inverted).

#include "types/heap.h"
#include "types/simplify.h"
#include "types/testing/world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace torvane {
namespace {

using testing::World;

// Multiplying by 7919 modulo the prime 100,003 scatters the values without repeating one while n
// is at most 100,003: i = 12 gives 95,028 and i = 13 wraps to 2,944. The union therefore gets
// distinct members in unsorted order.
std::vector<Type> int_literals(size_t n) {
  std::vector<Type> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(World::lit(static_cast<int64_t>(i * 7919 % 100'003)));
  return out;
}

// The remainders repeat after 997 steps, so a call with n = 1000 yields 997 distinct strings and
// three duplicates: i = 997, 998 and 999 give the texts of i = 0, 1 and 2 again.
std::vector<Type> str_literals(size_t n) {
  std::vector<Type> out;
  for (size_t i = 0; i < n; ++i) out.push_back(World::lit(fmt::format("member_{}", i * 31 % 997)));
  return out;
}

// The members are built by the caller before the timed loop, and every iteration starts from the
// same list. Items are counted as list entries given, before any flattening or deduplication.
void run_unions(benchmark::State &state, const std::vector<Type> &members) {
  TypeHeap heap;
  for (auto _ : state) {
    Type u = unions(members, heap);
    benchmark::DoNotOptimize(u);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(members.size()));
}

void BM_UnionOf1000IntLiterals(benchmark::State &state) { run_unions(state, int_literals(1000)); }
BENCHMARK(BM_UnionOf1000IntLiterals);

void BM_UnionOf1000StrLiterals(benchmark::State &state) { run_unions(state, str_literals(1000)); }
BENCHMARK(BM_UnionOf1000StrLiterals);

// With the standard classes: literal members stay (no class member beside them).
void BM_UnionsWithLiterals1000(benchmark::State &state) {
  World w;
  std::vector<Type> members = int_literals(1000);
  auto no_enums = [](const Class &) -> std::optional<size_t> { return std::nullopt; };
  for (auto _ : state) {
    Type u = unions_with_literals(members, w.stdlib(), no_enums, w.heap());
    benchmark::DoNotOptimize(u);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_UnionsWithLiterals1000);

// 1,000 literals and their class: the literals fold into `int`.
void BM_UnionsWithLiteralsFolding1000(benchmark::State &state) {
  World w;
  std::vector<Type> members = int_literals(1000);
  // The class goes in last, after all the literals it absorbs.
  members.push_back(w.int_());
  auto no_enums = [](const Class &) -> std::optional<size_t> { return std::nullopt; };
  for (auto _ : state) {
    Type u = unions_with_literals(members, w.stdlib(), no_enums, w.heap());
    benchmark::DoNotOptimize(u);
  }
  // 1,000 literals plus the one class.
  state.SetItemsProcessed(state.iterations() * 1001);
}
BENCHMARK(BM_UnionsWithLiteralsFolding1000);

void BM_UnionOf50ClassTypes(benchmark::State &state) {
  World w;
  std::vector<Type> members;
  for (int i = 0; i < 50; ++i) members.push_back(w.instance(w.cls("m", fmt::format("C{}", i))));
  // The fixed seed gives the same order on each run, so timings stay comparable.
  std::shuffle(members.begin(), members.end(), std::mt19937(7));
  run_unions(state, members);
}
BENCHMARK(BM_UnionOf50ClassTypes);

// 50 class types, each given twice, in nested unions of 5: flattening and deduplication.
void BM_UnionOf50ClassTypesNestedWithRepeats(benchmark::State &state) {
  World w;
  std::vector<Type> classes;
  for (int i = 0; i < 50; ++i) classes.push_back(w.instance(w.cls("m", fmt::format("C{}", i))));
  std::vector<Type> members;
  TypeHeap heap;
  for (int rep = 0; rep < 2; ++rep) {
    for (int i = 0; i < 50; i += 5) {
      // The two iterators give a range of five classes, so each pass adds ten unions and `members`
      // ends with 20 entries.
      members.push_back(heap.mk_union({classes.begin() + i, classes.begin() + i + 5}));
    }
  }
  run_unions(state, members);
  // This replaces the count set by `run_unions`, which saw only the 20 outer entries, so it must
  // follow that call; 100 is 2 x 50 classes.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_UnionOf50ClassTypesNestedWithRepeats);

// The common small case: two members.
void BM_UnionOfTwo(benchmark::State &state) {
  World w;
  // Items count two per iteration, so the time per union is twice the time per item.
  run_unions(state, {w.int_(), Type::none()});
}
BENCHMARK(BM_UnionOfTwo);

} // namespace
} // namespace torvane
