// Copying one class type from many threads. Every worker reads the same standard class types
// (`int`, `str`, `object`) out of shared tables, so a copy that raises a shared reference count
// makes all of them write one cache line. Each benchmark copies and drops a type in a loop,
// once with every thread on the same value and once with each thread on a value of its own;
// the figure to read is the time per copy (real time divided by the items of one thread).
//
//   Shared...   all threads copy the one value the standard-class table holds
//   Own...      each thread copies a value it built itself from the same class
//   UserClass   a class outside the standard table: an ordinary shared count

#include "types/class.h"
#include "types/stdlib.h"
#include "types/testing/world.h"

#include <benchmark/benchmark.h>

namespace torvane {
namespace {

using testing::World;

constexpr int kCopies = 1000;

// One world for all threads of a run, built on first use and kept to the end.
World &shared_world() {
  static World *w = new World();
  return *w;
}

const Type &shared_user_type() {
  static const Type *t = new Type(shared_world().instance("m", "UserClass"));
  return *t;
}

void copy_loop(benchmark::State &state, const Type &t) {
  for (auto _ : state) {
    for (int i = 0; i < kCopies; ++i) {
      Type copy = t;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCopies);
}

void BM_CopySharedClassType(benchmark::State &state) {
  copy_loop(state, shared_world().stdlib().plain_type(Stdlib::Row::int_));
}
BENCHMARK(BM_CopySharedClassType)->ThreadRange(1, 8)->UseRealTime();

void BM_CopyOwnClassType(benchmark::State &state) {
  Type own = ClassType(shared_world().stdlib().int_().cls()).to_type();
  copy_loop(state, own);
}
BENCHMARK(BM_CopyOwnClassType)->ThreadRange(1, 8)->UseRealTime();

void BM_CopySharedUserClassType(benchmark::State &state) { copy_loop(state, shared_user_type()); }
BENCHMARK(BM_CopySharedUserClassType)->ThreadRange(1, 8)->UseRealTime();

// The class type as a record (class handle, arguments, metadata), as rules copy it out of a
// type to build another.
void BM_CopySharedClassTypeRecord(benchmark::State &state) {
  const ClassType &shared = shared_world().stdlib().int_();
  for (auto _ : state) {
    for (int i = 0; i < kCopies; ++i) {
      ClassType copy = shared;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_CopySharedClassTypeRecord)->ThreadRange(1, 8)->UseRealTime();

// list[int] from the table: the generic class's handle and parameter list are shared.
void BM_BuildSharedGenericClassType(benchmark::State &state) {
  const Stdlib &s = shared_world().stdlib();
  const Type &int_type = s.plain_type(Stdlib::Row::int_);
  for (auto _ : state) {
    for (int i = 0; i < kCopies / 10; ++i) {
      Type t = s.list(int_type).to_type();
      benchmark::DoNotOptimize(t);
    }
  }
  state.SetItemsProcessed(state.iterations() * (kCopies / 10));
}
BENCHMARK(BM_BuildSharedGenericClassType)->ThreadRange(1, 8)->UseRealTime();

} // namespace
} // namespace torvane
