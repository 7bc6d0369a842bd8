// Expression inference through the solver's own entry points: the argument cache, checking
// against an expected type, hints given directly, and operators over constrained type
// parameters. What users see of expression inference is in test/corpus (literals/, tuples/,
// displays/, lambdas/, comparisons/, ...).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/argument_cache.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_ops.h"
#include "lib/alt/testing/test_modules.h"
#include "lib/alt/types/infer_request.h"
#include "lib/error/keeping.h"
#include "types/callable.h"
#include "types/literal.h"
#include "types/quantified.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestModules;

// A solving run over one module whose first statement is the expression under test.
struct ExprRun {
  explicit ExprRun(std::string text)
      : answers(world.add("main", std::move(text))), ts(std::nullopt, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}
  const py::Expr &first_expr() const {
    return answers->bindings().ast().body[0].as<py::StmtExpr>().value;
  }
  // Answers every key of the module, as the module's own solving would before an editor or a
  // call asks for one expression again.
  void solve_keys() {
    const uint32_t n = static_cast<uint32_t>(solver.bindings().keys<binding::Key>().len());
    for (uint32_t i = 1; i <= n; ++i) (void)solver.get_idx(Idx<binding::Key>::new_(i));
  }
  error::ErrorCollector collector() const {
    return error::ErrorCollector(answers->module(), error::ErrorStyle::Delayed);
  }

  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
};

TEST(ArgumentCacheTest, OneInferencePerDistinctHintReplaysItsErrors) {
  ExprRun run("lambda x: x\n");
  ArgumentCache cache;
  std::vector<Type> int_hint{run.world.stdlib().int_().to_type()};
  std::vector<Type> str_hint{run.world.stdlib().str().to_type()};
  auto infer = [&](std::vector<Type> *hint, error::ErrorCollector &errors,
                   error::ErrorCollector &hint_errors) {
    InferRequest request{false, &errors, std::nullopt, std::nullopt};
    if (hint) request.hint = HintRef{*hint, &hint_errors};
    return expr_with_argument_cache(run.solver, run.first_expr(), request, &cache);
  };
  error::ErrorCollector first = run.collector();
  error::ErrorCollector first_hint = run.collector();
  TypeInfo a = infer(nullptr, first, first_hint);
  EXPECT_EQ(cache.size(), 1u);
  // Without a hint the key is none: a second request hits and replays the same errors.
  error::ErrorCollector second = run.collector();
  TypeInfo b = infer(nullptr, second, first_hint);
  EXPECT_EQ(a, b);
  EXPECT_EQ(first.len(), second.len());
  EXPECT_GT(second.len(), 0u);
  error::ErrorCollector e3 = run.collector(), h3 = run.collector();
  (void)infer(&int_hint, e3, h3);
  (void)infer(&str_hint, e3, h3);
  EXPECT_EQ(cache.size(), 3u);
  error::ErrorCollector e4 = run.collector(), h4 = run.collector();
  (void)infer(&int_hint, e4, h4);
  EXPECT_EQ(cache.size(), 3u);
  // A hint without an error collector of its own is an entry apart: displays try their
  // candidates differently when nobody takes the errors of a misfit.
  InferRequest plain{false, &e4, HintRef{int_hint, nullptr}, std::nullopt};
  (void)expr_with_argument_cache(run.solver, run.first_expr(), plain, &cache);
  EXPECT_EQ(cache.size(), 4u);
  (void)expr_with_argument_cache(run.solver, run.first_expr(), plain, &cache);
  EXPECT_EQ(cache.size(), 4u);
}

TEST(ArgumentCacheTest, HintsOfUnsolvedVariablesShareAnEntry) {
  ExprRun run("'a'\n");
  ArgumentCache cache;
  Solver &solver = run.solver.solver();
  error::ErrorCollector errors = run.collector();
  error::ErrorCollector hint_errors = run.collector();
  auto infer = [&](Type hint) {
    std::vector<Type> candidates{run.world.stdlib().list(std::move(hint)).to_type()};
    InferRequest request{false, &errors, HintRef{candidates, &hint_errors}, std::nullopt};
    return expr_with_argument_cache(run.solver, run.first_expr(), request, &cache);
  };
  // Two attempts of one call hint the argument with variables of their own.
  (void)infer(Type::var(solver.fresh_unwrap(run.solver.uniques())));
  (void)infer(Type::var(solver.fresh_unwrap(run.solver.uniques())));
  EXPECT_EQ(cache.size(), 1u);
  // A known type is another hint.
  (void)infer(run.world.stdlib().int_().to_type());
  (void)infer(run.world.stdlib().int_().to_type());
  EXPECT_EQ(cache.size(), 2u);
}

TEST(ArgumentCacheTest, HardErrorsAreNotCachedAndTheCacheStopsGrowingAt32) {
  {
    ExprRun run("1 / 0\n");
    ArgumentCache cache;
    error::ErrorCollector errors = run.collector();
    InferRequest request{false, &errors, std::nullopt, std::nullopt};
    (void)expr_with_argument_cache(run.solver, run.first_expr(), request, &cache);
    EXPECT_TRUE(errors.has_hard());
    EXPECT_EQ(cache.size(), 0u);
  }
  ExprRun run("'a'\n");
  ArgumentCache cache;
  error::ErrorCollector errors = run.collector();
  error::ErrorCollector hint_errors = run.collector();
  std::vector<std::vector<Type>> hints;
  for (int64_t i = 0; i < 33; ++i) hints.push_back({Lit::int_(i).to_explicit_type()});
  for (auto &h : hints) {
    InferRequest request{false, &errors, HintRef{h, &hint_errors}, std::nullopt};
    (void)expr_with_argument_cache(run.solver, run.first_expr(), request, &cache);
  }
  EXPECT_EQ(cache.size(), ArgumentCache::kMaxEntries);
}

// The messages of a collector's errors, in the order recorded; "-" for one recorded without its
// message.
std::vector<std::string> messages_of(error::ErrorCollector &c) {
  std::vector<std::string> out;
  for (const error::Error &e : c.take_errors())
    out.push_back(e.is_unformatted() ? std::string("-") : e.msg());
  return out;
}

TEST(ArgumentCacheTest, AnEntryServesOnlyCallersThatKeepNoMoreThanItKept) {
  ExprRun run("lambda x: x\n");
  const Module &module = run.answers->module();
  const ErrorDisplayConfig defaults;
  const ErrorConfig config(&defaults, std::nullopt, false, {},
                           TypeIgnoreUnknownTagBehavior::NoEffect);
  auto keeping = error::ErrorKeeping::for_module(config, module, error::ModuleRanges{});
  ASSERT_NE(keeping, nullptr);
  auto infer = [&](ArgumentCache *cache, error::ErrorCollector &errors) {
    InferRequest request{false, &errors, std::nullopt, std::nullopt};
    return expr_with_argument_cache(run.solver, run.first_expr(), request, cache);
  };
  auto entry_keeping = [](const ArgumentCache &cache) {
    return cache.find(ArgumentCache::Key{})->errors.keeping();
  };
  // What the expression reports without a cache, kept whole and as the file keeps it.
  error::ErrorCollector direct = run.collector();
  TypeInfo expected = infer(nullptr, direct);
  const std::vector<std::string> whole_messages = messages_of(direct);
  error::ErrorCollector direct_shown(module, error::ErrorStyle::Delayed, keeping);
  (void)infer(nullptr, direct_shown);
  const std::vector<std::string> shown_messages = messages_of(direct_shown);
  // The expression must report a kind the file turns off, or the case tests nothing.
  ASSERT_NE(whole_messages, shown_messages);

  struct Step {
    const char *caller;
    std::function<error::ErrorCollector()> make;
    // What the cached entry keeps afterwards: the keeping of the file, or everything (null).
    bool entry_keeps_everything;
  };
  auto shown = [&] { return error::ErrorCollector(module, error::ErrorStyle::Delayed, keeping); };
  auto whole = [&] { return run.collector(); };
  auto dropping = [&] { return error::ErrorCollector(module, error::ErrorStyle::Never, keeping); };
  const std::vector<std::vector<Step>> sequences = {
      // Inferred for a caller that keeps less, then needed whole: inferred again and replaced.
      {{"shown", shown, false}, {"whole", whole, true}, {"shown", shown, true}},
      {{"dropping", dropping, false}, {"shown", shown, false}, {"whole", whole, true}},
      // A whole entry serves every caller.
      {{"whole", whole, true}, {"shown", shown, true}, {"dropping", dropping, true}},
  };
  for (const std::vector<Step> &steps : sequences) {
    ArgumentCache cache;
    for (const Step &step : steps) {
      SCOPED_TRACE(step.caller);
      error::ErrorCollector errors = step.make();
      EXPECT_EQ(infer(&cache, errors), expected);
      EXPECT_EQ(cache.size(), 1u);
      EXPECT_EQ(entry_keeping(cache) == nullptr, step.entry_keeps_everything);
      std::vector<std::string> got = messages_of(errors);
      if (!errors.enabled()) {
        EXPECT_TRUE(got.empty());
      } else if (errors.keeping() == nullptr) {
        EXPECT_EQ(got, whole_messages);
      } else if (!step.entry_keeps_everything) {
        // Replayed from an entry made like this caller: exactly what it records directly.
        EXPECT_EQ(got, shown_messages);
      }
    }
  }
}

TEST(ExprCheckTest, AMisfitMakesTheExpectedTypeTheResult) {
  ExprRun run("'a'\n");
  error::ErrorCollector errors = run.collector();
  Type any = Type::any_explicit();
  // An expected `Any` infers without a hint and checks nothing.
  EXPECT_EQ(display_string(expr_check(
                run.solver, run.first_expr(), &any,
                [] {
                  return error::TypeCheckContext{
                      error::TypeCheckKind{error::TypeCheckKind::Assignment{}}, std::nullopt, {}};
                },
                errors)),
            "Literal['a']");
  EXPECT_TRUE(errors.is_empty());
}

struct HintCase {
  const char *expr;
  std::function<Type(const Stdlib &)> hint;
  const char *type;
};

// What the hinted expression itself infers, which a declared variable hides behind its declared
// type (test/corpus/displays/hints_reach_elements.py has what users see).
TEST(ExprInferTest, HintsReachTheElementsOfDisplaysAndLambdaParameters) {
  const HintCase cases[] = {
      {"(1, 2)", [](const Stdlib &s) { return unbounded_tuple(s.float_().to_type()); },
       "tuple[Literal[1], Literal[2]]"},
      {"lambda x: x",
       [](const Stdlib &s) {
         return Callable::list(
                    {Param::pos_only(std::nullopt, s.int_().to_type(), Required::required())},
                    s.int_().to_type())
             .to_type();
       },
       "(x: int) -> int"},
  };
  for (const HintCase &c : cases) {
    ExprRun run(std::string(c.expr) + "\n");
    run.solve_keys();
    error::ErrorCollector errors = run.collector();
    Type hint = c.hint(run.world.stdlib());
    Type got = expr_infer_with_hint(run.solver, run.first_expr(), &hint, errors);
    EXPECT_EQ(display_string(run.solver.solver().for_display(got)), c.type) << c.expr;
    EXPECT_THAT(testing::describe_errors(errors.take_errors()),
                Not(Contains(HasSubstr("lambda parameter"))))
        << c.expr;
  }
}

TEST(ExprInferTest, ConstrainedTypeParametersOperatePerConstraint) {
  ExprRun run("x + y\n");
  torvane::testing::World w;
  Quantified q = w.tparam("T");
  Type a = Tuple::concrete({Lit::int_(1).to_explicit_type()}).to_type();
  Type b = Tuple::concrete({Lit::str("s").to_explicit_type()}).to_type();
  q.restriction = Restriction::constraints({a, b});
  Type t = q.to_type();
  error::ErrorCollector errors = run.collector();
  const auto &op = run.first_expr().as<py::ExprBinOp>();
  // Constraints pair with themselves, never crossed.
  EXPECT_EQ(display_string(binop_types(run.solver, op, t, t, errors)),
            "tuple[Literal['s'], Literal['s']] | tuple[Literal[1], Literal[1]]");
  // One side a parameter: each constraint against the other operand.
  Type c = Tuple::concrete({}).to_type();
  EXPECT_EQ(display_string(binop_types(run.solver, op, t, c, errors)), "T");
  EXPECT_TRUE(errors.is_empty());
}

// A comparison labels its two operands with their types, as a binary operation does. The links
// of a chain all report at the whole comparison, and label it, so that two links failing alike
// give one report.
TEST(ExprInferTest, AComparisonLabelsItsOperands) {
  struct Case {
    const char *text;
    std::vector<std::string> labels;
  } cases[] = {
      {"2 < 's'\n", {"2: has type `Literal[2]`", "'s': has type `Literal['s']`"}},
      // The first link reads an unknown name, so only the second fails.
      {"x < 2 < 's'\n",
       {"x < 2 < 's': has type `Literal[2]`", "x < 2 < 's': has type `Literal['s']`"}},
  };
  for (const Case &c : cases) {
    const std::string text = c.text;
    ExprRun run(text);
    error::ErrorCollector errors = run.collector();
    (void)compare_infer(run.solver, run.first_expr().as<py::ExprCompare>(), errors);
    std::vector<std::string> labels;
    for (const error::Error &e : errors.take_errors()) {
      for (const error::SecondaryAnnotation &a : e.secondary_annotations())
        labels.push_back(text.substr(a.range.start, a.range.length()) + ": " + a.label);
    }
    EXPECT_EQ(labels, c.labels) << c.text;
  }
}

} // namespace
} // namespace torvane::alt
