// Cycle resolution against plain demand, end to end through the engine:
//   Cycle/N: one module of N unannotated functions, each calling the next (the last calls the
//     first) and one other, so that every return type is one strongly connected group of N keys
//     solved to its fixpoint.
//   Chain/N: the same functions without the edge back, each calling the next and one later
//     function: the same amount of code, no cycle.
// Each iteration checks a module not seen before on one thread, in a state whose builtins are
// already loaded, so start-up is not measured. The goal: Cycle no slower than 2.5x Chain at
// N = 4,000.

#include "bench/state/bench_project.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace torvane {
namespace {

// The target of function `i`'s second call: another function far enough away that the calls do
// not form a simple ring (for the chain, always a later one).
size_t other_callee(size_t i, size_t n, bool cyclic) {
  if (cyclic) return (i * 7 + n / 2) % n;
  return std::min(n - 1, i + 2 + (i * 7) % 16);
}

std::string module_text(size_t n, bool cyclic) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (!cyclic && i + 1 == n) {
      text += fmt::format("def f{}(x):\n    return x\n\n", i);
      continue;
    }
    size_t next = (i + 1) % n;
    text += fmt::format("def f{}(x):\n    if x:\n        return f{}(x)\n    return f{}(x)\n\n", i,
                        next, other_callee(i, n, cyclic));
  }
  return text;
}

void run(benchmark::State &bench, bool cyclic) {
  static bench::Project project("cycle");
  static size_t counter = 0;
  const size_t n = static_cast<size_t>(bench.range(0));
  const std::string text = module_text(n, cyclic);
  for (auto _ : bench) {
    bench.PauseTiming();
    std::filesystem::path path =
        project.write(fmt::format("{}{}_{}", cyclic ? "cycle" : "chain", n, counter++), text);
    bench.ResumeTiming();
    benchmark::DoNotOptimize(project.check(path));
  }
  bench.SetComplexityN(bench.range(0));
}

void Cycle(benchmark::State &bench) { run(bench, true); }
void Chain(benchmark::State &bench) { run(bench, false); }

BENCHMARK(Chain)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(Cycle)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane
