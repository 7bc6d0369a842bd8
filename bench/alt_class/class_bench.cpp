// Class analysis costs that grow with the shape of a hierarchy: the linearization of a
// single-inheritance chain of N classes (every class's MRO, as the answer tables compute them
// bottom up), the C3 merge of a class with many diamond bases, and the application of 50 type
// arguments (with defaults that refer to earlier parameters) to a wide generic class.

#include "lib/alt/class/mro.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <benchmark/benchmark.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

void BM_ChainMro(benchmark::State &state) {
  const int depth = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    World world;
    FakeSolverQueries ctx(world);
    std::vector<Class> chain;
    chain.push_back(ctx.define("C0"));
    for (int i = 1; i < depth; ++i) {
      chain.push_back(ctx.define("C" + std::to_string(i)));
      ctx.set_bases(chain.back(), {ClassType(chain[chain.size() - 2])});
    }
    state.ResumeTiming();
    // Bottom up, as the answers are demanded from the root class first.
    for (const Class &c : chain) benchmark::DoNotOptimize(ctx.get_mro_for_class(c));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChainMro)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Complexity();

void BM_DiamondMerge(benchmark::State &state) {
  const int width = static_cast<int>(state.range(0));
  World world;
  FakeSolverQueries ctx(world);
  Class root = ctx.define("Root");
  std::vector<ClassType> bases;
  for (int i = 0; i < width; ++i) {
    Class b = ctx.define("B" + std::to_string(i));
    ctx.set_bases(b, {ClassType(root)});
    bases.push_back(ClassType(b));
    (void)ctx.get_mro_for_class(b);
  }
  std::vector<std::pair<ClassType, const ClassMro *>> pairs;
  std::vector<std::shared_ptr<const ClassMro>> held;
  for (const auto &b : bases) {
    held.push_back(ctx.get_mro_for_class(b.cls()));
    pairs.emplace_back(b, held.back().get());
  }
  Class leaf = ctx.define("Leaf");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ClassMro::new_(
        leaf, pairs, [](const Type &, const Type &) { return true; }, ctx.errors()));
  }
}
BENCHMARK(BM_DiamondMerge)->Arg(8)->Arg(64);

void BM_FiftyTypeArguments(benchmark::State &state) {
  World world;
  FakeSolverQueries ctx(world);
  std::vector<Quantified> ps;
  ps.push_back(world.tparam("T0"));
  for (int i = 1; i < 50; ++i) {
    Quantified q = world.tparam("T" + std::to_string(i));
    q.default_ty = world.list(ps.back().to_type());
    ps.push_back(std::move(q));
  }
  Class wide = ctx.define("Wide", ps);
  for (auto _ : state) {
    benchmark::DoNotOptimize(specialize_nontypeddict_to_classtype(
        wide, {world.int_()}, TextRange{0, 1}, ctx, ctx.errors()));
  }
}
BENCHMARK(BM_FiftyTypeArguments);

} // namespace
} // namespace torvane
