// Calls through the solver's own entry points with callees and arguments made in C++: data-frame
// schemas as callees, the lax types and argument constraints of Pydantic fields, and
// `singledispatch` registration. Definitions and calls as users write them are in test/corpus
// (functions/, calls/, constructors/).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/library/pydantic.h"
#include "lib/alt/library/pydantic_solve.h"
#include "lib/alt/testing/test_modules.h"
#include "types/display.h"
#include "types/library/data_frame.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAreArray;
using testing::TestModules;

// A solving run over one module with the definition of a name at hand.
TestModules &prepared(TestModules &world, bool stdlib) {
  if (stdlib) world.use_stdlib();
  return world;
}

struct ModuleRun {
  // With `stdlib`, the real standard library stubs are loaded on demand.
  explicit ModuleRun(std::string text, bool stdlib = false)
      : text_(std::move(text)), answers(prepared(world, stdlib).add("main", text_)),
        ts(std::nullopt, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}

  // The range of the first occurrence of `name` followed by `after` in the text.
  py::TextRange range_of(std::string_view name, std::string_view after = "") const {
    size_t at = text_.find(std::string(name) + std::string(after));
    EXPECT_NE(at, std::string::npos) << name;
    return py::TextRange{static_cast<uint32_t>(at), static_cast<uint32_t>(at + name.size())};
  }
  const binding::Binding &definition(std::string_view name, std::string_view after) {
    std::optional<Idx<binding::Key>> idx = solver.bindings().key_to_idx_hashed_opt(
        Hashed<const binding::Key &>(binding::Key::definition(range_of(name, after))));
    EXPECT_TRUE(idx.has_value()) << name;
    return solver.bindings().get(*idx);
  }
  // The type the definition of `name` (the one followed by `after`) gives it.
  Type type_of_def(std::string_view name, std::string_view after = "") {
    std::optional<Idx<binding::Key>> idx = solver.bindings().key_to_idx_hashed_opt(
        Hashed<const binding::Key &>(binding::Key::definition(range_of(name, after))));
    EXPECT_TRUE(idx.has_value()) << name;
    return solver.get_idx(*idx)->ty;
  }
  std::string text_;
  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
};

std::string show(const Type &t) { return display_string(t); }

// The class object defined as `name` in the run's module.
Class class_named(ModuleRun &run, std::string_view name) {
  const bool with_bases = run.text_.find("class " + std::string(name) + "(") != std::string::npos;
  Type t = run.type_of_def(name, with_bases ? "(" : ":");
  const auto *cd = t.get_if<TypeKind::ClassDef>();
  EXPECT_NE(cd, nullptr) << name;
  return Class(Arc<ClassDef>::share(cd));
}

TEST(CallFunctionTest, FramesAndSeriesAreCalledAsInstancesOfTheirClass) {
  ModuleRun run("class F:\n  def __call__(self, x: int) -> str: ...\nclass G: ...\n", true);
  const ClassType f(class_named(run, "F"), TArgs());
  const ClassType g(class_named(run, "G"), TArgs());
  const py::TextRange at = run.range_of("F");
  // Arguments given as types refer to them; they live as long as the calls.
  const Type int_t = run.solver.stdlib().int_().to_type();
  struct Case {
    Type callee;
    bool callable;
  };
  const Case cases[] = {
      {DataFrameSchema(f, {}, SchemaCompleteness::Partial, DataFrameKind::Pandas,
                       SchemaRole::Inferred)
           .to_type(),
       true},
      {SeriesSchema(f, PolarsDType::unknown()).to_type(), true},
      {DataFrameSchema(g, {}, SchemaCompleteness::Partial, DataFrameKind::Polars,
                       SchemaRole::Inferred)
           .to_type(),
       false},
  };
  for (const Case &c : cases) {
    error::ErrorCollector errors(run.solver.module(), error::ErrorStyle::Delayed);
    const CallTargetLookup t_lookup =
        resolve_call_target_or_error(run.solver, c.callee, nullptr, at, errors, nullptr);
    const CallTarget &t = *t_lookup.target;
    const std::vector<CallArg> args{CallArg::arg(CallValue::of_type(int_t, at))};
    Type ret = call_infer_with_callee_range(run.solver, t, args, {}, at, std::nullopt, errors,
                                            errors, errors, nullptr, std::nullopt, nullptr)
                   .second;
    std::vector<std::string> reported = testing::describe_errors(errors.take_errors());
    if (c.callable) {
      EXPECT_EQ(show(ret), "str");
      EXPECT_THAT(reported, ElementsAreArray(std::vector<std::string>{}));
    } else {
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(reported[0].substr(0, reported[0].find(' ')), "not-callable");
    }
  }
}

// A call target points into its callee instead of copying the signatures. A callee made only
// for the call, whose last holder is the lookup, must still be whole when the call is made
// (the run under a sanitizer reads freed memory otherwise).
TEST(CallFunctionTest, CallTargetsKeepACalleeMadeForTheCall) {
  ModuleRun run("from typing import overload\n"
                "def f(x: int) -> str: ...\n"
                "def g[T](x: T) -> list[T]: ...\n"
                "class C:\n  def m(self, x: int) -> bytes: ...\n"
                "@overload\ndef h(x: int) -> int: ...\n@overload\ndef h(x: str) -> str: ...\n"
                "def h(x): ...\n"
                "bm = C().m\n",
                true);
  AnswersSolver &s = run.solver;
  const py::TextRange at = run.range_of("f");
  // A new payload, so that the lookup holds the only reference to it.
  auto fresh = [](const Type &t) -> Type {
    switch (t.kind()) {
    case TypeKind::Function:
      return Type::make<TypeKind::Function>(t.get<TypeKind::Function>());
    case TypeKind::Forall:
      return Type::make<TypeKind::Forall>(t.get<TypeKind::Forall>());
    case TypeKind::Overload:
      return Type::make<TypeKind::Overload>(t.get<TypeKind::Overload>());
    case TypeKind::BoundMethod:
      return Type::make<TypeKind::BoundMethod>(t.get<TypeKind::BoundMethod>());
    default:
      ADD_FAILURE() << "unexpected callee " << show(t);
      return t;
    }
  };
  const Type int_t = s.stdlib().int_().to_type();
  const Type str_t = s.stdlib().str().to_type();
  struct Case {
    const char *name;
    Type callee;
    Type arg;
    const char *ret;
  };
  const Case cases[] = {
      {"function", fresh(run.type_of_def("f", "(")), int_t, "str"},
      {"generic function", fresh(run.type_of_def("g", "[")), int_t, "list[int]"},
      {"bound method", fresh(run.type_of_def("bm", " =")), int_t, "bytes"},
      {"overload", fresh(run.type_of_def("h", "(x)")), str_t, "str"},
  };
  for (const Case &c : cases) {
    error::ErrorCollector errors(run.solver.module(), error::ErrorStyle::Delayed);
    Type callee = c.callee;
    CallTargetLookup l = as_call_target_impl(s, std::move(callee), std::nullopt);
    ASSERT_TRUE(l.is_ok()) << c.name;
    const std::vector<CallArg> args{CallArg::arg(CallValue::of_type(c.arg, at))};
    Type ret = call_infer_with_callee_range(s, *l.target, args, {}, at, std::nullopt, errors,
                                            errors, errors, nullptr, std::nullopt, nullptr)
                   .second;
    EXPECT_EQ(show(ret), c.ret) << c.name;
    EXPECT_THAT(testing::describe_errors(errors.take_errors()),
                ElementsAreArray(std::vector<std::string>{}))
        << c.name;
  }
}

TEST(CallFunctionTest, PydanticLaxTypes) {
  ModuleRun run("import datetime\nclass P: ...\n", true);
  AnswersSolver &s = run.solver;
  const Stdlib &sl = s.stdlib();
  const Type i = sl.int_().to_type();
  const Type str = sl.str().to_type();
  struct Case {
    Type declared;
    const char *lax;
  };
  const Case cases[] = {
      {i, "LaxInt"},
      {sl.datetime().to_type(), "LaxDatetime"},
      {sl.list(i).to_type(), "Iterable[LaxInt]"},
      {sl.dict(str, sl.float_().to_type()).to_type(), "Mapping[str, LaxFloat]"},
      // The two lax unions join into one (their names are lost in the join).
      {tuple_type(Tuple::concrete({i, str})),
       "Iterable[Decimal | bool | bytearray | bytes | float | int | str]"},
      {Type::none(), "None"},
      // A class of the program is taken as declared.
      {ClassType(class_named(run, "P"), TArgs()).to_type(), "P"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(show(expand_type_for_lax_mode(s, c.declared)), c.lax) << show(c.declared);
  }
}

TEST(CallFunctionTest, PydanticArgumentConstraints) {
  ModuleRun run("x = 1\n", true);
  AnswersSolver &s = run.solver;
  const Stdlib &sl = s.stdlib();
  auto int_lit = [](int64_t v) { return Lit::int_(v).to_explicit_type(); };
  auto str_lit = [](std::string v) { return Lit::str(std::move(v)).to_explicit_type(); };
  const py::TextRange at = run.range_of("x");
  PydanticRangeConstraints bounds{int_lit(0), std::nullopt, std::nullopt, int_lit(10)};
  const PydanticParamConstraint bounded{sl.int_().to_type(), bounds, Name("n")};
  const PydanticParamConstraint flag{sl.bool_().to_type(), std::nullopt, Name("flag")};
  struct Case {
    const PydanticParamConstraint *constraint;
    Type arg;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {&bounded,
       int_lit(0),
       {"Argument value `Literal[0]` violates Pydantic `gt` constraint `Literal[0]` for field "
        "`n`"}},
      {&bounded,
       int_lit(11),
       {"Argument value `Literal[11]` violates Pydantic `le` constraint `Literal[10]` for field "
        "`n`"}},
      {&bounded, int_lit(10), {}},
      // Only literal integers are compared with the bounds.
      {&bounded, Lit::bool_(true).to_explicit_type(), {}},
      {&bounded, sl.int_().to_type(), {}},
      // A union argument is checked member by member.
      {&bounded,
       s.solver().unions({int_lit(-1), int_lit(5)}, &s.queries()),
       {"Argument value `Literal[-1]` violates Pydantic `gt` constraint `Literal[0]` for field "
        "`n`"}},
      {&flag, str_lit("YES"), {}},
      {&flag, str_lit("0"), {}},
      {&flag, int_lit(1), {}},
      {&flag,
       int_lit(2),
       {"Argument value `Literal[2]` is not valid for Pydantic field `flag` with type `bool`"}},
      {&flag,
       str_lit("maybe"),
       {"Argument value `Literal['maybe']` is not valid for Pydantic field `flag` with type "
        "`bool`"}},
  };
  for (const Case &c : cases) {
    error::ErrorCollector errors(s.module(), error::ErrorStyle::Delayed);
    emit_pydantic_argument_constraint(s, c.arg, *c.constraint, at, errors);
    std::vector<std::string> got;
    for (const error::Error &e : errors.take_errors()) got.emplace_back(e.msg_header());
    EXPECT_THAT(got, ElementsAreArray(c.messages)) << show(c.arg);
  }
}

TEST(CallFunctionTest, SingledispatchRegisterCalls) {
  // `register` of a dispatcher whose fallback takes `int`: `(cls: Any, func: Any = ...) -> Any`.
  ModuleRun run("class A: ...\nclass B(A): ...\ndef impl(x: B) -> None: ...\n"
                "def bad(x: str) -> None: ...\n"
                "r1 = register(B)\nr2 = register(str)\nr3 = register(impl)\nr4 = register(bad)\n"
                "r5 = register(B, impl)\n",
                true);
  AnswersSolver &s = run.solver;
  const Type fallback = ClassType(class_named(run, "A"), TArgs()).to_type();
  Callable sig(Params::list({Param::pos(Name("cls"), Type::any_explicit(), Required::required()),
                             Param::pos(Name("func"), Type::any_explicit(), Required::optional())}),
               Type::any_explicit());
  const Type reg =
      Function(std::move(sig), FuncMetadata(FunctionKind::single_dispatch_register(fallback)))
          .to_type();
  struct Case {
    const char *target;
    const char *errors;
    bool factory;
  };
  const Case cases[] = {
      {"r1", "", true},
      {"r2", "bad-singledispatch-register", true},
      {"r3", "", false},
      {"r4", "bad-singledispatch-register", false},
      // Given the implementation too, the call registers it and is no decorator factory.
      {"r5", "", false},
  };
  for (const Case &c : cases) {
    const auto &na = run.definition(c.target, " = ").payload<binding::NameAssignData>();
    const auto &call = na.expr->as<py::ExprCall>();
    std::vector<CallArg> args;
    for (const py::Expr &a : call.arguments.args) args.push_back(CallArg::from_expr(a));
    error::ErrorCollector errors(s.module(), error::ErrorStyle::Delayed);
    Type t = call_callee_member(s, call, nullptr, args, {}, reg, errors);
    std::string kinds;
    for (const std::string &e : testing::describe_errors(errors.take_errors())) {
      kinds += e.substr(0, e.find(' '));
    }
    EXPECT_EQ(kinds, c.errors) << c.target;
    EXPECT_EQ(t.is(TypeKind::KwCall), c.factory) << c.target << ": " << show(t);
  }
}

} // namespace
} // namespace torvane::alt
