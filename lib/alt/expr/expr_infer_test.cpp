// File: lib/alt/expr/expr_infer_test.cpp
//
// Expression inference over whole modules: literals, f-strings, operators folded from
// literals, tuples and their subscripts, containers with and without hints, lambdas, boolean
// and conditional expressions, comparisons and the lints of conditions.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"
#include "types/callable.h"
#include "types/literal.h"
#include "types/quantified.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <fmt/format.h>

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

using testing::solve_text;

// The revealed type of the last line's `reveal_type(...)`, or the errors when there is none.
std::string revealed(const std::string &expr, const std::string &prelude = "") {
  std::vector<std::string> errors = solve_text(prelude + "reveal_type(" + expr + ")\n");
  for (const std::string &e : errors) {
    auto at = e.find("revealed type: ");
    if (e.rfind("reveal-type", 0) == 0 && at != std::string::npos) return e.substr(at + 15);
  }
  std::string all;
  for (const std::string &e : errors) all += e + "\n";
  return "<none>\n" + all;
}

struct RevealCase {
  const char *prelude;
  const char *expr;
  const char *type;
};

void expect_reveals(std::initializer_list<RevealCase> cases) {
  for (const RevealCase &c : cases) {
    EXPECT_EQ(revealed(c.expr, c.prelude), c.type) << c.prelude << c.expr;
  }
}

TEST(ExprInferTest, LiteralsKeepTheirValueUpToTheSizeBound) {
  std::string long_str(4096, 'a');
  std::string too_long(4097, 'a');
  EXPECT_EQ(revealed("'a' 'b'"), "Literal['ab']");
  EXPECT_EQ(revealed("'" + long_str + "'"), "Literal['" + long_str + "']");
  EXPECT_EQ(revealed("'" + too_long + "'"), "LiteralString");
  EXPECT_EQ(revealed("b'" + std::string(5000, 'x') + "'"), "bytes");
  expect_reveals({
      {"", "b'ab'", "Literal[b'ab']"},
      {"", "123456789012345678901234567890", "Literal[123456789012345678901234567890]"},
      {"", "1.5", "float"},
      {"", "2j", "complex"},
      {"", "True", "Literal[True]"},
      {"", "None", "None"},
      {"", "...", "EllipsisType"},
  });
}

TEST(ExprInferTest, FStringsAreLiteralOnlyWhenEveryPieceIs) {
  expect_reveals({
      {"", "f'ab' 'cd'", "Literal['abcd']"},
      {"", "f'x{1}'", "str"},
      {"", "f'x{\"a\"}'", "LiteralString"},
      {"", "f'{\"a\":{\"b\"}}'", "LiteralString"},
      {"", "f'{\"a\":{2}}'", "str"},
  });
}

TEST(ExprInferTest, IntegerLiteralArithmeticFolds) {
  expect_reveals({
      {"", "1 + 2", "Literal[3]"},
      {"", "7 // 2", "Literal[3]"},
      {"", "-7 // 2", "Literal[-4]"},
      {"", "3 * 4 - 20", "Literal[-8]"},
      {"", "9223372036854775807 + 1", "Literal[9223372036854775808]"},
      {"", "'a' + 'b'", "LiteralString"},
      {"", "-1", "Literal[-1]"},
      {"", "~0", "Literal[-1]"},
      {"", "+True", "Literal[1]"},
      {"", "not None", "Literal[True]"},
      {"", "not 0", "Literal[True]"},
      {"", "not 'a'", "Literal[False]"},
  });
}

TEST(ExprInferTest, DivisionByLiteralZeroIsReportedWithTheSymbol) {
  for (const char *op : {"/", "%", "//"}) {
    EXPECT_THAT(solve_text(std::string("x = 1 ") + op + " 0\n"),
                Contains(HasSubstr(std::string("division-by-zero 1:5: Cannot divide by zero: `") +
                                   op + "` with a literal zero divisor")))
        << op;
  }
  for (const char *ok : {"x = 1 * 0\n", "x = 1 / 0.0\n", "x = 1 / False\n"}) {
    EXPECT_THAT(solve_text(ok), Not(Contains(HasSubstr("division-by-zero")))) << ok;
  }
}

TEST(ExprInferTest, TupleDisplaysOperatorsAndSubscripts) {
  expect_reveals({
      {"", "(1, 'a')", "tuple[Literal[1], Literal['a']]"},
      {"", "()", "tuple[()]"},
      {"", "(1, 2) + (3,)", "tuple[Literal[1], Literal[2], Literal[3]]"},
      {"", "(1, 'a') * 2", "tuple[Literal[1], Literal['a'], Literal[1], Literal['a']]"},
      {"", "(1, 'a') * 0", "tuple[()]"},
      {"t = (1, 'a', 2.0)\n", "t[-1]", "float"},
      {"t = (1, 'a', 2.0)\n", "t[True]", "Literal['a']"},
      {"t = (1, 'a', 2.0)\n", "t[1:]", "tuple[Literal['a'], float]"},
      {"t = (1, 'a', 2.0)\n", "t[:-1]", "tuple[Literal[1], Literal['a']]"},
      {"t = (1, 'a', 2.0)\n", "t[2:1]", "tuple[()]"},
      {"t = (1, 'a', 2.0)\n", "t[::-1]", "tuple[float, Literal['a'], Literal[1]]"},
      {"t = (1, (2, 3))\n", "t[1][0]", "Literal[2]"},
  });
  EXPECT_THAT(solve_text("t = (1, 'a', 2.0)\nt[3]\nt[-4]\n"),
              ::testing::IsSupersetOf({"bad-index 2:3: Index 3 out of range for tuple with 3 "
                                       "elements",
                                       "bad-index 3:3: Index -4 out of range for tuple with 3 "
                                       "elements"}));
  // A tuple display of more than 256 elements without a hint is unbounded.
  std::string many = "(";
  for (int i = 0; i < 257; ++i) many += "1, ";
  EXPECT_EQ(revealed(many + ")"), "tuple[Unknown, ...]");
  std::string exactly = "(";
  for (int i = 0; i < 256; ++i) exactly += "1, ";
  EXPECT_THAT(revealed(exactly + ")"), HasSubstr("tuple[Literal[1], Literal[1]"));
}

TEST(ExprInferTest, StringAndBytesLiteralsIndexByCharacter) {
  expect_reveals({
      {"", "'abc'[-1]", "Literal['c']"},
      {"", "'h\\u00e9llo'[1]", "Literal['\xC3\xA9']"},
      {"", "'abcdef'[1:5:2]", "Literal['bd']"},
      {"", "'abc'[::-1]", "Literal['cba']"},
      {"", "'abc'[5:]", "Literal['']"},
      {"", "b'AB'[-1]", "Literal[66]"},
  });
  EXPECT_THAT(
      solve_text("'abc'[5]\nb'AB'[2]\n"),
      ::testing::IsSupersetOf({"bad-index 1:1: Index `5` out of range for string with 3 elements",
                               "bad-index 2:1: Index `2` out of range for bytes with 2 elements"}));
}

TEST(ExprInferTest, ContainerDisplaysJoinAndPromoteTheirElements) {
  expect_reveals({
      {"", "[1, 2]", "list[int]"},
      {"", "[1, 'a']", "list[int | str]"},
      {"", "{1, 2}", "set[int]"},
      {"", "{'a': 1, 'b': 'x'}", "dict[str, int | str]"},
      {"", "{1: 'a'}", "dict[int, str]"},
      {"", "[1 for x in ()]", "list[int]"},
      {"", "{'a': 1 for x in ()}", "dict[str, int]"},
      {"", "(1 for x in ())", "Generator[Literal[1], None, None]"},
  });
}

TEST(ExprInferTest, BooleanAndConditionalExpressions) {
  expect_reveals({
      {"", "False and undefined_name_here", "Literal[False]"},
      {"", "0 or 'a'", "Literal['a']"},
      {"", "None or 1", "Literal[1]"},
      {"", "1 if True else 'a'", "Literal[1]"},
      {"import sys\n", "1 if sys.version_info >= (3, 0) else undefined_name_here", "Literal[1]"},
  });
}

TEST(ExprInferTest, ComparisonLints) {
  EXPECT_THAT(solve_text("x = 1 is 2\n"),
              Contains("unnecessary-comparison 1:10: Identity comparison `1 is 2` is always "
                       "False"));
  EXPECT_THAT(solve_text("x = True is True\n"),
              Contains("unnecessary-comparison 1:13: Identity comparison `True is True` is "
                       "always True"));
  EXPECT_THAT(solve_text("x = 'a' is not 'a'\n"),
              Not(Contains(HasSubstr("unnecessary-comparison"))));
  EXPECT_THAT(solve_text("x = None is 1\n"),
              Contains(HasSubstr("Identity comparison `None is 1` is always False")));
  EXPECT_THAT(solve_text("x = 1 == 'a'\n"),
              Contains("incompatible-comparison 1:10: Comparison `==` between incompatible types "
                       "`Literal[1]` and `Literal['a']`"));
  EXPECT_THAT(solve_text("x = 1 == 1.5\n"), Not(Contains(HasSubstr("incompatible-comparison"))));
  EXPECT_EQ(revealed("1 is None"), "bool");
}

TEST(ExprInferTest, ConditionsFixedByTheirTypeAreReported) {
  EXPECT_THAT(solve_text("x = [1 for y in () if 0]\n"),
              Contains("redundant-condition 1:23: Integer literal used as condition. It's "
                       "equivalent to `False`"));
  EXPECT_THAT(solve_text("x = 1 if 'a' else 2\n"),
              Contains("redundant-condition 1:5: String literal used as condition. It's "
                       "equivalent to `True`"));
  EXPECT_THAT(solve_text("x = 1 if True else 2\n"), Not(Contains(HasSubstr("redundant"))));
}

TEST(ExprInferTest, UnsupportedUnaryAndSpecialKinds) {
  EXPECT_THAT(solve_text("x = -(1, 2)\n"),
              Contains("unsupported-operation 1:5: Unary `-` is not supported on "
                       "`tuple[Literal[1], Literal[2]]`"));
  EXPECT_THAT(solve_text("x = 1\nx[0]\n"),
              Contains(HasSubstr("unsupported-operation 2:1: "
                                 "`Literal[1]` is not subscriptable")));
}

TEST(ExprInferTest, LambdasWithoutHintReportUnknownParameters) {
  std::vector<std::string> errors = solve_text("f = lambda x: x\n");
  EXPECT_THAT(errors, Contains("implicit-any-lambda 1:12: Type of lambda parameter `x` is "
                               "unknown"));
  EXPECT_THAT(errors, Contains(HasSubstr("unknown-return-type 1:15: The return type of this "
                                         "lambda is unknown")));
  EXPECT_EQ(revealed("lambda x=1: x"), "(x: int = ...) -> int");
  EXPECT_EQ(revealed("lambda: 1"), "() -> Literal[1]");
}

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
    return run.solver.expr_with_argument_cache(run.first_expr(), request, &cache);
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
  (void)run.solver.expr_with_argument_cache(run.first_expr(), plain, &cache);
  EXPECT_EQ(cache.size(), 4u);
  (void)run.solver.expr_with_argument_cache(run.first_expr(), plain, &cache);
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
    return run.solver.expr_with_argument_cache(run.first_expr(), request, &cache);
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
    (void)run.solver.expr_with_argument_cache(run.first_expr(), request, &cache);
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
    (void)run.solver.expr_with_argument_cache(run.first_expr(), request, &cache);
  }
  EXPECT_EQ(cache.size(), ArgumentCache::kMaxEntries);
}

TEST(ExprCheckTest, AMisfitMakesTheExpectedTypeTheResult) {
  ExprRun run("'a'\n");
  error::ErrorCollector errors = run.collector();
  Type any = Type::any_explicit();
  // An expected `Any` infers without a hint and checks nothing.
  EXPECT_EQ(display_string(run.solver.expr_check(
                run.first_expr(), &any,
                [] {
                  return error::TypeCheckContext{
                      error::TypeCheckKind{error::TypeCheckKind::Assignment{}}, std::nullopt, {}};
                },
                errors)),
            "Literal['a']");
  EXPECT_TRUE(errors.is_empty());
}

TEST(ExprInferTest, DisplaysWithStringKeysAreAnonymousTypedDicts) {
  expect_reveals({
      {"", "{'a': 1, 'b': 'x'}['b']", "str"},
      {"", "{**{'a': 1}, 'b': 2}['a']", "int"},
  });
  // Other string keys read the value type, as from any dict of str; other key types are refused.
  expect_reveals({
      {"", "{'name': 1}['nmae']", "int"},
      {"def k() -> str: ...\n", "{'a': 'x', 'b': 'y'}[k()]", "str"},
  });
  EXPECT_THAT(solve_text("{'name': 1}['nmae']\n"), Not(Contains(HasSubstr("bad-index"))));
  EXPECT_THAT(solve_text("{'name': 1}[0]\n"),
              Contains("bad-index 1:13: Invalid key for dict, got `Literal[0]`"));
  // More than 20 items make a plain dict.
  std::string big = "{";
  for (int i = 0; i < 21; ++i) big += fmt::format("'k{}': {}, ", i, i);
  EXPECT_THAT(revealed(big + "}"), "dict[str, int]");
}

struct HintCase {
  const char *expr;
  std::function<Type(const Stdlib &)> hint;
  const char *type;
};

TEST(ExprInferTest, HintsReachTheElementsOfDisplaysAndLambdaParameters) {
  const HintCase cases[] = {
      {"[1, 2]", [](const Stdlib &s) { return s.list(s.float_().to_type()).to_type(); },
       "list[float]"},
      {"[]", [](const Stdlib &s) { return s.list(s.str().to_type()).to_type(); }, "list[str]"},
      {"{}",
       [](const Stdlib &s) { return s.dict(s.str().to_type(), s.int_().to_type()).to_type(); },
       "dict[str, int]"},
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
    Type got = run.solver.expr_infer_with_hint(run.first_expr(), &hint, errors);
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
  EXPECT_EQ(display_string(run.solver.binop_types(op, t, t, errors)),
            "tuple[Literal['s'], Literal['s']] | tuple[Literal[1], Literal[1]]");
  // One side a parameter: each constraint against the other operand.
  Type c = Tuple::concrete({}).to_type();
  EXPECT_EQ(display_string(run.solver.binop_types(op, t, c, errors)), "T");
  EXPECT_TRUE(errors.is_empty());
}

} // namespace
} // namespace torvane::alt
