// Parameter matching and calling one signature, with hand-built signatures and parsed calls.

#include "lib/alt/answers/argument_cache.h"
#include "lib/alt/call/testing/call_harness.h"

#include "types/stdlib.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::CallHarness;
using testing::CallOutcome;
using testing::World;

using Errors = std::vector<std::string>;

// Runs parsed call expressions against hand-built signatures and compares the reported error
// lines, the result type and the argument map with exact expectations. Most tests build a callee
// with the fixture's parameter helpers, put the names that the call text mentions into `cx.names`,
// and pass both to `call`; a name has to be set before the call is evaluated. gtest creates a new
// fixture object for each test, so names set in one test don't reach the next. The remaining tests
// go below `call`: they check how unpacked arguments are pre-evaluated, what is reported for `Any`
// arguments, and which constructor arguments are cached.
class MatchTest : public ::testing::Test, protected CallHarness {
protected:
  // Base classes are constructed before members, so the harness can already be used to initialise
  // these two.
  Type i = w.int_(), s = w.str();
  Param pos(std::string_view n, Type t) {
    return Param::pos(Name(n), std::move(t), Required::required());
  }
  // The default carries only a type. It matters when the parameter is left unmatched, because a
  // type parameter can then be solved from it.
  Param opt(std::string_view n, Type t, Type dflt) {
    return Param::pos(Name(n), std::move(t), Required::optional(DefaultValue{std::move(dflt), {}}));
  }
  Param pos_only(std::string_view n, Type t) {
    return Param::pos_only(Name(n), std::move(t), Required::required());
  }
  Param kw(std::string_view n, Type t) {
    return Param::kw_only(Name(n), std::move(t), Required::required());
  }
  // The fixed names `args` and `kwargs` show up in the expected messages, so renaming them here
  // changes those texts.
  Param varargs(Type t) { return Param::varargs(Name("args"), std::move(t)); }
  Param kwargs(Type t) { return Param::kwargs(Name("kwargs"), std::move(t)); }
};

// One call against a shared callee. `errors` is compared whole and in order, so an empty list
// means that the call must report nothing, and an extra follow-up error fails the case.
struct MatchCase {
  const char *what;
  const char *call;
  Errors errors;
};

TEST_F(MatchTest, PositionalKeywordAndArity) {
  // The list has no known length, while `t2` and `t3` have exactly two and three elements. The two
  // mappings differ in their key type, and only `str` keys can become keyword names.
  cx.names["xs"] = w.list(i);
  cx.names["t2"] = World::tuple({i, s});
  cx.names["t3"] = World::tuple({i, s, i});
  cx.names["si"] = w.dict(i, i);
  cx.names["ss"] = w.dict(s, s);
  Type f = fn({pos("a", i), pos("b", s)}, Type::none());
  // An expected line is the error kind, a colon and the message. The argument `'x'` is printed as
  // `str`, not as a literal type.
  const std::string bad_a =
      "bad-argument-type: Argument `str` is not assignable to parameter `a` with type `int` in "
      "function `f`";
  // Arity counts unpacked elements, not written arguments: `f(*t3)` has one argument but is
  // reported as 3 against 2. In `f(*xs, b='x')` the list may feed only `a`; if it also fed `b`,
  // there would be an `int` for a `str` parameter or a second value for `b`. `f(1, **ss)` reports
  // no missing `b`, since the mapping may supply it. The last case passes both parameters
  // explicitly, so that the key type is the only thing left to report.
  std::vector<MatchCase> cases = {
      {"all positional", "f(1, 'x')", {}},
      {"by keyword", "f(b='x', a=1)", {}},
      {"wrong type", "f('x', 'y')", {bad_a}},
      {"missing", "f(1)", {"missing-argument: Missing argument `b` in function `f`"}},
      {"too many",
       "f(1, 'x', 3, 4)",
       {"bad-argument-count: Expected 2 positional arguments, got 4 in function `f`"}},
      {"unknown keyword",
       "f(1, 'x', c=2)",
       {"unexpected-keyword: Unexpected keyword argument `c` in function `f`"}},
      {"twice",
       "f(1, 'x', a=1)",
       {"bad-keyword-argument: Multiple values for argument `a` in function `f`"}},
      {"unpacked list stops before a keyword", "f(*xs, b='x')", {}},
      {"fixed tuple", "f(*t2)", {}},
      {"fixed tuple too long",
       "f(*t3)",
       {"bad-argument-count: Expected 2 positional arguments, got 3 in function `f`"}},
      {"empty unpacking supplies nothing", "f(*[], 1, 'x')", {}},
      {"mapping with str keys checks its values", "f(1, **ss)", {}},
      {"mapping with int keys",
       "f(1, 'x', **si)",
       {"bad-unpacking: Expected argument after ** to have `str` keys, got: int in function `f`"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(call(f, c.call).errors, c.errors) << c.what << ": " << c.call;
  }
}

TEST_F(MatchTest, ParameterKinds) {
  // Unlike `MatchCase`, each case brings its own callee, because here the kind of the parameter is
  // what varies.
  struct KindCase {
    const char *what;
    Type callee;
    const char *call;
    Errors errors;
  };
  cx.names["xs"] = w.list(i);
  // Each mistake yields a single line. `f(x=1)` for a positional-only `x` reports the keyword but
  // not also a missing `x`. In `f(y=1)` the keyword is fine and only the positional-only `x`
  // before it is reported, as a count error and not as `missing-argument`. Type errors for the
  // collecting parameters name them with their stars, and `**kwargs` errors also name the keyword
  // that was passed.
  std::vector<KindCase> cases = {
      {"positional-only by keyword",
       fn({pos_only("x", i)}, i),
       "f(x=1)",
       {"unexpected-keyword: Expected argument `x` to be positional in function `f`"}},
      {"positional-only missing before a keyword",
       fn({pos_only("x", i), pos("y", i)}, i),
       "f(y=1)",
       {"bad-argument-count: Missing positional argument `x` in function `f`"}},
      {"keyword-only given positionally",
       fn({pos("a", i), kw("b", i)}, i),
       "f(1, 2)",
       {"unexpected-positional-argument: Expected argument `b` to be passed by name in function "
        "`f`"}},
      {"keyword-only by name", fn({pos("a", i), kw("b", i)}, i), "f(1, b=2)", {}},
      {"defaults fill the rest", fn({pos("a", i), opt("b", i, World::lit(3))}, i), "f(1)", {}},
      {"*args takes the rest", fn({pos("a", i), varargs(i)}, i), "f(1, 2, 3)", {}},
      {"*args element type",
       fn({varargs(i)}, i),
       "f(1, 'x')",
       {"bad-argument-type: Argument `str` is not assignable to parameter `*args` with type `int` "
        "in function `f`"}},
      {"unpacked list into *args", fn({varargs(i)}, i), "f(*xs)", {}},
      {"**kwargs takes unknown keywords", fn({kwargs(i)}, i), "f(a=1, b=2)", {}},
      {"**kwargs value type",
       fn({kwargs(i)}, i),
       "f(a='x')",
       {"bad-argument-type: Keyword argument `a` with type `str` is not assignable to parameter "
        "`**kwargs` with type `int` in function `f`"}},
      {"no parameters at all",
       fn({}, i),
       "f(1)",
       {"bad-argument-count: Expected 0 positional arguments, got 1 in function `f`"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(call(c.callee, c.call).errors, c.errors) << c.what << ": " << c.call;
  }
}

TEST_F(MatchTest, MethodWithoutSelfCountsTheImplicitReceiver) {
  Type m = fn({}, i, "m");
  // The third argument of `call` is the receiver. `f()` passes nothing itself, so the count of 1
  // comes from the receiver alone, and the message says so to explain a number that the call text
  // doesn't show.
  EXPECT_EQ(call(m, "f()", i).errors,
            Errors{"bad-argument-count: Expected 0 positional arguments, got 1 (including implicit "
                   "`self`) in function `m`"});
}

TEST_F(MatchTest, TypedDictKwargs) {
  // The boolean of a field says whether it is required: `f(a=1)` may omit `b`, but `f(b='x')` has
  // to report `a`. The closed extra items make an undeclared key such as `c` an unexpected
  // keyword.
  Class td = cx.fake_answers().define_typed_dict(
      "TD",
      {{"a", TypedDictField{i, true, std::nullopt}}, {"b", TypedDictField{s, false, std::nullopt}}},
      ExtraItems::closed());
  // The `Unpack` wrapper turns the fields into keyword parameters with a type each. A bare type in
  // `**kwargs` is instead the type of every keyword value, as in the `**kwargs: int` cases of
  // `ParameterKinds`.
  Type unpack =
      Type::make<TypeKind::Unpack>(Type::make<TypeKind::TypedDict>(TypedDict(td, TArgs())));
  Type f = fn({kwargs(unpack)}, i);
  EXPECT_EQ(call(f, "f(a=1)").errors, Errors{});
  EXPECT_EQ(call(f, "f(a=1, b='x')").errors, Errors{});
  EXPECT_EQ(call(f, "f(b='x')").errors,
            Errors{"missing-argument: Missing argument `a` in function `f`"});
  EXPECT_EQ(call(f, "f(a=1, c=2)").errors,
            Errors{"unexpected-keyword: Unexpected keyword argument `c` in function `f`"});
  // A mismatch on a declared field is worded as an ordinary argument error with `kwargs`
  // unstarred, unlike the `Keyword argument ... **kwargs` text for a plain value type.
  EXPECT_EQ(call(f, "f(a='x')").errors,
            Errors{"bad-argument-type: Argument `str` is not assignable to parameter `kwargs` with "
                   "type `int` in function `f`"});
}

TEST_F(MatchTest, ParamSpecValues) {
  // A signature whose parameters are a ParamSpec already solved to `(int, /)`.
  ParamList value({Param::pos_only(std::nullopt, i, Required::required())});
  // The empty list is the prefix before the ParamSpec, so the first argument already has to be
  // matched against its value. A bare `Callable` has no function name, hence no `in function`
  // ending in the messages below.
  Callable c(Params::param_spec({}, Type::make<TypeKind::ParamSpecValue>(value)), s);
  EXPECT_EQ(call(c.to_type(), "f(1)").errors, Errors{});
  EXPECT_EQ(call(c.to_type(), "f(1, 2)").errors,
            Errors{"bad-argument-count: Expected 1 positional argument, got 2"});
  // An `int` in the ParamSpec's place can't supply parameters. That is reported once, about the
  // signature, and `1` gets no error of its own.
  Callable bad(Params::param_spec({}, i), s);
  EXPECT_EQ(call(bad.to_type(), "f(1)").errors,
            Errors{"invalid-param-spec: Unexpected ParamSpec type: `int`"});
  // `...` takes anything and still infers the arguments for their own errors.
  EXPECT_EQ(call(Callable::ellipsis(i).to_type(), "f(1, nope, k=2)").errors,
            Errors{"unknown-name: `nope` is not defined"});
}

TEST_F(MatchTest, GenericCallsSolveTheirTypeParameters) {
  Quantified t = w.tparam("T");
  // Corresponds to `def f[T](x: T) -> list[T]`. `f(1)` solves `T` to `int` and not to the literal
  // type of `1`, so the result is `list[int]`.
  Type f = generic_fn({t}, {pos("x", t.to_type())}, w.list(t.to_type()));
  CallOutcome r = call(f, "f(1)");
  EXPECT_EQ(r.errors, Errors{});
  EXPECT_EQ(r.ret, w.list(i));
  // A literal default widens: `x: T = 0` left unmatched gives int.
  Type g = generic_fn({t}, {opt("x", t.to_type(), World::lit(0))}, t.to_type());
  EXPECT_EQ(call(g, "f()").ret, i);
  // The contextual type decides the solution when the arguments fit it.
  EXPECT_EQ(call(f, "f(1)", std::nullopt, w.list(w.object())).ret, w.list(w.object()));
  // A hint never reaches a signature without type parameters.
  Type plain = fn({pos("x", i)}, i);
  EXPECT_EQ(call(plain, "f(1)", std::nullopt, s).ret, i);
}

TEST_F(MatchTest, ConstructionSolvesTheClassTypeArguments) {
  Quantified t = w.tparam("T");
  // Maps the class's `T` to itself, that is, unsolved. The request takes a pointer to this object,
  // and the call writes the solution into it.
  TArgs targs = TArgs::make(TParams::make({t}), {t.to_type()});
  auto parsed = testing::parse_call("C(1)");
  error::ErrorCollector arg_errors(cx.module(), error::ErrorStyle::Delayed);
  error::ErrorCollector call_errors(cx.module(), error::ErrorStyle::Delayed);
  CallableInferRequest r;
  // The signature returns `None`, as `__init__` does, so the return type says nothing about `T`
  // and the solution can be read only from `targs`.
  r.signature = Callable::list({pos("x", t.to_type())}, Type::none());
  r.args = parsed->args;
  r.range = parsed->range;
  r.arg_errors = &arg_errors;
  r.call_errors = &call_errors;
  r.ctor_targs = &targs;
  // The request is moved away here, but the collectors and `targs` are locals that it only points
  // to, so they can still be inspected afterwards.
  CallBoundaryResult res = callable_infer(cx, std::move(r));
  EXPECT_TRUE(res.specialization_errors.empty());
  EXPECT_TRUE(call_errors.is_empty());
  ASSERT_EQ(targs.args().size(), 1u);
  // The slot started as `T` and must expand to `int`, taken from the argument of `C(1)`.
  EXPECT_EQ(f.solver.expand(targs.args()[0]), i);
}

TEST_F(MatchTest, ShapeCallParametersOtherThanPatternsAreOrdinaryTypes) {
  // A pending shape-language call that is no `MapIntTuples` pattern is a type like any other:
  // an argument that is not it fails the ordinary check, one of that type passes.
  Quantified shape = w.tparam("S");
  Type pending = TypeLevelDslCall::index_shape(shape.to_type(), i).to_type();
  // `p` has the very type of the parameter, so `f(p)` below passes although `S` is never solved.
  cx.names["p"] = pending;
  Type f = fn({pos("x", pending)}, Type::none());
  EXPECT_EQ(call(f, "f(1)").errors,
            Errors{"bad-argument-type: Argument `int` is not assignable to parameter `x` with "
                   "type `index_shape(S, int)` in function `f`"});
  EXPECT_EQ(call(f, "f(p)").errors, Errors{});
}

TEST_F(MatchTest, ArgMapRecordsParametersAndMissingNames) {
  // Leaves `b` out on purpose, so that one call shows a positional match, a keyword match and a
  // missing name.
  Type f = fn({pos("a", i), pos("b", s), kw("c", i)}, i);
  CallOutcome r = call(f, "f(1, c=2)");
  const MatchedParam *a = r.arg_map.matched.get(ArgumentKey::positional(0));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, std::optional<Name>(Name("a")));
  // Keywords are numbered from zero on their own: `c=2` is the second argument written, but its
  // key is `keyword(0)`.
  const MatchedParam *c = r.arg_map.matched.get(ArgumentKey::keyword(0));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ty, i);
  EXPECT_EQ(r.arg_map.missing, (std::vector<std::optional<Name>>{Name("b")}));
  // A positional argument the call does not have went nowhere, even where keyword slots follow.
  EXPECT_FALSE(r.arg_map.matched.get(ArgumentKey::positional(1)));
  // Iteration must give positional keys before keyword keys, and no entry for a slot that took
  // nothing.
  std::vector<ArgumentKey> order;
  for (const auto &[key, param] : r.arg_map.matched) order.push_back(key);
  EXPECT_EQ(order, (std::vector<ArgumentKey>{ArgumentKey::positional(0), ArgumentKey::keyword(0)}));
}

TEST_F(MatchTest, StarElements) {
  // The pieces stand for an unpacked `int, *str, bytes`: a fixed start, a middle of unknown length
  // and a fixed end.
  std::vector<Type> prefix{i};
  std::vector<Type> suffix{w.bytes()};
  // Index 0 lies inside the one-element prefix, so its type is exact. Index 1 is past it and may
  // be a middle element or, when the middle is empty, the `bytes` of the suffix. With the flag
  // set, even index 0 gives the union of all three parts.
  EXPECT_EQ(CallArgPreEval::star_element(cx, prefix, s, suffix, 0, false), i);
  EXPECT_EQ(CallArgPreEval::star_element(cx, prefix, s, suffix, 1, false),
            testing::union_of({s, w.bytes()}));
  EXPECT_EQ(CallArgPreEval::star_element(cx, prefix, s, suffix, 0, true),
            testing::union_of({i, s, w.bytes()}));
}

TEST_F(MatchTest, UnpackedTuplesPreEvaluate) {
  error::ErrorCollector errors(cx.module(), error::ErrorStyle::Delayed);
  // Rebinds `t` on each use and pre-evaluates the single argument of `f(*t)`.
  auto pre = [&](Type t) {
    cx.names["t"] = std::move(t);
    auto parsed = testing::parse_call("f(*t)");
    return pre_eval(parsed->args[0], cx, errors);
  };
  // Both tuples have two elements, so the union keeps its length and is merged position by
  // position.
  CallArgPreEval fixed =
      pre(testing::union_of({World::tuple({i, s}), World::tuple({w.bytes(), w.float_()})}));
  ASSERT_EQ(fixed.kind(), CallArgPreEval::Kind::Fixed);
  EXPECT_EQ(fixed.fixed_elements(), (std::vector<Type>{testing::union_of({i, w.bytes()}),
                                                       testing::union_of({s, w.float_()})}));
  // Lengths 1 and 2 have no common shape, so the length is given up and all element types are
  // merged into the middle.
  CallArgPreEval mixed = pre(testing::union_of({World::tuple({i}), World::tuple({s, s})}));
  ASSERT_EQ(mixed.kind(), CallArgPreEval::Kind::Unbounded);
  EXPECT_EQ(mixed.middle(), testing::union_of({i, s}));
  auto parsed = testing::parse_call("f(*[a, *b])");
  // Setting names after parsing is fine, as they are looked up only during evaluation. A list
  // display that itself unpacks something has no fixed length.
  cx.names["a"] = i;
  cx.names["b"] = w.list(i);
  EXPECT_EQ(pre_eval(parsed->args[0], cx, errors).kind(), CallArgPreEval::Kind::Unbounded);
}

TEST_F(MatchTest, AnyArgumentDiagnostics) {
  struct AnyCase {
    Type t;
    Errors errors;
  };
  // An implicit `Any` is reported even when nested, as in `list[Any]`, but an explicit one only
  // when it is the whole type.
  std::vector<AnyCase> cases = {
      {Type::any_explicit(), {"explicit-any-use: The type of this argument is an explicit `Any`"}},
      {Type::any_implicit(), {"unknown-argument-type: The type of this argument is unknown"}},
      {Type::any_error(),
       {"unknown-from-error: The type of this argument is unknown because it comes from an "
        "error"}},
      {w.list(Type::any_implicit()),
       {"partially-unknown-type: The type of this argument is partially unknown; it contains an "
        "implicit `Any`"}},
      {w.list(Type::any_explicit()), {}},
      {i, {}},
  };
  for (const auto &c : cases) {
    // A new collector for each case keeps one case's error out of the next comparison.
    error::ErrorCollector errors(cx.module(), error::ErrorStyle::Delayed);
    maybe_error_any_argument_type(c.t, py::TextRange{0, 1}, errors);
    EXPECT_EQ(testing::error_lines(errors), c.errors) << fmt::format("{}", c.t);
    // A collector that keeps none of these kinds (a probe keeps only hard ones) records
    // nothing at all, not even a record without its message.
    error::ErrorCollector probe = error::ErrorCollector::probe(cx.module());
    maybe_error_any_argument_type(c.t, py::TextRange{0, 1}, probe);
    EXPECT_EQ(probe.len(), 0u) << fmt::format("{}", c.t);
  }
}

TEST_F(MatchTest, ManyArgumentsStayLinear) {
  // 255 arguments against `*args: int`, and against 255 named parameters.
  std::string text = "f(";
  std::vector<Param> params;
  // The text and the parameter list grow together, so argument `k` belongs to `p{k}` and the
  // counts match exactly.
  for (int k = 0; k < 255; ++k) {
    text += k ? ", 1" : "1";
    params.push_back(pos(fmt::format("p{}", k), i));
  }
  text += ")";
  EXPECT_EQ(call(fn({varargs(i)}, i), text).errors, Errors{});
  Type many = fn(std::move(params), i);
  EXPECT_EQ(call(many, text).errors, Errors{});
  // The same parameters by name, last first, past the length a name is looked up by scanning.
  std::string by_name;
  for (int k = 254; k >= 0; --k) {
    // Leaves 254 keywords, with `p200` as the one gap that must be reported.
    if (k == 200) continue;
    by_name += fmt::format("{}p{}=1", by_name.empty() ? "" : ", ", k);
  }
  EXPECT_EQ(call(many, "f(" + by_name + ")").errors,
            Errors{"missing-argument: Missing argument `p200` in function `f`"});
  // Adding `p200` closes the gap, so the repeated `p0` is the only error left.
  EXPECT_EQ(call(many, "f(" + by_name + ", p200=1, p0=1)").errors,
            Errors{"bad-keyword-argument: Multiple values for argument `p0` in function `f`"});
}

TEST(CallArgsTest, SharedInferenceKeepsOnlyParameterDependentExpressions) {
  CallHarness h;
  h.cx.names["x"] = h.w.int_();
  auto parsed = testing::parse_call("f(lambda: 1, (1, 2), x, [1], [g([h([1])])])");
  error::ErrorCollector errors(h.cx.module(), error::ErrorStyle::Delayed);
  CallWithTypes with_types;
  // An argument is replaced by its inferred type unless its expression may take a different type
  // from the parameter it goes to. `known_type()` tells the two apart.
  std::vector<CallArg> out = with_types.vec_call_arg(parsed->args, h.cx, errors);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_FALSE(out[0].value().known_type()); // lambda kept
  EXPECT_TRUE(out[1].value().known_type());  // tuple display inferred
  EXPECT_TRUE(out[2].value().known_type());
  EXPECT_FALSE(out[3].value().known_type()); // list display kept
  EXPECT_TRUE(out[4].value().known_type());  // nests calls two levels deep: inferred once
}

TEST(CallArgsTest, ConstructorArgumentsCacheOnlyPlainCalls) {
  auto parsed = testing::parse_call("C(make(), make(lambda: 1), make([x for x in y]), 1)");
  int made = 0;
  // The factory counts its runs. Four arguments must lead to one cache, because only `make()`
  // qualifies.
  ConstructorArguments ctor([&] {
    ++made;
    return std::make_shared<ArgumentCache>();
  });
  std::vector<CallArg> args_storage;
  std::vector<CallKeyword> kw_storage;
  auto [args, kws] = ctor.prepare(parsed->args, parsed->keywords, args_storage, kw_storage);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(args[0].value().kind(), CallValue::Kind::CachedExpr);
  // A call is left plain when its own arguments include a lambda or a comprehension, and so is the
  // literal `1`, which is no call.
  EXPECT_EQ(args[1].value().kind(), CallValue::Kind::Plain);
  EXPECT_EQ(args[2].value().kind(), CallValue::Kind::Plain);
  EXPECT_EQ(args[3].value().kind(), CallValue::Kind::Plain);
  // Caching off: the caller's lists come back unchanged.
  ConstructorArguments off;
  auto [same, _] = off.prepare(parsed->args, parsed->keywords, args_storage, kw_storage);
  EXPECT_EQ(same.data(), parsed->args.data());
}

} // namespace
} // namespace torvane
