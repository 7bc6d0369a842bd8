// Iteration and unpacking over hand-built types: what each kind of type iterates to, the one
// element type standing for a whole iteration, and the type each unpacking target receives.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/testing/test_modules.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using testing::TestModules;
using P = binding::UnpackedPosition;

// One context over an empty module, for calling operations on built types.
struct Fixture : ::testing::Test {
  // Members are built in declaration order, not in the order of this list: `answers` comes from a
  // module added to `world`, and `solver` is handed `world`, `answers`, `ts` and `scope`, so it
  // has to stay declared last.
  Fixture()
      : answers(world.add("main", "")), ts(std::nullopt, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}

  const Stdlib &stdlib() const { return world.stdlib(); }
  Type int_() const { return stdlib().int_().to_type(); }
  Type str() const { return stdlib().str().to_type(); }
  Type bytes() const { return stdlib().bytes().to_type(); }
  Type float_() const { return stdlib().float_().to_type(); }
  // The parameter `ts` hides the ThreadState member of the same name. The builder is static, so it
  // can use neither that member nor the solver.
  static Type tuple(std::vector<Type> ts) { return tuple_type(Tuple::concrete(std::move(ts))); }
  static Type unbounded(Type t) { return tuple_type(Tuple::unbounded(std::move(t))); }
  // `m` is the type of the whole variadic part, not of one element: for `*tuple[str, ...]` pass
  // `unbounded(str())`, which the tests then see come back as a middle of `str`.
  static Type unpacked(std::vector<Type> p, Type m, std::vector<Type> s) {
    return tuple_type(Tuple::unpacked(std::move(p), std::move(m), std::move(s)));
  }
  // Expected strings need not follow the order of `ts`: a join of int, str and bytes is displayed
  // as "bytes | int | str".
  Type union_of(std::vector<Type> ts) {
    return solver.solver().unions(std::move(ts), &solver.queries());
  }

  // "Fixed[int, str]", "Element[int]", "Unpacked[int; str; bytes]" for each result.
  std::vector<std::string> describe(const std::vector<IterationResult> &rs) {
    std::vector<std::string> out;
    // The separator is added only once `s` holds text, so an empty vector gives "" and an empty
    // tuple is shown as "Fixed[]".
    auto list = [](const std::vector<Type> &ts) {
      std::string s;
      for (const Type &t : ts) s += (s.empty() ? "" : ", ") + display_string(t);
      return s;
    };
    for (const IterationResult &r : rs) {
      // The kind decides which fields are read: `fixed` for Fixed, `middle` alone for Element, and
      // `prefix`, `middle` and `suffix` for Unpacked.
      switch (r.kind) {
      case IterationResult::Kind::Fixed:
        out.push_back("Fixed[" + list(r.fixed) + "]");
        break;
      case IterationResult::Kind::Element:
        out.push_back("Element[" + display_string(r.middle) + "]");
        break;
      case IterationResult::Kind::Unpacked:
        out.push_back("Unpacked[" + list(r.prefix) + "; " + display_string(r.middle) + "; " +
                      list(r.suffix) + "]");
        break;
      }
    }
    return out;
  }
  // The collector is local and dropped on return, so errors reported while iterating go unnoticed
  // here; a test that cares about them has to call the free function itself. The `alt::` qualifier
  // is needed because this member hides that function.
  std::vector<std::string> iterate(const Type &t) {
    error::ErrorCollector errors(answers->module(), error::ErrorStyle::Delayed);
    return describe(alt::iterate(solver, t, py::TextRange{0, 0}, errors));
  }
  // The meaning of `first` and `second` depends on `kind`. ExactIndex takes a zero-based index and
  // the number of targets. Index takes a zero-based index and the number of targets other than the
  // starred one. ReverseIndex counts `first` from the end starting at 1, with the same second
  // number. Slice takes the number of targets before and after the star. In `a, *b, c`, these are
  // Index 0, 2 for a, Slice 1, 1 for b and ReverseIndex 1, 2 for c.
  std::string candidate(const Type &t, P::Kind kind, uint32_t first, uint32_t second) {
    error::ErrorCollector errors(answers->module(), error::ErrorStyle::Delayed);
    std::vector<IterationResult> rs = alt::iterate(solver, t, py::TextRange{0, 0}, errors);
    std::vector<Type> candidates;
    for (const IterationResult &r : rs) {
      // Each iteration result gives its own candidate, and the target's type is their union, so an
      // iterable with several shapes is covered too.
      candidates.push_back(unpacked_candidate(solver, r, P{kind, first, second}));
    }
    return display_string(union_of(std::move(candidates)));
  }

  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
};

TEST_F(Fixture, TuplesIterateByTheirShape) {
  EXPECT_THAT(iterate(tuple({int_(), str()})), ::testing::ElementsAre("Fixed[int, str]"));
  EXPECT_THAT(iterate(tuple({})), ::testing::ElementsAre("Fixed[]"));
  EXPECT_THAT(iterate(unbounded(int_())), ::testing::ElementsAre("Element[int]"));
  // A variadic middle that is itself an unbounded tuple gives its element.
  EXPECT_THAT(iterate(unpacked({int_()}, unbounded(str()), {bytes()})),
              ::testing::ElementsAre("Unpacked[int; str; bytes]"));
  // A union iterates member by member, in member order.
  EXPECT_THAT(iterate(union_of({tuple({int_()}), unbounded(str())})),
              ::testing::ElementsAre("Fixed[int]", "Element[str]"));
}

TEST_F(Fixture, AnyAndNeverIterateToThemselves) {
  EXPECT_THAT(iterate(Type::any_explicit()), ::testing::ElementsAre("Element[Any]"));
  std::vector<IterationResult> rs;
  {
    error::ErrorCollector errors(answers->module(), error::ErrorStyle::Delayed);
    rs = alt::iterate(solver, Type::any_error(), py::TextRange{0, 0}, errors);
    // Iterating an Any that stems from an error must not add a further error.
    EXPECT_TRUE(errors.is_empty());
  }
  ASSERT_EQ(rs.size(), 1u);
  // This is an assertion that stops the test, since the style on the next line is only meaningful
  // for an Any.
  ASSERT_TRUE(rs[0].middle.is(TypeKind::Any));
  EXPECT_EQ(rs[0].middle.any_style(), AnyStyle::Error);
  EXPECT_THAT(iterate(Type::never()), ::testing::ElementsAre("Element[Never]"));
}

TEST_F(Fixture, ProducedTypeJoinsEveryElement) {
  struct Case {
    Type iterable;
    std::string produced;
  };
  // The empty tuple gives one Fixed result without elements, so there is nothing to join and the
  // type is Never. The other cases join across prefix, middle and suffix, and across union
  // members.
  const Case cases[] = {
      {tuple({}), "Never"},
      {unpacked({int_()}, unbounded(str()), {bytes()}), "bytes | int | str"},
      {union_of({unbounded(int_()), tuple({str(), bytes()})}), "bytes | int | str"},
  };
  for (const Case &c : cases) {
    error::ErrorCollector errors(answers->module(), error::ErrorStyle::Delayed);
    Type produced = get_produced_type(solver, alt::iterate(solver, c.iterable, {0, 0}, errors));
    EXPECT_EQ(display_string(produced), c.produced) << display_string(c.iterable);
  }
}

TEST_F(Fixture, UnpackingTargetsOfAFixedTuple) {
  const Type q = tuple({int_(), str(), float_(), bytes()});
  // a, *b, c = q
  EXPECT_EQ(candidate(q, P::Kind::Index, 0, 2), "int");
  // One element is taken off each end of the four, leaving str and float, which are joined into a
  // single list element type.
  EXPECT_EQ(candidate(q, P::Kind::Slice, 1, 1), "list[float | str]");
  EXPECT_EQ(candidate(q, P::Kind::ReverseIndex, 1, 2), "bytes");
  // a, *b, c, d, e, f = q: more targets than elements; those after the star count from the end.
  EXPECT_EQ(candidate(q, P::Kind::Slice, 1, 4), "Unknown");
  // The fourth from the end of four elements is index 0, so this target gets the same int that `a`
  // does.
  EXPECT_EQ(candidate(q, P::Kind::ReverseIndex, 4, 5), "int");
  EXPECT_EQ(candidate(q, P::Kind::ReverseIndex, 1, 5), "bytes");
  // a, b, c = (int, str): the third target is out of range; the length is reported elsewhere.
  const Type p = tuple({int_(), str()});
  EXPECT_EQ(candidate(p, P::Kind::ExactIndex, 1, 3), "str");
  EXPECT_EQ(candidate(p, P::Kind::ExactIndex, 2, 3), "Unknown");
  // With a Never element the out-of-range target is Never.
  EXPECT_EQ(candidate(tuple({Type::never()}), P::Kind::ExactIndex, 1, 2), "Never");
}

TEST_F(Fixture, UnpackingTargetsOfAVariadicTuple) {
  // t: tuple[int, *tuple[str, ...], bytes]
  const Type t = unpacked({int_()}, unbounded(str()), {bytes()});
  struct Case {
    const char *what;
    P position;
    const char *type;
  };
  // `t` has at least two elements, int and bytes, with any number of str between. In `a, b, *c`, b
  // is bytes when the length is 2 and str when it is longer, hence the union. Adding `d` demands
  // three elements, so b can only be str.
  const Case cases[] = {
      {"a, b = t: a", {P::Kind::ExactIndex, 0, 2}, "int"},
      {"a, b = t: b (the middle absorbs nothing)", {P::Kind::ExactIndex, 1, 2}, "bytes"},
      {"a, b, c = t: b", {P::Kind::ExactIndex, 1, 3}, "str"},
      {"a, b, *c = t: b may reach into the suffix", {P::Kind::Index, 1, 2}, "bytes | str"},
      {"a, b, *c, d = t: b", {P::Kind::Index, 1, 3}, "str"},
      {"a, b, *c, d = t: d", {P::Kind::ReverseIndex, 1, 3}, "bytes"},
      {"*a, b = t: a", {P::Kind::Slice, 0, 1}, "list[int | str]"},
      {"*a, b, c = t: b may reach into the prefix", {P::Kind::ReverseIndex, 2, 2}, "int | str"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(candidate(t, c.position.kind, c.position.first, c.position.second), c.type) << c.what;
  }
}

TEST_F(Fixture, UnpackingAnUnboundedIterable) {
  // a, *b = x where x: tuple[int, ...]
  EXPECT_EQ(candidate(unbounded(int_()), P::Kind::Index, 0, 1), "int");
  // The starred target is a list even though the iterable is a tuple.
  EXPECT_EQ(candidate(unbounded(int_()), P::Kind::Slice, 1, 0), "list[int]");
}

TEST_F(Fixture, UnknownTypeReportsAreMadeOnlyWhereKept) {
  struct Case {
    Type t;
    std::vector<ErrorKind> kept;
  };
  // An Any inside a list counts only when it is implicit: `list[Any]` written explicitly reports
  // nothing, while an explicit Any on its own does.
  const std::vector<Case> cases = {
      {Type::any_explicit(), {ErrorKind::ExplicitAnyUse}},
      {Type::any_implicit(), {ErrorKind::UnknownVariableType}},
      {Type::any_error(), {ErrorKind::UnknownFromError}},
      {stdlib().list(Type::any_implicit()).to_type(), {ErrorKind::PartiallyUnknownType}},
      {stdlib().list(Type::any_explicit()).to_type(), {}},
      {int_(), {}},
  };
  for (const Case &c : cases) {
    error::ErrorCollector all(answers->module(), error::ErrorStyle::Delayed);
    report_unknown_type(c.t, "x", py::TextRange{0, 1}, all);
    std::vector<ErrorKind> kinds;
    for (const error::Error &e : all.take_errors()) kinds.push_back(e.error_kind());
    // Whole vectors are compared, so a repeated or additional report fails as well as a lacking
    // one.
    EXPECT_EQ(kinds, c.kept) << display_string(c.t);
    // A probe keeps only hard kinds: it is left with nothing, not even a record.
    error::ErrorCollector probe = error::ErrorCollector::probe(answers->module());
    report_unknown_type(c.t, "x", py::TextRange{0, 1}, probe);
    // The cases that expect a report above are the telling ones here, as the same call now has to
    // leave nothing behind.
    EXPECT_EQ(probe.len(), 0u) << display_string(c.t);
  }
}

} // namespace
} // namespace torvane::alt
