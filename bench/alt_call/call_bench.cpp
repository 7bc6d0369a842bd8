// Calls per second: an overloaded function with 20 signatures (the last one matching, and an
// argument that needs expansion) and a generic call with 5 type variables.

#include "lib/alt/call/testing/call_harness.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace torvane {
namespace {

using testing::CallHarness;

// Fixes a function type and a parsed call up front, so that the timed loops hold only the
// harness's `call_args`. The overload benchmarks share one world, which owns the harness, the
// overload and both calls, and run it through one templated loop; the generic benchmark does its
// own setup inline. Argument names in the call text stand for types registered in `cx.names`.
Param pos(std::string_view n, Type t) {
  return Param::pos(Name(n), std::move(t), Required::required());
}

struct OverloadWorld {
  CallHarness h;
  Type f;
  std::vector<Type> classes;
  std::unique_ptr<testing::ParsedCall> last;
  std::unique_ptr<testing::ParsedCall> expanded;

  OverloadWorld() {
    std::vector<Type> sigs;
    for (int k = 0; k < 20; ++k) {
      Class c = h.cx.fake_answers().define(fmt::format("C{}", k));
      // Index k here matches signature k, which the picks by index below rely on.
      classes.push_back(h.w.instance(c));
      // Signature k is `(x: Ck, y: int) -> Ck`, so the return type tells which one was chosen.
      sigs.push_back(h.fn({pos("x", classes.back()), pos("y", h.w.int_())}, classes.back()));
    }
    f = h.overload(std::move(sigs));
    h.cx.names["last"] = classes.back();
    // No single signature takes `C18 | C19` for `x`; split up, its members match the last two.
    h.cx.names["two"] = testing::union_of({classes[18], classes[19]});
    last = testing::parse_call("f(last, 1)");
    expanded = testing::parse_call("f(two, y=1)");
  }
};

// Calls the 20-overload function with one parsed call, reporting calls per second.
template <class Call>
void call_overloads(benchmark::State &state, OverloadWorld &w, const Call &call) {
  for (auto _ : state) {
    auto r = w.h.call_args(w.f, call->args, call->keywords, call->range);
    benchmark::DoNotOptimize(r.ret);
  }
  // `kIsRate` divides the iteration count by the elapsed time.
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Overload20LastMatches(benchmark::State &state) {
  OverloadWorld w;
  call_overloads(state, w, w.last);
}
BENCHMARK(BM_Overload20LastMatches);

void BM_Overload20WithExpansion(benchmark::State &state) {
  OverloadWorld w;
  call_overloads(state, w, w.expanded);
}
BENCHMARK(BM_Overload20WithExpansion);

void BM_GenericCallFiveTypeVariables(benchmark::State &state) {
  CallHarness h;
  std::vector<Quantified> tps;
  std::vector<Param> params;
  std::vector<Type> rets;
  for (int k = 0; k < 5; ++k) {
    tps.push_back(h.w.tparam(fmt::format("T{}", k)));
    // Parameter `ak` is `list[Tk]`, so each argument fixes one variable: the call below gives T0,
    // T2, T4 = int and T1, T3 = str.
    params.push_back(pos(fmt::format("a{}", k), h.w.list(tps.back().to_type())));
    rets.push_back(tps.back().to_type());
  }
  Type f = h.generic_fn(tps, std::move(params), testing::World::tuple(rets));
  h.cx.names["xs"] = h.w.list(h.w.int_());
  h.cx.names["ys"] = h.w.list(h.w.str());
  auto parsed = testing::parse_call("f(xs, ys, xs, ys, xs)");
  for (auto _ : state) {
    auto r = h.call_args(f, parsed->args, parsed->keywords, parsed->range);
    benchmark::DoNotOptimize(r.ret);
  }
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenericCallFiveTypeVariables);

} // namespace
} // namespace torvane
