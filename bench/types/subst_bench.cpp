// Substituting type arguments into a generic callable with 10 parameters:
//   def f[T0, ..., T9](x0: T0, x1: list[T1], x2: T2, x3: list[T3], ...) -> tuple[T0, ..., T9]

#include "types/heap.h"
#include "types/testing/world.h"
#include "types/tparams.h"
#include "types/type_ops.h"
#include "types/type_records.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace torvane {
namespace {

using testing::World;

struct Generic {
  std::vector<Quantified> tparams;
  Arc<TParams> list;
  Type body; // the function, mentioning the parameters
  Type forall;
  std::vector<Type> args;
};

Generic make_generic(World &w) {
  Generic g;
  std::vector<Param> params;
  std::vector<Type> ret;
  for (int i = 0; i < 10; ++i) g.tparams.push_back(w.tparam(fmt::format("T{}", i)));
  for (int i = 0; i < 10; ++i) {
    Type t = g.tparams[static_cast<size_t>(i)].to_type();
    params.push_back(World::pos(fmt::format("x{}", i), i % 2 ? w.list(t) : t));
    ret.push_back(t);
  }
  g.body = World::fn(std::move(params), World::tuple(ret), "f");
  g.list = TParams::make(g.tparams);
  g.forall = Forallable(Function(g.body.get<TypeKind::Function>())).forall(g.list);
  for (int i = 0; i < 10; ++i) {
    g.args.push_back(i % 3 == 0 ? w.int_() : i % 3 == 1 ? w.str() : w.list(w.bytes()));
  }
  return g;
}

void BM_SubstituteIntoGenericCallable10(benchmark::State &state) {
  World w;
  Generic g = make_generic(w);
  TArgs targs = TArgs::make(g.list, g.args);
  for (auto _ : state) {
    Substitution s = targs.substitution();
    Type out = s.substitute_into(g.body);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_SubstituteIntoGenericCallable10);

// The same through the generic wrapper: arguments applied to a `Forall`.
void BM_ApplyTargsToForall10(benchmark::State &state) {
  World w;
  Generic g = make_generic(w);
  TArgs targs = TArgs::make(g.list, g.args);
  const ForallType &forall = g.forall.get<TypeKind::Forall>();
  for (auto _ : state) {
    Type out = forall_apply_targs(forall, targs);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_ApplyTargsToForall10);

// A substitution that maps nothing the callable mentions: the walk finds nothing to change
// and shares the original payloads (no allocation).
void BM_SubstituteNothingMatches10(benchmark::State &state) {
  World w;
  Generic g = make_generic(w);
  std::vector<Quantified> others;
  for (int i = 0; i < 10; ++i) others.push_back(w.tparam(fmt::format("U{}", i)));
  TArgs targs = TArgs::make(TParams::make(others), g.args);
  for (auto _ : state) {
    Type out = targs.substitution().substitute_into(g.body);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SubstituteNothingMatches10);

} // namespace
} // namespace torvane
