// Assignability checks per second: a class against an ancestor ten levels up, a union of 50
// classes against a union of their 50 bases, a class against a protocol of 20 members (cold:
// every member compared; cached: the module's protocol cache answers), and the solve of a
// generic call with five type variables (instantiate, check five arguments, finish, expand the
// return type).
//
// Class facts come from precomputed ancestor lists, so the figures measure the checker rather
// than the test answers' walks.

#include "lib/solver/subset.h"
#include "lib/solver/testing/fake_answers.h"
#include "types/simplify.h"
#include "types/stdlib.h"

#include <benchmark/benchmark.h>

#include <unordered_map>

namespace torvane {
namespace {

using testing::FakeAnswers;
using testing::World;

// Non-generic classes with ancestor lists computed once.
class TableAnswers : public FakeAnswers {
public:
  using FakeAnswers::FakeAnswers;

  void set_ancestors(const Class &cls, std::vector<Class> ancestors) {
    table_[&cls.def()] = std::move(ancestors);
  }
  std::optional<ClassType> get_ancestor(const ClassType &cls, const Class &target) override {
    auto it = table_.find(&cls.cls().def());
    if (it == table_.end()) return FakeAnswers::get_ancestor(cls, target);
    for (const auto &a : it->second) {
      if (a == target) return ClassType(a);
    }
    return std::nullopt;
  }
  std::optional<ClassType> as_superclass(const ClassType &cls, const Class &target) override {
    if (cls.cls() == target) return cls;
    return get_ancestor(cls, target);
  }
  bool extends_any(const ClassType &cls) override {
    if (table_.count(&cls.cls().def())) return false;
    return FakeAnswers::extends_any(cls);
  }

private:
  // By definition record: the classes here are made once and never copied into new records.
  std::unordered_map<const ClassDef *, std::vector<Class>> table_;
};

struct Setup {
  World world;
  TableAnswers answers{world};
  Solver solver;
};

void BM_ClassThroughTenLevels(benchmark::State &state) {
  Setup s;
  std::vector<Class> chain{s.answers.define("C0")};
  for (int i = 1; i <= 10; ++i) {
    chain.push_back(
        s.answers.define(fmt::format("C{}", i), {}, {ClassType(chain.back()).to_type()}));
  }
  std::vector<Class> ancestors(chain.rbegin() + 1, chain.rend());
  ancestors.push_back(s.world.stdlib().object().cls());
  s.answers.set_ancestors(chain.back(), ancestors);
  Type got = ClassType(chain.back()).to_type();
  Type want = ClassType(chain.front()).to_type();
  for (auto _ : state) {
    Subset subset(s.solver, TypeOrder(s.answers));
    benchmark::DoNotOptimize(subset.is_subset_eq(got, want).is_ok());
  }
  state.counters["checks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClassThroughTenLevels);

void BM_UnionOfFiftyToUnionOfFifty(benchmark::State &state) {
  Setup s;
  std::vector<Type> got_members, want_members;
  for (int i = 0; i < 50; ++i) {
    Class base = s.answers.define(fmt::format("B{}", i));
    Class derived = s.answers.define(fmt::format("D{}", i), {}, {ClassType(base).to_type()});
    s.answers.set_ancestors(base, {s.world.stdlib().object().cls()});
    s.answers.set_ancestors(derived, {base, s.world.stdlib().object().cls()});
    got_members.push_back(ClassType(derived).to_type());
    want_members.push_back(ClassType(base).to_type());
  }
  Type got = unions(got_members, s.world.heap());
  Type want = unions(want_members, s.world.heap());
  for (auto _ : state) {
    Subset subset(s.solver, TypeOrder(s.answers));
    benchmark::DoNotOptimize(subset.is_subset_eq(got, want).is_ok());
  }
  state.counters["checks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnionOfFiftyToUnionOfFifty);

void protocol_bench(benchmark::State &state, bool cached) {
  Setup s;
  std::vector<std::pair<std::string, Type>> members;
  for (int i = 0; i < 20; ++i) members.emplace_back(fmt::format("m{}", i), s.world.int_());
  Class proto = s.answers.define_protocol("P", {}, members);
  Class impl = s.answers.define("Impl");
  for (int i = 0; i < 20; ++i) s.answers.set_attribute(impl, fmt::format("m{}", i), s.world.int_());
  s.answers.set_ancestors(impl, {s.world.stdlib().object().cls()});
  // Cold: the module's cache never keeps a result (as while a cycle is iterated).
  s.answers.iterating_cycle = !cached;
  Type got = ClassType(impl).to_type();
  Type want = ClassType(proto).to_type();
  for (auto _ : state) {
    Subset subset(s.solver, TypeOrder(s.answers));
    benchmark::DoNotOptimize(subset.is_subset_eq(got, want).is_ok());
  }
  state.counters["checks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["member checks"] = static_cast<double>(s.answers.protocol_member_checks());
}
void BM_ProtocolOfTwentyMembersCold(benchmark::State &state) { protocol_bench(state, false); }
void BM_ProtocolOfTwentyMembersCached(benchmark::State &state) { protocol_bench(state, true); }
BENCHMARK(BM_ProtocolOfTwentyMembersCold);
BENCHMARK(BM_ProtocolOfTwentyMembersCached);

void BM_GenericCallWithFiveTypeVariables(benchmark::State &state) {
  Setup s;
  std::vector<Quantified> params;
  std::vector<Param> ps;
  std::vector<Type> rets;
  for (int i = 0; i < 5; ++i) {
    params.push_back(s.world.tparam(fmt::format("T{}", i)));
    ps.push_back(Param::pos_only(std::nullopt, params.back().to_type(), Required::required()));
    rets.push_back(params.back().to_type());
  }
  Type callee = Callable::list(ps, Tuple::concrete(rets).to_type()).to_type();
  std::vector<Type> args = {Lit::int_(1).to_implicit_type(), s.world.str(), s.world.bool_(),
                            s.world.list(s.world.int_()), s.world.float_()};
  for (auto _ : state) {
    // A module's store per solve, so the store does not grow with the iteration count.
    Solver solver;
    auto [vars, inst] = solver.fresh_quantified(params, callee, solver.uniques());
    const Callable &c = inst.get<TypeKind::Callable>();
    Subset subset(solver, TypeOrder(s.answers));
    for (size_t i = 0; i < args.size(); ++i) {
      benchmark::DoNotOptimize(
          subset.is_subset_eq(args[i], c.params.param_list().items()[i].ty()).is_ok());
    }
    auto errors = solver.finish_quantified(QuantifiedHandle{vars}, false);
    benchmark::DoNotOptimize(errors.empty());
    Type result = solver.expand(c.ret);
    benchmark::DoNotOptimize(result);
  }
  state.counters["solves/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenericCallWithFiveTypeVariables);

} // namespace
} // namespace torvane
