// Shape functions: the trees conversion builds, the interpreter and the call site. The messages
// of conversion and checking, as users see them, are in test/corpus/shape_functions/.

#include "lib/alt/shapes/shape_dsl/meta_shape_dsl.h"

#include "lib/alt/testing/test_modules.h"
#include "lib/binding/shapes/meta_shape_dsl.h"
#include "python_parser/parser.h"
#include "types/display.h"
#include "types/internal/debug.h"
#include "types/testing/world.h"

#include <gtest/gtest.h>

namespace torvane::meta_shape_dsl {
namespace {

// The converted definitions of a source text, in order, or the first conversion message.
struct Module {
  // Holds only the definitions that converted, so an index here is not the position in the source
  // once one of them has failed.
  std::vector<Arc<ShapeDslFunction>> fns;
  std::string error;
};

// A failed definition does not stop the loop: later ones are still converted, and only the first
// message is kept. Statements other than function definitions are passed over silently.
Module convert(std::string_view text) {
  py::Parsed parsed = py::parse_module(text);
  EXPECT_FALSE(parsed.has_syntax_errors()) << text;
  Module out;
  for (const py::Stmt &s : parsed.module.body) {
    const auto *def = s.dyn<py::StmtFunctionDef>();
    if (def == nullptr) continue;
    auto c = convert_fndef(*def);
    if (auto *e = std::get_if<DslCompileError>(&c)) {
      if (out.error.empty()) out.error = e->message;
      continue;
    }
    // The error alternative has already left through `continue`, so `std::get` cannot throw here
    // and moving out of `c` is fine.
    out.fns.push_back(Arc<ShapeDslFunction>::make(
        Arc<ShapeDslDefinition>(std::get<Arc<DslFnDef>>(std::move(c)))));
  }
  return out;
}

// Runs the first function of the text on the values given; its result as text (`str` of it),
// or "Message: ..." / "Unsupported: ..." for an error.
std::string run(std::string_view text, std::vector<Val> args) {
  Module m = convert(text);
  // An `ASSERT_` macro returns without a value, so it cannot be used in a function that returns a
  // string. After a failure here the code runs on, and `front()` below still needs at least one
  // converted function.
  EXPECT_EQ(m.error, "") << text;
  FunctionTable table;
  // The table takes every function of the text before the run starts, so the first one may call a
  // function defined further down.
  for (const auto &f : m.fns) table.emplace(fn_def(*f).fn_name, fn_def_arc(*f));
  const DslFnDef &f = fn_def(*m.fns.front());
  Env env;
  // Arguments bind to parameters by position, and there must be no more of them than parameters.
  // Defaults are not filled in here, so a parameter of the first function without an argument
  // stays unbound. Nothing compares a value with the declared type either.
  for (size_t i = 0; i < args.size(); ++i) env.insert_or_assign(f.params[i].name, args[i]);
  Eval<BodyResult> r = eval_dsl_body(f.body, env, table, f.fn_name);
  if (auto *e = std::get_if<ShapeError>(&r)) {
    // An unsupported error prints as "Unsupported: ...".
    return (e->kind() == ShapeError::Kind::Unsupported ? "" : "Message: ") + e->message_text();
  }
  const BodyResult &b = std::get<BodyResult>(r);
  // The ellipsis flag travels beside the value, not inside it: `[x[0], ...]` on [1, 2] comes out
  // as "[1] ...".
  return val_text(b.value) + (b.trailing_ellipsis ? " ..." : "");
}

Val ints(std::initializer_list<int64_t> xs) {
  std::vector<Val> out;
  for (int64_t x : xs) out.push_back(Val::int_(x));
  return Val::list(std::move(out));
}

// One world shared by the tests of this file, built on first use. It lives until the process ends,
// so types made from it stay valid in whatever values a test keeps.
testing::World &world() {
  static testing::World w;
  return w;
}

// A symbolic dimension built on an integer type parameter; alone in a result it prints in the form
// `Int[...]`, as in `Int[-N]`.
Val dim(std::string_view name) {
  return Val::dim(Int::symbolic(world().tparam(name, QuantifiedKind::IntVar).to_type()).to_type());
}

// ---------------------------------------------------------------------------------------------
// Types

TEST(MetaShapeDslTypes, DisplayAndEquality) {
  EXPECT_EQ(display(DslType::union_({})), "");
  EXPECT_EQ(display(DslType::tuple({})), "[]");
  EXPECT_EQ(display(DslType::list(DslType::dim())), "list[int | symint]");
  EXPECT_EQ(display(DslType::tuple({DslType::int_(), DslType::list(DslType::int_())})),
            "[int, list[int]]");
  // Member order is part of a union's identity. That order has meaning: argument extraction tries
  // the members from first to last.
  EXPECT_FALSE(DslType::union_({DslType::int_(), DslType::str()}) ==
               DslType::union_({DslType::str(), DslType::int_()}));
  // Equality is structural, since the two lists are built separately.
  EXPECT_TRUE(DslType::list(DslType::int_()) == DslType::list(DslType::int_()));
}

// ---------------------------------------------------------------------------------------------
// Conversion

TEST(MetaShapeDslConvert, Trees) {
  Module m = convert("def f(x: int | None | str, y: list[int | None], z: int = -5) -> int:\n"
                     "    a = x[1:2:3]\n"
                     "    return helpers.g(a)\n");
  // This has to be fatal, because `front()` on an empty vector is undefined behaviour.
  ASSERT_EQ(m.error, "");
  const DslFnDef &f = fn_def(*m.fns.front());
  // The members stay in source order, with `None` left in the middle where it was written.
  EXPECT_EQ(display(f.params[0].ty), "int | None | str");
  EXPECT_EQ(display(f.params[1].ty), "list[int | None]");
  // Fatal as well, since the next check dereferences the default.
  ASSERT_TRUE(f.params[2].default_value);
  // Python parses `-5` as a unary minus applied to 5; conversion folds the two into a single
  // constant.
  EXPECT_EQ(f.params[2].default_value->int_value, -5);
  // The root of the body is the first statement, the assignment to `a`, so its expression is the
  // slice. The return hangs below it.
  const DslExpr &slice = f.body.expr();
  ASSERT_TRUE(slice.is(DslExpr::Kind::Slice));
  EXPECT_EQ(slice.lower()->constant().int_value, 1);
  EXPECT_EQ(slice.upper()->constant().int_value, 2);
  // The walk has to go past the assignment to reach the call in the return. A dotted callee is
  // collected as one name.
  std::set<std::string> callees;
  collect_call_targets_body(f.body, callees);
  EXPECT_EQ(callees, std::set<std::string>{"helpers.g"});
}

// The debug form names every variant and field as the language's tables do.
TEST(MetaShapeDslConvert, DebugForm) {
  Module m = convert("def f(x: list[int], n: int = -1) -> int | None:\n"
                     "    if n in x and not isinstance(n, symint):\n"
                     "        raise Error('dup')\n"
                     "    return len([y * 2 for y in x[:n]])\n");
  ASSERT_EQ(m.error, "");
  // The range 4..5 covers the `f` after "def ", with the end exclusive. The raise keeps just its
  // string, `len` becomes a builtin call while `isinstance` has a node of its own, and the
  // statement after the `if` is stored in the `rest` of that `if`.
  EXPECT_EQ(
      debug_string_of(fn_def(*m.fns.front())),
      "DslFnDef { name: \"f\", name_range: 4..5, params: [DslParam { name: \"x\", ty: "
      "List(Int), default: None }, DslParam { name: \"n\", ty: Int, default: Some(Int(-1)) "
      "}], return_type: Some(Union([Int, None])), body: If { cond: BinOp { left: In { left: "
      "Var(\"n\"), right: Var(\"x\") }, op: And, right: UnaryOp { op: Not, operand: "
      "IsInstance { expr: Var(\"n\"), ty: SymInt } } }, then_body: Raise(Const(Str(\"dup\"))), "
      "rest: Return(Call { func: Builtin(Len), args: [ListComp { elt: BinOp { left: "
      "Var(\"y\"), op: Mul, right: Const(Int(2)) }, vars: [\"y\"], iter: Slice { base: "
      "Var(\"x\"), lower: None, upper: Some(Var(\"n\")) }, cond: None }] }) } }");
}

// ---------------------------------------------------------------------------------------------
// Interpreter

TEST(MetaShapeDslEval, Arithmetic) {
  const char *src = "def f(a: int, b: int) -> list[int]:\n"
                    "    return [a // b, a % b, a * b, a - b, -a]\n";
  EXPECT_EQ(run(src, {Val::int_(7), Val::int_(2)}), "[3, 1, 14, 5, -7]");
  // Division truncates toward zero and the remainder takes the sign of the dividend: -7 // 2 is -3
  // and -7 % 2 is -1, and -3 * 2 - 1 gives -7 back. Python itself would floor, giving -4 and 1.
  EXPECT_EQ(run(src, {Val::int_(-7), Val::int_(2)}), "[-3, -1, -14, -9, 7]");
  // Items are evaluated left to right and the first error ends the run, so `a // b` hides the
  // modulo by zero behind it. That is why modulo has its own function below.
  EXPECT_EQ(run(src, {Val::int_(5), Val::int_(0)}), "Message: f: division by zero");
  EXPECT_EQ(run("def f(a: int) -> int:\n    return a % 0\n", {Val::int_(5)}),
            "Message: f: modulo by zero");
  // Wrapping 64-bit arithmetic.
  EXPECT_EQ(run("def f(a: int) -> int:\n    return a + 1\n",
                {Val::int_(std::numeric_limits<int64_t>::max())}),
            "-9223372036854775808");
  // The true quotient, 2^63, does not fit in 64 bits and wraps back to the minimum. A plain signed
  // division of these operands is undefined in C++, so the interpreter has to treat a divisor of
  // -1 with care.
  EXPECT_EQ(run("def f(a: int) -> int:\n    return a // -1\n",
                {Val::int_(std::numeric_limits<int64_t>::min())}),
            "-9223372036854775808");
}

TEST(MetaShapeDslEval, SymbolicDimensions) {
  const char *src = "def f(a: symint, b: int) -> list[symint]:\n    return [a * b, a - a, -a]\n";
  // A canonical result that is a literal comes back as an integer.
  EXPECT_EQ(run(src, {dim("N"), Val::int_(2)}), "[Int[2 * N], 0, Int[-N]]");
  // The test depends on the value bound to the name: the symbolic N passes, the plain integer 3
  // below does not.
  EXPECT_EQ(run("def f(a: symint) -> bool:\n    return isinstance(a, symint)\n", {dim("N")}),
            "True");
  EXPECT_EQ(run("def f(a: int) -> bool:\n    return isinstance(a, symint)\n", {Val::int_(3)}),
            "False");
  // N has no known size, so the comparison can be neither true nor false. The run gives up as
  // unsupported instead of reporting a message.
  EXPECT_EQ(run("def f(a: symint) -> bool:\n    return a < 3\n", {dim("N")}),
            "Unsupported: f: < not supported on non-integer values");
}

TEST(MetaShapeDslEval, ListsAndIndexing) {
  const char *index = "def f(x: list[int], i: int) -> int:\n    return x[i]\n";
  EXPECT_EQ(run(index, {ints({10, 20, 30}), Val::int_(-1)}), "30");
  // The length is added to a negative index before the bounds check, and the message shows the
  // adjusted number: -4 + 3 = -1.
  EXPECT_EQ(run(index, {ints({10, 20, 30}), Val::int_(-4)}),
            "Message: f: index -1 out of bounds for list of length 3");
  EXPECT_EQ(run(index, {ints({10, 20, 30}), Val::int_(3)}),
            "Message: f: index 3 out of bounds for list of length 3");
  // Slice bounds are clamped where an index would fail: -3 becomes 1 and 10 becomes 4, which
  // leaves items 1 to 3.
  EXPECT_EQ(run("def f(x: list[int]) -> list[int]:\n    return x[-3:10]\n", {ints({1, 2, 3, 4})}),
            "[2, 3, 4]");
  EXPECT_EQ(run("def f(x: list[int]) -> list[int]:\n    return x[3:1]\n", {ints({1, 2, 3, 4})}),
            "[]");
  // `==` on two lists gives False even when their items match. The argument plays no part in this
  // case.
  EXPECT_EQ(run("def f(x: list[int]) -> bool:\n    return [1, 2] == [1, 2]\n", {ints({})}),
            "False");
  // Inside a list a bool prints as the name of its kind, so this case shows that both items are
  // bools but not which ones. The next case returns the bool directly to make its value visible.
  EXPECT_EQ(
      run("def f(x: list[int]) -> list[bool]:\n    return [2 in x, 2 in [[2]]]\n", {ints({1, 2})}),
      "[Bool, Bool]");
  EXPECT_EQ(run("def f(x: list[int]) -> bool:\n    return 2 in x and not 5 in x\n", {ints({1, 2})}),
            "True");
  EXPECT_EQ(run("def f(x: list[int]) -> list[int]:\n    a, b = x\n    return [b, a]\n",
                {ints({1, 2, 3})}),
            "Message: f: tuple unpack expected 2 values but got 3");
  EXPECT_EQ(run("def f(x: list[int]) -> list[int]:\n    return [x[0], ...]\n", {ints({1, 2})}),
            "[1] ...");
  // With no item before it, the ellipsis leaves a plain empty list and no trailing flag.
  EXPECT_EQ(run("def f(x: list[int]) -> list[int]:\n    return [...]\n", {ints({1})}), "[]");
}

TEST(MetaShapeDslEval, Comprehensions) {
  const char *src = "def f(a: list[int], b: list[int]) -> list[int]:\n"
                    "    return [x * 10 + y for x, y in zip(a, b) if x != y]\n";
  // `zip` stops at the shorter list, giving (1, 1) and (2, 5). The filter drops the equal pair,
  // and 2 * 10 + 5 is 25.
  EXPECT_EQ(run(src, {ints({1, 2, 3}), ints({1, 5})}), "[25]");
  EXPECT_EQ(run("def f(a: list[int]) -> list[list[int]]:\n"
                "    return [[i, v] for i, v in enumerate(a)]\n",
                {ints({7, 8})}),
            "[List, List]");
  // A nested list prints only as `List`, so the second pair is picked out by index before `str` to
  // show its contents.
  EXPECT_EQ(run("def f(a: list[int]) -> str:\n"
                "    return str([[i, v] for i, v in enumerate(a)][1])\n",
                {ints({7, 8})}),
            "[1, 8]");
}

TEST(MetaShapeDslEval, ConditionsAndRaise) {
  const char *src = "def f(n: int) -> int:\n"
                    "    if n < 0:\n"
                    "        m = 1\n"
                    "        raise Error('negative: ' + str(n))\n"
                    "    return n\n";
  // The raised text comes out as written, without the "f: " prefix that the interpreter puts on
  // its own errors such as division by zero.
  EXPECT_EQ(run(src, {Val::int_(-4)}), "Message: negative: -4");
  EXPECT_EQ(run(src, {Val::int_(4)}), "4");
  // There is no truthiness: a condition must be a bool, and the integer 1 is not accepted as one.
  EXPECT_EQ(
      run("def f(n: int) -> int:\n    if n:\n        return 1\n    return 2\n", {Val::int_(1)}),
      "Unsupported: f: expected a bool value, got Int");
  EXPECT_EQ(run("def f(n: int) -> int:\n    raise Error(n)\n", {Val::int_(1)}),
            "Unsupported: f: raise value must be a string, got Int");
  EXPECT_EQ(run("def f(n: int) -> bool:\n    return True and n\n", {Val::int_(5)}),
            "Unsupported: f: expected a bool value, got Int");
  // `and` stops at a false left side, so the integer on the right is neither evaluated nor
  // rejected. With True on the left, as above, it is.
  EXPECT_EQ(run("def f(n: int) -> bool:\n    return False and n\n", {Val::int_(5)}), "False");
  // A name in a condition is not checked before the run: an unbound one gives up.
  EXPECT_EQ(
      run("def f(n: int) -> int:\n    if q:\n        return 1\n    return 2\n", {Val::int_(1)}),
      "Unsupported: DSL bug: f: undefined variable `q`");
}

TEST(MetaShapeDslEval, CallsAndBuiltins) {
  const char *src = "def f(n: int) -> int:\n    return g(n)\n"
                    "def g(a: int, b: int = 10) -> int:\n"
                    "    if a > b:\n        raise Error('too big')\n"
                    "    return a + b\n";
  // The call leaves out `b`, so its default is used: 1 + 10 = 11. With 11 the callee raises, and
  // its message passes through `f` unchanged.
  EXPECT_EQ(run(src, {Val::int_(1)}), "11");
  EXPECT_EQ(run(src, {Val::int_(11)}), "Message: too big");
  struct Case {
    const char *expr;
    const char *result;
  };
  // Empty products and sums give 1 and 0. In the einsum cases, each entry at `[1]` pairs two
  // occurrences of an index as operand, position, operand, position: the `j` of 'ij,jk->ik' gives
  // [0, 1, 1, 0]. The three occurrences of `i` in 'ii,i->' make three pairs, the last joining
  // operand 0 position 1 to operand 1 position 0.
  const Case cases[] = {
      {"range(0)", "[]"},
      {"range(-3)", "[]"},
      {"range(3)", "[0, 1, 2]"},
      // A huge range would exhaust memory building its list: the call gives up instead.
      {"range(10000000000000)", "Unsupported: f: range(10000000000000) is too large to evaluate"},
      {"prod([])", "1"},
      {"sum([])", "0"},
      {"prod([2, 3])", "6"},
      {"len([])", "0"},
      {"str(zip([1, 2, 3], [4, 5])[1])", "[2, 5]"},
      {"str([1, 's', True, None])", "[1, \"s\", Bool, None]"},
      {"str(True)", "True"},
      {"str(-4)", "-4"},
      {"str(parse_einsum_equation('ij,jk->ik'))", "[List, List, List]"},
      {"str(parse_einsum_equation('ij,jk->ik')[0])", "[List, List]"},
      {"str(parse_einsum_equation('ij,jk->ik')[1][0])", "[0, 1, 1, 0]"},
      {"str(parse_einsum_equation('i j , j k -> i k')[2][1])", "[1, 2]"},
      {"len(parse_einsum_equation('ii,i->')[1])", "3"},
      {"str(parse_einsum_equation('ii,i->')[1][2])", "[0, 1, 1, 0]"},
      {"parse_einsum_equation('ij->k')", "Message: einsum: output index 'k' not found in inputs"},
      {"parse_einsum_equation('ij,jk')",
       "Unsupported: einsum: implicit output equations are not supported"},
      {"parse_einsum_equation('...ij->ij')",
       "Unsupported: einsum: ellipsis equations are not supported"},
      {"parse_einsum_equation('ij->i->j')",
       "Message: einsum: equation must contain exactly one '->', got 2"},
  };
  for (const Case &c : cases) {
    // Many cases return lists or strings under a declared `int`; neither conversion nor the run
    // holds the result to the annotation.
    std::string text = std::string("def f(n: int) -> int:\n    return ") + c.expr + "\n";
    EXPECT_EQ(run(text, {Val::int_(0)}), c.result) << c.expr;
  }
  // One symbolic item makes the whole product symbolic, and the integer becomes its coefficient.
  EXPECT_EQ(run("def f(n: list[symint]) -> symint:\n    return prod(n)\n",
                {Val::list({Val::int_(2), dim("D")})}),
            "Int[2 * D]");
}

TEST(MetaShapeDslEval, Shapes) {
  Type n = world().tparam("Ts", QuantifiedKind::TypeVarTuple).to_type();
  // Two known leading sizes, a middle of unknown length and one known trailing size: 2, 3, *Ts, 4.
  Val variadic =
      Val::shape(IntTuple::unpacked_raw({Int::literal(2), Int::literal(3)}, n, {Int::literal(4)}));
  Val fixed = Val::shape(IntTuple::concrete({Int::literal(2), Int::literal(3)}));
  struct Case {
    const char *expr;
    // Points at the two shapes above, which outlive the table.
    const Val *arg;
    const char *result;
  };
  // On a variadic shape a slice works when its single bound falls in a known end: `[:2]` takes the
  // prefix and `[-1:]` the suffix. A bound of 3 lies past the prefix of length 2, where the item
  // depends on how long `Ts` is. Giving both bounds is refused even for `[1:2]`, which lies inside
  // the prefix.
  const Case cases[] = {
      {"len(x.shape)", &fixed, "2"},
      {"len(x.shape)", &variadic, "Unsupported: f: len() not supported on variadic shape"},
      {"isinstance(x.shape, list)", &variadic, "True"},
      {"x.shape[1:]", &variadic, "Unpacked"},
      {"x.shape[:2]", &variadic, "[2, 3]"},
      {"x.shape[-1:]", &variadic, "[4]"},
      {"x.shape[:1]", &variadic, "[2]"},
      {"x.shape[3:]", &variadic,
       "Unsupported: f: slice [3:] crosses variadic middle (prefix len 2)"},
      {"x.shape[:3]", &variadic,
       "Unsupported: f: slice [:3] crosses variadic middle (prefix len 2)"},
      {"x.shape[1:2]", &variadic, "Unsupported: f: unsupported slice pattern on variadic shape"},
      {"ShapedArray(shape=x.shape[::-1])", &fixed, "2, 3"},
      {"ShapedArray(shape=x.shape + [5])", &fixed, "2, 3, 5"},
      {"str(ShapedArray(shape=x.shape))", &variadic, "2, 3, *Ts, 4"},
  };
  for (const Case &c : cases) {
    std::string text =
        std::string("def f(x: ShapedArray) -> ShapedArray:\n    return ") + c.expr + "\n";
    EXPECT_EQ(run(text, {*c.arg}), c.result) << c.expr;
  }
}

} // namespace
} // namespace torvane::meta_shape_dsl

namespace torvane::meta_shape_dsl {
namespace {

DslParam param(DslType ty) { return DslParam{"p", std::move(ty), std::nullopt}; }

// "nothing" means that no value could be read, and differs from "None", which is a value read
// successfully.
std::string extracted(const Type &arg, DslType ty) {
  std::optional<Val> v = extract_dsl_val(arg, param(std::move(ty)));
  return v ? val_text(*v) : "nothing";
}

TEST(MetaShapeDslCallSite, ArgumentExtraction) {
  using testing::World;
  const Type four = World::lit(4);
  const Type pair = Tuple::concrete({World::lit(1), World::lit(2)}).to_type();
  const Type nested = Tuple::concrete({pair}).to_type();
  const Type empty = Tuple::concrete({}).to_type();
  EXPECT_EQ(extracted(four, DslType::int_()), "4");
  EXPECT_EQ(extracted(Type::none(), DslType::int_()), "nothing");
  EXPECT_EQ(extracted(four, DslType::sym_int()), "4");
  EXPECT_EQ(extracted(World::lit_bool(true), DslType::bool_()), "True");
  EXPECT_EQ(extracted(World::lit("ij->j"), DslType::str()), "ij->j");
  EXPECT_EQ(extracted(Type::none(), DslType::none()), "None");
  // A tuple whose only item is a tuple is read through to the inner one for a list of integers.
  EXPECT_EQ(extracted(nested, DslType::list(DslType::int_())), "[1, 2]");
  EXPECT_EQ(extracted(empty, DslType::list(DslType::int_())), "[]");
  EXPECT_EQ(extracted(pair, DslType::list(DslType::dim())), "[1, 2]");
  // An empty tuple reads as an empty list of integers, but gives no value for a list of shaped
  // arrays.
  EXPECT_EQ(extracted(empty, DslType::list(DslType::shaped_array())), "nothing");
  EXPECT_EQ(extracted(pair, DslType::tuple({DslType::int_(), DslType::int_()})), "nothing");
  // A union takes its first member that reads the argument.
  EXPECT_EQ(extracted(four, DslType::union_({DslType::none(), DslType::int_()})), "4");
}

TEST(MetaShapeDslCallSite, ResultConversion) {
  // The declared result, handed back when a value cannot be converted. A "None" below therefore
  // shows the fallback, not a converted value.
  const Type ret = Type::none();
  EXPECT_EQ(display_string(val_to_type(Val::int_(3), false, DslType::sym_int(), ret, "f")),
            "Literal[3]");
  EXPECT_EQ(display_string(val_to_type(Val::bool_(true), false, DslType::bool_(), ret, "f")),
            "Literal[True]");
  EXPECT_EQ(display_string(val_to_type(Val::int_(3), false, DslType::str(), ret, "f")), "None");
  // A list against a dimension type turns into a tuple type, item by item.
  EXPECT_EQ(display_string(val_to_type(ints({2, 3}), false, DslType::dim(), ret, "f")),
            "tuple[Literal[2], Literal[3]]");
  // A shape returned where the call's result is no shaped array is dropped.
  EXPECT_EQ(display_string(val_to_type(Val::shape(IntTuple::concrete({Int::literal(2)})), false,
                                       DslType::shaped_array(), ret, "f")),
            "None");
  // A list value against a union with a list member keeps the declared result.
  EXPECT_EQ(display_string(val_to_type(
                ints({1}), false,
                DslType::union_({DslType::list(DslType::int_()), DslType::none()}), ret, "f")),
            "None");
  // A nested list where every item should be a dimension keeps it too.
  const DslType dims = DslType::union_({DslType::int_(), DslType::sym_int()});
  EXPECT_EQ(display_string(val_to_type(Val::list({ints({1})}), false, dims, ret, "f")), "None");
  // The first item would fit, but one bad item discards the whole tuple; no partial result is
  // built.
  EXPECT_EQ(
      display_string(val_to_type(Val::list({Val::int_(1), ints({2})}), false,
                                 DslType::tuple({DslType::int_(), DslType::int_()}), ret, "f")),
      "None");
}

} // namespace
} // namespace torvane::meta_shape_dsl

namespace torvane::meta_shape_dsl {
namespace {

constexpr std::string_view kLifetimeDimkits = R"(
from typing import Any, Callable, TypeVar
_F = TypeVar("_F")
def uses_shape_dsl(f: Any) -> Callable[[_F], _F]: ...
)";

constexpr std::string_view kLifetimeDsl = R"(
from typing import TypeVar
_F = TypeVar("_F")
def shape_dsl_function(f: _F) -> _F: ...
symint = int
class ShapedArray:
    shape: list[int]
)";

// `last` calls `helper`, which is defined after it, so the two definitions have to be linked. `f`
// refers to `last` through its decorator but is not a shape function itself.
constexpr std::string_view kLifetimeMain = R"(
from dimkits import uses_shape_dsl
from dimkits.dsl import ShapedArray, shape_dsl_function, symint

@shape_dsl_function
def last(x: ShapedArray) -> symint:
    return helper(x.shape)

@shape_dsl_function
def helper(dims: list[symint]) -> symint:
    return dims[-1]

@uses_shape_dsl(last)
def f(x: object) -> int:
    return 0
)";

// The converted functions the module's binder keeps, in order.
std::vector<Arc<ShapeDslDefinition>> converted(const alt::Answers &answers) {
  std::vector<Arc<ShapeDslDefinition>> out;
  const binding::Bindings &bs = answers.bindings();
  const auto &keys = bs.keys<binding::KeyUndecoratedFunction>();
  for (size_t p = 0; p < keys.len(); ++p) {
    const binding::BindingUndecoratedFunction &u =
        bs.get(Idx<binding::KeyUndecoratedFunction>::from_position(static_cast<uint32_t>(p)));
    // A plain function such as `f` gives a null pointer and is skipped. Pushing `inner` takes a
    // share of the definition, which therefore outlives the answers.
    if (const ShapeDslFunction *f = from_binding_handle(u.shape_dsl_def())) out.push_back(f->inner);
  }
  return out;
}

// A module bound again drops its old shape functions, checked programs and links included:
// nothing keeps them for the rest of the process.
TEST(MetaShapeDslLifetime, ReboundModuleReleasesItsShapeFunctions) {
  alt::testing::TestModules world;
  world.use_stdlib();
  world.add_with_path("dimkits", "dimkits/__init__.pyi", std::string(kLifetimeDimkits));
  world.add_with_path("dimkits.dsl", "dimkits/dsl.pyi", std::string(kLifetimeDsl));
  std::vector<Arc<ShapeDslDefinition>> old_defs;
  {
    // The inner scope releases the answers at its end; held any longer, they could keep the
    // definitions alive and spoil the final count.
    std::shared_ptr<const alt::Answers> first = world.add("main", std::string(kLifetimeMain));
    old_defs = converted(*first);
  }
  // Fatal, because with an empty list both loops over the definitions would pass without checking
  // anything.
  ASSERT_EQ(old_defs.size(), 2u);
  // The final check relies on reference counts, which say nothing about the release of an immortal
  // object.
  for (const auto &d : old_defs) EXPECT_FALSE(d->is_immortal());
  {
    // Solving the module before it is replaced puts its shape functions to use, so the final count
    // also covers what that leaves behind. The result is dropped with this scope.
    const alt::ModuleSolveResult solved = world.solve("main");
    for (const std::string &e : alt::testing::describe_errors(solved.errors)) ADD_FAILURE() << e;
  }
  world.add("main", "x = 1\n");
  world.solve("main");
  // The one remaining reference is the share in `old_defs`; a higher count means something still
  // holds the old definition. The loop must bind by reference, since a copy of the pointer would
  // itself add one.
  for (const auto &d : old_defs) EXPECT_EQ(d->ref_count(), 1u) << d->name.view();
}

} // namespace
} // namespace torvane::meta_shape_dsl
