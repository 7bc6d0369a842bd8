// Code shapes whose checking cost must grow linearly with their size, end to end through the
// engine. Each benchmark checks, at three sizes, one module not seen before on one thread, in a
// state whose builtins are already loaded:
//   NestedGeneric/N  `f(f(...f(0)...))` with `def f(x: T) -> list[T]`, N calls deep;
//   NestedTuple/N    `tuple(tuple(...[0]...))`;
//   NestedAbs/N      `abs(abs(...0...))`;
//   NestedDecorator/N  `deco(deco(...base...))` with a ParamSpec decorator;
//   NestedIndex/N    `x[x[...x[0]...]]` with `x: list[int]`;
//   BoolChain/N      `a0 and a1 and ...` over N distinct names;
//   BoolRepeat/N     one name repeated N times in an `and` chain;
//   EnumIf/N         an `if x is E.M0: ... elif ...` chain over N enum members;
//   EnumMatch/N      `match x:` with one `case E.Mi:` per member;
//   InheritChain/N   N classes, each deriving from the one before;
//   GenericChain/N   N generic classes, each deriving from the one before applied to
//                    `list[T]`, so the inherited arguments nest deeper at each level;
//   GenericChainInferred/N  the same chain with type parameter lists (`class Ci[T](...)`), so
//                    each class's variance is inferred through every class below it; the first
//                    class returns and takes `T`;
//   GrowingLoop/N    a loop with N branches that each wrap the variable, two ways in turn
//                    (`x = (x,)`, `x = [x]`);
//   GrowingLoopOneWay/N  the same, every branch `x = [x]`;
//   NestedFor/N      N nested `for v in range(3):` loops;
//   NestedWhile/N    N nested `while` loops under 500 module-level names;
//   NestedForBreak/N N nested `for v in range(3):` loops under 500 module-level names, the
//                    innermost left by `break`;
//   GenericDiamond/N N generic diamonds stacked: `class D[T](B[T], C[T])` over generic bases
//                    that each derive from the diamond below, variances inferred, the bottom
//                    class returning and taking `T`;
//   IfMerges/N       one function of N blocks of 30 lines, each block assigning nine names
//                    of its own, reassigning them under an `if` and printing them (an `if`
//                    merge must not cost every name in scope);
//   IfMergesOneName/N  the same blocks reusing the same nine names;
//   IfMergesBoolForks/N  IfMerges with `if c and d:` and a conditional expression per block
//                    (the forks of boolean operators must not cost every name either);
//   ProtocolClasses/N  a protocol of N members checked against N classes that have them all;
//   LongLine/N       N statements on one line (`x0 = 0; x1 = 1; ...`); errors on such a line
//                    written as full text are error_bench's `BM_WriteFullTextOneLongLine`;
//   AliasChain/N     `A{i} = A{i-1}` N deep over `Optional`, used as an annotation;
//   StarImports/N    N modules, each taking `*` from the eight before it and defining a
//                    variable, a function and a class that use what they took (module i sees
//                    about i names: the work grows with the square of N at best).
// Goal: doubling N at most 2.2x the time. `peak_MB` is the process's peak resident memory, so run
// one benchmark per process (`--benchmark_filter='^EnumIf/1000$'`) to read it for that size.

#include "bench/peak_memory.h"
#include "bench/state/bench_project.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace torvane {
namespace {

std::string nest(size_t n, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < n; ++i) text += close;
  return text;
}

std::string nested_generic(size_t n) {
  return "from typing import TypeVar\nT = TypeVar('T')\ndef f(x: T) -> list[T]: ...\nr = " +
         nest(n, "f(", "0", ")") + "\n";
}

std::string nested_tuple(size_t n) { return "r = " + nest(n, "tuple(", "[0]", ")") + "\n"; }

std::string nested_abs(size_t n) { return "r = " + nest(n, "abs(", "0", ")") + "\n"; }

std::string nested_decorator(size_t n) {
  return "from typing import Callable, ParamSpec, TypeVar\nP = ParamSpec('P')\nR = "
         "TypeVar('R')\ndef deco(f: Callable[P, R]) -> Callable[P, R]: ...\ndef base(a: int, b: "
         "str) -> float: ...\nr = " +
         nest(n, "deco(", "base", ")") + "\n";
}

std::string nested_index(size_t n) {
  return "x: list[int] = []\nr = " + nest(n, "x[", "0", "]") + "\n";
}

std::string bool_chain(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += fmt::format("a{}: int = {}\n", i, i);
  text += "x = a0";
  for (size_t i = 1; i < n; ++i) text += fmt::format(" and a{}", i);
  return text + "\n";
}

std::string bool_repeat(size_t n) {
  std::string text = "a: int = 1\nx = a";
  for (size_t i = 1; i < n; ++i) text += " and a";
  return text + "\n";
}

std::string enum_class(size_t n) {
  std::string text = "from enum import Enum\nclass E(Enum):\n";
  for (size_t i = 0; i < n; ++i) text += fmt::format("    M{} = {}\n", i, i);
  return text;
}

std::string enum_if(size_t n) {
  std::string text = enum_class(n) + "def g(x: E) -> int:\n";
  for (size_t i = 0; i < n; ++i) {
    text += fmt::format("    {} x is E.M{}:\n        return {}\n", i == 0 ? "if" : "elif", i, i);
  }
  return text + "    return -1\n";
}

std::string enum_match(size_t n) {
  std::string text = enum_class(n) + "def g(x: E) -> int:\n    match x:\n";
  for (size_t i = 0; i < n; ++i) {
    text += fmt::format("        case E.M{}:\n            return {}\n", i, i);
  }
  return text + "    return -1\n";
}

std::string inherit_chain(size_t n) {
  std::string text = "class C0: pass\n";
  for (size_t i = 1; i < n; ++i) text += fmt::format("class C{}(C{}): pass\n", i, i - 1);
  return text;
}

std::string generic_chain(size_t n) {
  std::string text = "from typing import Generic, TypeVar\nT = TypeVar('T')\n"
                     "class C0(Generic[T]): pass\n";
  for (size_t i = 1; i < n; ++i) text += fmt::format("class C{}(C{}[list[T]]): pass\n", i, i - 1);
  return text + fmt::format("r = C{}[int]()\n", n - 1);
}

std::string growing_loop_with(size_t n, bool two_ways) {
  std::string text = "import random\ndef f():\n    x = 1\n    while random.random() < 0.5:\n";
  for (size_t i = 0; i < n; ++i) {
    text += fmt::format("        if random.random() < 0.5:\n            x = {}\n",
                        two_ways && i % 2 == 0 ? "(x,)" : "[x]");
  }
  return text + "    return x\n";
}

std::string growing_loop(size_t n) { return growing_loop_with(n, true); }

std::string growing_loop_one_way(size_t n) { return growing_loop_with(n, false); }

std::string nested_loops(size_t n, std::string_view head, std::string_view inner = "pass") {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += std::string(i, ' ') + std::string(head) + "\n";
  return text + std::string(n, ' ') + std::string(inner) + "\n";
}

std::string nested_for(size_t n) { return nested_loops(n, "for v in range(3):"); }

std::string nested_while(size_t n) {
  std::string text;
  for (size_t i = 0; i < 500; ++i) text += fmt::format("n{} = {}\n", i, i);
  return text + nested_loops(n, "while n0 < 3:");
}

std::string nested_for_break(size_t n) {
  std::string text;
  for (size_t i = 0; i < 500; ++i) text += fmt::format("n{} = {}\n", i, i);
  return text + nested_loops(n, "for v in range(3):", "break");
}

// A class that uses its parameter both ways, the base of the inferred shapes.
constexpr std::string_view kGetPut =
    "    def get(self) -> T: ...\n    def put(self, x: T) -> None: ...\n";

std::string generic_chain_inferred(size_t n) {
  std::string text = fmt::format("class C0[T]:\n{}", kGetPut);
  for (size_t i = 1; i < n; ++i)
    text += fmt::format("class C{}[T](C{}[list[T]]): pass\n", i, i - 1);
  return text + fmt::format("r = C{}[int]()\nr.get()\n", n - 1);
}

std::string generic_diamond(size_t n) {
  std::string text = fmt::format("class D0[T]:\n{}", kGetPut);
  for (size_t i = 0; i < n; ++i) {
    text += fmt::format("class B{0}[T](D{0}[T]): pass\nclass C{0}[T](D{0}[T]): pass\n"
                        "class D{1}[T](B{0}[T], C{0}[T]): pass\n",
                        i, i + 1);
  }
  return text + fmt::format("r = D{}[int]()\nr.get()\nr.put(1)\n", n);
}

// `bool_forks`: the test is `c and d` and one use is a conditional expression.
std::string if_merges_with(size_t n, bool one_name, bool bool_forks = false) {
  std::string text =
      bool_forks ? "def f(c: bool, d: bool) -> None:\n" : "def f(c: bool) -> None:\n";
  for (size_t i = 0; i < n; ++i) {
    std::string assign, reassign, use;
    for (size_t j = 0; j < 9; ++j) {
      const std::string name = one_name ? fmt::format("v{}", j) : fmt::format("v{}_{}", i, j);
      assign += fmt::format("    {} = {}\n", name, j);
      reassign += fmt::format("        {0} = str({0})\n", name);
      use += bool_forks && j == 0 ? fmt::format("    print({0} if d else 0)\n", name)
                                  : fmt::format("    print({})\n", name);
    }
    text += assign + (bool_forks ? "    if c and d:\n" : "    if c:\n") + reassign + use +
            "    pass\n    pass\n";
  }
  return text;
}

std::string if_merges(size_t n) { return if_merges_with(n, false); }

std::string if_merges_one_name(size_t n) { return if_merges_with(n, true); }

std::string if_merges_bool_forks(size_t n) { return if_merges_with(n, false, true); }

std::string protocol_classes(size_t n) {
  std::string text = "from typing import Protocol\nclass P(Protocol):\n";
  for (size_t m = 0; m < n; ++m) text += fmt::format("    def m{}(self, x: int) -> int: ...\n", m);
  text += "def use(p: P) -> None: ...\n";
  for (size_t c = 0; c < n; ++c) {
    text += fmt::format("class K{}:\n", c);
    for (size_t m = 0; m < n; ++m)
      text += fmt::format("    def m{}(self, x: int) -> int: ...\n", m);
    text += fmt::format("use(K{}())\n", c);
  }
  return text;
}

std::string long_line(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += fmt::format("{}x{} = {}", i == 0 ? "" : "; ", i, i);
  return text + "\n";
}

std::string alias_chain(size_t n) {
  std::string text = "from typing import Optional\nA0 = Optional\n";
  for (size_t i = 1; i < n; ++i) text += fmt::format("A{} = A{}\n", i, i - 1);
  return text + fmt::format("x: A{}[int] = 1\n", n - 1);
}

void run(benchmark::State &bench, const char *name, std::string (*shape)(size_t)) {
  static bench::Project project("shapes");
  static size_t counter = 0;
  const size_t n = static_cast<size_t>(bench.range(0));
  const std::string text = shape(n);
  for (auto _ : bench) {
    bench.PauseTiming();
    std::filesystem::path path = project.write(fmt::format("{}{}_{}", name, n, counter++), text);
    bench.ResumeTiming();
    benchmark::DoNotOptimize(project.check(path));
  }
  bench.SetComplexityN(bench.range(0));
  bench.counters["peak_MB"] = bench::peak_mb();
}

// Star imports: the modules are written before the state first looks at the directory (it
// keeps what it listed), into a project of their own, and checked together.
void StarImports(benchmark::State &bench) {
  const size_t n = static_cast<size_t>(bench.range(0));
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < n; ++i) {
    std::string text;
    for (size_t k = 1; k <= 8 && k <= i; ++k) text += fmt::format("from m{} import *\n", i - k);
    text += fmt::format("x{0} = {0}\ndef f{0}(a: int) -> int:\n    return a + x{0}\n"
                        "class C{0}:\n    v: int = {0}\n",
                        i);
    if (i > 0) text += fmt::format("y{} = f{}(x0) + C{}.v\n", i, i - 1, i - 1);
    files.emplace_back(fmt::format("m{}", i), std::move(text));
  }
  size_t errors = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto project = std::make_unique<bench::Project>(fmt::format("star{}", n), files);
    std::vector<std::filesystem::path> paths;
    for (const auto &[stem, text] : files) paths.push_back(project->path_of(stem));
    bench.ResumeTiming();
    errors = project->check(paths);
    bench.PauseTiming();
    project.reset();
    bench.ResumeTiming();
  }
  bench.SetComplexityN(bench.range(0));
  bench.counters["peak_MB"] = bench::peak_mb();
  // Nonzero only when the shape went wrong (an import not found).
  bench.counters["errors"] = static_cast<double>(errors);
}
BENCHMARK(StarImports)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

#define SHAPE(Name, fn, a, b, c)                                                                   \
  void Name(benchmark::State &bench) { run(bench, #Name, fn); }                                    \
  BENCHMARK(Name)->Arg(a)->Arg(b)->Arg(c)->Unit(benchmark::kMillisecond)

SHAPE(NestedGeneric, nested_generic, 16, 32, 64);
SHAPE(NestedTuple, nested_tuple, 16, 32, 64);
SHAPE(NestedAbs, nested_abs, 16, 32, 64);
SHAPE(NestedDecorator, nested_decorator, 16, 32, 64);
SHAPE(NestedIndex, nested_index, 16, 32, 64);
SHAPE(BoolChain, bool_chain, 200, 400, 800);
SHAPE(BoolRepeat, bool_repeat, 1000, 2000, 4000);
SHAPE(EnumIf, enum_if, 250, 500, 1000);
SHAPE(EnumMatch, enum_match, 250, 500, 1000);
SHAPE(InheritChain, inherit_chain, 2500, 5000, 10000);

// Shapes quoted at a size, measured by doubling up to four times it.
#define SHAPE5(Name, fn, a)                                                                        \
  void Name(benchmark::State &bench) { run(bench, #Name, fn); }                                    \
  BENCHMARK(Name)->Arg(a / 4)->Arg(a / 2)->Arg(a)->Arg(a * 2)->Arg(a * 4)->Unit(                   \
      benchmark::kMillisecond)

SHAPE5(GenericChain, generic_chain, 400);
SHAPE5(GenericChainInferred, generic_chain_inferred, 400);
// The branches of a loop, from 2 to 64 of them.
#define SHAPE_BRANCHES(Name, fn)                                                                   \
  void Name(benchmark::State &bench) { run(bench, #Name, fn); }                                    \
  BENCHMARK(Name)->RangeMultiplier(2)->Range(2, 64)->Unit(benchmark::kMillisecond)

SHAPE_BRANCHES(GrowingLoop, growing_loop);
SHAPE_BRANCHES(GrowingLoopOneWay, growing_loop_one_way);
// 4 x 640 levels is past the parser's bound on nesting; 1,280 is the deepest size.
SHAPE(NestedFor, nested_for, 320, 640, 1280);
SHAPE5(NestedWhile, nested_while, 400);
SHAPE5(NestedForBreak, nested_for_break, 400);
SHAPE5(GenericDiamond, generic_diamond, 200);
SHAPE(IfMerges, if_merges, 1600, 3200, 6400);
SHAPE(IfMergesOneName, if_merges_one_name, 1600, 3200, 6400);
SHAPE(IfMergesBoolForks, if_merges_bool_forks, 1600, 3200, 6400);
SHAPE(ProtocolClasses, protocol_classes, 200, 400, 800);
// 800 KB of statements on one line at the largest size.
SHAPE(LongLine, long_line, 20000, 40000, 80000);
SHAPE(AliasChain, alias_chain, 35000, 70000, 140000);

} // namespace
} // namespace torvane
