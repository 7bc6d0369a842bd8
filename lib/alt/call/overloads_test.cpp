// Overload resolution, argument-type expansion and binding functions to objects.

#include "lib/alt/call/bind_function.h"
#include "lib/alt/call/testing/call_harness.h"
#include "lib/error/keeping.h"

#include "lib/solver/subset.h"
#include "types/stdlib.h"

#include <gtest/gtest.h>

#include <chrono>

namespace torvane {
namespace {

using testing::CallHarness;
using testing::CallOutcome;
using testing::World;
using Errors = std::vector<std::string>;

class OverloadTest : public ::testing::Test, protected CallHarness {
protected:
  Type i = w.int_(), s = w.str(), b = w.bytes();
  Param pos(std::string_view n, Type t) {
    return Param::pos(Name(n), std::move(t), Required::required());
  }
  // `f(x: int) -> int` and `f(x: str) -> str`.
  Type int_or_str() { return overload({fn({pos("x", i)}, i), fn({pos("x", s)}, s)}); }
};

TEST_F(OverloadTest, PicksTheFirstMatchingOverload) {
  Type f = int_or_str();
  CallOutcome r = call(f, "f(1)");
  EXPECT_EQ(r.errors, Errors{});
  EXPECT_EQ(r.ret, i);
  r = call(f, "f('x')");
  EXPECT_EQ(r.ret, s);
  EXPECT_EQ(r.overload_index, std::optional<size_t>(1));
}

TEST_F(OverloadTest, UnionArgumentsExpandIntoMembers) {
  cx.names["u"] = testing::union_of({i, s});
  CallOutcome r = call(int_or_str(), "f(u)");
  EXPECT_EQ(r.errors, Errors{});
  EXPECT_EQ(r.ret, testing::union_of({i, s}));
}

TEST_F(OverloadTest, CallersThatDropErrorsGetTheSameOverload) {
  // Inference-only callers pass collectors that keep nothing; the overloads are still judged
  // by their errors.
  error::ErrorCollector dropped(cx.module(), error::ErrorStyle::Never);
  Type f = int_or_str();
  const auto &ov = f.get<TypeKind::Overload>();
  auto parsed = testing::parse_call("f('x')");
  cx.names.clear();
  OverloadCallRequest req;
  req.overloads = ov.signatures;
  req.metadata = &*ov.metadata;
  std::vector<CallArg> args{CallArg::arg(CallValue::of_type(s, parsed->args[0].range()))};
  req.args = args;
  req.range = parsed->range;
  req.arg_errors = &dropped;
  req.call_errors = &dropped;
  req.return_errors = &dropped;
  OverloadCallResult r = call_overloads(cx, req);
  EXPECT_TRUE(r.matched);
  EXPECT_EQ(r.index, 1u);
  EXPECT_EQ(r.ret, s);
}

TEST_F(OverloadTest, NoMatchNamesTheClosestOverloadAndTheArgument) {
  error::ErrorCollector arg_errors(cx.module(), error::ErrorStyle::Delayed);
  error::ErrorCollector call_errors(cx.module(), error::ErrorStyle::Delayed);
  Type f = int_or_str();
  const auto &ov = f.get<TypeKind::Overload>();
  auto parsed = testing::parse_call("f(b'x')");
  cx.names.clear();
  OverloadCallRequest req;
  req.overloads = ov.signatures;
  req.metadata = &*ov.metadata;
  std::vector<CallArg> args{CallArg::arg(CallValue::of_type(b, parsed->args[0].range()))};
  req.args = args;
  req.range = parsed->range;
  req.arg_errors = &arg_errors;
  req.call_errors = &call_errors;
  req.return_errors = &call_errors;
  OverloadCallResult r = call_overloads(cx, req);
  EXPECT_FALSE(r.matched);
  EXPECT_EQ(r.index, 0u);
  EXPECT_TRUE(r.ret.is_any());
  std::vector<error::Error> errors = call_errors.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].msg_header(),
            "No matching overload found for function `f` called with arguments: (bytes)");
  EXPECT_EQ(errors[0].error_kind(), ErrorKind::NoMatchingOverload);
  std::string details = errors[0].msg_details() ? *errors[0].msg_details() : std::string();
  EXPECT_NE(details.find("Possible overloads:"), std::string::npos) << details;
  EXPECT_NE(details.find("(x: int) -> int [closest match]"), std::string::npos) << details;
  EXPECT_NE(details.find("Argument `bytes` is not assignable to parameter `x` with type `int`"),
            std::string::npos)
      << details;
}

TEST_F(OverloadTest, AttemptsFormatOnlyWhatTheCallerKeeps) {
  // The file's settings are the defaults: unknown-argument-type is off, unknown-name on.
  const ErrorDisplayConfig defaults;
  keeping = error::ErrorKeeping::for_module(
      ErrorConfig(&defaults, std::nullopt, false, {}, TypeIgnoreUnknownTagBehavior::NoEffect),
      cx.module(), error::ModuleRanges{});
  ASSERT_NE(keeping, nullptr);
  cx.names["a"] = Type::any_implicit();
  // `f(x: int, y: int) -> int` and `f(x: str, y: int) -> str`.
  Type f = overload({fn({pos("x", i), pos("y", i)}, i), fn({pos("x", s), pos("y", i)}, s)});

  // The chosen overload's errors reach the caller as they were recorded in its attempt: the
  // unknown name in full, the unknown arguments not at all (an attempt keeps what the caller
  // keeps, and the Any reports of arguments are left out where they are not kept).
  CallOutcome r = call(f, "f(a, nope)");
  EXPECT_EQ(r.errors, (Errors{"unknown-name: `nope` is not defined"}));

  // No overload takes the arguments: the closest one's errors are read back into the message,
  // so they were kept whole.
  error::ErrorCollector arg_errors(cx.module(), error::ErrorStyle::Delayed, keeping);
  error::ErrorCollector call_errors(cx.module(), error::ErrorStyle::Delayed, keeping);
  const auto &ov = f.get<TypeKind::Overload>();
  cx.names["a"] = Type::any_implicit();
  cx.names["bs"] = b;
  auto parsed = testing::parse_call("f(a, bs)");
  OverloadCallRequest req;
  req.overloads = ov.signatures;
  req.metadata = &*ov.metadata;
  req.args = parsed->args;
  req.range = parsed->range;
  req.arg_errors = &arg_errors;
  req.call_errors = &call_errors;
  req.return_errors = &call_errors;
  EXPECT_FALSE(call_overloads(cx, req).matched);
  std::vector<error::Error> errors = call_errors.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error_kind(), ErrorKind::NoMatchingOverload);
  std::string details = errors[0].msg_details().value_or("");
  EXPECT_NE(details.find("(x: int, y: int) -> int [closest match]"), std::string::npos) << details;
  EXPECT_NE(details.find("Argument `bytes` is not assignable to parameter `y` with type `int`"),
            std::string::npos)
      << details;
}

TEST_F(OverloadTest, ArityFilterExplainsTheClosestCount) {
  auto no_match_details = [&](const Type &f, std::string_view text,
                              std::optional<Type> receiver = std::nullopt) {
    auto parsed = testing::parse_call(text);
    const auto &ov = f.get<TypeKind::Overload>();
    error::ErrorCollector arg_errors(cx.module(), error::ErrorStyle::Delayed);
    error::ErrorCollector call_errors(cx.module(), error::ErrorStyle::Delayed);
    OverloadCallRequest req;
    req.overloads = ov.signatures;
    req.metadata = &*ov.metadata;
    req.receiver = receiver;
    req.args = parsed->args;
    req.range = parsed->range;
    req.arg_errors = &arg_errors;
    req.call_errors = &call_errors;
    req.return_errors = &call_errors;
    OverloadCallResult r = call_overloads(cx, req);
    EXPECT_FALSE(r.matched);
    std::vector<error::Error> errors = call_errors.take_errors();
    EXPECT_EQ(errors.size(), 1u);
    return std::make_pair(r.index,
                          errors.empty() ? std::string() : errors[0].msg_details().value_or(""));
  };
  // The total count is checked first.
  auto [index, details] = no_match_details(int_or_str(), "f(1, 2)");
  EXPECT_EQ(index, 0u);
  EXPECT_NE(details.find("Expected at most 1 argument, got 2"), std::string::npos) << details;
  // The overload of smallest arity distance is the closest.
  Type f = overload({fn({pos("x", i)}, i), fn({pos("x", i), pos("y", i), pos("z", i)}, s)});
  auto [index2, details2] = no_match_details(f, "f(1, 2, 3, 4)");
  EXPECT_EQ(index2, 1u);
  EXPECT_NE(details2.find("Expected at most 3 arguments, got 4"), std::string::npos) << details2;
  // One argument too many and one too few are as far: the first overload is the closest.
  auto [index4, details4] = no_match_details(f, "f(1, 2)");
  EXPECT_EQ(index4, 0u);
  EXPECT_NE(details4.find("Expected at most 1 argument, got 2"), std::string::npos) << details4;
  // A method overload without parameters called on an instance.
  Type m = overload({fn({}, i, "m"), fn({}, s, "m")});
  auto [index3, details3] = no_match_details(m, "f()", i);
  EXPECT_EQ(index3, 0u);
  EXPECT_NE(details3.find("This method has no `self` parameter"), std::string::npos) << details3;
}

TEST_F(OverloadTest, AnyArgumentsAndAmbiguity) {
  cx.names["a"] = Type::any_explicit();
  // Return types disagree: the result is an implicit Any.
  CallOutcome r = call(int_or_str(), "f(a)");
  EXPECT_EQ(r.ret, Type::any_implicit());
  // Overloads that agree on the return type give it.
  Type same = overload({fn({pos("x", i)}, i), fn({pos("x", s)}, i)});
  EXPECT_EQ(call(same, "f(a)").ret, i);
}

TEST_F(OverloadTest, SixtyFourSignaturesStayFast) {
  std::vector<Type> sigs;
  std::vector<Type> classes;
  for (int k = 0; k < 64; ++k) {
    Class c = cx.fake_answers().define(fmt::format("C{}", k));
    classes.push_back(w.instance(c));
    sigs.push_back(fn({pos("x", classes.back()), pos("y", classes.back())}, classes.back()));
  }
  Type f = overload(std::move(sigs));
  cx.names["last"] = classes.back();
  cx.names["any_of"] = testing::union_of(classes);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(f, "f(last, last)").ret, classes.back());
  // Each argument has 64 cases: expansion stops at its budget instead of trying 64 * 64.
  CallOutcome r = call(f, "f(any_of, any_of)");
  EXPECT_EQ(r.errors.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(OverloadTest, ExpansionStepsMultiplyArgumentLists) {
  cx.names["u"] = testing::union_of({i, s});
  cx.names["flag"] = w.bool_();
  auto parsed = testing::parse_call("f(u, flag, lambda: 1)");
  ArgsExpander e(cx, parsed->args, parsed->keywords);
  error::ErrorCollector errors(cx.module(), error::ErrorStyle::Delayed);
  CallWithTypes arena;
  auto step1 = e.expand(errors, arena);
  ASSERT_TRUE(step1);
  EXPECT_EQ(step1->size(), 2u);
  auto step2 = e.expand(errors, arena);
  ASSERT_TRUE(step2);
  ASSERT_EQ(step2->size(), 4u);
  EXPECT_EQ(*(*step2)[0].args[1].value().known_type(), World::lit_bool(true));
  EXPECT_EQ(*(*step2)[3].args[0].value().known_type(), s);
  EXPECT_FALSE(e.expand(errors, arena)); // the lambda is never expanded
  EXPECT_FALSE(e.expand(errors, arena));
  // Tuples expand into the combinations of their elements' cases.
  std::vector<Type> cases = e.expand_type(World::tuple({w.bool_(), w.bool_()}));
  ASSERT_EQ(cases.size(), 4u);
  EXPECT_EQ(cases[0], World::tuple({World::lit_bool(true), World::lit_bool(true)}));
  std::vector<Type> wide;
  for (int k = 0; k < 11; ++k) wide.push_back(testing::union_of({i, s, b}));
  EXPECT_TRUE(e.expand_type(World::tuple(wide)).empty()); // 3^11 combinations: no expansion
}

TEST_F(OverloadTest, TypeListExpansionStepsAndBudget) {
  // The assignability checker's expansion: one argument more per step, over every list.
  TypeArgsExpander e(cx, {testing::union_of({i, s}), b, w.bool_()});
  auto step1 = e.expand();
  ASSERT_TRUE(step1);
  ASSERT_EQ(step1->size(), 2u);
  EXPECT_EQ((*step1)[1][0], s);
  auto step2 = e.expand(); // `b` does not expand: the bools are next
  ASSERT_TRUE(step2);
  ASSERT_EQ(step2->size(), 4u);
  EXPECT_EQ((*step2)[0][2], World::lit_bool(true));
  EXPECT_EQ((*step2)[3][0], s);
  EXPECT_EQ((*step2)[3][2], World::lit_bool(false));
  EXPECT_FALSE(e.expand());
  EXPECT_FALSE(e.expand());
  // Seven two-case arguments would need 2 + 4 + ... + 128 lists: the budget of 100 ends it.
  TypeArgsExpander wide(cx, std::vector<Type>(7, w.bool_()));
  int steps = 0;
  while (wide.expand()) ++steps;
  EXPECT_EQ(steps, 5); // 2 + 4 + 8 + 16 + 32 = 62 lists; the next step would pass 100
}

TEST_F(OverloadTest, ArityDistance) {
  Callable c = Callable::list({pos("x", i)}, i);
  // One extra argument, seen both in the positional count and in the total, counts once.
  CallArgCounts two{2, 0, false, false};
  EXPECT_EQ(arity_distance(c.arg_counts(), two), 1u);
  CallArgCounts one{1, 0, false, false};
  EXPECT_EQ(arity_distance(c.arg_counts(), one), 0u);
  CallArgCounts stars{0, 0, true, false};
  EXPECT_EQ(arity_distance(c.arg_counts(), stars), 0u);
  // `(*, x, y)` called with `x=` only is one argument short, no farther than `(m, /, *, x=, y=)`.
  auto kw = [&](std::string_view n, Required r) { return Param::kw_only(Name(n), i, r); };
  Callable kw_only =
      Callable::list({kw("x", Required::required()), kw("y", Required::required())}, i);
  CallArgCounts x_only{0, 1, false, false};
  EXPECT_EQ(arity_distance(kw_only.arg_counts(), x_only), 1u);
  Callable mapping = Callable::list({Param::pos_only(Name("m"), i, Required::required()),
                                     kw("x", Required::optional()), kw("y", Required::optional())},
                                    i);
  EXPECT_EQ(arity_distance(mapping.arg_counts(), x_only), 1u);
}

TEST_F(OverloadTest, BindingDropsTheFirstParameter) {
  Class c = cx.fake_answers().define("C");
  Type obj = w.instance(c);
  Subset subset = f.subset();
  auto match = [&](const Type &got, const Type &want) { (void)subset.is_subset_eq(got, want); };
  // def m(self: T, x: T) -> T
  Quantified t = w.tparam("T");
  Type m = generic_fn({t}, {pos("self", t.to_type()), pos("x", t.to_type())}, t.to_type(), "m");
  std::optional<Type> bound = bind_function(f.solver, m, obj, false, match);
  ASSERT_TRUE(bound);
  const auto &g = bound->get<TypeKind::Forall>();
  EXPECT_EQ(g.tparams->size(), 1u);
  const Callable &sig = g.body.function().signature;
  ASSERT_EQ(sig.params.param_list().size(), 1u);
  EXPECT_EQ(f.solver.expand(sig.params.param_list().items()[0].ty()), obj);
  EXPECT_EQ(f.solver.expand(sig.ret), obj);
  // Skipping keeps the type parameter.
  std::optional<Type> skipped = bind_function(f.solver, m, obj, true, match);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->get<TypeKind::Forall>().body.function().signature.ret, t.to_type());
  // Nothing to bind.
  EXPECT_FALSE(bind_function(f.solver, fn({}, i, "m"), obj, false, match));
  EXPECT_FALSE(bind_function(f.solver, overload({fn({}, i, "m"), fn({pos("self", obj)}, i, "m")}),
                             obj, false, match));
  EXPECT_FALSE(bind_function(f.solver, i, obj, false, match));
  // `Callable[..., int]` stays `...`.
  std::optional<Type> gradual =
      bind_function(f.solver, Callable::ellipsis(i).to_type(), obj, false, match);
  ASSERT_TRUE(gradual);
  EXPECT_EQ(*gradual, Callable::ellipsis(i).to_type());
  // `*args` keeps its place.
  Param star = Param::varargs(Name("args"), i);
  std::optional<Type> kept = bind_function(f.solver, fn({star}, i, "m"), obj, false, match);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->get<TypeKind::Function>().signature.params.param_list().size(), 1u);
}

TEST_F(OverloadTest, ShortenedSignatureLines) {
  Param x = pos("x", i), y = pos("y", i), w_ = pos("w", i), z = pos("z", i);
  Callable c = Callable::list({x, y, w_, z}, i);
  std::vector<Name> xz{Name("x"), Name("z")};
  EXPECT_EQ(shortened_signature(c, xz), std::optional<std::string>("(x: int, ..., z: int) -> int"));
  std::vector<Name> only_z{Name("z")};
  EXPECT_EQ(shortened_signature(c, only_z), std::optional<std::string>("(..., z: int) -> int"));
  std::vector<Name> missing{Name("q")};
  EXPECT_EQ(shortened_signature(c, missing), std::nullopt);
  Callable kw_only = Callable::list(
      {Param::pos_only(Name("a"), i, Required::required()), pos("b", i),
       Param::kw_only(Name("c"), s, Required::optional(DefaultValue{World::lit(1), {}}))},
      i);
  std::vector<Name> ac{Name("a"), Name("c")};
  EXPECT_EQ(shortened_signature(kw_only, ac),
            std::optional<std::string>("(a: int, /, ..., *, c: str = 1) -> int"));
  // Two left-out positional-only parameters give one "...", still closed by "/".
  Callable pos_only_pair = Callable::list({Param::pos_only(Name("a"), i, Required::required()),
                                           Param::pos_only(Name("b"), i, Required::required()),
                                           Param::kw_only(Name("c"), s, Required::required())},
                                          i);
  std::vector<Name> c_only{Name("c")};
  EXPECT_EQ(shortened_signature(pos_only_pair, c_only),
            std::optional<std::string>("(..., /, *, c: str) -> int"));
  // `*args` does not stand in for the keyword-only marker.
  Callable star_then_kw = Callable::list(
      {Param::varargs(Name("args"), i), Param::kw_only(Name("c"), s, Required::required())}, i);
  EXPECT_EQ(shortened_signature(star_then_kw, c_only),
            std::optional<std::string>("(*args: int, *, c: str) -> int"));
}

TEST_F(OverloadTest, ResultMerging) {
  EXPECT_EQ(combine_overload_results(cx, {i, i}, true), i);
  EXPECT_EQ(combine_overload_results(cx, {i, Type::any_implicit()}, true), Type::any_implicit());
  EXPECT_EQ(disambiguate_overload_results(cx, std::vector<Type>{i, s}), std::nullopt);
  // Without the flag, different results are merged; with it, no most general one gives Any.
  EXPECT_EQ(combine_overload_results(cx, {i, s}, false), testing::union_of({i, s}));
  EXPECT_EQ(combine_overload_results(cx, {i, s}, true), Type::any_implicit());
  EXPECT_EQ(combine_overload_results(cx, {s}, false), s);
}

TEST_F(OverloadTest, AmbiguousResults) {
  const Type any = Type::any_implicit();
  struct Case {
    std::vector<Type> results;
    std::optional<size_t> index;
  };
  const Case cases[] = {
      {{}, 0},
      {{i}, 0},
      {{i, i}, 0},
      {{any, any}, 0},
      // Results that differ decide nothing, even when one is gradual and the others fit it.
      {{i, any}, std::nullopt},
      {{any, i}, std::nullopt},
      {{i, testing::union_of({i, any})}, std::nullopt},
      {{i, s, any}, std::nullopt},
      {{i, s, b}, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(disambiguate_overload_results(cx, c.results), c.index) << c.results.size();
  }
}

} // namespace
} // namespace torvane
