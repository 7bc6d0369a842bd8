// Protocol results shared between the modules of a run: which pairs may be shared, what a
// module takes from the table (and what it must compute itself), and the thread's scope.

#include "lib/solver/shared_protocol_answers.h"

#include "lib/solver/solver.h"
#include "lib/solver/subset.h"
#include "lib/solver/testing/bundled_classes.h"
#include "lib/solver/testing/fake_answers.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::BundledClasses;
using testing::SubsetFixture;

// Checks the sharing rule on type pairs, then runs two solvers against one table and one set of
// fake answers. Whether a verdict was computed or taken is read from the answers' count of
// protocol member checks: a difference of zero around a check means a cache supplied it. The table
// is found through the current thread, so a scope must be alive while a check runs for the solver
// to read or fill it. The last test covers how such scopes nest and end.
TEST(SharedProtocolAnswers, OnlyPairsOfTheBundledStandardLibraryAreShared) {
  SubsetFixture f;
  BundledClasses bundled(f.answers);
  const Type proto = f.world.instance(bundled.define_protocol("SupportsX", {}));
  const Type std_class = f.world.instance(bundled.define("Std"));
  const Type file_class = f.world.instance(f.answers.define("Mine"));
  const Type file_proto = f.world.instance(f.answers.define_protocol("MineP", {}, {}));
  Var v = f.solver.fresh_unwrap(f.solver.uniques());
  const Quantified q = f.world.tparam("T");
  // The dict has no class name of its own, so the type of its single field k decides whether the
  // pair is shared.
  auto anonymous_dict = [](const Type &field) {
    AnonymousTypedDictInner inner;
    inner.fields.emplace_back(Name("k"), TypedDictField{field});
    return Type::make<TypeKind::TypedDict>(TypedDict(std::move(inner)));
  };
  struct Case {
    const char *name;
    Type got;
    Type want;
    bool shared;
  };
  // The refused rows also place the file's class inside a union, a tuple and a typed dict, so a
  // rule that looked at the outermost type alone would fail here.
  const Case cases[] = {
      {"class of the stubs", std_class, proto, true},
      {"plain literal", testing::World::lit(0), proto, true},
      {"union with None", union_of({std_class, Type::none()}), proto, true},
      {"tuple of stub classes", testing::World::tuple({std_class, std_class}), proto, true},
      {"Any", Type::any_explicit(), proto, true},
      {"anonymous typed dict", anonymous_dict(std_class), proto, true},
      {"class of a file", file_class, proto, false},
      {"class of a file in an anonymous typed dict", anonymous_dict(file_class), proto, false},
      {"class of a file inside a union", union_of({std_class, file_class}), proto, false},
      {"class of a file inside a tuple", testing::World::tuple({file_class}), proto, false},
      {"protocol of a file", std_class, file_proto, false},
      {"solver variable", Type::var(v), proto, false},
      {"type parameter", q.to_type(), proto, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(shareable_protocol_pair(c.got, c.want), c.shared) << c.name;
  }
}

// Two modules of one run: their own solvers, one table.
struct TwoModules {
  SubsetFixture f;
  // Built from f.answers, so it must stay declared after f: members are initialised in declaration
  // order.
  BundledClasses bundled{f.answers};
  Solver first;
  Solver second;
  SharedProtocolAnswers table;

  // Only the second solver's settings vary; the first keeps the defaults, so a non-default
  // argument makes the two look up the table under different keys.
  explicit TwoModules(SolverSettings second_settings = {}) : second(second_settings) {}
  SubsetResult check(Solver &solver, const Type &got, const Type &want) {
    // A new Subset for each check leaves the solver's caches and the table as the places where an
    // earlier result can survive.
    Subset s(solver, TypeOrder(f.answers));
    return s.is_subset_eq(got, want);
  }
  // The protocol member checks `check` ran.
  size_t member_checks(Solver &solver, const Type &got, const Type &want, bool *ok) {
    // Both solvers ask the same answers, so the running total says nothing about who did the work;
    // the difference around one check does.
    size_t before = f.answers.protocol_member_checks();
    *ok = check(solver, got, want).is_ok();
    return f.answers.protocol_member_checks() - before;
  }
};

TEST(SharedProtocolAnswers, AModuleTakesAResultAnotherFinished) {
  TwoModules m;
  const Type proto =
      m.f.world.instance(m.bundled.define_protocol("SupportsX", {{"x", m.f.world.int_()}}));
  Class yes = m.bundled.define("Yes");
  // The protocol wants x as int, and bool is a subclass of int, so Yes matches while No, which has
  // no x, fails.
  m.f.answers.set_attribute(yes, "x", m.f.world.bool_());
  const Type yes_t = m.f.world.instance(yes);
  const Type no_t = m.f.world.instance(m.bundled.define("No"));
  const SharedProtocolAnswersScope scope(&m.table);
  for (const auto &[got, expect_ok] : {std::pair{yes_t, true}, std::pair{no_t, false}}) {
    // Starts as the wrong verdict, so the comparison below can pass only on a value the check
    // wrote.
    bool ok = !expect_ok;
    EXPECT_GT(m.member_checks(m.first, got, proto, &ok), 0u);
    EXPECT_EQ(ok, expect_ok);
    // The second module runs no member check, and gets the same verdict and error.
    EXPECT_EQ(m.member_checks(m.second, got, proto, &ok), 0u);
    EXPECT_EQ(ok, expect_ok);
    std::optional<SubsetResult> mine = m.first.protocol_cache_get(got, proto);
    std::optional<SubsetResult> taken = m.second.protocol_cache_get(got, proto);
    // Fatal on failure, because both optionals are dereferenced below.
    ASSERT_TRUE(mine && taken);
    if (!expect_ok) {
      EXPECT_EQ(mine->error().kind(), taken->error().kind());
      EXPECT_EQ(mine->error().to_error_msg(), taken->error().to_error_msg());
    }
  }
  SharedProtocolCounts counts = m.table.counts();
  // Each of the two pairs is inserted once by the first solver and hit once by the second; copying
  // a hit must not count as another insert.
  EXPECT_EQ(counts.inserts, 2u);
  EXPECT_EQ(counts.hits, 2u);
}

TEST(SharedProtocolAnswers, AHitIsCopiedIntoTheModulesOwnCache) {
  TwoModules m;
  const Type proto =
      m.f.world.instance(m.bundled.define_protocol("SupportsX", {{"x", m.f.world.int_()}}));
  const Type no_t = m.f.world.instance(m.bundled.define("No"));
  {
    const SharedProtocolAnswersScope scope(&m.table);
    (void)m.check(m.first, no_t, proto);
    (void)m.check(m.second, no_t, proto);
  }
  // Without the table in place the module still answers from its own cache.
  bool ok = true;
  // With the scope ended the thread has no table, so zero member checks can come only from the
  // copy made by the earlier hit.
  EXPECT_EQ(m.member_checks(m.second, no_t, proto, &ok), 0u);
  EXPECT_FALSE(ok);
}

TEST(SharedProtocolAnswers, WhatEachModuleComputesItself) {
  struct Case {
    const char *name;
    bool scope;
    SolverSettings second_settings;
    bool got_of_a_file;
    // The second module asks while iterating a cycle.
    bool second_in_cycle;
  };
  // Each row changes one condition of the case where sharing works, so a failure points at that
  // condition.
  const Case cases[] = {
      {"no table on the thread", false, {}, false, false},
      {"other solver settings", true, {.strict_callable_subtyping = true}, false, false},
      {"a class of a file offered", true, {}, true, false},
      {"asked while a cycle is iterated", true, {}, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwoModules m(c.second_settings);
    const Type proto =
        m.f.world.instance(m.bundled.define_protocol("SupportsX", {{"x", m.f.world.int_()}}));
    const Type got = c.got_of_a_file ? m.f.world.instance(m.f.answers.define("Mine"))
                                     : m.f.world.instance(m.bundled.define("No"));
    // Optional, so that a row can run without a scope, while an installed one lasts to the end of
    // the iteration.
    std::optional<SharedProtocolAnswersScope> scope;
    if (c.scope) scope.emplace(&m.table);
    bool ok = true;
    EXPECT_GT(m.member_checks(m.first, got, proto, &ok), 0u);
    // Set after the first module's check, so that the first one still finishes its result outside
    // a cycle.
    m.f.answers.iterating_cycle = c.second_in_cycle;
    EXPECT_GT(m.member_checks(m.second, got, proto, &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(m.table.counts().hits, 0u);
  }
}

TEST(SharedProtocolAnswers, AScopeInstallsItsTableUntilItEnds) {
  SharedProtocolAnswers outer_table, inner_table;
  EXPECT_EQ(current_shared_protocol_answers(), nullptr);
  {
    const SharedProtocolAnswersScope outer(&outer_table);
    EXPECT_EQ(current_shared_protocol_answers(), &outer_table);
    {
      const SharedProtocolAnswersScope inner(&inner_table);
      EXPECT_EQ(current_shared_protocol_answers(), &inner_table);
    }
    EXPECT_EQ(current_shared_protocol_answers(), &outer_table);
    {
      // No table: the one in place stays.
      const SharedProtocolAnswersScope none(nullptr);
      EXPECT_EQ(current_shared_protocol_answers(), &outer_table);
    }
    // Ending the scope that was given no table must not clear the outer one either.
    EXPECT_EQ(current_shared_protocol_answers(), &outer_table);
  }
  EXPECT_EQ(current_shared_protocol_answers(), nullptr);
}

} // namespace
} // namespace torvane
